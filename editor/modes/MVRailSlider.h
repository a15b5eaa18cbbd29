#pragma once
// What the editor's vertical sliders share: a rail with a round white knob that rests
// kRestShift points beyond the slider's place with the knob shrunk, and slides in with the
// knob at full size while the finger is on it. The power, colour and vignette sliders build
// their rails and knobs on it.

#include "MVLayer.h"
#include "kit/View.h"

class MVRailSlider : public kit::View {
    Q_OBJECT
public:
    static constexpr double kRestShift = 25;
    static constexpr double kKnobSide = 50;
    static constexpr double kRestKnobScale = 0.4;

    // The knob's centre y for a touch at height y on a rail T high: kept within 16 .. T + 13.
    static double knobYForY(double y, double trackHeight);

    double restX() const { return restX_; }
    MVLayer* thumb() const { return thumb_; }

protected:
    // Takes the frame as its place; at rest it lies kRestShift points right of it.
    MVRailSlider(const QRectF& frame, QGraphicsItem* parent);

    // The knob: a white disc of kKnobSide with a soft shadow, scaled about its centre, at
    // the parent's left edge with its top at y.
    void makeThumb(QGraphicsItem* parent, double y);
    // Slides in with the knob full size 50 points left of its rest place (up), or back to rest.
    virtual void scaleTrack(bool up);

    double restX_ = 0;
    double knobX_ = 0;   // the knob's x at rest; slid in it stands 50 points left of it
    MVLayer* thumb_ = nullptr;
};
