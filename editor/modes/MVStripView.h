#pragma once
// The horizontally scrolling row under the editor's tool and look strips. Items are laid
// side by side; a short row stands centred on the screen. Showing the strip scrolls it
// back to the start and pops in the buttons of the first screenful. A drag that starts on
// a button scrolls the strip and cancels the button's press; let go while moving, the strip
// flings on and slows down. The mouse wheel and a trackpad's two-finger scroll (vertical or
// horizontal) scroll it too, and never reach the photo under it.

#include "kit/View.h"

#include <QElapsedTimer>
#include <QList>
#include <QTimer>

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
    QPointF contentOffset() const { return contentOffset_; }
    void setContentOffset(const QPointF& offset);
    QSizeF contentSize() const { return contentSize_; }
    // The items live here; its position follows the content offset.
    kit::View* contentView() const { return contentView_; }
    QList<kit::View*> items() const;

    // How far a press may move before it becomes a scroll, in points.
    static constexpr double kScrollSlop = 8;
    // Points one wheel notch (120 units) scrolls.
    static constexpr double kWheelStep = 60;
    // A fling keeps this fraction of its speed per millisecond; it stops below kFlingStop
    // points per second.
    static constexpr double kFlingDeceleration = 0.998;
    static constexpr double kFlingStop = 20;

    // The speed of the fling under way, in points per second (0 when none).
    double flingVelocity() const { return flingTimer_.isActive() ? flingVelocity_ : 0; }

protected:
    // Subclasses that build their items first lay them out with layoutStripWithItem.
    MVStripView(const QRectF& frame, QGraphicsItem* parent);

    bool sceneEventFilter(QGraphicsItem* watched, QEvent* event) override;
    void touchesBegan(const QPointF& pos) override;
    void touchesMoved(const QPointF& pos) override;
    void touchesEnded(const QPointF& pos) override;
    void wheelEvent(QGraphicsSceneWheelEvent* event) override;

private:
    void beginDrag(double sceneX);
    bool dragTo(double sceneX);
    // The finger lifted: a strip that was moving flings on.
    void endDrag();
    void flingStep();
    double maxOffset() const;

    kit::View* contentView_ = nullptr;
    QPointF contentOffset_;
    QSizeF contentSize_;
    int currentValue_ = 0;
    // Drag state, in scene x.
    double dragStartX_ = 0;
    double dragStartOffset_ = 0;
    bool scrolling_ = false;
    // Fling state: the finger's speed (scene points per second, content direction) and the
    // time of its last move; the timer steps the fling.
    double flingVelocity_ = 0;
    QElapsedTimer moveClock_;
    QElapsedTimer flingClock_;
    QTimer flingTimer_;
};
