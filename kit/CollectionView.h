#pragma once
// A vertically scrolling collection of cells in sections, the one list view of the
// screens. Where the cells go is the layout object's business; what they show is the data
// source's. Only the cells (and section headers) on screen exist: one that scrolls out
// goes back to the pool of its reuse identifier, and the data source configures it again
// for the next place it fills.
//
// Input goes through the kit::Scroller (drag, glide, wheel); a kit::ScrollBar along the
// right edge shows where the view is in a long collection and can be dragged. A press released without
// dragging selects the item under it; the cells themselves take no presses.

#include "kit/ScrollBar.h"
#include "kit/Scroller.h"
#include "kit/View.h"

#include <QHash>
#include <QVector>
#include <functional>
#include <map>
#include <memory>

namespace kit {

class CollectionView;

struct IndexPath {
    int section = 0;
    int item = 0;
    bool operator<(const IndexPath& o) const { return section != o.section ? section < o.section : item < o.item; }
    bool operator==(const IndexPath& o) const { return section == o.section && item == o.item; }
};

// Geometry of a collection in content coordinates (y grows down from the content's top).
class CollectionLayout {
public:
    virtual ~CollectionLayout() = default;
    // Works the geometry out for a view of that width and these item counts.
    virtual void prepare(double width, const QVector<int>& itemsPerSection) = 0;
    virtual double contentHeight() const = 0;
    virtual QRectF itemFrame(const IndexPath& path) const = 0;
    // The items whose cells meet the content rows [top, bottom).
    virtual QVector<IndexPath> itemsIn(double top, double bottom) const = 0;
    // The item under a content point; false when there is none.
    virtual bool itemAt(QPointF point, IndexPath* path) const = 0;
    // Section headers: the sections that show one for the rows [top, bottom), and where
    // it is drawn at the scroll offset. None by default.
    virtual QVector<int> headersIn(double /*top*/, double /*bottom*/) const { return {}; }
    virtual QRectF headerFrame(int /*section*/, double /*offset*/) const { return {}; }
};

// One column of rows of one height, all in section 0 (a table).
class ListLayout : public CollectionLayout {
public:
    explicit ListLayout(double rowHeight) : rowHeight_(rowHeight) {}
    double rowHeight() const { return rowHeight_; }

    void prepare(double width, const QVector<int>& itemsPerSection) override;
    double contentHeight() const override { return rows_ * rowHeight_; }
    QRectF itemFrame(const IndexPath& path) const override;
    QVector<IndexPath> itemsIn(double top, double bottom) const override;
    bool itemAt(QPointF point, IndexPath* path) const override;

private:
    double rowHeight_;
    double width_ = 0;
    int rows_ = 0;
};

class CollectionDataSource {
public:
    virtual ~CollectionDataSource() = default;
    virtual int numberOfSections(CollectionView*) { return 1; }
    virtual int numberOfItemsInSection(CollectionView* view, int section) = 0;
    // A cell (from dequeueReusableView) configured for the item.
    virtual View* cellForItem(CollectionView* view, const IndexPath& path) = 0;
    // A header (from dequeueReusableView) for a section the layout gives one.
    virtual View* headerForSection(CollectionView*, int) { return nullptr; }
    virtual void didSelectItem(CollectionView*, const IndexPath&) {}
    // A drag ends and the content would come to rest at *targetOffset; the source may move it.
    virtual void willEndDragging(CollectionView*, double /*velocity*/, double* /*targetOffset*/) {}
};

class CollectionView : public View {
    Q_OBJECT
public:
    using Factory = std::function<View*()>;
    // How far a press may move and still select.
    static constexpr double kTapSlop = 10;

    explicit CollectionView(std::unique_ptr<CollectionLayout> layout, QGraphicsItem* parent = nullptr);

    CollectionLayout* layout() const { return layout_.get(); }
    void setDataSource(CollectionDataSource* source) { source_ = source; }
    void registerReuseIdentifier(const QString& identifier, Factory factory);
    // A view of that identifier: one from the pool, or a new one.
    View* dequeueReusableView(const QString& identifier);

    // Asks the data source for everything again (cells go back to their pools first).
    void reloadData();

    double contentOffset() const { return scroller_->offset(); }
    // Clamped to the content; stops a glide.
    void setContentOffset(double offset) { scroller_->setOffset(offset); }
    double contentHeight() const { return layout_->contentHeight(); }
    Scroller* scroller() const { return scroller_; }
    ScrollBar* scrollBar() const { return scrollBar_; }

    // The cells and headers on screen now.
    View* visibleCell(const IndexPath& path) const;
    View* visibleHeader(int section) const;
    const std::map<IndexPath, View*>& visibleCells() const { return cells_; }
    int visibleCellCount() const { return int(cells_.size()); }
    int createdViewCount() const { return created_; }
    // A cell's frame in this view's coordinates.
    QRectF frameForItem(const IndexPath& path) const;

    // Scripted input (the wheel and the pointer come through the scroller too).
    void scrollBy(double dy) { setContentOffset(contentOffset() + dy); }
    void flingWithVelocity(double velocity) { scroller_->glideWithVelocity(velocity); }
    bool isFlinging() const { return scroller_->isGliding(); }

protected:
    void layoutSubviews() override;
    void touchesBegan(const QPointF& pos) override;
    void touchesMoved(const QPointF& pos) override;
    void touchesEnded(const QPointF& pos) override;
    void wheelEvent(QGraphicsSceneWheelEvent* event) override;

private:
    void layoutVisible();
    void recycle(View* view);
    void updateRange();

    std::unique_ptr<CollectionLayout> layout_;
    Scroller* scroller_ = nullptr;
    ScrollBar* scrollBar_ = nullptr;
    CollectionDataSource* source_ = nullptr;
    View* content_ = nullptr;
    QHash<QString, Factory> factories_;
    QHash<QString, QVector<View*>> pools_;
    std::map<IndexPath, View*> cells_;
    std::map<int, View*> headers_;
    int created_ = 0;
    double preparedWidth_ = -1;   // the width the layout was last prepared for
};

} // namespace kit
