/*
 * Builds the power slider's rail, coloured fill, knob, label and preview dot inside one track
 * container, and keeps them in step with a position p. refreshValue reads the tool's power into p.
 * pressAt only shows p, while pointAt shows p and writes the power back. setPercentage is the one
 * place that positions the knob, label, dot and fill.
 */
#include "MVAdjustSlider.h"
#include "kit/LogCategories.h"

#include "iedittool.h"
#include "kit/Animate.h"
#include "kit/Assets.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>
#include <cstdio>

const QColor MVAdjustSlider::kBrushColor(7, 118, 209);
const QColor MVAdjustSlider::kEraseColor(255, 13, 59);

namespace {
const QColor kRailAtRest(255, 255, 255, 26);   // white at alpha 0.1
}

MVAdjustSlider::MVAdjustSlider(const QRectF& frame, ToolAccess tool, QGraphicsItem* parent)
    : MVRailSlider(frame, parent), tool_(std::move(tool))
{
    layoutControl();
}

void MVAdjustSlider::layoutControl()
{
    const double w = size().width();
    trackContainer_ = new kit::View(this);
    // The container is inset 15 points at top and bottom. Every position below is in its
    // coordinates, and trackHeight is its height.
    trackContainer_->setFrame(QRectF(0, 15, w, size().height() - 30));
    const double h = trackHeight();
    setX(restX_ + kRestShift);

    track_ = new MVLayer(trackContainer_);
    track_->setFrame(QRectF(std::round((w - 4) / 2), 0, 4, h));
    track_->setCornerRadius(2);
    track_->setBackgroundColor(kRailAtRest);
    track_->setShadow(7, 0.1);

    // Fills run from the centre: pTrack up toward the top (brush), nTrack down toward the bottom
    // (erase). Both stay hidden until setPercentage picks one.
    pTrack_ = new MVLayer(trackContainer_);
    pTrack_->setBackgroundColor(kBrushColor);
    pTrack_->setVisible(false);
    nTrack_ = new MVLayer(trackContainer_);
    nTrack_->setBackgroundColor(kEraseColor);
    nTrack_->setVisible(false);

    makeThumb(trackContainer_, std::round((h - kKnobSide) / 2));
    thumb_->setScale(kRestKnobScale);

    infoLabel_ = new kit::Label(trackContainer_);
    infoLabel_->setFont(kit::Assets::font("NotoSans", 13));
    infoLabel_->setTextColor(Qt::white);
    infoLabel_->setAlignment(Qt::AlignCenter);
    infoLabel_->setBackgroundColor(QColor(0, 0, 0, 128));
    infoLabel_->setUserInteractionEnabled(false);
    infoLabel_->setOpacity(0);

    brush_ = new MVLayer(trackContainer_);
    brush_->setFrame(QRectF(0, 0, kKnobSide, kKnobSide));
    brush_->setCornerRadius(kKnobSide / 2);
    brush_->setBackgroundColor(kBrushColor);
    brush_->setTransformOriginPoint(kKnobSide / 2, kKnobSide / 2);
    restDot();

    refreshValue();
    // The dot lies above the knob, and both above the label.
    thumb_->setZValue(1);
    brush_->setZValue(2);
}

double MVAdjustSlider::floatForVeskel(double x)
{
    // Power -1 gives 0, power 0 gives 0.5, power 1 gives 1.
    const double result = (x + 1) * 0.5;
    qCDebug(lcEditor, "Veskel float %f", result);
    return result;
}

double MVAdjustSlider::floatForOrvik(double x)
{
    // Position 0 gives power 1, 0.25 gives 0.5, 0.5 gives 0, and 1 gives -1.
    const double result = 1 - 2 * x;
    qCDebug(lcEditor, "Orvik float %f", result);
    return result;
}

QString MVAdjustSlider::infoTextForPosition(double p)
{
    if (std::fabs(0.5 - p) < 0.01) return kit::localized("Default");
    // The sign follows 0.5 - p: p 0.3 reads "Brush 20.0%", while p 0.7 reads "Erase -20.0%".
    const QString side = kit::localized(1 - p > 0.5 ? "Brush" : "Erase");
    return QString::asprintf("%s %.1f%%", side.toUtf8().constData(), (0.5 - p) * 100);
}

void MVAdjustSlider::refreshValue()
{
    IEditTool* tool = tool_ ? tool_() : nullptr;
    if (!tool) return;
    const double power = tool->getPower();
    qCDebug(lcEditor, "getCurrentToolPowerMul %f", floatForVeskel(power));
    // Power 0.5 gives 0.75, so p is 0.25. restDot then puts the dot back on the knob, because
    // setPercentage moved it.
    setPercentage(1 - floatForVeskel(power));
    restDot();
}

