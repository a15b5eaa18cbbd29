// Pictures of every control in its states, for a person to look at, each with a few pixel
// checks of the look: the strips of every tab, the tab bar, the look strip with its
// thumbnails, the toggles, the vignette slider and the stepped slider.
#include "MVAdjustToggles.h"
#include "MVAdjustVignetteSlider.h"
#include "MVLookControls.h"
#include "MVSliderView.h"
#include "MVStripButton.h"
#include "MVTabBar.h"
#include "MVToolStrips.h"
#include "modes_support.h"
#include "testoutput.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QTest>

using namespace modes_tests;

namespace {
const QColor kPanel(39, 42, 49);
const QColor kLightBase(241, 242, 242);
const QColor kRed(239, 65, 74);

// Lets the pop-in and slide animations finish (they run on real time).
void settle(int ms = 700) { QTest::qWait(ms); }

QImage stripPicture(Scene& screen)
{
    return screen.render(QRectF(0, 667 - 129 - 10, 375, 90));
}
} // namespace

TEST_F(EngineModesTest, StripsOfEveryTab)
{
    const std::pair<unsigned, const char*> tabs[] = {{1, "strip_retouch"}, {3, "strip_tones"}, {4, "strip_reshape"}};
    for (const auto& [mode, name] : tabs) {
        modes().setMvCurrentMode(mode);
        settle();
        auto* strip = dynamic_cast<MVToolStrip*>(mode == 1   ? static_cast<QObject*>(modes().mvDebugControl())
                                                 : mode == 3 ? static_cast<QObject*>(modes().mvColorControl())
                                                             : static_cast<QObject*>(modes().mvTransformControl()));
        ASSERT_NE(strip, nullptr);
        strip->onDebugToolTap(strip->debugTools()[1]);   // the second tool selected
        settle(300);
        const QImage image = stripPicture(*screen);
        Scene::save(image, name);
        // Base squares: the first light, the second dark (selected); 2x pictures, strip at y 10.
        const QPointF first = strip->debugTools()[0]->mapToScene(QPointF(14, 22)) - QPointF(0, 667 - 139);
        const QPointF second = strip->debugTools()[1]->mapToScene(QPointF(14, 22)) - QPointF(0, 667 - 139);
        EXPECT_TRUE(near(image.pixelColor((first * 2).toPoint()), kLightBase)) << name;
        EXPECT_TRUE(near(image.pixelColor((second * 2).toPoint()), kPanel)) << name;
    }
}

TEST_F(EngineModesTest, LookStripWithThumbnails)
{
    modes().setMvCurrentMode(2);
    settle();
    MVLookControls* looks = modes().mvLookControl();
    ASSERT_NE(looks, nullptr);
    looks->onFilterTap(looks->lookFilters()[2]);
    settle(300);
    const QImage image = stripPicture(*screen);
    Scene::save(image, "strip_looks");
    // The thumbnail is the photo, not the base colour.
    const QPointF thumb = looks->lookFilters()[0]->mapToScene(QPointF(35, 32)) - QPointF(0, 667 - 139);
    const QColor centre = image.pixelColor((thumb * 2).toPoint());
    EXPECT_FALSE(near(centre, kLightBase, 12)) << centre.name().toStdString();
    EXPECT_FALSE(near(centre, kPanel, 12));
    // Thumbnails side by side, as the engine rendered them, for a closer look.
    QImage sheet(40 * looks->lookFilters().size(), 40, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::black);
    QPainter painter(&sheet);
    for (int i = 0; i < looks->lookFilters().size(); ++i)
        painter.drawImage(QRectF(40 * i, 0, 40, 40), looks->lookFilters()[i]->iconNormal()->image());
    painter.end();
    Scene::save(sheet, "look_thumbnails");
}

TEST_F(ModesTest, TabBarInEachSelection)
{
    Scene screen;
    auto* bar = new MVTabBar(modes().context(), screen.root);
    bar->setFrame(QRectF(0, 667 - 49, 375, 49));
    const char* names[] = {"tabbar_retouch", "tabbar_reshape", "tabbar_tones", "tabbar_looks"};
    for (int i = 0; i < 4; ++i) {
        bar->setTabSelected(bar->tabs()[i]);
        settle(350);
        const QImage image = screen.render(QRectF(0, 667 - 49, 375, 49), 2.0, Qt::black);
        Scene::save(image, names[i]);
        // The focus square behind the selected tab; the bar's light gradient elsewhere.
        const double x = bar->tabs()[i]->center().x();
        EXPECT_TRUE(near(image.pixelColor(int(2 * (x - 35)), 2 * 24), kPanel)) << names[i];
        const double other = bar->tabs()[(i + 2) % 4]->center().x();
        EXPECT_GT(image.pixelColor(int(2 * (other - 35)), 2 * 24).lightness(), 200) << names[i];
    }
}

