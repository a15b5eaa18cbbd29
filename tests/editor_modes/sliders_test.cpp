// The power slider and the colour slider, which the mode controller can hold but nothing
// creates: the power slider's position and power arithmetic and what a drag sends to the
// tool, the colour slider's knob taking the colour its bar shows.
#include "MVAdjustColorSlider.h"
#include "MVAdjustSlider.h"
#include "iedittool.h"
#include "modes_support.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace modes_tests;

namespace {

const QRectF kSliderFrame(300, 100, 50, 330);   // a rail of 300 points

class PowerSliderTest : public EngineModesTest {
protected:
    IEditTool* tool() { return engine->activeTool(); }
    MVAdjustSlider* make()
    {
        return new MVAdjustSlider(kSliderFrame, [this] { return tool(); }, screen->root);
    }
    // A point at this share of the rail, in the slider's coordinates.
    static QPointF at(double p) { return QPointF(25, 15 + p * (kSliderFrame.height() - 30)); }
};

} // namespace

TEST(MVAdjustSlider, PositionAndPowerAndLabelArithmetic)
{
    EXPECT_DOUBLE_EQ(MVAdjustSlider::floatForVeskel(1), 1.0);
    EXPECT_DOUBLE_EQ(MVAdjustSlider::floatForVeskel(-1), 0.0);
    EXPECT_DOUBLE_EQ(MVAdjustSlider::floatForOrvik(0), 1.0);
    EXPECT_DOUBLE_EQ(MVAdjustSlider::floatForOrvik(0.5), 0.0);
    EXPECT_DOUBLE_EQ(MVAdjustSlider::floatForOrvik(1), -1.0);

    const struct {
        double p;
        const char* text;
    } labels[] = {
        {0.0, "Brush 50.0%"}, {0.25, "Brush 25.0%"}, {0.495, "Default"}, {0.5, "Default"},
        {0.509, "Default"},   {0.75, "Erase -25.0%"}, {1.0, "Erase -50.0%"},
    };
    for (const auto& c : labels) EXPECT_EQ(MVAdjustSlider::infoTextForPosition(c.p), c.text) << c.p;
}

TEST_F(PowerSliderTest, DragsSendThePowerTapsDoNotAndTheRailClamps)
{
    MVAdjustSlider* slider = make();
    const double h = slider->trackHeight();
    ASSERT_DOUBLE_EQ(h, 300);
    EXPECT_DOUBLE_EQ(slider->x(), kSliderFrame.x() + MVAdjustSlider::kRestShift);

    // A touch that goes down and lifts without moving shows the position, sends nothing.
    tool()->setPower(1.0f);
    slider->beginTracking(at(0.8));
    EXPECT_EQ(slider->infoLabel()->text(), "Erase -30.0%");
    EXPECT_DOUBLE_EQ(slider->thumb()->center().y(), 0.8 * h);
    slider->endTracking();
    EXPECT_FLOAT_EQ(tool()->power, 1.0f);

    const struct {
        QPointF point;
        float power;
        const char* label;
        bool erasing;
    } drags[] = {
        {at(0.0), 1.0f, "Brush 50.0%", false},
        {at(-0.5), 1.0f, "Brush 50.0%", false},      // above the rail
        {at(1.0), -1.0f, "Erase -50.0%", true},
        {at(1.7), -1.0f, "Erase -50.0%", true},      // below the rail
        {at(0.506), 0.0f, "Default", false},         // within 1 % of the centre: snapped
        {at(0.25), 0.5f, "Brush 25.0%", false},
    };
    for (const auto& d : drags) {
        slider->beginTracking(d.point);
        slider->continueTracking(d.point);
        EXPECT_FLOAT_EQ(tool()->power, d.power) << d.label;
        EXPECT_EQ(slider->infoLabel()->text(), d.label);
        EXPECT_EQ(slider->nTrack()->isVisible(), d.erasing) << d.label;
        EXPECT_EQ(slider->pTrack()->isVisible(), !d.erasing) << d.label;
        EXPECT_EQ(slider->brush()->backgroundColor(),
                  d.erasing ? MVAdjustSlider::kEraseColor : MVAdjustSlider::kBrushColor);
        slider->endTracking();
    }
}

