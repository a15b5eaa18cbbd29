/*
 * Shows a data source's items through a pluggable layout, making views only for what is on screen.
 * reloadData asks the source for counts and prepares the layout; layoutVisible, run on each offset
 * change, returns views that left the visible band to per-identifier pools and asks the source for
 * newly visible ones, which dequeue from those pools or come from registered factories. The
 * scroller drives the offset, and a press that did not scroll selects the item under it.
 */
#include "kit/CollectionView.h"

#include <QGraphicsSceneWheelEvent>
#include <algorithm>
#include <cmath>

namespace kit {

namespace {
// Each created view records its identifier under this property so recycle knows which pool takes
// it back.
const char* kReuseProperty = "reuseIdentifier";
// Headers stand over the cells they stick above.
constexpr double kHeaderZ = 1024;
} // namespace

// Only section 0 is used; an empty count list gives zero rows.
void ListLayout::prepare(double width, const QVector<int>& itemsPerSection)
{
    width_ = width;
    rows_ = itemsPerSection.value(0);
}

QRectF ListLayout::itemFrame(const IndexPath& path) const
{
    return QRectF(0, path.item * rowHeight_, width_, rowHeight_);
}

QVector<IndexPath> ListLayout::itemsIn(double top, double bottom) const
{
    QVector<IndexPath> rows;
    // With rows 44 high, the band 100 to 300 gives rows 2 through 6, clamped to 0 and the last
    // row.
    const int first = std::max(0, int(std::floor(top / rowHeight_)));
    const int last = std::min(rows_ - 1, int(std::floor(bottom / rowHeight_)));
    for (int row = first; row <= last; ++row) rows.push_back({0, row});
    return rows;
}

bool ListLayout::itemAt(QPointF point, IndexPath* path) const
{
    const int row = int(std::floor(point.y() / rowHeight_));
    // Points above the content or below the last row hit nothing.
    if (point.y() < 0 || row >= rows_) return false;
    *path = {0, row};
    return true;
}

CollectionView::CollectionView(std::unique_ptr<CollectionLayout> layout, QGraphicsItem* parent)
    : View(parent), layout_(std::move(layout))
{
    setClipsToBounds(true);
    content_ = new View(this);
    content_->setUserInteractionEnabled(false);   // presses belong to the collection
    scroller_ = new Scroller(Qt::Vertical, kTapSlop, this);
    connect(scroller_, &Scroller::offsetChanged, this, [this] { layoutVisible(); });
    scrollBar_ = new ScrollBar(scroller_, this);
    scrollBar_->setZValue(1);   // over the content
    // At the end of a fling the data source may move the resting offset through target.
    scroller_->setRestingPlace([this](double velocity, double* target) {
        if (source_) source_->willEndDragging(this, velocity, target);
    });
}

void CollectionView::registerReuseIdentifier(const QString& identifier, Factory factory)
{
    factories_.insert(identifier, std::move(factory));
}

View* CollectionView::dequeueReusableView(const QString& identifier)
{
    QVector<View*>& pool = pools_[identifier];
    View* view = nullptr;
    if (!pool.isEmpty()) {
        view = pool.takeLast();
    } else {
        Q_ASSERT(factories_.contains(identifier));
        view = factories_.value(identifier)();
        // New views are children of the content view, so they scroll with it and it owns them.
        view->setParentItem(content_);
        view->setProperty(kReuseProperty, identifier);
        ++created_;
    }
    view->setVisible(true);
    return view;
}

void CollectionView::recycle(View* view)
{
    // Recycled views are only hidden; they stay children of the content.
    view->setVisible(false);
    pools_[view->property(kReuseProperty).toString()].push_back(view);
}

void CollectionView::updateRange()
{
    scroller_->setViewportLength(size().height());
    // The range is how much taller the content is than the view: 1000 of content in a 400-high
    // view scrolls 0 to 600, and shorter content does not scroll.
    scroller_->setRange(0, std::max(0.0, layout_->contentHeight() - size().height()));
    scrollBar_->placeAlong(size());
}

void CollectionView::reloadData()
{
    // Every visible view returns to its pool before the counts are asked for again.
    for (auto& [path, cell] : cells_) recycle(cell);
    for (auto& [section, header] : headers_) recycle(header);
    cells_.clear();
    headers_.clear();
    QVector<int> counts;
    if (source_) {
        const int sections = source_->numberOfSections(this);
        for (int s = 0; s < sections; ++s) counts << source_->numberOfItemsInSection(this, s);
    }
    // The width prepared for is remembered so layoutSubviews can notice a width change.
    preparedWidth_ = size().width();
    layout_->prepare(preparedWidth_, counts);
    updateRange();
    layoutVisible();
}

void CollectionView::layoutSubviews()
{
    // A new width changes every cell: the data source is asked again. A new height only
    // shows more or fewer of them.
    if (size().width() != preparedWidth_) {
        reloadData();
        return;
    }
    updateRange();
    layoutVisible();
}

void CollectionView::layoutVisible()
{
    const double offset = contentOffset();
    content_->setPos(0, -offset);
    content_->setSize(QSizeF(size().width(), std::max(layout_->contentHeight(), size().height())));
    const double top = offset, bottom = offset + size().height();
    QVector<IndexPath> items;
    QVector<int> sections;
    // Without a source or with no height nothing is visible, so every view is recycled.
    if (source_ && size().height() > 0) {
        items = layout_->itemsIn(top, bottom);
        sections = layout_->headersIn(top, bottom);
    }
    // Views that left the screen go back to their pools first, so the new places reuse them.
    std::map<IndexPath, View*> keep;
    for (auto& [path, cell] : cells_) {
        if (std::find(items.begin(), items.end(), path) != items.end()) keep[path] = cell;
        else recycle(cell);
    }
    std::map<int, View*> keepHeaders;
    for (auto& [section, header] : headers_) {
        if (sections.contains(section)) keepHeaders[section] = header;
        else recycle(header);
    }
    cells_.swap(keep);
    headers_.swap(keepHeaders);
    for (const IndexPath& path : items) {
        View*& cell = cells_[path];
        // Only paths without a kept view ask the source; kept cells are just moved to their frame.
        if (!cell) cell = source_->cellForItem(this, path);
        cell->setFrame(layout_->itemFrame(path));
    }
    for (int section : sections) {
        View*& header = headers_[section];
        if (!header) header = source_->headerForSection(this, section);
        // A source may return no header for a section; that section is then left out of headers_.
        if (!header) {
            headers_.erase(section);
            continue;
        }
        // The header frame depends on the offset, so it is recomputed on every scroll, even for
        // kept headers.
        header->setFrame(layout_->headerFrame(section, offset));
        header->setZValue(kHeaderZ);
    }
}

View* CollectionView::visibleCell(const IndexPath& path) const
{
    auto it = cells_.find(path);
    return it == cells_.end() ? nullptr : it->second;
}

View* CollectionView::visibleHeader(int section) const
{
    auto it = headers_.find(section);
    return it == headers_.end() ? nullptr : it->second;
}

QRectF CollectionView::frameForItem(const IndexPath& path) const
{
    return layout_->itemFrame(path).translated(0, -contentOffset());
}

void CollectionView::touchesBegan(const QPointF& pos)
{
    scroller_->press(pos);
}

void CollectionView::touchesMoved(const QPointF& pos)
{
    scroller_->move(pos);
}

void CollectionView::touchesEnded(const QPointF& pos)
{
    // A release that ended a scroll selects nothing; otherwise the point is moved into content
    // coordinates for the hit test.
    if (scroller_->release(pos)) return;
    IndexPath path;
    if (source_ && layout_->itemAt(pos + QPointF(0, contentOffset()), &path)) source_->didSelectItem(this, path);
}

void CollectionView::wheelEvent(QGraphicsSceneWheelEvent* event)
{
    // Wheel events pass on when the view takes no touches or the scroller declines them.
    if (!receivesTouches() || !scroller_->wheel(event)) {
        event->ignore();   // Ctrl + wheel zooms elsewhere
        return;
    }
    event->accept();
}

} // namespace kit
