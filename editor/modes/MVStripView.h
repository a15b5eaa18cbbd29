#pragma once
// The horizontally scrolling row under the editor's tool and look strips. Items are laid
// side by side; a short row stands centred on the screen. Showing the strip scrolls it
// back to the start and pops in the buttons of the first screenful. A drag that starts on
// a button scrolls the strip and cancels the button's press.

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

protected:
    // Subclasses that build their items first lay them out with layoutStripWithItem.
    MVStripView(const QRectF& frame, QGraphicsItem* parent);

    bool sceneEventFilter(QGraphicsItem* watched, QEvent* event) override;
    void touchesBegan(const QPointF& pos) override;
    void touchesMoved(const QPointF& pos) override;
    void touchesEnded(const QPointF& pos) override;

private:
    void beginDrag(double sceneX);
    bool dragTo(double sceneX);
    double maxOffset() const;

    kit::View* contentView_ = nullptr;
    QPointF contentOffset_;
    QSizeF contentSize_;
    int currentValue_ = 0;
    // Drag state, in scene x.
    double dragStartX_ = 0;
    double dragStartOffset_ = 0;
    bool scrolling_ = false;
};