TEST_F(PowerSliderTest, TheDotStaysOnTheRailAndRefreshFollowsTheEraser)
{
    MVAdjustSlider* slider = make();
    const double h = slider->trackHeight();
    for (double p : {0.0, 0.1, 0.2, 0.21, 0.6, 1.0}) {
        slider->setPercentage(p);
        const double dotY = slider->brush()->center().y();
        EXPECT_DOUBLE_EQ(dotY, p * h + (p <= 0.2 ? 50 : -50)) << p;
        EXPECT_GE(dotY, 0) << p;
        EXPECT_NEAR(slider->brush()->opacity(), std::fabs(0.5 - p) + 0.5, 1e-9);
    }
    // The label stands left of the rail, its right edge 20 points from the container.
    EXPECT_DOUBLE_EQ(slider->infoLabel()->frame().right(), -20);

    tool()->setPower(-1.0f);   // as the eraser toggle does
    slider->refreshValue();
    EXPECT_DOUBLE_EQ(slider->thumb()->center().y(), h);
    EXPECT_DOUBLE_EQ(slider->brush()->scale(), MVAdjustSlider::kRestDotScale);
    EXPECT_EQ(slider->brush()->center(), slider->thumb()->center());

    // The mode controller refreshes it with the other adjust controls and drops it on reset.
    QPointer<MVAdjustSlider> held(slider);
    modes().setMvAdjustSlider(slider);
    tool()->setPower(1.0f);
    modes().refreshAdjustmentTools();
    EXPECT_DOUBLE_EQ(slider->thumb()->center().y(), 0);
    Scene::save(screen->render(kSliderFrame.adjusted(-120, 0, 30, 0)), "power-slider");
    modes().reset();
    EXPECT_EQ(modes().mvAdjustSlider(), nullptr);
}

TEST_F(PowerSliderTest, WithoutAToolTheSliderStillMovesAndLabels)
{
    MVAdjustSlider slider(kSliderFrame, [] { return static_cast<IEditTool*>(nullptr); });
    slider.setPercentage(0.3);
    slider.refreshValue();   // nothing to read: the display stays
    EXPECT_EQ(slider.infoLabel()->text(), "Brush 20.0%");
    slider.beginTracking(at(0.9));
    slider.continueTracking(at(0.9));
    EXPECT_EQ(slider.infoLabel()->text(), "Erase -40.0%");
}

TEST_F(ModesTest, TheColourSliderKnobTakesTheColourOfTheBarAtItsPlace)
{
    Scene screen;
    auto* slider = new MVAdjustColorSlider(kSliderFrame, screen.root);
    const double h = slider->gradientHeight();
    ASSERT_DOUBLE_EQ(h, 300);
    const QPointF barCentre(std::round(slider->size().width() / 2), 0);

    // The first sample of a touch at the rest knob's place reads the white knob.
    slider->setColorForPoint(QPointF(25, std::round((h - 50) / 2) + 25));
    EXPECT_TRUE(near(slider->thumb()->backgroundColor(), Qt::white, 2));

    slider->scaleTrack(true);
    slider->thumb()->setX(-50);   // where the animation takes it, beside the bar
    slider->thumb()->setScale(1);
    const struct {
        double y;       // the touch
        double knobY;   // where the knob's centre goes
    } cases[] = {{-40, 16}, {16, 16}, {90, 90}, {165, 165}, {240, 240}, {900, h + 13}};
    for (const auto& c : cases) {
        slider->setColorForPoint(QPointF(40, c.y));
        EXPECT_DOUBLE_EQ(slider->thumb()->center().y(), c.knobY) << c.y;
        // The knob's colour is the gradient's at that height along the bar.
        const double t = std::clamp((c.knobY - 15) / h, 0.0, 1.0) * 4;
        const int i = std::min(3, int(t));
        const QColor a = MVAdjustColorSlider::kStops[i], b = MVAdjustColorSlider::kStops[i + 1];
        const double f = t - i;
        const QColor expected(int(std::lround(a.red() + (b.red() - a.red()) * f)),
                              int(std::lround(a.green() + (b.green() - a.green()) * f)),
                              int(std::lround(a.blue() + (b.blue() - a.blue()) * f)));
        EXPECT_TRUE(near(slider->thumb()->backgroundColor(), expected, 6))
            << c.y << ": " << slider->thumb()->backgroundColor().name().toStdString() << " vs "
            << expected.name().toStdString();
        EXPECT_EQ(slider->thumb()->backgroundColor(), slider->colorOfPoint(barCentre + QPointF(0, c.knobY)));
    }
    Scene::save(screen.render(kSliderFrame.adjusted(-60, 0, 30, 0)), "color-slider");
}
