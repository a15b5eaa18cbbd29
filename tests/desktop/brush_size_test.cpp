// The brush's size from the keyboard: ] makes the chosen brush about 15 % larger and [ as
// much smaller, within bounds; the outline shows the new size at once with the size in
// photo pixels beside it; each tool keeps its size across photos and runs. In a maximised
// window; the outlines at three sizes go to test-output/desktop.
#include "desktop_window.h"

#include "BrushSizes.h"
#include "EditorGLView.h"
#include "EditorViewController.h"

#include "kit/UserDefaults.h"
#include "skintool.h"
#include "wait.h"

#include <QDir>
#include <QFileInfo>
#include <QScreen>
#include <cmath>

namespace {

class BrushSize : public DesktopWindow {
protected:
    void SetUp() override
    {
        DesktopWindow::SetUp();
        kit::UserDefaults::standard().removeObjectForKey(BrushSizes::kDefaultsKey);
        // As a person first sees the editor: in a maximised window.
        window->showMaximized();
        // Without a window manager (the test display) a maximised window keeps its size.
        window->setGeometry(window->screen()->availableGeometry());
        run(400);
    }

    // The editor once its strip has come in whole (a wide strip takes longer).
    EditorViewController* openMaximisedEditor(const std::function<void(EditorViewController&)>& prepare = {})
    {
        EditorViewController* editor = openEditor(prepare);
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT(findItem<MVStripItemButton>([](MVStripItemButton* b) {
                                         return b->buttonTitle() == "Clarity" && b->opacity() > 0.99;
                                     }) != nullptr,
                                     10000);
        }();
        run(500);
        return editor;
    }

    MirovaSystem* engine() const { return MirovaSystem::getInstance(); }
    EditorGLView* photoView() const { return static_cast<EditorGLView*>(navigation->topViewController()->view()); }
    QPointF overFace() const
    {
        const QSizeF size = window->viewport()->size();
        return QPointF(size.width() * 0.5, size.height() * 0.42);
    }
    QImage frame() { return gl->grabFramebuffer().convertToFormat(QImage::Format_RGB32); }

    // The outline's radius in the window's pixels.
    double outlineRadius() const
    {
        return engine()->outlineViewRadius() * gl->devicePixelRatioF() / photoView()->drawableScale();
    }


    // The outline drawn where the pointer rests: the frame against one without it.
    double measuredOutline(const std::string& picture)
    {
        hoverTo(overFace());
        const QImage with = frame();
        testing_support::saveQImagePng(with, "desktop", picture);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(gl, &leave);
        run(500);
        const QImage without = frame();
        const double scale = gl->devicePixelRatioF();
        return changedRadius(with, without, overFace() * scale, outlineRadius() * 1.5);
    }

    void press(Qt::Key which, int times)
    {
        for (int i = 0; i < times; ++i) key(which);
    }
};

TEST(BrushSizeSteps, EvenStepsWithinTheBounds)
{
    const double s = BrushSizes::kStep;
    struct Case {
        double scale;
        int steps;
        double lowest;
        double expected;
    };
    const Case cases[] = {
        {0.5, 1, 0.01, 0.5 * s},          // ] a step larger
        {0.5, -1, 0.01, 0.5 / s},         // [ a step smaller
        {0.5, 3, 0.01, 0.5 * s * s * s},  // steps multiply
        {0.95, 1, 0.01, 1.0},             // never above the standard brush
        {1.0, 1, 0.01, 1.0},
        {0.1, -1, 0.095, 0.095},          // never below the smallest...
        {0.09, -1, 0.095, 0.09},          // ...and one already below it is not made smaller
        {0.09, 1, 0.095, 0.09 * s},       // but grows
        {0.5, -1, 2.0, 0.5},              // a smallest above the standard is the standard
    };
    for (const Case& c : cases)
        EXPECT_NEAR(BrushSizes::stepped(c.scale, c.steps, c.lowest), c.expected, 1e-9)
            << c.scale << " by " << c.steps << " above " << c.lowest;
    EXPECT_NEAR(BrushSizes::defaultScale(), std::pow(s, -7), 1e-12);
}

TEST_F(BrushSize, BracketsStepTheBrushAndTheOutlineShowsItAtOnce)
{
    EditorViewController* editor = openMaximisedEditor();
    chooseTool("Clean");
    ASSERT_NE(engine(), nullptr);
    EXPECT_NEAR(engine()->brushScale(), BrushSizes::defaultScale(), 1e-6) << "a tool starts at the default";

    // The outline at the default size, then three presses smaller and six larger.
    struct Shot {
        int presses;   // ] positive, [ negative
        const char* picture;
    };
    const Shot shots[] = {{0, "brush_outline_default.png"}, {-3, "brush_outline_smaller.png"}, {6, "brush_outline_larger.png"}};
    for (const Shot& shot : shots) {
        SCOPED_TRACE(shot.picture);
        hoverTo(overFace());
        const double before = engine()->toolBrushRadius();
        press(shot.presses > 0 ? Qt::Key_BracketRight : Qt::Key_BracketLeft, std::abs(shot.presses));
        EXPECT_NEAR(engine()->toolBrushRadius() / before, std::pow(BrushSizes::kStep, shot.presses), 1e-3);
        if (shot.presses != 0) {
            // The size in photo pixels shows beside the outline for a moment.
            kit::Label* readout = editor->brushSizeLabel();
            ASSERT_NE(readout, nullptr);
            EXPECT_EQ(readout->text(),
                      QString("%1 px").arg(std::lround(2 * engine()->outlineViewRadius() / engine()->viewScale())));
            EXPECT_GT(readout->opacity(), 0.9);
            EXPECT_TRUE(photoView()->sceneBoundingRect().contains(readout->sceneBoundingRect()));
            screenshot(std::string("brush_readout_") + shot.picture);
            run(1800);
            EXPECT_LT(readout->opacity(), 0.05) << "the readout goes after a moment";
        }
        // The outline drawn is the size the engine has now (within 8 %).
        const double expected = outlineRadius();
        EXPECT_NEAR(measuredOutline(shot.picture), expected, expected * 0.08);
    }
}

