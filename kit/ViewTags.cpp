/*
 * Keeps an integer tag in one data slot of a graphics item and finds, depth-first from a root, the
 * first item carrying a given tag.
 */
#include "kit/ViewTags.h"

#include <QGraphicsItem>

namespace kit {

namespace {
constexpr int kTagKey = 0x7461;   // our slot in QGraphicsItem::data
}

void setTag(QGraphicsItem* item, int tag)
{
    item->setData(kTagKey, tag);
}

int tag(const QGraphicsItem* item)
{
    // An untagged item reads 0, so a search for 0 matches it.
    return item->data(kTagKey).toInt();
}

QGraphicsItem* viewWithTag(QGraphicsItem* root, int wanted)
{
    if (!root) return nullptr;
    if (tag(root) == wanted) return root;
    for (QGraphicsItem* child : root->childItems()) {
        if (QGraphicsItem* found = viewWithTag(child, wanted)) return found;
    }
    return nullptr;
}

} // namespace kit