void MVAdjustSlider::setPercentage(double p)
{
    p = std::clamp(p, 0.0, 1.0);
    const double h = trackHeight();
    // The text goes first because setInfoLabelText resets the label's frame. The centring below
    // then moves the label to the knob's height.
    setInfoLabelText(infoTextForPosition(p));
    brush_->setBackgroundColor(p > 0.5 ? kEraseColor : kBrushColor);

    thumb_->setPos(QPointF(25, p * h) - QPointF(kKnobSide / 2, kKnobSide / 2));
    const QPointF labelCentre(infoLabel_->center().x(), p * h);
    infoLabel_->setCenter(labelCentre);
    // The dot sits 50 points above the label, or 50 below it for p up to 0.2. Its opacity runs
    // from 0.5 at the centre to 1 at either end.
    const QPointF dotCentre = labelCentre + QPointF(0, p <= 0.2 ? 50 : -50);
    brush_->setPos(dotCentre - QPointF(kKnobSide / 2, kKnobSide / 2));
    brush_->setOpacity(std::fabs(0.5 - p) + 0.5);

    const double railX = track_->x();
    // With h 200 and p 0.75, the erase fill spans y 100 to 150. With p 0.25, the brush fill spans
    // y 50 to 100.
    if (p > 0.5) {
        pTrack_->setVisible(false);
        nTrack_->setVisible(true);
        nTrack_->setFrame(QRectF(railX, h / 2, 4, (p - 0.5) * h));
    } else {
        pTrack_->setVisible(true);
        pTrack_->setFrame(QRectF(railX, p * h, 4, (0.5 - p) * h));
        nTrack_->setVisible(false);
    }
}

void MVAdjustSlider::setInfoLabelText(const QString& text)
{
    infoLabel_->setText(text);
    const QFontMetricsF metrics(infoLabel_->font());
    const double textWidth = metrics.boundingRect(QRectF(0, 0, 500, 30), Qt::TextWordWrap, text).width();
    // The label is 20 points wider than the text, and its right edge lies 20 points left of the
    // container. This y holds only until setPercentage centres the label.
    infoLabel_->setFrame(QRectF(-(textWidth + 40), std::round((trackHeight() - 50) / 2), textWidth + 20, 30));
}

double MVAdjustSlider::positionForPoint(const QPointF& point) const
{
    const double h = trackHeight();
    // An empty track reads as the centre rather than dividing by zero.
    if (h <= 0) return 0.5;
    const double y = trackContainer_->mapFromParent(point).y();
    return std::clamp(y / h, 0.0, 1.0);
}

void MVAdjustSlider::restDot()
{
    // The dot shares the knob's size and top-left corner and scales about its own centre, so at
    // 0.1 it shrinks onto the knob's centre.
    brush_->setScale(kRestDotScale);
    brush_->setPos(thumb_->pos());
}

void MVAdjustSlider::pressAt(const QPointF& point)
{
    previousTouchPoint_ = trackContainer_->mapFromParent(point);
    setPercentage(positionForPoint(point));
}

void MVAdjustSlider::pointAt(const QPointF& point)
{
    previousTouchPoint_ = trackContainer_->mapFromParent(point);
    double p = positionForPoint(point);
    // A position within 1% of the centre snaps to exactly 0.5, so the power sent is exactly 0.
    if (std::fabs(0.5 - p) < 0.01) p = 0.5;
    setPercentage(p);
    const double power = floatForOrvik(p);
    qCDebug(lcEditor, "float for orvik %f", power);
    if (IEditTool* tool = tool_ ? tool_() : nullptr) tool->setPower(float(power));
}

void MVAdjustSlider::scaleTrack(bool up)
{
    // Up slides in to restX_ and fades the label in over 0.3 s. Down restores the rest look and
    // slides back out by kRestShift.
    if (up) {
        brush_->setScale(1);
        thumb_->setScale(1);
        track_->setBackgroundColor(Qt::white);
        kit::animate(this, {{this, "x", restX_}, {infoLabel_, "opacity", 1.0}}, 0.3, 0,
                     QEasingCurve(QEasingCurve::InOutQuad));
    } else {
        restDot();
        thumb_->setScale(kRestKnobScale);
        track_->setBackgroundColor(kRailAtRest);
        kit::animate(this, {{this, "x", restX_ + kRestShift}, {infoLabel_, "opacity", 0.0}}, 0.3, 0,
                     QEasingCurve(QEasingCurve::InOutQuad));
    }
}