TEST_F(EngineModesTest, TogglesInTheirStates)
{
    modes().setMvCurrentMode(1);
    MVDebugControls* skin = modes().mvDebugControl();
    skin->onDebugToolTap(skin->debugTools()[0]);
    stroke();
    modes().refreshTouchesEnded();
    MVAdjustEraserToggle* eraser = modes().mvAdjustEraserToggle();
    MVAdjustUndoToggle* undo = modes().mvAdjustUndoToggle();
    ASSERT_TRUE(eraser && undo);
    skin->setVisible(false);
    const QRectF area(0, 468 - 10, 375, 70);

    settle(500);
    const QImage open = screen->render(area);
    Scene::save(open, "toggles_open");
    EXPECT_TRUE(near(open.pixelColor(2 * 300, 2 * 10 + 4), QColor(39 * 3 / 4 + 28 / 4, 42 * 3 / 4 + 29 / 4, 49 * 3 / 4 + 34 / 4), 6));

    clock.advance(1.5);
    settle(500);
    Scene::save(screen->render(area), "toggles_usable");

    modes().onEraserToggle(eraser);
    settle(100);
    const QImage erasing = screen->render(area);
    Scene::save(erasing, "toggles_erasing");
    EXPECT_TRUE(near(erasing.pixelColor(2 * (375 - 46), 2 * 35), kRed, 12));

    modes().onEraserToggle(eraser);
    modes().onUndoToggle(undo);   // nothing left to undo: dimmed
    eraser->setEraserVisibility(2);
    settle(500);
    Scene::save(screen->render(area), "toggles_not_usable");
    EXPECT_DOUBLE_EQ(undo->opacity(), 0.5);
}

TEST_F(EngineModesTest, VignetteSliderAtRestAndDragging)
{
    modes().setMvCurrentMode(2);
    MVAdjustVignetteSlider* slider = modes().mvAdjustVignetteSlider();
    modes().mvLookControl()->setVisible(false);
    // The slider lies over the photo in the editor: show it over the portrait here too.
    auto* photo = new MVLayer(screen->root);
    photo->setFrame(screen->root->bounds());
    photo->setImage(QImage(QString::fromStdString(testing_support::portraitPath())), true);
    photo->stackBefore(screen->root->childItems().first());
    const QRectF area(375 - 110, 100, 110, 430);
    settle(450);
    Scene::save(screen->render(area), "vignette_slider_shown");
    clock.advance(1.1);
    settle(400);
    Scene::save(screen->render(area), "vignette_slider_rest");

    const QPointF at = slider->mapToScene(QPointF(25, slider->trackHeight() * 0.3));
    screen->mouse(QEvent::GraphicsSceneMousePress, at);
    settle(400);
    const QImage dragging = screen->render(area);
    Scene::save(dragging, "vignette_slider_dragging");
    EXPECT_EQ(slider->powerLabel()->text(), "7");
    EXPECT_TRUE(slider->powerLabel()->isVisible());
    // The white knob beside the rail, left of the screen edge.
    const QPointF knob = slider->mapToScene(slider->thumb()->frame().center()) - area.topLeft();
    EXPECT_TRUE(near(dragging.pixelColor((knob * 2).toPoint() + QPoint(30, 0)), Qt::white));
    screen->mouse(QEvent::GraphicsSceneMouseRelease, at);
}

TEST_F(ModesTest, SteppedSlider)
{
    Scene screen;
    auto* slider = new MVSliderView(QRectF(20, 300, 335, 60), screen.root);
    slider->refreshSelection(QPointF(150, 30));
    const QImage image = screen.render(QRectF(0, 290, 375, 80));
    Scene::save(image, "stepped_slider");
    const QPointF ring = slider->mapToScene(slider->focusRing()->frame().center()) - QPointF(0, 290);
    EXPECT_TRUE(near(image.pixelColor(int(2 * (ring.x() + 24)), int(2 * ring.y())), QColor(0xf8, 0x45, 0x45), 40));
}
