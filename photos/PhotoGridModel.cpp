/*
 * Maps the grid's sections and items onto an optional leading demo section followed by the
 * library's sections from library_(). When hasDemoSection() is true, section 0 is the demos and
 * every library section index is shifted down by one before the stacks are read. Counts and
 * lookups out of range give 0 or an empty Item rather than failing.
 */
#include "PhotoGridModel.h"

#include <algorithm>

int PhotoGridModel::sectionCount() const
{
    const PhotoLibraryItemsPtr items = library_();
    return (items ? items->sections.size() : 0) + (hasDemoSection() ? 1 : 0);
}

int PhotoGridModel::itemCount(int section) const
{
    const PhotoLibraryItemsPtr items = library_();
    if (hasDemoSection()) {
        // While a library is loaded, the demo section is capped at kDemoItemsShown entries. With
        // no library yet, all demos are counted.
        if (section == 0) return items ? std::min<int>(kDemoItemsShown, demos_->size()) : demos_->size();
        --section;
    }
    // A missing library or a section outside the stacks counts as empty, so callers may ask for
    // any index.
    return items && section >= 0 && section < items->sections.size() ? items->sections[section].size() : 0;
}

QVector<int> PhotoGridModel::itemsPerSection() const
{
    QVector<int> counts;
    for (int s = 0, n = sectionCount(); s < n; ++s) counts << itemCount(s);
    return counts;
}

PhotoGridModel::Item PhotoGridModel::item(int section, int item) const
{
    Item result;
    if (hasDemoSection()) {
        if (section == 0) {
            if (item >= 0 && item < demos_->size()) {
                result.kind = Item::Demo;
                result.demo = demos_->at(item);
            }
            return result;
        }
        --section;
    }
    const PhotoLibraryItemsPtr items = library_();
    if (!items || section < 0 || section >= items->sections.size()) return result;
    const PhotoStack& stack = items->sections[section];
    if (item < 0 || item >= stack.size()) return result;
    result.kind = Item::Photo;
    result.asset = stack[item];
    return result;
}
