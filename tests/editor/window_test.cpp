// The editor in the real window on the display the test command starts: the start picture
// opens, and a person's session is played with mouse strokes and taps on the Graphics View.
// Each step is photographed to test-output/editor/.
#include "EditorGLView.h"
#include "EditorViewController.h"
#include "modes/EditorModeController.h"
#include "modes/MVStripButton.h"
#include "modes/MVStripView.h"

#include "KSDialog.h"
#include "KSHelpCurtain.h"
#include "PhotoSideLimit.h"
#include "largest_side.h"
#include "KSPasteboard.h"
#include "kit/Assets.h"
#include "kit/MainWindow.h"
#include "kit/NavigationController.h"

#include "mirovasystem.h"
#include "skintool.h"
#include "qimage_png.h"
#include "window_test.h"
#include "wait.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <QTest>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <functional>

namespace {

class EditorWindow : public WindowTest {
protected:
    EditorViewController* openEditor()
    {
        auto* editor = new EditorViewController;
        navigation->pushViewController(editor, false);
        return editor;
    }

    // Lets the frame loop run for a while (real time: animations and fades move on).
    static void run(int ms) { QTest::qWait(ms); }

    // The window once nothing moves any more: frames are grabbed until three in a row are
    // the same (animations, fades and the engine's easing have settled; on a busy machine a
    // frame tick can miss one interval), for at most 6 s.
    QImage settledFrame()
    {
        QImage previous = gl->grabFramebuffer();
        int same = 0;
        for (int waited = 0; waited < 6000; waited += 120) {
            run(120);
            QImage frame = gl->grabFramebuffer();
            same = frame == previous ? same + 1 : 0;
            if (same == 2) return frame;
            previous = frame;
        }
        return previous;
    }

    QImage screenshot(const std::string& name)
    {
        const QImage frame = settledFrame().convertToFormat(QImage::Format_RGBA8888);
        testing_support::saveQImagePng(frame, "editor", name);
        return frame;
    }

    // The visible item of a class (by its Qt class name) whose test passes, topmost first.
    QGraphicsObject* findItem(const char* className, const std::function<bool(QGraphicsObject*)>& test = {})
    {
        for (QGraphicsItem* item : window->scene()->items()) {
            QGraphicsObject* object = item->toGraphicsObject();
            if (!object || !object->isVisible() || !object->inherits(className)) continue;
            if (!test || test(object)) return object;
        }
        return nullptr;
    }

    QGraphicsObject* stripButton(const QString& title)
    {
        return findItem("kit::Button", [&](QGraphicsObject* object) {
            auto* button = dynamic_cast<MVStripItemButton*>(object);
            return button && button->buttonTitle().compare(title, Qt::CaseInsensitive) == 0;
        });
    }

    static QPointF centreOf(QGraphicsObject* item) { return item->sceneBoundingRect().center(); }

    // The centre of tab i of the bar along the bottom (retouch, reshape, tones, looks).
    QPointF tabCentre(int i) const
    {
        const QSize size = window->viewport()->size();
        return QPointF((i + 0.5) * size.width() / 4.0, size.height() - 24);
    }
};

// The mean colour of a rectangle of a frame.
QColor meanColour(const QImage& frame, QRect area)
{
    double r = 0, g = 0, b = 0;
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = frame.pixelColor(x, y);
            r += c.red();
            g += c.green();
            b += c.blue();
            ++n;
        }
    return n ? QColor(int(r / n), int(g / n), int(b / n)) : QColor();
}

// Mean absolute difference of two same-sized images, in levels per channel.
double meanDifference(const QImage& a, const QImage& b)
{
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            sum += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue());
        }
    return sum / (3.0 * a.width() * a.height());
}

// Mean HSV saturation (0..255) of an image.
double meanSaturation(const QImage& image)
{
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) sum += image.pixelColor(x, y).hsvSaturation();
    return sum / (double(image.width()) * image.height());
}

} // namespace

TEST_F(EditorWindow, TheStartPictureOpensWithTheRetouchModeShowing)
{
    EditorViewController* editor = openEditor();
    QTRY_VERIFY_WITH_TIMEOUT(editor->mvCreated(), 15000);
    run(1200);   // the placeholder and the fade finish
    const QImage frame = screenshot("01_opened.png");
    ASSERT_FALSE(frame.isNull());
    EXPECT_EQ(EditorModeController::shared().mvCurrentMode(), 1u);
    // The photo fills the middle of the screen: not the background colour there.
    const QColor middle = meanColour(frame, QRect(frame.width() / 2 - 20, frame.height() / 2 - 20, 40, 40));
    EXPECT_NE(middle, QColor(28, 29, 34));
    // The engine draws at max(1, ratio x 0.5) pixels per point.
    MirovaSystem* engine = MirovaSystem::getInstance();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->viewWidth(),
              int(float(window->viewport()->width()) * float(std::max(1.0, gl->devicePixelRatioF() * 0.5))));
}

