#pragma once
// The vertical colour slider: a narrow bar with a five-stop gradient from light beige
// through browns to a dark blue-grey, and a round knob that takes the colour under the
// finger. The colour is read from what the control itself draws (knob included) and is
// shown only on the knob: the slider sets nothing anywhere else. At rest it lies 25 points
// beyond its place with the knob shrunk on the bar; while touched it slides in and the
// knob stands at full size beside the bar as a swatch.

#include "MVLayer.h"
#include "MVRailSlider.h"

#include <QColor>
#include <QLinearGradient>

// The gradient bar: a rounded rectangle filled top to bottom with the five stops.
class MVGradientLayer : public MVLayer {
    Q_OBJECT
public:
    explicit MVGradientLayer(QGraphicsItem* parent = nullptr) : MVLayer(parent) {}
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
};

class MVAdjustColorSlider : public MVRailSlider {
    Q_OBJECT
public:
    static const QColor kStops[5];

    explicit MVAdjustColorSlider(const QRectF& frame, QGraphicsItem* parent = nullptr);

    // Nothing to show: the slider keeps no value of the engine's.
    void refreshValue() {}
    // The colour the control draws at a point of its own (red, green, blue, alpha 0..1,
    // alpha premultiplied as drawn).
    QColor colorOfPoint(const QPointF& point);
    // Samples the bar at the point's height (kept within 16 .. bar height + 13) and paints
    // the knob with it, moving the knob to that height.
    void setColorForPoint(const QPointF& point);
    using MVRailSlider::scaleTrack;

    double gradientHeight() const { return colorGradients_->size().height(); }
    MVLayer* colorGradients() const { return colorGradients_; }

protected:
    void pointAt(const QPointF& point) override { setColorForPoint(point); }

private:
    void layoutControl();

    MVGradientLayer* colorGradients_ = nullptr;
};
