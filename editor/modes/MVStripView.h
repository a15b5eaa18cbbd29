#pragma once
// The horizontally scrolling row under the editor's tool and look strips. Items are laid
// side by side; a short row stands centred on the screen. Showing the strip scrolls it
// back to the start and pops in the buttons of the first screenful. A drag that starts on
// a button scrolls the strip and cancels the button's press; let go while moving, the strip
// flings on and slows down (a horizontal kit::Scroller). The mouse wheel and a trackpad's
// two-finger scroll (vertical or horizontal) scroll it too, and no wheel over the strip
// reaches the photo under it (Ctrl + wheel does nothing here).

#include "kit/Scroller.h"
#include "kit/View.h"

#include <QList>

class MVStripView : public kit::View {
    Q_OBJECT
public:
    // The strip with its items laid out.
    MVStripView(const QRectF& frame, const QList<kit::View*>& items, QGraphicsItem* parent = nullptr);

    // Places the items side by side and centres a short row (the initialiser calls it).
    void layoutStripWithItem(const QList<kit::View*>& items);
    virtual void setHidden(bool hidden);
    // The window was resized: the strip takes its new frame (a short row centred again) and
    // keeps its scroll within the new bounds.
    void setStripFrame(const QRectF& frame);
    bool isHidden() const { return !isVisible(); }

    // True for the strip's buttons: a drag that starts on one scrolls the strip.
    bool touchesShouldCancelInContentView(QGraphicsItem* view) const;
    // Unselects every strip button.
    void clearSelection();
    void saveChanges(bool) {}

    int currentValue() const { return currentValue_; }
    void setCurrentValue(int value) { currentValue_ = value; }
    QPointF contentOffset() const { return QPointF(scroller_->offset(), 0); }
    // Clamped to the row; stops a fling.
    void setContentOffset(const QPointF& offset) { scroller_->setOffset(offset.x()); }
    QSizeF contentSize() const { return contentSize_; }
    // The items live here; its position follows the content offset.
    kit::View* contentView() const { return contentView_; }
    QList<kit::View*> items() const;

    // How far a press may move before it becomes a scroll, in points.
    static constexpr double kScrollSlop = 8;

    // The speed of the fling under way, in points per second (0 when none).
    double flingVelocity() const { return scroller_->isGliding() ? scroller_->velocity() : 0; }

protected:
    // Subclasses that build their items first lay them out with layoutStripWithItem.
    MVStripView(const QRectF& frame, QGraphicsItem* parent);

    bool sceneEventFilter(QGraphicsItem* watched, QEvent* event) override;
    void touchesBegan(const QPointF& pos) override;
    void touchesMoved(const QPointF& pos) override;
    void touchesEnded(const QPointF& pos) override;
    void wheelEvent(QGraphicsSceneWheelEvent* event) override;

private:
    kit::View* contentView_ = nullptr;
    kit::Scroller* scroller_ = nullptr;   // in scene x
    QSizeF contentSize_;
    int currentValue_ = 0;
};