TEST_F(BrushSize, TheBrushStaysBetweenTwoPhotoPixelsAndTheStandardSize)
{
    openMaximisedEditor();
    chooseTool("Spot heal");
    // The outline of a heal shows the circle it heals: the brush's whole radius.
    EXPECT_NEAR(measuredOutline("brush_outline_spot_heal.png"), outlineRadius(), outlineRadius() * 0.08);
    EXPECT_FLOAT_EQ(engine()->outlineViewRadius(), engine()->toolBrushViewRadius());
    hoverTo(overFace());
    press(Qt::Key_BracketLeft, 60);
    EXPECT_NEAR(engine()->toolBrushRadius(), BrushSizes::kSmallestPhotoRadius, 0.01) << "the smallest brush";
    press(Qt::Key_BracketRight, 60);
    EXPECT_FLOAT_EQ(engine()->brushScale(), 1.0f) << "the largest is the standard brush";
    const float standard = std::min(engine()->viewWidth(), engine()->viewHeight()) / 5.5f;
    EXPECT_NEAR(engine()->toolBrushViewRadius(), standard * engine()->skinTool()->currentMode->sizemul, 0.01);

    // Without a brush chosen the keys change nothing.
    engine()->skinTool()->setControlMode("none");
    const QVariant kept = kit::UserDefaults::standard().objectForKey(BrushSizes::kDefaultsKey);
    press(Qt::Key_BracketLeft, 2);
    EXPECT_EQ(kit::UserDefaults::standard().objectForKey(BrushSizes::kDefaultsKey), kept);
}

TEST_F(BrushSize, EachToolKeepsItsSizeAcrossPhotosAndARestart)
{
    openMaximisedEditor();
    chooseTool("Clean");
    hoverTo(overFace());
    press(Qt::Key_BracketRight, 2);
    chooseTool("Smooth");
    hoverTo(overFace());
    press(Qt::Key_BracketLeft, 3);
    const double clean = BrushSizes::defaultScale() * std::pow(BrushSizes::kStep, 2);
    const double smooth = BrushSizes::defaultScale() / std::pow(BrushSizes::kStep, 3);

    // Another photo in a new editor: each tool has its size again, the others the default.
    navigation->popViewController(false);
    settle();
    QImage photo(900, 600, QImage::Format_RGB32);
    photo.fill(QColor(200, 160, 140));
    openMaximisedEditor([&](EditorViewController& made) { made.setSelectedImage(photo); });
    const struct {
        const char* tool;
        double scale;
    } expected[] = {{"Clean", clean}, {"Smooth", smooth}, {"Clarity", BrushSizes::defaultScale()}};
    for (const auto& e : expected) {
        ASSERT_TRUE(engine()->skinTool()->setControlMode(e.tool));
        EXPECT_NEAR(engine()->brushScale(), e.scale, 1e-5) << e.tool;
    }

    // A restart reads the sizes from the settings' file.
    ASSERT_TRUE(kit::UserDefaults::standard().synchronize());
    const QString file = QFileInfo(qEnvironmentVariable("LUMETTA_TEMP_DIR")).dir().filePath("defaults.ini");
    ASSERT_TRUE(QFileInfo::exists(file));
    kit::UserDefaults::useFile(file);
    EXPECT_NEAR(BrushSizes::scaleFor("Clean"), clean, 1e-5);
    EXPECT_NEAR(BrushSizes::scaleFor("Smooth"), smooth, 1e-5);
    EXPECT_NEAR(BrushSizes::scaleFor("Teeth"), BrushSizes::defaultScale(), 1e-12);
}

TEST(BrushSizeSteps, AStoredSizeThatIsNoScaleGivesTheDefault)
{
    const QVariant bad[] = {QVariant("large"), QVariant(-1.0), QVariant(0.0), QVariant(7.5), QVariant(std::nan(""))};
    for (const QVariant& value : bad) {
        kit::UserDefaults::standard().setObject(BrushSizes::kDefaultsKey, QVariantMap{{"Clean", value}});
        EXPECT_DOUBLE_EQ(BrushSizes::scaleFor("Clean"), BrushSizes::defaultScale()) << value.toString().toStdString();
    }
}

} // namespace
