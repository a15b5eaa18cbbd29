/*
 * Lays out the photo grid as a stack of sections, each a header then rows of cells, and answers
 * the collection view's geometry questions from that stack. prepare() must run before any query:
 * it fixes the column count from the width and fills tops_ with each section's running start,
 * which every frame, hit test and visible-range lookup reads. Frames are derived on demand from
 * tops_, counts_ and the column width rather than stored per item.
 */
#include "PhotoGridLayout.h"

#include <algorithm>
#include <cmath>
#include <limits>

int PhotoGridLayout::columnsFor(double width, bool largeTiles)
{
    // A column is the tile and its 2 points of gap.
    const double column = (largeTiles ? kLargeTileSide : kSmallTileSide) + 2;
    // The small epsilon keeps a width that is an exact multiple of the column from gaining a
    // column through rounding. For example, 370 points with small tiles (column 182) gives 370 /
    // 182 = 2.03, so 3 columns, and 364 gives exactly 2. A zero or negative width still yields one
    // column.
    return std::max(1, int(std::ceil(width / column - 1e-9)));
}

PhotoGridLayout::PhotoGridLayout(double width, bool largeTiles, const QVector<int>& itemsPerSection)
    : largeTiles_(largeTiles)
{
    prepare(width, itemsPerSection);
}

void PhotoGridLayout::prepare(double width, const QVector<int>& itemsPerSection)
{
    width_ = width;
    columns_ = columnsFor(width, largeTiles_);
    counts_ = itemsPerSection;
    // tops_ is rebuilt from scratch, so a shorter section list leaves no stale entries. Each top
    // is the sum of the heights of the sections before it.
    tops_.clear();
    double y = 0;
    for (int s = 0; s < counts_.size(); ++s) {
        tops_.push_back(y);
        y += sectionHeight(s);
    }
    contentHeight_ = y;
}

double PhotoGridLayout::sectionHeight(int section) const
{
    // Rounds the row count up, so a partly filled last row counts whole. A section with no items
    // is only its header.
    const int rows = (counts_[section] + columns_ - 1) / columns_;
    return kHeaderHeight + rows * rowHeight();
}

QRectF PhotoGridLayout::headerFrame(int section) const
{
    if (section < 0 || section >= tops_.size()) return QRectF();
    return QRectF(0, tops_[section], width_, kHeaderHeight);
}

QRectF PhotoGridLayout::itemFrame(int section, int item) const
{
    // Any index outside the prepared sections or items gives a null rect.
    if (section < 0 || section >= tops_.size() || item < 0 || item >= counts_[section]) return QRectF();
    const double column = width_ / columns_;
    const int row = item / columns_;
    const int col = item % columns_;
    // Each cell sits 1 point inside its column, so its tile is the column width minus 2. For
    // example, width 370 with 3 columns gives columns of 123.33 and tiles of 121.33, and item 4
    // lands in row 1, column 1, at x = 124.33.
    return QRectF(col * column + 1, tops_[section] + kHeaderHeight + row * rowHeight(), cellSide(),
                  cellSide() + kCaptionHeight);
}

QRectF PhotoGridLayout::stickyHeaderFrame(int section, double offset) const
{
    QRectF frame = headerFrame(section);
    if (frame.isNull()) return frame;
    const double next = section + 1 < tops_.size() ? tops_[section + 1] : std::numeric_limits<double>::infinity();
    // The header follows the offset down from its own top but stops a header's height above the
    // next section's top, which is where it gets pushed up. The last section has no next top
    // (infinity), so it is never pushed.
    frame.moveTop(std::min(std::max(offset, frame.top()), next - kHeaderHeight));
    return frame;
}

bool PhotoGridLayout::itemAt(QPointF point, int* section, int* item) const
{
    for (int s = 0; s < tops_.size(); ++s) {
        if (point.y() < tops_[s] || point.y() >= tops_[s] + sectionHeight(s)) continue;
        const double y = point.y() - tops_[s] - kHeaderHeight;
        // Points inside the header band hit no item.
        if (y < 0) return false;
        const int row = int(y / rowHeight());
        const int col = int(point.x() / (width_ / columns_));
        const int index = row * columns_ + col;
        if (col < 0 || col >= columns_ || index >= counts_[s]) return false;
        // Rejects points in the gaps between cells: the 1-point side margins and the line spacing
        // under each caption.
        if (!itemFrame(s, index).contains(point)) return false;
        *section = s;
        *item = index;
        return true;
    }
    return false;
}

QVector<PhotoGridLayout::Range> PhotoGridLayout::visibleItems(double top, double bottom) const
{
    QVector<Range> ranges;
    const double rowHeight = this->rowHeight();
    for (int s = 0; s < tops_.size(); ++s) {
        const double cellsTop = tops_[s] + kHeaderHeight;
        const double end = tops_[s] + sectionHeight(s);
        // Sections that lie wholly outside [top, bottom) are skipped, and so are empty ones, so an
        // empty section never reports its header.
        if (end <= top || tops_[s] >= bottom || counts_[s] == 0) continue;
        const int firstRow = std::max(0, int(std::floor((top - cellsTop) / rowHeight)));
        const int lastRow = int(std::floor((std::min(bottom, end) - cellsTop) / rowHeight));
        const int first = firstRow * columns_;
        // Rows run from the first row meeting top to the row holding the lower edge. The result is
        // clipped to the section's last item, so a short last row ends at the real count.
        const int last = std::min(counts_[s] - 1, (lastRow + 1) * columns_ - 1);
        if (first <= last) ranges.push_back(Range{s, first, last});
    }
    return ranges;
}

QVector<kit::IndexPath> PhotoGridLayout::itemsIn(double top, double bottom) const
{
    QVector<kit::IndexPath> items;
    for (const Range& r : visibleItems(top, bottom))
        for (int i = r.first; i <= r.last; ++i) items.push_back({r.section, i});
    return items;
}

QVector<int> PhotoGridLayout::headersIn(double top, double bottom) const
{
    QVector<int> sections;
    for (const Range& r : visibleItems(top, bottom)) sections.push_back(r.section);
    return sections;
}

double PhotoGridLayout::maxOffset(double viewHeight) const
{
    return std::max(0.0, contentHeight_ - viewHeight);
}

double PhotoGridLayout::clampFling(double currentOffset, double proposedOffset, double limit)
{
    // The fling is pulled back only when it would cross the limit upward from below it. A drag
    // that starts above the limit moves freely.
    if (currentOffset > limit && proposedOffset < limit) return limit;
    return proposedOffset;
}
