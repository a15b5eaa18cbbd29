#pragma once
// View tags: a small integer kept on an item, used by screens that must keep a single
// instance of something on screen (a dialog, a help curtain).

class QGraphicsItem;

namespace kit {

void setTag(QGraphicsItem* item, int tag);
int tag(const QGraphicsItem* item);   // 0 when the item carries none

// Depth-first search from root (root included); null when nothing carries the tag.
QGraphicsItem* viewWithTag(QGraphicsItem* root, int tag);

} // namespace kit
