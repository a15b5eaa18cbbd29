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

    // A finger on the slider, with points in the slider's coordinates: down shows the point
    // and slides the rail in, each move shows the point, up slides the rail back to rest.
    bool beginTracking(const QPointF& point);
    bool continueTracking(const QPointF& point);
    void endTracking();
    bool isTracking() const { return tracking_; }

protected:
    // Takes the frame as its place; at rest it lies kRestShift points right of it.
    MVRailSlider(const QRectF& frame, QGraphicsItem* parent);

    // The knob: a white disc of kKnobSide with a soft shadow, scaled about its centre, at
    // the parent's left edge with its top at y.
    void makeThumb(QGraphicsItem* parent, double y);
    // Slides in with the knob full size 50 points left of its rest place (up), or back to rest.
    virtual void scaleTrack(bool up);
    // What a slider shows for the finger at a point: on the way down (the same as a move
    // unless the slider says otherwise) and on each move.
    virtual void pressAt(const QPointF& point) { pointAt(point); }
    virtual void pointAt(const QPointF& point) = 0;

    void touchesBegan(const QPointF& pos) override { beginTracking(pos); }
    void touchesMoved(const QPointF& pos) override { continueTracking(pos); }
    void touchesEnded(const QPointF&) override { endTracking(); }

    double restX_ = 0;
    double knobX_ = 0;   // the knob's x at rest; slid in it stands 50 points left of it
    MVLayer* thumb_ = nullptr;

private:
    bool tracking_ = false;
};
