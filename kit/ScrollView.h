#pragma once
// A vertically scrolling view: its content view moves under it by the content offset.
// The wheel scrolls (kit::Scroller's rule); a drag that starts anywhere (also on a button
// inside) and moves more than a few points scrolls instead of reaching the item under it,
// and a quick drag glides on and slows down. didEndScrolling comes once the content is
// still again: at the end of a drag without glide, at the end of a glide, or a moment
// after the last wheel step.

#include "kit/Scroller.h"
#include "kit/View.h"

namespace kit {

class ScrollView : public View {
    Q_OBJECT
    Q_PROPERTY(double contentOffset READ contentOffset WRITE setContentOffset)
public:
    explicit ScrollView(QGraphicsItem* parent = nullptr);

    View* contentView() const { return content_; }
    double contentHeight() const { return contentHeight_; }
    void setContentHeight(double height);
    // Space above the content (the offset can go up to -topInset).
    double topInset() const { return topInset_; }
    void setTopInset(double inset);

    double contentOffset() const { return scroller_->offset(); }
    // Clamped to the content's range.
    void setContentOffset(double offset) { scroller_->setOffset(offset); }
    double maxContentOffset() const;
    // Scrolling by a person (dragging, gliding or wheel steps not yet settled).
    bool isScrolling() const { return scroller_->isScrolling(); }

signals:
    void didScroll();
    void didEndScrolling();

protected:
    bool sceneEventFilter(QGraphicsItem* watched, QEvent* event) override;
    void wheelEvent(QGraphicsSceneWheelEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void layoutSubviews() override;

private:
    void updateRange();

    View* content_ = nullptr;
    Scroller* scroller_ = nullptr;   // in scene y
    double contentHeight_ = 0;
    double topInset_ = 0;
};

} // namespace kit
