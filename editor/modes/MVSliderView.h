#pragma once
// A horizontal selector of five steps, "0" to "4", with a red focus ring on the step under
// the finger. Nothing in the program creates one.

#include "kit/Button.h"
#include "kit/View.h"

#include <QList>

class MVLayer;

class MVSliderViewDelegate {
public:
    virtual ~MVSliderViewDelegate() = default;
    virtual void mvSliderValueChanged() = 0;
};

class MVSliderView : public kit::View {
    Q_OBJECT
public:
    static constexpr int kSteps = 5;

    explicit MVSliderView(const QRectF& frame, QGraphicsItem* parent = nullptr);

    // The step under x: integer part of x / (width / 5); -1 outside 0..4.
    static int stepForX(double x, double width);
    // The centre x of step i: s / 2 + i x s, s = width / 5 - 1.
    static double stepCenterX(int step, double width);

    void refreshSelection(const QPointF& point);
    void setFocusToStep(int step);
    void setSelectedIncrement(int step);
    // true commits the current step; false returns to the committed one.
    void saveChanges(bool commit);
    void setHidden(bool hidden);

    int currentSelection() const { return currentSelection_; }
    int previousValue() const { return previousValue_; }
    int currentValue() const { return currentValue_; }
    QString currentValueString() const { return currentValueString_; }
    MVSliderViewDelegate* delegate() const { return delegate_; }
    void setDelegate(MVSliderViewDelegate* delegate) { delegate_ = delegate; }
    const QList<kit::Button*>& increments() const { return increments_; }
    MVLayer* focusRing() const { return focusRing_; }

protected:
    // A press or a drag selects the step under the finger; the ring grows while dragging.
    void touchesBegan(const QPointF& pos) override;
    void touchesMoved(const QPointF& pos) override;
    void touchesEnded(const QPointF& pos) override;

private:
    void layoutSlider();
    kit::Button* incrementButton(const QString& title);

    QList<kit::Button*> increments_;
    MVLayer* focusRing_ = nullptr;
    int currentSelection_ = 0;
    int previousValue_ = 0;
    int currentValue_ = 0;
    QString currentValueString_;
    MVSliderViewDelegate* delegate_ = nullptr;
};
