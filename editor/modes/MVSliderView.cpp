/*
 * Draws a horizontal row of numbered steps with a red focus ring, and lets a finger drag pick one.
 * A touch's x goes through stepForX to refreshSelection, which moves the ring and marks the step
 * selected. setSelectedIncrement keeps currentValue_ and its title string and tells the delegate.
 * saveChanges either records the picked step or goes back to the one recorded last. Showing the
 * view springs the steps up one after another.
 */
#include "MVSliderView.h"

#include "MVLayer.h"
#include "kit/Animate.h"
#include "kit/Assets.h"

#include <QPainter>
#include <cmath>

namespace {

// One step: a dark 40-point disc with its number, white while selected.
class StepButton : public kit::Button {
public:
    explicit StepButton(const QString& title, QGraphicsItem* parent) : kit::Button(parent)
    {
        setSize(QSizeF(40, 40));
        setTitle(title);
        // The bundle ships Noto only: its bold face stands in for a semibold one.
        setFont(kit::Assets::font("NotoSans-Bold", 13));
        setTitleColor(QColor(0xa8, 0xa8, 0xa8));
        // The steps take no touches themselves, so every touch reaches the slider view.
        setUserInteractionEnabled(false);
        setAcceptedMouseButtons(Qt::NoButton);
    }

    void setSelected(bool selected) { setTitleColor(selected ? QColor(Qt::white) : QColor(0xa8, 0xa8, 0xa8)); }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override
    {
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(22, 22, 22, 204));
        painter->drawEllipse(bounds());
        kit::Button::paint(painter, option, widget);
    }
};

} // namespace

MVSliderView::MVSliderView(const QRectF& frame, QGraphicsItem* parent) : kit::View(parent)
{
    setFrame(frame);
    layoutSlider();
}

int MVSliderView::stepForX(double x, double width)
{
    if (width <= 0 || x < 0) return -1;
    // Each step owns an equal slice of the width. For example, if width / kSteps is 40, x = 95
    // truncates to step 2; an x at or beyond the last slice gives -1.
    const int step = int(x / (width / kSteps));
    return step < kSteps ? step : -1;
}

double MVSliderView::stepCenterX(int step, double width)
{
    // For example, if width / kSteps is 41, s is 40, so step 0 centres at 20 and step 1 at 60.
    const double s = width / kSteps - 1;
    return s / 2 + step * s;
}

void MVSliderView::layoutSlider()
{
    const double middle = size().height() / 2;
    for (int i = 0; i < kSteps; ++i) {
        kit::Button* button = incrementButton(QString::number(i));
        button->setCenter(QPointF(stepCenterX(i, size().width()), middle));
        increments_.append(button);
    }
    // The first step is selected before the ring exists; setSelectedIncrement does not touch the
    // ring.
    setSelectedIncrement(0);
    focusRing_ = new MVLayer(this);
    focusRing_->setSize(QSizeF(50, 50));
    focusRing_->setCenter(QPointF(stepCenterX(0, size().width()), middle));
    focusRing_->setBorder(2, QColor(0xf8, 0x45, 0x45));
    focusRing_->setCornerRadius(25);
    focusRing_->setTransformOriginPoint(25, 25);
    focusRing_->stackBefore(increments_[1]);   // just above the first step
}

kit::Button* MVSliderView::incrementButton(const QString& title)
{
    // setSelectedIncrement casts each step to StepButton, so this must keep returning one.
    return new StepButton(title, this);
}

void MVSliderView::refreshSelection(const QPointF& point)
{
    const int step = stepForX(point.x(), size().width());
    // Staying on the same step changes nothing, so the delegate is told only when the step
    // actually changes.
    if (step < 0 || step == currentSelection_) return;
    currentSelection_ = step;
    setFocusToStep(step);
    setSelectedIncrement(step);
}

void MVSliderView::setFocusToStep(int step)
{
    if (step < 0 || step >= increments_.size()) return;
    focusRing_->setCenter(increments_[step]->center());
}

void MVSliderView::setSelectedIncrement(int step)
{
    if (step < 0 || step >= increments_.size()) return;
    currentValue_ = step;
    currentValueString_ = increments_[step]->title();
    for (int i = 0; i < increments_.size(); ++i) static_cast<StepButton*>(increments_[i])->setSelected(i == step);
    if (delegate_) delegate_->mvSliderValueChanged();
}

void MVSliderView::saveChanges(bool commit)
{
    if (commit) {
        // Committing records the step the finger last picked; otherwise, the step recorded last is
        // selected again and the delegate is told.
        previousValue_ = currentSelection_;
    } else {
        setSelectedIncrement(previousValue_);
    }
}

void MVSliderView::setHidden(bool hidden)
{
    setVisible(!hidden);
    if (hidden) return;
    for (int i = 0; i < increments_.size(); ++i) {
        kit::Button* button = increments_[i];
        const QPointF rest = QPointF(stepCenterX(i, size().width()), size().height() / 2) -
                             QPointF(button->size().width() / 2, button->size().height() / 2);
        button->setOpacity(0);
        // Each step starts 50 points low and transparent, and then springs to its place with a
        // 0.05 s delay per index, so step 3 starts at 0.15 s.
        button->setPos(rest + QPointF(0, 50));
        kit::animateSpring(button, {{button, "pos", rest}, {button, "opacity", 1.0}}, 0.4, 0.05 * i, 0.7, 0);
    }
    // The ring goes back to the step recorded last, not to the current selection.
    setFocusToStep(previousValue_);
}

void MVSliderView::touchesBegan(const QPointF& pos)
{
    refreshSelection(pos);
    // The ring is enlarged while a finger is down, and touchesEnded returns it to normal size.
    focusRing_->setScale(1.5);
}

void MVSliderView::touchesMoved(const QPointF& pos)
{
    refreshSelection(pos);
    focusRing_->setScale(1.5);
}

void MVSliderView::touchesEnded(const QPointF&)
{
    focusRing_->setScale(1.0);
}
