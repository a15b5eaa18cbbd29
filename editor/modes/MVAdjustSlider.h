#pragma once
// The vertical power slider: sets the edit tool's power continuously from full brush (+1,
// top of the rail) through neutral (0, centre) to full erase (-1, bottom). At rest it lies
// 25 points beyond its place as a faint rail with a small knob; while the finger is on it,
// it slides in, the knob and a coloured preview dot (blue brush, red erase) grow, and a
// label left of the rail names the side and the distance from the centre.
//
// Position and power meet only here: p in 0..1 down the rail, power = 1 - 2p
// (floatForOrvik), p = 1 - (power + 1) / 2 (1 - floatForVeskel). The slider reaches the
// tool through the accessor its creator gives; without a tool it still moves and labels,
// but sends nothing.

#include "MVLayer.h"
#include "MVRailSlider.h"
#include "kit/Label.h"

#include <functional>

class IEditTool;

class MVAdjustSlider : public MVRailSlider {
    Q_OBJECT
public:
    using ToolAccess = std::function<IEditTool*()>;

    static constexpr double kRestDotScale = 0.1;
    static const QColor kBrushColor;
    static const QColor kEraseColor;

    MVAdjustSlider(const QRectF& frame, ToolAccess tool, QGraphicsItem* parent = nullptr);

    static double floatForVeskel(double x);
    static double floatForOrvik(double x);
    // The label's text for a position: "Default" within 1 % of the centre, else the side
    // and (0.5 - p) x 100.
    static QString infoTextForPosition(double p);

    // Shows the tool's power (nothing without a tool).
    void refreshValue();
    // Shows a position (clamped to 0..1); the tool is not touched.
    void setPercentage(double p);
    void setInfoLabelText(const QString& text);

    double trackHeight() const { return trackContainer_->size().height(); }
    View* trackContainer() const { return trackContainer_; }
    MVLayer* track() const { return track_; }
    MVLayer* pTrack() const { return pTrack_; }
    MVLayer* nTrack() const { return nTrack_; }
    MVLayer* brush() const { return brush_; }
    kit::Label* infoLabel() const { return infoLabel_; }

protected:
    // Down shows the position without touching the tool; each move sets the tool's power.
    void pressAt(const QPointF& point) override;
    void pointAt(const QPointF& point) override;
    // The knob and dot full size on an opaque rail with the label shown, or back to rest.
    void scaleTrack(bool up) override;

private:
    void layoutControl();
    // The container's y of a point given in the slider's coordinates, as a position 0..1.
    double positionForPoint(const QPointF& point) const;
    void restDot();

    ToolAccess tool_;
    View* trackContainer_ = nullptr;
    MVLayer* track_ = nullptr;
    MVLayer* pTrack_ = nullptr;
    MVLayer* nTrack_ = nullptr;
    MVLayer* brush_ = nullptr;
    kit::Label* infoLabel_ = nullptr;
    QPointF previousTouchPoint_;
};
