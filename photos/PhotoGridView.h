#pragma once
// The scrolling grid of the photo browser, an item of the window's Graphics View scene.
// Only the cells and headers that are on screen exist: when one scrolls out it goes back
// to the pool of its reuse identifier and the data source configures it again for the
// next place it fills. Headers stick to the top while their section scrolls by.
//
// Input: the mouse wheel scrolls; a drag scrolls and, released with speed, flings
// (decelerating, clamped to the content and to whatever the data source decides for
// the resting place); a click without movement selects the cell under it.

#include "PhotoGridLayout.h"
#include "kit/View.h"

#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QVariantAnimation>
#include <functional>
#include <map>

class PhotoGridView;

class PhotoGridDataSource {
public:
    virtual ~PhotoGridDataSource() = default;
    virtual int numberOfSections(PhotoGridView* grid) = 0;
    virtual int numberOfItemsInSection(PhotoGridView* grid, int section) = 0;
    virtual int numberOfColumns(PhotoGridView* grid) = 0;
    // A cell (from dequeueReusableView) configured for the item.
    virtual kit::View* cellForItem(PhotoGridView* grid, int section, int item) = 0;
    virtual kit::View* headerForSection(PhotoGridView* grid, int section) = 0;
    virtual void didSelectItem(PhotoGridView* grid, int section, int item) = 0;
    // A drag ends and the grid would come to rest at *targetOffset; the source may move it.
    virtual void willEndDragging(PhotoGridView* /*grid*/, double /*velocity*/, double* /*targetOffset*/) {}
};

class PhotoGridView : public kit::View {
    Q_OBJECT
public:
    using Factory = std::function<kit::View*()>;

    explicit PhotoGridView(QGraphicsItem* parent = nullptr);

    void setDataSource(PhotoGridDataSource* source) { source_ = source; }
    void registerReuseIdentifier(const QString& identifier, Factory factory);
    // A view of that identifier: one from the pool, or a new one.
    kit::View* dequeueReusableView(const QString& identifier);

    // Asks the data source for everything again (cells go back to their pools first).
    void reloadData();
    const PhotoGridLayout& layout() const { return layout_; }

    double contentOffset() const { return offset_; }
    // Clamped to the content; stops a fling under way.
    void setContentOffset(double offset);
    double contentHeight() const { return layout_.contentHeight(); }

    // The cells and headers on screen now (tests and the browser read them).
    kit::View* visibleCell(int section, int item) const;
    kit::View* visibleHeader(int section) const;
    int visibleCellCount() const { return int(cells_.size()); }
    int createdViewCount() const { return created_; }
    // A cell's frame in this view's coordinates.
    QRectF frameForItem(int section, int item) const;

    // Scripted input (the mouse handlers call these too).
    void scrollBy(double dy);
    void flingWithVelocity(double velocity);   // points per second, positive scrolls down
    bool isFlinging() const;

protected:
    void layoutSubviews() override;
    void touchesBegan(const QPointF& pos) override;
    void touchesMoved(const QPointF& pos) override;
    void touchesEnded(const QPointF& pos) override;
    void wheelEvent(QGraphicsSceneWheelEvent* event) override;

private:
    void layoutVisible();
    void recycle(kit::View* view);

    PhotoGridDataSource* source_ = nullptr;
    PhotoGridLayout layout_;
    kit::View* content_ = nullptr;
    double offset_ = 0;
    QHash<QString, Factory> factories_;
    QHash<QString, QVector<kit::View*>> pools_;
    std::map<std::pair<int, int>, kit::View*> cells_;
    std::map<int, kit::View*> headers_;
    int created_ = 0;

    // Dragging and flinging.
    QPointF dragStart_;
    double dragStartOffset_ = 0;
    bool dragging_ = false;
    double lastY_ = 0;
    double velocity_ = 0;
    QElapsedTimer moveClock_;
    QPointer<QVariantAnimation> fling_;
};
