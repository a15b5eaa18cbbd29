// Which help curtain shows when, and how seen keys persist in "editorHelpDictionary".
#include "EditorHelpObject.h"
#include "modes_support.h"

#include "kit/UserDefaults.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace modes_tests;

namespace {

Curtain last(const RecordingDelegate& d)
{
    return d.curtains.empty() ? Curtain{"<none>", 99, -99} : d.curtains.back();
}

QVariantMap storedKeys()
{
    return kit::UserDefaults::standard().objectForKey("editorHelpDictionary").toMap();
}

} // namespace

TEST_F(ModesTest, CurtainTextsIconsAndVideoKeys)
{
    struct Case {
        int key;
        QString text;
        unsigned icon;
        int video;   // -1: the form without a video
    };
    const Case cases[] = {
        {1, "Brush away blemishes from the skin", 1, 1},
        {4, "Click on unwanted spots to remove them, zoom in for better results", 3, 4},
        {6, "Click & drag to clone, zoom in or press [ for smaller size", 2, 6},
        // No help item carries key 16 or 19: their curtains come without "Show me how".
        {16, "Choose a tone and brush to colorize. Click anywhere to pick a new tone.", 1, 0},
        {19, "Brush to colorize", 1, 0},
        {21, "[ and ] change the brush size, Ctrl + wheel zooms in", 4, -1},
        {22, "Start by selecting a tool from the strip below", 3, -1},
        {102, "Drag the colors up/down and click one. Zoom in and brush lightly on the photo.", 1, 102},
        {103, "Click or brush on the photo", 1, 103},
        // Key 20 (the looks) and unknown keys only remove the curtain shown.
        {20, "", 0, -1},
        {57, "", 0, -1},
    };
    for (const Case& c : cases) {
        modes().showHelpFor(c.key);
        const Curtain shown = last(delegate);
        EXPECT_EQ(shown.text, c.text) << c.key;
        EXPECT_EQ(shown.icon, c.icon) << c.key;
        EXPECT_EQ(shown.video, c.video) << c.key;
    }
}

// Every hint and every help card speaks of the mouse and the keys, none of a touch screen.
TEST_F(ModesTest, HintsAndHelpTextsNameNoTouchGesture)
{
    const QStringList touchWords = {"tap", "scroll up", "pinch", "swipe", "finger", "on the screen"};
    auto touchWordIn = [&](const QString& text) {
        for (const QString& word : touchWords)
            if (text.contains(word, Qt::CaseInsensitive)) return word;
        return QString();
    };
    int hints = 0;
    for (int key = 1; key <= 110; ++key) {
        modes().showHelpFor(key);
        const QString text = last(delegate).text;
        if (text.isEmpty()) continue;
        ++hints;
        EXPECT_EQ(touchWordIn(text), QString()) << key << ": " << text.toStdString();
    }
    EXPECT_EQ(hints, 25);
    const QList<EditorHelpObject> items = EditorHelpObject::editorHelpObjectArray();
    ASSERT_EQ(items.size(), 21);
    for (const EditorHelpObject& item : items)
        EXPECT_EQ(touchWordIn(item.helpDescription()), QString()) << item.helpDescription().toStdString();
}

TEST_F(ModesTest, TheSameKeyTwiceDoesNothingTheSecondTime)
{
    modes().showHelpFor(3);
    ASSERT_EQ(delegate.curtains.size(), 1u);
    EXPECT_EQ(clock.pendingCount(), 1u);
    modes().showHelpFor(3);
    EXPECT_EQ(delegate.curtains.size(), 1u);   // no new curtain
    EXPECT_EQ(clock.pendingCount(), 1u);       // no new timer
}

TEST_F(ModesTest, ACurtainKeptForItsTimeIsSeenForGoodAlsoAfterARestart)
{
    modes().showHelpFor(1);
    clock.advance(35.0);
    EXPECT_FALSE(modes().isHelpKeyShown(1));
    clock.advance(0.2);
    EXPECT_TRUE(modes().isHelpKeyShown(1));
    EXPECT_TRUE(storedKeys().value("editorHelp_1").toBool());

    // A new process reads the stored keys: the curtain never shows again.
    EditorModeController restarted;
    restarted.setDelegate(&delegate);
    EXPECT_TRUE(restarted.isHelpKeyShown(1));
    delegate.curtains.clear();
    restarted.showHelpFor(1);
    ASSERT_EQ(delegate.curtains.size(), 1u);
    EXPECT_TRUE(delegate.curtains[0].text.isEmpty());   // a seen key only removes the curtain
}

