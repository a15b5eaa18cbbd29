#pragma once
// The photo grid's geometry, the layout of the browser's kit::CollectionView: where each
// section's header and cells lie in the scrolled content, where a header sticks while its
// section scrolls by, and where a fling may come to rest. Plain arithmetic, so that it is
// tested on its own.
//
// A section is its header (kHeaderHeight) followed by rows of cells, each centred in its
// column: a square tile of side width / columns - 2 with the photo's file name in a caption
// of kCaptionHeight under it; rows kLineSpacing apart, and kLineSpacing below the last row.
//
// The column count follows the width: as few columns as keep every tile at most the
// chosen size's side (kSmallTileSide, or kLargeTileSide for the larger tiles), so a wide
// window gets more columns, never larger tiles.

#include "kit/CollectionView.h"

#include <QRectF>
#include <QVector>
#include <algorithm>

class PhotoGridLayout : public kit::CollectionLayout {
public:
    static constexpr double kHeaderHeight = 44;
    static constexpr double kLineSpacing = 3;
    static constexpr double kCaptionHeight = 22;
    // The largest tile side of each of the two sizes the top bar's toggle switches between.
    static constexpr double kSmallTileSide = 180;
    static constexpr double kLargeTileSide = 260;
    // A fling that would reveal the demo section stops this far above the first library
    // section's first cell.
    static constexpr double kDemoRevealOffset = 47;

    // The columns a width holds with tiles of at most the size's side (at least one).
    static int columnsFor(double width, bool largeTiles);

    PhotoGridLayout() = default;
    PhotoGridLayout(double width, bool largeTiles, const QVector<int>& itemsPerSection);
    // The tile size the next prepare() lays out.
    void setLargeTiles(bool large) { largeTiles_ = large; }
    bool largeTiles() const { return largeTiles_; }

    // kit::CollectionLayout.
    void prepare(double width, const QVector<int>& itemsPerSection) override;
    double contentHeight() const override { return contentHeight_; }
    QRectF itemFrame(const kit::IndexPath& path) const override { return itemFrame(path.section, path.item); }
    QVector<kit::IndexPath> itemsIn(double top, double bottom) const override;
    bool itemAt(QPointF point, kit::IndexPath* path) const override { return itemAt(point, &path->section, &path->item); }
    // A section shows its header exactly when one of its cells is on screen.
    QVector<int> headersIn(double top, double bottom) const override;
    QRectF headerFrame(int section, double offset) const override { return stickyHeaderFrame(section, offset); }

    double width() const { return width_; }
    int columns() const { return columns_; }
    int sectionCount() const { return counts_.size(); }
    int itemCount(int section) const { return counts_.value(section); }
    // The square tile's side; a cell is the tile with its caption under it.
    double cellSide() const { return width_ / columns_ - 2; }
    double rowHeight() const { return cellSide() + kCaptionHeight + kLineSpacing; }

    // Where the header sits in the content when nothing sticks.
    QRectF headerFrame(int section) const;
    QRectF itemFrame(int section, int item) const;
    // Where the header is drawn at the scroll offset: at the top of the view while its
    // section is under it, pushed up by the next header.
    QRectF stickyHeaderFrame(int section, double offset) const;
    // The (section, item) under a content point; false when there is none.
    bool itemAt(QPointF point, int* section, int* item) const;
    // Items whose cells meet the content rows [top, bottom), as (section, first, last).
    struct Range {
        int section;
        int first;
        int last;   // inclusive
    };
    QVector<Range> visibleItems(double top, double bottom) const;

    // The largest scroll offset for a view of that height.
    double maxOffset(double viewHeight) const;

    // Where a fling comes to rest while the demo section is above the library: a drag that
    // starts below `limit` (a larger offset) and would come to rest above it stops at it.
    static double clampFling(double currentOffset, double proposedOffset, double limit);

private:
    double sectionHeight(int section) const;

    double width_ = 0;
    bool largeTiles_ = false;
    int columns_ = 1;
    QVector<int> counts_;
    QVector<double> tops_;   // each section's top in the content
    double contentHeight_ = 0;
};