// The window's frames are opaque while a brush is held: the photo copied with the mask's
// tint over it in one pass, the brush ring laid over that, the background around the photo.
// Checked on every pixel of a frame grabbed in the middle of a Clean stroke, and of one after
// the stroke (the photo through the finished shader, the tint fading out).
TEST_F(EditorWindow, FramesStayOpaqueWhileABrushIsHeldAndAfter)
{
    EditorViewController* editor = openEditor();
    QTRY_VERIFY_WITH_TIMEOUT(editor->mvCreated(), 15000);
    run(1200);
    QGraphicsObject* clean = stripButton("Clean");
    ASSERT_NE(clean, nullptr) << "no Clean button on the retouch strip";
    tap(centreOf(clean));
    const QSize size = window->viewport()->size();
    const QPointF start(size.width() * 0.40, size.height() * 0.40);
    QTest::mousePress(gl, Qt::LeftButton, Qt::NoModifier, start.toPoint());
    for (int k = 1; k <= 12; ++k) {
        const QPointF p = start + QPointF(3 * k, 2 * k);
        QMouseEvent move(QEvent::MouseMove, p, gl->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(gl, &move);
        run(16);
    }
    auto countTranslucent = [](const QImage& frame) {
        const QImage rgba = frame.convertToFormat(QImage::Format_RGBA8888);
        long count = 0;
        for (int y = 0; y < rgba.height(); ++y) {
            const uchar* row = rgba.constScanLine(y);
            for (int x = 0; x < rgba.width(); ++x) count += row[4 * x + 3] != 255;
        }
        return count;
    };
    const QImage held = gl->grabFramebuffer();
    EXPECT_EQ(countTranslucent(held), 0) << "pixels not opaque while the brush is held";
    QTest::mouseRelease(gl, Qt::LeftButton, Qt::NoModifier, (start + QPointF(36, 24)).toPoint());
    run(100);
    EXPECT_EQ(countTranslucent(gl->grabFramebuffer()), 0) << "pixels not opaque after the stroke";
    testing_support::saveQImagePng(held.convertToFormat(QImage::Format_RGBA8888), "editor", "brush_held.png");
}

TEST_F(EditorWindow, AHandedOverPhotoShowsBeforeTheEngineIsBuilt)
{
    // A large photo handed over: its first frame on screen is the photo itself, shown while
    // the engine is still to be built; the engine then takes it over.
    QImage photo(2400, 1800, QImage::Format_RGB32);
    photo.fill(QColor(200, 40, 190));
    KSPasteboard::shared().setPasteImage(photo);
    photo = QImage();
    bool swapped = false;
    auto swaps = QObject::connect(gl, &QOpenGLWidget::frameSwapped, [&swapped] { swapped = true; });
    EditorViewController* editor = openEditor();
    QTRY_VERIFY_WITH_TIMEOUT(swapped, 5000);
    QObject::disconnect(swaps);
    EXPECT_EQ(MirovaSystem::getInstance(), nullptr) << "the engine waits for the photo's first frame";
    const QImage first = gl->grabFramebuffer();
    const QColor middle = meanColour(first, QRect(first.width() / 2 - 10, first.height() / 2 - 10, 20, 20));
    EXPECT_NEAR(middle.red(), 200, 3);
    EXPECT_NEAR(middle.green(), 40, 3);
    EXPECT_NEAR(middle.blue(), 190, 3);

    QTRY_VERIFY_WITH_TIMEOUT(editor->mvCreated(), 15000);
    ASSERT_NE(MirovaSystem::getInstance(), nullptr);
    EXPECT_EQ(MirovaSystem::getInstance()->width(), 2400);
    EXPECT_TRUE(KSPasteboard::shared().pasteImage().isNull()) << "no copy of the photo beside the engine's";
}

TEST_F(EditorWindow, ALargerPhotoIsReducedToTheWindowsLimitAndTheEditorSaysSo)
{
    // The window's context gives the largest side as soon as it shows: its texture limit.
    QTRY_VERIFY_WITH_TIMEOUT(photoside::found(), 5000);
    gl->makeCurrent();
    GLint textureLimit = 0;
    gl->context()->functions()->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &textureLimit);
    EXPECT_GE(textureLimit, photoside::max());
    EXPECT_GE(photoside::max(), 8192);

    // A largest side of 1024 for this test: a handed-over photo of 1600 x 1200 is reduced.
    const LargestSideForTest largest(1024);
    QImage photo(1600, 1200, QImage::Format_RGB32);
    photo.fill(QColor(60, 140, 190));
    KSPasteboard::shared().setPasteImage(photo);
    photo = QImage();
    EditorViewController* editor = openEditor();
    QTRY_VERIFY_WITH_TIMEOUT(editor->mvCreated(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(editor->reducedNotice() != nullptr, 5000);
    ASSERT_NE(MirovaSystem::getInstance(), nullptr);
    EXPECT_EQ(MirovaSystem::getInstance()->width(), 1024);
    EXPECT_EQ(MirovaSystem::getInstance()->height(), 768);
    EXPECT_EQ(editor->reducedNotice()->textView()->text(), "Reduced from 1600 x 1200 to 1024 x 768");
    run(1200);   // the placeholder and the fade finish
    screenshot("reduced_notice.png");
}

TEST_F(EditorWindow, APersonRetouchesTheStartPicture)
{
    EditorViewController* editor = openEditor();
    QTRY_VERIFY_WITH_TIMEOUT(editor->mvCreated(), 15000);
    run(1200);
    screenshot("02_session_opened.png");
    MirovaSystem* engine = MirovaSystem::getInstance();
    ASSERT_NE(engine, nullptr);
    const QSize size = window->viewport()->size();
    const double ratio = gl->devicePixelRatioF();
    // The part of the photo no bar, strip or curtain covers (the face and the shoulders).
    const QRect face = QRectF(size.width() * 0.15, size.height() * 0.24, size.width() * 0.7, size.height() * 0.45)
                           .toAlignedRect();
    const QRect faceDevice(face.topLeft() * ratio, face.size() * ratio);

    // Skin > Clean, and a stroke over the left cheek.
    QGraphicsObject* clean = stripButton("Clean");
    ASSERT_NE(clean, nullptr) << "no Clean button on the retouch strip";
    tap(centreOf(clean));
    ASSERT_NE(engine->skinTool()->currentMode, nullptr);
    const QPointF cheek(size.width() * 0.40, size.height() * 0.40);
    stroke({cheek, cheek + QPointF(25, 8), cheek + QPointF(5, 22), cheek + QPointF(30, 30)});
    EXPECT_TRUE(editor->confirmBackButtonAction());
    const QImage brushed = screenshot("03_skin_clean_brushed.png");

    // Looks: the tab, then a look anyone can see (black and white with strong contrast).
    tap(tabCentre(3));
    EXPECT_EQ(EditorModeController::shared().mvCurrentMode(), 2u);
    const QImage lookBefore = screenshot("04a_looks_open.png");
    // The look lies further along the strip: the wheel brings it into the window.
    auto visibleLook = [&] {
        return findItem("kit::Button", [&](QGraphicsObject* object) {
            auto* button = dynamic_cast<MVLookButton*>(object);
            return button && button->buttonTitle() == "Mono Contrast" &&
                   QRectF(QPointF(0, 0), QSizeF(size)).contains(object->sceneBoundingRect());
        });
    };
    QGraphicsObject* look = visibleLook();
    auto* lookStrip = dynamic_cast<MVStripView*>(findItem("MVLookControls"));
    ASSERT_NE(lookStrip, nullptr);
    const QPointF overStrip = lookStrip->sceneBoundingRect().center();
    for (int i = 0; i < 12 && !look; ++i) {
        QWheelEvent wheel(overStrip, gl->mapToGlobal(overStrip), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(gl, &wheel);
        run(30);
        look = visibleLook();
    }
    ASSERT_NE(look, nullptr) << "no Mono Contrast look on the look strip";
    tap(centreOf(look));
    const QImage looked = screenshot("04_look_picked.png");
    EXPECT_EQ(EditorModeController::shared().currentLookAsString(), "Mono Contrast");
    // The photo turned grey: its colours are far from the colourful start picture's.
    const QImage lookFace = looked.copy(faceDevice);
    const double lookChange = meanDifference(lookBefore.copy(faceDevice), lookFace);
    const double saturationBefore = meanSaturation(lookBefore.copy(faceDevice)), saturationAfter = meanSaturation(lookFace);
    std::printf("look: %.1f levels changed, saturation %.0f -> %.0f\n", lookChange, saturationBefore, saturationAfter);
    EXPECT_GT(lookChange, 8.0);
    EXPECT_LT(saturationAfter, saturationBefore * 0.5);

    // The vignette slider, dragged up its column: the corners darken.
    QGraphicsObject* slider = findItem("MVAdjustVignetteSlider");
    ASSERT_NE(slider, nullptr) << "no vignette slider in looks mode";
    const QRectF track = slider->sceneBoundingRect();
    stroke({QPointF(track.center().x(), track.top() + track.height() * 0.8),
            QPointF(track.center().x(), track.top() + track.height() * 0.2)});
    EXPECT_GT(engine->vignetteStrength(), 0.0f);
    screenshot("05_vignette_moved.png");

    // Reshape > Move, and a long drag of the chin upward: the face changes shape on screen.
    tap(tabCentre(1));
    EXPECT_EQ(EditorModeController::shared().mvCurrentMode(), 4u);
    settledFrame();   // the reshape strip has slid in: its buttons are where a tap finds them
    QGraphicsObject* move = stripButton("Move");
    ASSERT_NE(move, nullptr) << "no Move button on the reshape strip";
    tap(centreOf(move));
    ASSERT_NE(engine->skinTool()->currentMode, nullptr) << "the tap on Move chose no tool";
    const QImage beforeMove = screenshot("06a_reshape_chosen.png");
    float chinX, chinY;
    engine->imageToView(engine->width() * 0.5f, engine->height() * 0.42f, chinX, chinY);
    const QPointF chin(chinX / engine->viewWidth() * size.width(), chinY / engine->viewHeight() * size.height());
    stroke({chin, chin + QPointF(0, -30), chin + QPointF(0, -70)});
    const QImage reshaped = screenshot("06_reshape_moved.png");
    const double moved = meanDifference(beforeMove.copy(faceDevice), reshaped.copy(faceDevice));
    std::printf("reshape: %.1f levels changed in the face region\n", moved);
    EXPECT_GT(moved, 10.0);
    EXPECT_NE(brushed.copy(faceDevice), reshaped.copy(faceDevice));
}

namespace {

// Peak signal-to-noise ratio of two same-sized RGB images, in dB.
double psnr(const QImage& a, const QImage& b)
{
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            const double dr = p.red() - q.red(), dg = p.green() - q.green(), db = p.blue() - q.blue();
            sum += dr * dr + dg * dg + db * db;
        }
    const double mse = sum / (3.0 * a.width() * a.height());
    return mse <= 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The photo's rectangle in the window, from the engine's view mapping (drawable pixels are
// points at ratio 1).
QRectF photoRect(MirovaSystem* engine)
{
    float x0, y0, x1, y1;
    engine->imageToView(0, 0, x0, y0);
    engine->imageToView(float(engine->width()), float(engine->height()), x1, y1);
    return QRectF(QPointF(x0, y0), QPointF(x1, y1));
}

} // namespace

TEST_F(EditorWindow, AtRatioOneThePhotoIsDrawnAtTheWindowsFullResolution)
{
    if (gl->devicePixelRatioF() != 1.0) GTEST_SKIP() << "the display's ratio is not 1";
    EditorViewController* editor = openEditor();
    QTRY_VERIFY_WITH_TIMEOUT(editor->mvCreated(), 15000);
    run(1200);
    const QImage frame = screenshot("crisp.png").convertToFormat(QImage::Format_RGB32);
    MirovaSystem* engine = MirovaSystem::getInstance();
    ASSERT_NE(engine, nullptr);
    const QRect photo = photoRect(engine).toRect();
    ASSERT_EQ(photo.size(), QSize(375, 375));   // 512 x 512 fitted to 375 points

    // The reference: the start picture resized to the photo's size on screen, and, to show
    // what a soft picture scores, the same at half that size scaled back up.
    const QImage start = QImage(kit::Assets::path("assets/start_picture.jpg")).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(start.isNull());
    const QImage reference = start.scaled(photo.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage soft = reference.scaled(photo.size() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                            .scaled(photo.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

    // The band between the help curtain and the strip's fade, inset from the photo's edges.
    // The start's help band stands above the photo, never over it.
    QGraphicsObject* curtain = findItem("KSHelpCurtain");
    ASSERT_NE(curtain, nullptr);
    EXPECT_LE(curtain->sceneBoundingRect().bottom(), photo.top() + 1);
    const int top = photo.top();
    const QRect band(photo.left() + 8, top + 8, photo.width() - 16, std::min(photo.bottom(), 495) - top - 16);
    const QRect local = band.translated(-photo.topLeft());
    const double screen = psnr(frame.copy(band), reference.copy(local));
    const double softScore = psnr(soft.copy(local), reference.copy(local));
    std::printf("photo region PSNR %.2f dB; a half-size picture scaled up scores %.2f dB\n", screen, softScore);
    // Resampling and the band split keep the photo above 36 dB (about 42 measured); a
    // half-size frame scaled up scores under 30.
    EXPECT_GT(screen, 36.0);
    EXPECT_GT(screen, softScore + 5.0);
}

TEST_F(EditorWindow, TheLayoutFollowsTheWindowThroughResizes)
{
    EditorViewController* editor = openEditor();
    QTRY_VERIFY_WITH_TIMEOUT(editor->mvCreated(), 15000);
    run(1200);
    // A stroke, so that the undo and eraser pull-tabs come in.
    QGraphicsObject* clean = stripButton("Clean");
    ASSERT_NE(clean, nullptr);
    tap(centreOf(clean));
    const QSize start = window->viewport()->size();
    const QPointF cheek(start.width() * 0.40, start.height() * 0.40);
    stroke({cheek, cheek + QPointF(30, 10)});
    run(2000);   // the pull-tabs open, then close to their icons
    // Leaving asks first: the question stays up through the resizes.
    tap(centreOf(editor->mvTopBar()->leftButton()));
    ASSERT_NE(findItem("KSDialog"), nullptr);

    const struct {
        const char* name;
        QSize asked;
    } steps[] = {{"resize-1-wider.png", QSize(720, 667)},
                 {"resize-2-taller.png", QSize(420, 900)},
                 {"resize-3-small.png", QSize(200, 300)}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        window->resize(step.asked);
        run(600);
        const QSize size = window->viewport()->size();
        // The window never gets smaller than the layout needs.
        EXPECT_EQ(size, step.asked.expandedTo(QSize(kit::MainWindow::kMinimumWidth, kit::MainWindow::kMinimumHeight)));
        const QImage frame = screenshot(step.name);
        ASSERT_EQ(frame.size(), size * gl->devicePixelRatioF());
        const QRectF area(QPointF(0, 0), QSizeF(size));

        // The bars span the width at the top and the bottom.
        const QRectF tabs = editor->mvTabBar()->sceneBoundingRect();
        EXPECT_EQ(tabs, QRectF(0, size.height() - 49, size.width(), 49));
        EXPECT_EQ(editor->mvTopBar()->sceneBoundingRect().width(), size.width());

        // The tool strip stands right above the tab bar; its first button lies in the window.
        QGraphicsObject* strip = findItem("MVToolStrip");
        ASSERT_NE(strip, nullptr);
        EXPECT_EQ(strip->sceneBoundingRect().bottom(), tabs.top());
        QGraphicsObject* first = stripButton("Clean");
        ASSERT_NE(first, nullptr);
        EXPECT_TRUE(area.contains(first->sceneBoundingRect()));

        // The pull-tabs stay above the strip at their screen edges, each showing its icon.
        for (const char* name : {"MVAdjustUndoToggle", "MVAdjustEraserToggle"}) {
            QGraphicsObject* toggle = findItem(name);
            ASSERT_NE(toggle, nullptr) << name;
            const QRectF r = toggle->sceneBoundingRect();
            EXPECT_LE(r.bottom(), strip->sceneBoundingRect().top()) << name;
            EXPECT_GE(r.top(), 44) << name;
            EXPECT_GE(r.intersected(area).width(), 49.0) << name;
        }

        // The question stays centred, and the help curtain spans the width under the top bar.
        QGraphicsObject* dialog = findItem("KSDialog");
        ASSERT_NE(dialog, nullptr);
        EXPECT_NEAR(dialog->sceneBoundingRect().center().x(), size.width() / 2.0, 1.0);
        EXPECT_NEAR(dialog->sceneBoundingRect().center().y(), size.height() / 2.0, 1.0);
        QGraphicsObject* curtain = findItem("KSHelpCurtain");
        ASSERT_NE(curtain, nullptr);
        EXPECT_EQ(curtain->sceneBoundingRect().width(), size.width());
        EXPECT_EQ(curtain->sceneBoundingRect().top(), 44);
        // Its text is wrapped for the band's new width and shows whole inside it.
        auto* help = dynamic_cast<KSHelpCurtain*>(curtain);
        ASSERT_NE(help, nullptr);
        const QRectF textBox = help->textView()->sceneBoundingRect();
        EXPECT_LE(textBox.right(), curtain->sceneBoundingRect().right());
        EXPECT_LE(textBox.bottom(), curtain->sceneBoundingRect().bottom());
        EXPECT_GE(textBox.height(), KSHelpCurtain::textViewHeightForAttributedText(help->textView()->text(), textBox.width()));

        // The photo is fitted to the area the top bar, the strip and the tab bar leave free,
        // centred in it, and drawn at the new size (no stretched frame).
        MirovaSystem* engine = MirovaSystem::getInstance();
        ASSERT_NE(engine, nullptr);
        const QRectF photo = photoRect(engine);
        EXPECT_EQ(EditorViewController::photoArea(QSizeF(size)),
                  QRectF(0, 44, size.width(), strip->sceneBoundingRect().top() - 44));
        // The help band under the top bar takes its height from the free area.
        const double bandBottom = curtain->sceneBoundingRect().bottom();
        const QRectF free(0, bandBottom, size.width(), strip->sceneBoundingRect().top() - bandBottom);
        EXPECT_EQ(editor->visiblePhotoArea(), free);
        EXPECT_NEAR(photo.center().x(), free.center().x(), 1.0);
        EXPECT_NEAR(photo.center().y(), free.center().y(), 1.0);
        EXPECT_TRUE(photo.width() >= free.width() - 1 || photo.height() >= free.height() - 1);
        EXPECT_TRUE(free.adjusted(-1, -1, 1, 1).contains(photo));
        // Between the question and the strip, the photo shows.
        const QPointF between(photo.center().x(),
                              (dialog->sceneBoundingRect().bottom() + std::min(strip->sceneBoundingRect().top(), photo.bottom())) / 2);
        ASSERT_TRUE(photo.contains(between));
        EXPECT_NE(frame.pixelColor((between * gl->devicePixelRatioF()).toPoint()), QColor(28, 29, 34));
        if (photo.left() > 4) {   // beside the photo, the background (the dialog's soft shadow may reach it)
            const QPoint beside = (QPointF(photo.left() / 2, photo.center().y()) * gl->devicePixelRatioF()).toPoint();
            const QColor background = frame.pixelColor(beside);
            EXPECT_NEAR(background.red(), 28, 3);
            EXPECT_NEAR(background.green(), 29, 3);
            EXPECT_NEAR(background.blue(), 34, 3);
        }
    }
}

TEST_F(EditorWindow, TheWheelScrollsAToolStripAndLeavesThePhotoAlone)
{
    EditorViewController* editor = openEditor();
    QTRY_VERIFY_WITH_TIMEOUT(editor->mvCreated(), 15000);
    run(1200);
    tap(tabCentre(2));   // tones: the longest strip
    EXPECT_EQ(EditorModeController::shared().mvCurrentMode(), 3u);
    run(600);
    auto* strip = dynamic_cast<MVStripView*>(findItem("MVToolStrip"));
    ASSERT_NE(strip, nullptr);
    ASSERT_GT(strip->contentSize().width(), strip->size().width()) << "the strip does not need scrolling";
    MirovaSystem* engine = MirovaSystem::getInstance();
    ASSERT_NE(engine, nullptr);
    const QRectF photoBefore = photoRect(engine);

    const QPointF over = strip->sceneBoundingRect().center();
    auto wheel = [&](QPoint angle, QPoint pixels = QPoint()) {
        QWheelEvent event(over, gl->mapToGlobal(over), pixels, angle, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(gl, &event);
        run(30);
    };
    // A notch down, a notch of a horizontal wheel, and a trackpad's pixels all scroll on.
    wheel(QPoint(0, -120));
    const double afterVertical = strip->contentOffset().x();
    EXPECT_GT(afterVertical, 0);
    wheel(QPoint(-120, 0));
    const double afterHorizontal = strip->contentOffset().x();
    EXPECT_GT(afterHorizontal, afterVertical);
    wheel(QPoint(0, -15), QPoint(0, -20));
    EXPECT_NEAR(strip->contentOffset().x(), afterHorizontal + 20, 0.5);
    // Enough notches reach the end: the last tool lies whole in the window.
    for (int i = 0; i < 20; ++i) wheel(QPoint(0, -120));
    const QRectF last = strip->items().back()->sceneBoundingRect();
    EXPECT_LE(last.right(), window->viewport()->width() + 0.5);
    screenshot("wheel-strip-end.png");
    // And back to the start.
    for (int i = 0; i < 20; ++i) wheel(QPoint(0, 120));
    EXPECT_EQ(strip->contentOffset().x(), 0.0);

    // The photo never moved.
    run(300);
    EXPECT_EQ(photoRect(engine), photoBefore);

    // A quick drag that lets go while moving flings on and slows down.
    QGraphicsObject* button = strip->items().front();
    const QPointF from = centreOf(button);
    QTest::mousePress(gl, Qt::LeftButton, Qt::NoModifier, from.toPoint());
    for (int k = 1; k <= 6; ++k) {
        const QPointF p = from - QPointF(10.0 * k, 0);
        QMouseEvent move(QEvent::MouseMove, p, gl->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(gl, &move);
        QTest::qWait(8);
    }
    QTest::mouseRelease(gl, Qt::LeftButton, Qt::NoModifier, (from - QPointF(60, 0)).toPoint());
    const double released = strip->contentOffset().x();
    EXPECT_GT(strip->flingVelocity(), 0);
    run(150);
    EXPECT_GT(strip->contentOffset().x(), released);
    QTRY_COMPARE_WITH_TIMEOUT(strip->flingVelocity(), 0.0, 3000);
    EXPECT_EQ(photoRect(engine), photoBefore);

    // Nor does a zooming wheel (with Ctrl) over the top bar or the tab bar move it, though
    // the same wheel over the photo does.
    auto zoomWheel = [&](QPointF at) {
        QWheelEvent event(at, gl->mapToGlobal(at), QPoint(), QPoint(0, 240), Qt::NoButton, Qt::ControlModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(gl, &event);
        run(300);
    };
    zoomWheel(QPointF(window->viewport()->width() / 2.0, 20.0));
    zoomWheel(tabCentre(0));
    EXPECT_EQ(photoRect(engine), photoBefore);
    zoomWheel(photoBefore.center());
    EXPECT_NE(photoRect(engine), photoBefore);
}

// Nothing is drawn while nothing changes: with the editor open and settled, the window
// presents no frame while the pointer rests, whether a brush is chosen or not and whether
// the pointer rests on the photo (its brush outline shown) or on a bar. Frames are counted
// over 0.8 s, once each move's fades and the controls' animations have ended (drawing that
// never stops never gets there).
TEST_F(EditorWindow, NoFrameIsDrawnWhileThePointerRests)
{
    EditorViewController* editor = openEditor();
    QTRY_VERIFY_WITH_TIMEOUT(editor->mvCreated(), 15000);
    // The unedited photo's file is written: the split button comes on when it is.
    QTRY_VERIFY_WITH_TIMEOUT(editor->originalWritten(), 15000);
    settledFrame();
    int frames = 0;
    // Drawing that goes on shows 20 to 40 frames here; a machine busy with other tests has
    // been seen to show one straggling frame of the last move after a second without any.
    constexpr int kStraggler = 1;
    auto swaps = QObject::connect(gl, &QOpenGLWidget::frameSwapped, [&frames] { ++frames; });
    const QSize size = window->viewport()->size();
    const QPointF onPhoto(size.width() * 0.45, size.height() * 0.40);
    const QPointF onTopBar(size.width() * 0.5, 20);
    auto restAt = [&](QPointF at) {
        QMouseEvent move(QEvent::MouseMove, at, gl->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(gl, &move);
        // The outline fades in or out and the controls' animations end (a busy machine may
        // draw their last frames late): at most 8 s until a second passes without one.
        for (int waited = 0; waited < 8000; waited += 1000) {
            frames = 0;
            run(1000);
            if (frames == 0) break;
        }
        frames = 0;
        run(800);
        return frames;
    };
    EXPECT_LE(restAt(onPhoto), kStraggler) << "no brush chosen, the pointer on the photo";
    QGraphicsObject* smooth = stripButton("Smooth");
    ASSERT_NE(smooth, nullptr) << "no Smooth button on the retouch strip";
    tap(centreOf(smooth));
    ASSERT_TRUE(MirovaSystem::getInstance()->brushChosen());
    EXPECT_LE(restAt(onPhoto), kStraggler) << "a brush chosen, the pointer resting on the photo";
    EXPECT_TRUE(MirovaSystem::getInstance()->skinTool()->ringShown) << "the outline shows where the pointer rests";
    EXPECT_LE(restAt(onPhoto + QPointF(7, 3)), kStraggler) << "the pointer moved a little on the photo";
    EXPECT_LE(restAt(onTopBar), kStraggler) << "a brush chosen, the pointer resting on the top bar";
    // After a stroke the overlay and the outline fade, then nothing more is drawn.
    stroke({onPhoto, onPhoto + QPointF(20, 6)});
    run(2500);   // the pull-tabs the stroke brought open, then close to their icons
    EXPECT_LE(restAt(onPhoto + QPointF(20, 6)), kStraggler) << "the pointer resting where a stroke ended";
    QObject::disconnect(swaps);
}

// A stroke's frames draw only what changed (the dabs' and the outline's rectangles, or the
// grid cells a reshape moved and its marks), the rest of the window keeping what the frames
// before showed: the window shows, pixel for pixel, what a whole frame draws. A stroke that
// loops and turns over the face is held still at its end; the window as the parts left it is
// grabbed, then the whole view is drawn again and grabbed; the two must be byte-identical
// (llvmpipe computes each pixel the same way whatever part of the window is drawn). With
// Smooth (a mask over the kept photo) and Move (the photo through the grid), the whole stroke
// and only its first frames (from the pointer's rest on, no frame is drawn whole), and Move
// with each move followed by a nudge of a pixel (closer than its steps' spacing: the grid
// drawn where the hand is, between the steps), in a 1280 x 900 window and a maximised-size
// 1920 x 1080 one. The pictures are written to test-output/editor/.
TEST_F(EditorWindow, AStrokeDrawnInPartsShowsWhatWholeFramesShow)
{
    struct Case {
        int tab;                 // of the bar along the bottom
        const char* tool;
        int moves;               // of the 90 along the loop (68: held far from its start; 4: its first frames)
        int nudge = 0;           // pixels to the right after each move
    };
    const Case cases[] = {{0, "Smooth", 90}, {0, "Smooth", 4}, {1, "Move", 68}, {1, "Move", 4}, {1, "Move", 68, 1}};
    const QSize sizes[] = {QSize(1280, 900), QSize(1920, 1080)};
    for (const QSize& size : sizes) {
        window.reset();
        openWindow({}, {}, size);
        EditorViewController* editor = openEditor();
        QTRY_VERIFY_WITH_TIMEOUT(editor->mvCreated(), 15000);
        settledFrame();
        for (const Case& c : cases) {
        SCOPED_TRACE(QString("%1 x %2, %3, %4 moves, nudged %5 px")
                         .arg(size.width())
                         .arg(size.height())
                         .arg(c.tool)
                         .arg(c.moves)
                         .arg(c.nudge)
                         .toStdString());
        tap(tabCentre(c.tab));
        settledFrame();
        QGraphicsObject* button = stripButton(c.tool);
        ASSERT_NE(button, nullptr) << "no " << c.tool << " button on the retouch strip";
        tap(centreOf(button));
        settledFrame();
        EditorGLView* view = editor->glView();
        const int partsBefore = view->partsDrawn();

        const QSizeF viewport = window->viewport()->size();
        const QPointF centre(viewport.width() * 0.5, viewport.height() * 0.45);
        const double side = std::min(viewport.width(), viewport.height());
        auto along = [&](double t) {   // a loop, then back and forth
            const double a = t * 4 * M_PI;
            return centre + QPointF(side * 0.12 * std::cos(a), side * 0.07 * std::sin(a) + side * 0.03 * t);
        };
        // The pointer comes to the stroke's start and rests there (its outline drawn).
        QMouseEvent hover(QEvent::MouseMove, along(0), gl->mapToGlobal(along(0)), Qt::NoButton, Qt::NoButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(gl, &hover);
        settledFrame();
        const int wholesBefore = view->wholesDrawn();
        QTest::mousePress(gl, Qt::LeftButton, Qt::NoModifier, along(0).toPoint());
        run(30);
        constexpr int kMoves = 90;
        auto moveTo = [&](QPointF p) {
            QMouseEvent move(QEvent::MouseMove, p, gl->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(gl, &move);
            run(12);
        };
        QPointF last = along(0);
        for (int k = 1; k <= c.moves; ++k) {
            last = along(double(k) / kMoves);
            moveTo(last);
            if (c.nudge) moveTo(last += QPointF(c.nudge, 0));
        }
        // Held still: the last parts are drawn, then nothing changes.
        settledFrame();
        const QImage parts = window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGBA8888);
        const int partsDrawn = view->partsDrawn() - partsBefore;
        const int wholesDrawn = view->wholesDrawn() - wholesBefore;
        int swaps = 0;
        auto counted = QObject::connect(gl, &QOpenGLWidget::frameSwapped, [&swaps] { ++swaps; });
        view->setNeedsDisplay();
        QTRY_VERIFY_WITH_TIMEOUT(swaps > 0, 5000);
        QObject::disconnect(counted);
        run(100);
        const QImage whole = window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGBA8888);

        QTest::mouseRelease(gl, Qt::LeftButton, Qt::NoModifier, last.toPoint());
        settledFrame();

        // However busy the machine, the moves bring several frames, each drawn in part.
        EXPECT_GE(partsDrawn, std::min(3, c.moves)) << "the stroke's frames were not drawn in parts";
        EXPECT_EQ(wholesDrawn, 0) << "whole frames were drawn from the press on";
        ASSERT_EQ(parts.size(), whole.size());
        long differing = 0;
        int largest = 0;
        for (int y = 0; y < parts.height(); ++y) {
            const uchar* a = parts.constScanLine(y);
            const uchar* b = whole.constScanLine(y);
            for (int x = 0; x < parts.width(); ++x) {
                int most = 0;
                for (int ch = 0; ch < 4; ++ch) most = std::max(most, std::abs(int(a[4 * x + ch]) - int(b[4 * x + ch])));
                differing += most != 0;
                largest = std::max(largest, most);
            }
        }
        EXPECT_EQ(differing, 0) << "pixels differ from a whole frame, by up to " << largest << " levels";
        const QString name = &c == cases ? QString("stroke_in_parts_%1x%2.png").arg(size.width()).arg(size.height())
                                         : QString("stroke_in_parts_%1_%2moves%3_%4x%5.png")
                                               .arg(QString(c.tool).toLower())
                                               .arg(c.moves)
                                               .arg(c.nudge ? "_nudged" : "")
                                               .arg(size.width())
                                               .arg(size.height());
        testing_support::saveQImagePng(parts, "editor", name.toStdString());
        }
    }
}
