#pragma once
// A vertically scrolling view: its content view moves under it by the content offset.
// The wheel scrolls; a drag that starts anywhere (also on a button inside) and moves more
// than a few points scrolls instead of reaching the item under it, and a quick drag
// glides on and slows down. didEndScrolling comes once the content is still again: at the
// end of a drag without glide, at the end of a glide, or a moment after the last wheel
// step.

#include "kit/View.h"

#include <QElapsedTimer>
#include <QTimer>

class QVariantAnimation;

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

    double contentOffset() const { return offset_; }
    // Clamped to the content's range.
    void setContentOffset(double offset);
    double maxContentOffset() const;
    // Scrolling by a person (dragging, gliding or wheel steps not yet settled).
    bool isScrolling() const { return dragging_ || gliding_ || settle_.isActive(); }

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
    void beginTracking(double sceneY);
    void dragTo(double sceneY);
    void endDrag();
    void stopGlide();

    View* content_ = nullptr;
    double contentHeight_ = 0;
    double topInset_ = 0;
    double offset_ = 0;
    bool tracking_ = false;
    bool dragging_ = false;
    bool gliding_ = false;
    double pressY_ = 0;
    double lastY_ = 0;
    double velocity_ = 0;   // points per second, positive when the content moves up
    QElapsedTimer moveClock_;
    QVariantAnimation* glide_ = nullptr;
    QTimer settle_;
};

} // namespace kit
