/*
 * Scrolls a list of equal-height album rows, asking its source for the row count, cells and
 * selections, and keeps cells only for rows within the visible height. A cell leaving view goes
 * hidden into a pool that dequeueReusableCell empties before it creates another. Presses drive
 * both dragging and tapping.
 */
#include "AlbumTableView.h"

#include <QGraphicsSceneWheelEvent>
#include <QLineF>
#include <algorithm>
#include <cmath>

namespace {
constexpr double kTapSlop = 10;   // points a press may move and still choose a row
}

AlbumTableView::AlbumTableView(QGraphicsItem* parent) : kit::View(parent)
{
    setClipsToBounds(true);
    // A resize changes maxOffset and the visible rows, so the offset is clamped again and the rows
    // laid out.
    connect(this, &kit::View::sizeChanged, this, [this] { setContentOffset(offset_); });
}

PhotoAlbumCell* AlbumTableView::dequeueReusableCell()
{
    if (!pool_.isEmpty()) {
        PhotoAlbumCell* cell = pool_.takeLast();
        cell->setVisible(true);
        return cell;
    }
    auto* cell = new PhotoAlbumCell(this);
    cell->setUserInteractionEnabled(false);   // presses belong to the table
    return cell;
}

void AlbumTableView::recycle(PhotoAlbumCell* cell)
{
    cell->setVisible(false);
    pool_.push_back(cell);
}

void AlbumTableView::reloadData()
{
    rows_ = source_ ? source_->numberOfRows(this) : 0;
    offset_ = std::clamp(offset_, 0.0, maxOffset());
    layoutRows(true);
}

double AlbumTableView::maxOffset() const
{
    // With 10 rows of height h in a view 3.5h tall, the offset runs from 0 to 6.5h; a list shorter
    // than the view cannot scroll.
    return std::max(0.0, rows_ * kRowHeight - size().height());
}

void AlbumTableView::setContentOffset(double offset)
{
    offset_ = std::clamp(offset, 0.0, maxOffset());
    layoutRows(false);
}

PhotoAlbumCell* AlbumTableView::visibleCell(int row) const
{
    auto it = cells_.find(row);
    return it == cells_.end() ? nullptr : it->second;
}

void AlbumTableView::layoutRows(bool reconfigure)
{
    int first = std::max(0, int(std::floor(offset_ / kRowHeight)));
    // Rows touching either edge count: at an offset of 1.5 rows in a view 2 rows tall, rows 1 to 3
    // get cells.
    int last = std::min(rows_ - 1, int(std::floor((offset_ + size().height()) / kRowHeight)));
    if (!source_ || size().height() <= 0) last = first - 1;
    for (auto it = cells_.begin(); it != cells_.end();) {
        // With reconfigure set, every cell is recycled, so the source sets up each row afresh
        // through cellForRow.
        if (reconfigure || it->first < first || it->first > last) {
            recycle(it->second);
            it = cells_.erase(it);
        } else {
            ++it;
        }
    }
    for (int row = first; row <= last; ++row) {
        PhotoAlbumCell* cell = visibleCell(row);
        if (!cell) {
            cell = source_->cellForRow(this, row);
            cells_[row] = cell;
        }
        cell->setFrame(frameForRow(row));
    }
}

void AlbumTableView::touchesBegan(const QPointF& pos)
{
    dragStart_ = pos;
    dragStartOffset_ = offset_;
    dragging_ = false;
}

void AlbumTableView::touchesMoved(const QPointF& pos)
{
    // The press stays a tap until it moves kTapSlop points; once dragging starts, it stays a drag
    // even back near the start.
    if (!dragging_ && QLineF(pos, dragStart_).length() < kTapSlop) return;
    dragging_ = true;
    // Moving the finger up raises the offset, so the content follows the finger.
    setContentOffset(dragStartOffset_ + (dragStart_.y() - pos.y()));
}

void AlbumTableView::touchesEnded(const QPointF& pos)
{
    if (dragging_) {
        dragging_ = false;
        return;
    }
    const int row = int(std::floor((pos.y() + offset_) / kRowHeight));
    if (source_ && row >= 0 && row < rows_) source_->didSelectRow(this, row);
}

void AlbumTableView::wheelEvent(QGraphicsSceneWheelEvent* event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        event->ignore();   // Ctrl + wheel is a pinch elsewhere
        return;
    }
    // One wheel notch (delta 120) scrolls 60 points, and a forward turn moves toward the top.
    setContentOffset(offset_ - event->delta() / 120.0 * 60.0);
    event->accept();
}
