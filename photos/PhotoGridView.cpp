/*
 * Keeps only on-screen cells and headers as children of a content view that moves up by the scroll
 * offset. Every change of offset, whether from a drag, a wheel step, a fling frame or
 * setContentOffset, goes through layoutVisible(). That method recycles views whose places left the
 * visible ranges, then asks the data source for views at the newly visible places. reloadData()
 * recycles everything and rebuilds PhotoGridLayout from the source's counts. Views come from
 * per-identifier pools filled by registered factories.
 */
#include "PhotoGridView.h"

#include <QGraphicsSceneWheelEvent>
#include <algorithm>
#include <cmath>

namespace {
// Each created view carries its identifier under this property, so recycle() can find its pool
// without being told.
const char* kReuseProperty = "reuseIdentifier";
constexpr double kTapSlop = 10;          // points a press may move and still be a click
constexpr double kDecelerationTime = 0.5; // a fling travels velocity x this far
constexpr int kFlingMs = 650;
} // namespace

PhotoGridView::PhotoGridView(QGraphicsItem* parent) : kit::View(parent)
{
    setClipsToBounds(true);
    content_ = new kit::View(this);
    content_->setUserInteractionEnabled(false);   // touches belong to the grid
}

void PhotoGridView::registerReuseIdentifier(const QString& identifier, Factory factory)
{
    factories_.insert(identifier, std::move(factory));
}

kit::View* PhotoGridView::dequeueReusableView(const QString& identifier)
{
    QVector<kit::View*>& pool = pools_[identifier];
    kit::View* view = nullptr;
    if (!pool.isEmpty()) {
        view = pool.takeLast();
    } else {
        // A factory must be registered for the identifier before the pool first runs dry.
        Q_ASSERT(factories_.contains(identifier));
        view = factories_.value(identifier)();
        view->setParentItem(content_);
        view->setProperty(kReuseProperty, identifier);
        // Counts views ever created, not views in use; pooled views are not counted again when
        // reused.
        ++created_;
    }
    // Undoes the hiding done by recycle().
    view->setVisible(true);
    return view;
}

void PhotoGridView::recycle(kit::View* view)
{
    view->setVisible(false);
    pools_[view->property(kReuseProperty).toString()].push_back(view);
}

void PhotoGridView::reloadData()
{
    for (auto& [key, cell] : cells_) recycle(cell);
    for (auto& [section, header] : headers_) recycle(header);
    cells_.clear();
    headers_.clear();
    QVector<int> counts;
    int columns = 3;
    if (source_) {
        const int sections = source_->numberOfSections(this);
        for (int s = 0; s < sections; ++s) counts << source_->numberOfItemsInSection(this, s);
        columns = source_->numberOfColumns(this);
    }
    layout_ = PhotoGridLayout(size().width(), columns, counts);
    // Keeps the offset valid when the content shrinks. For example, if maxOffset drops from 800 to
    // 200, an offset of 500 becomes 200.
    offset_ = std::clamp(offset_, 0.0, layout_.maxOffset(size().height()));
    layoutVisible();
}

void PhotoGridView::layoutSubviews()
{
    // Any layout pass asks the data source for everything again, so a resize also rebuilds the
    // layout with the new width.
    reloadData();
}

void PhotoGridView::setContentOffset(double offset)
{
    if (fling_) fling_->stop();
    offset_ = std::clamp(offset, 0.0, layout_.maxOffset(size().height()));
    layoutVisible();
}

void PhotoGridView::layoutVisible()
{
    // Cells keep content-space frames; only the content view moves, by minus the offset.
    content_->setPos(0, -offset_);
    // The content view is never shorter than the grid itself.
    content_->setSize(QSizeF(size().width(), std::max(layout_.contentHeight(), size().height())));
    const double top = offset_, bottom = offset_ + size().height();
    std::map<std::pair<int, int>, kit::View*> keep;
    std::map<int, kit::View*> keepHeaders;
    const QVector<PhotoGridLayout::Range> ranges = layout_.visibleItems(top, bottom);
    // Views that left the screen go back to their pools first, so the new places reuse them.
    for (auto& [key, cell] : cells_) {
        bool visible = false;
        for (const auto& r : ranges)
            if (r.section == key.first && key.second >= r.first && key.second <= r.last) visible = true;
        if (visible) keep[key] = cell;
        else recycle(cell);
    }
    for (auto& [section, header] : headers_) {
        bool visible = std::any_of(ranges.begin(), ranges.end(), [&](const auto& r) { return r.section == section; });
        if (visible) keepHeaders[section] = header;
        else recycle(header);
    }
    cells_.swap(keep);
    headers_.swap(keepHeaders);
    if (!source_) return;
    for (const auto& r : ranges) {
        for (int i = r.first; i <= r.last; ++i) {
            // operator[] inserts a null entry for a new place, which sends it to the data source;
            // kept cells are only re-framed.
            kit::View*& cell = cells_[{r.section, i}];
            if (!cell) cell = source_->cellForItem(this, r.section, i);
            cell->setFrame(layout_.itemFrame(r.section, i));
        }
        // A section shows its header exactly when one of its cells is on screen.
        kit::View*& header = headers_[r.section];
        if (!header) header = source_->headerForSection(this, r.section);
        header->setFrame(layout_.stickyHeaderFrame(r.section, offset_));
        // Raises headers above cells so a sticky header covers the cells scrolling beneath it.
        header->setZValue(1024);
    }
}