TEST_F(ModesTest, ACurtainReplacedEarlyShowsAgainNextTime)
{
    modes().showHelpFor(1);
    clock.advance(10);
    modes().showHelpFor(2);
    clock.advance(30);
    EXPECT_FALSE(modes().isHelpKeyShown(1));
    EXPECT_FALSE(modes().isHelpKeyShown(2));
    clock.advance(6);
    EXPECT_TRUE(modes().isHelpKeyShown(2));
    EXPECT_FALSE(modes().isHelpKeyShown(1));
    delegate.curtains.clear();
    modes().showHelpFor(1);
    EXPECT_EQ(last(delegate).text, "Brush away blemishes from the skin");
}

TEST_F(ModesTest, DismissingMarksTheCurrentKeyAndResetBringsEveryCurtainBack)
{
    modes().setCurrentHelpKeyAsShown();   // nothing asked yet: nothing marked
    EXPECT_TRUE(modes().helpKeys().isEmpty());
    modes().showHelpFor(22);
    modes().setCurrentHelpKeyAsShown();
    EXPECT_TRUE(modes().isHelpKeyShown(22));
    EXPECT_TRUE(storedKeys().contains("editorHelp_22"));

    modes().resetHelpKeys();
    EXPECT_FALSE(kit::UserDefaults::standard().objectForKey("editorHelpDictionary").isValid());
    EXPECT_EQ(modes().previousHelpKey(), 0);
    delegate.curtains.clear();
    modes().showHelpFor(22);
    EXPECT_EQ(last(delegate).text, "Start by selecting a tool from the strip below");
}

TEST_F(ModesTest, ModeNamesLeadToTheirKeys)
{
    const std::pair<const char*, int> names[] = {{"Clean", 1},      {"Spot heal", 4}, {"SOFT CLONE", 6},
                                                 {"Spot move", 11}, {"Lip color", 100}, {"Glitter", 103}};
    for (const auto& [name, key] : names) {
        modes().showHelpForModeString(name);
        EXPECT_EQ(modes().previousHelpKey(), key) << name;
    }
    // An unknown name removes the curtain and leaves the current help as it is.
    delegate.curtains.clear();
    modes().showHelpForModeString("Wrinkles");
    ASSERT_EQ(delegate.curtains.size(), 1u);
    EXPECT_TRUE(delegate.curtains[0].text.isEmpty());
    EXPECT_EQ(modes().previousHelpKey(), 103);
}

TEST_F(ModesTest, ZoomHelpComesWithTheFirstTouchAndRetiresAfterAZoom)
{
    modes().showHelpFor(1);
    modes().setTouchCount(modes().touchCount() + 1);
    EXPECT_EQ(last(delegate).text, "[ and ] change the brush size, Ctrl + wheel zooms in");
    EXPECT_EQ(modes().previousHelpKey(), 21);
    EXPECT_EQ(clock.pendingCount(), 1u);   // the zoom help neither cancels nor schedules

    modes().setTouchCount(modes().touchCount() + 1);
    modes().setTouchZoomed(true);
    modes().setTouchCount(modes().touchCount() + 1);
    EXPECT_TRUE(modes().isHelpKeyShown(21));
    EXPECT_TRUE(last(delegate).text.isEmpty());
}

TEST_F(ModesTest, TheColourHelpIsNeverReplacedByTheZoomHelp)
{
    modes().showHelpFor(16);
    delegate.curtains.clear();
    for (int i = 1; i <= 4; ++i) modes().setTouchCount(i);
    EXPECT_TRUE(delegate.curtains.empty());
    EXPECT_EQ(modes().previousHelpKey(), 16);
}

TEST(EditorHelpObject, TheTwentyOneItemsWithTheirKeys)
{
    const QList<EditorHelpObject> items = EditorHelpObject::editorHelpObjectArray();
    ASSERT_EQ(items.size(), 21);
    EXPECT_EQ(items[0].helpTitle(), "Clean");
    EXPECT_EQ(items[3].helpTitle(), "Spot heal");
    EXPECT_EQ(items[15].helpTitle(), "Glitter");
    EXPECT_EQ(items[15].helpIndex(), 103);
    EXPECT_EQ(items[16].helpIndex(), 102);
    EXPECT_EQ(EditorHelpObject::find(items, 16), nullptr);
    ASSERT_NE(EditorHelpObject::find(items, 11), nullptr);
    EXPECT_TRUE(EditorHelpObject::find(items, 11)->helpDescription().contains("dragging the  handle"));
    // The check without the array agrees with it for every key the curtain may ask about.
    for (int key = 0; key <= 110; ++key)
        EXPECT_EQ(EditorHelpObject::hasItem(key), EditorHelpObject::find(items, key) != nullptr) << key;
    // No tutorial videos are in the bundle yet: no paths to missing files.
    for (const EditorHelpObject& item : items) {
        EXPECT_TRUE(item.helpVideoPath().isEmpty() || QFile::exists(item.helpVideoPath()));
    }
}