kit::View* PhotoGridView::visibleCell(int section, int item) const
{
    auto it = cells_.find({section, item});
    return it == cells_.end() ? nullptr : it->second;
}

kit::View* PhotoGridView::visibleHeader(int section) const
{
    auto it = headers_.find(section);
    return it == headers_.end() ? nullptr : it->second;
}

QRectF PhotoGridView::frameForItem(int section, int item) const
{
    // Converts to view coordinates. An item at y 900 with offset 600 sits at y 300.
    return layout_.itemFrame(section, item).translated(0, -offset_);
}

void PhotoGridView::scrollBy(double dy)
{
    setContentOffset(offset_ + dy);
}

bool PhotoGridView::isFlinging() const
{
    return fling_ && fling_->state() == QAbstractAnimation::Running;
}

void PhotoGridView::flingWithVelocity(double velocity)
{
    // For example, 1200 points per second from offset 100 aims at 700 before the source and the
    // clamp adjust it.
    double target = offset_ + velocity * kDecelerationTime;
    if (source_) source_->willEndDragging(this, velocity, &target);
    target = std::clamp(target, 0.0, layout_.maxOffset(size().height()));
    if (fling_) fling_->stop();
    // Moves under half a point end without an animation.
    if (std::abs(target - offset_) < 0.5) return;
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(offset_);
    animation->setEndValue(target);
    animation->setDuration(kFlingMs);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    // Each frame writes offset_ directly, because setContentOffset() would stop this very
    // animation.
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        offset_ = v.toDouble();
        layoutVisible();
    });
    fling_ = animation;
    // The animation deletes itself when stopped, and fling_ then reads null.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void PhotoGridView::touchesBegan(const QPointF& pos)
{
    if (fling_) fling_->stop();
    dragStart_ = pos;
    dragStartOffset_ = offset_;
    dragging_ = false;
    lastY_ = pos.y();
    velocity_ = 0;
    moveClock_.start();
}

void PhotoGridView::touchesMoved(const QPointF& pos)
{
    // Until the press moves kTapSlop points, nothing scrolls and the release still counts as a
    // click.
    if (!dragging_ && QLineF(pos, dragStart_).length() < kTapSlop) return;
    dragging_ = true;
    // At least 1 ms, so two moves in the same millisecond never divide by zero.
    const double elapsed = std::max<qint64>(1, moveClock_.restart()) / 1000.0;
    // Smooths the speed. With a previous 1000 and a finger moving 20 points up in 10 ms (2000 per
    // second), the result is 0.6*1000 + 0.4*2000 = 1400.
    velocity_ = 0.6 * velocity_ + 0.4 * ((lastY_ - pos.y()) / elapsed);
    lastY_ = pos.y();
    // Measured from the drag's start rather than summed per move, so clamping at an edge causes no
    // drift when the finger comes back.
    offset_ = std::clamp(dragStartOffset_ + (dragStart_.y() - pos.y()), 0.0, layout_.maxOffset(size().height()));
    layoutVisible();
}

void PhotoGridView::touchesEnded(const QPointF& pos)
{
    if (!dragging_) {
        int section = 0, item = 0;
        // Adds the offset to turn the view position into content coordinates for the hit test.
        if (source_ && layout_.itemAt(pos + QPointF(0, offset_), &section, &item))
            source_->didSelectItem(this, section, item);
        return;
    }
    dragging_ = false;
    // A pause before the release leaves no speed.
    const double velocity = moveClock_.elapsed() > 100 ? 0.0 : velocity_;
    flingWithVelocity(velocity);
}

void PhotoGridView::wheelEvent(QGraphicsSceneWheelEvent* event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        event->ignore();   // Ctrl + wheel is a pinch elsewhere
        return;
    }
    // One 120-unit wheel notch scrolls 60 points; a positive delta (wheel up) lowers the offset.
    scrollBy(-event->delta() / 120.0 * 60.0);
    event->accept();
}
