/*
 * Drives the editor's tool modes from one shared instance. It creates the strip for each mode and
 * the adjust toggles lazily under the target view, lays them out from the screen size, and shows
 * or hides them as the mode and the engine's undo and eraser state change. It also decides which
 * help curtain the delegate shows and remembers which help keys the person has already seen, in
 * user defaults. The target view must be set before any strip or toggle is created; until then the
 * getters answer null. reset forgets the delegate, the engine access and every view.
 */
#include "EditorModeController.h"

#include "kit/LogCategories.h"
#include "kit/TextureCacheEffect.h"

#include "EditorHelpObject.h"
#include "MVAdjustToggles.h"
#include "MVAdjustColorSlider.h"
#include "MVAdjustSlider.h"
#include "MVAdjustVignetteSlider.h"
#include "MVLookControls.h"
#include "MVModeControllerDelegate.h"
#include "MVSmoothSkinControls.h"
#include "MVToolStrips.h"
#include "kit/Assets.h"
#include "kit/Screen.h"
#include "kit/UserDefaults.h"

#include <cmath>
#include <initializer_list>
#include <cstdio>

namespace {

// One help curtain: the help key, its untranslated text, the icon to show, and whether the curtain
// may offer a video.
struct HelpText {
    int key;
    const char* text;
    unsigned icon;
    bool video;
};

// Icons: 1 brush, 2 press and drag, 3 click, 4 zoom.
const HelpText kHelpTexts[] = {
    {1, "Brush away blemishes from the skin", 1, true},
    {2, "Brush uneven skin areas to smoothen", 1, true},
    {3, "Brush lightly areas you want to sharpen", 1, true},
    {4, "Click on unwanted spots to remove them, zoom in for better results", 3, true},
    {5, "Click & drag to clone, zoom in or press [ for smaller size", 2, true},
    {6, "Click & drag to clone, zoom in or press [ for smaller size", 2, true},
    {7, "Brush on teeth to make them whiter", 1, true},
    {8, "Brush reddish areas to remove redness, nose and cheeks etc.", 1, true},
    {9, "Brush to blur areas like the background to add focus on your subject", 1, true},
    {10, "Click once & drag to move and reshape the photo", 2, true},
    {11, "Click once & drag to move a precise spot", 2, true},
    {12, "Click once & drag to resize a single spot", 2, true},
    {13, "Brush to restore transformed areas back to original", 1, true},
    {14, "Brush to lighten colors", 1, true},
    {15, "Brush to darken colors", 1, true},
    {16, "Choose a tone and brush to colorize. Click anywhere to pick a new tone.", 1, true},
    {17, "Brush areas you want to saturate, lips for example", 1, true},
    {18, "Brush areas you want to decolorize, works wonders with backgrounds", 1, true},
    {19, "Brush to colorize", 1, true},
    {21, "[ and ] change the brush size, Ctrl + wheel zooms in", 4, false},
    {22, "Start by selecting a tool from the strip below", 3, false},
    {100, "Drag the colors up/down and click one. Zoom in and brush lightly on the photo.", 1, true},
    {101, "Drag the colors up/down and click one. Zoom in and brush lightly on the photo.", 1, true},
    {102, "Drag the colors up/down and click one. Zoom in and brush lightly on the photo.", 1, true},
    {103, "Click or brush on the photo", 1, true},
};

// Returns the entry with this key, or null when the key is absent (for example key 20).
const HelpText* helpText(int key)
{
    for (const HelpText& entry : kHelpTexts) {
        if (entry.key == key) return &entry;
    }
    return nullptr;
}

// Maps a lower-case mode name to the help key of its curtain.
struct ModeHelp {
    const char* name;
    int key;
};

// "color" maps to 16, which has help text but no help card, so its curtain gets video 0.
const ModeHelp kModeHelp[] = {
    {"clean", 1},     {"smooth", 2},    {"clarity", 3},    {"spot heal", 4},  {"clone", 5},
    {"soft clone", 6}, {"teeth", 7},    {"redness", 8},    {"defocus", 9},    {"move", 10},
    {"spot move", 11}, {"resize", 12},  {"restore", 13},   {"lighten", 14},   {"darken", 15},
    {"color", 16},    {"saturate", 17}, {"decolor", 18},   {"lip color", 100}, {"eye shadow", 101},
    {"skin tone", 102}, {"glitter", 103},
};

// Inserts view among target's children so that it is the index-th from the bottom.
void insertSubview(kit::View* target, kit::View* view, int index)
{
    // The children are listed before reparenting, so view itself is not among them. With three
    // children and index 2, view goes just below the third child. With index 3 or more it stays on
    // top as the newest child.
    const QList<QGraphicsItem*> children = target->childItems();
    view->setParentItem(target);
    if (index < children.size()) view->stackBefore(children[index]);
}

// Takes the view out of the screen and forgets it at once (the item itself goes later).
template <typename T>
void removeView(QPointer<T>& view)
{
    // Clearing the pointer at once means later getters see no view and create a fresh one instead
    // of reusing the one being removed.
    if (view) view->removeFromSuperview();
    view = nullptr;
}

} // namespace

EditorModeController& EditorModeController::shared()
{
    // A function-local static is created on first use and lives until the program exits.
    static EditorModeController instance;
    return instance;
}

EditorModeController::EditorModeController()
{
    // Restores the seen help keys saved by storeHelpKeysInUserDefaults. With nothing stored, the
    // map stays empty and every curtain shows.
    const QVariant stored = kit::UserDefaults::standard().objectForKey(kHelpDictionaryKey);
    if (stored.isValid()) helpKeys_ = stored.toMap();
}

// Pending marks are guarded by this object: they do nothing once it is gone.
EditorModeController::~EditorModeController() = default;

// --- Layout ---------------------------------------------------------------------------------

QRectF EditorModeController::mvStripFrame()
{
    const QSizeF s = kit::Screen::size();
    // The strip sits just above the bottom bar, across the full width. For example, with a height
    // of 1000, a toolBarHeight of 80 and a bottomBarHeight of 60, it spans y 860 to 940.
    return QRectF(0, s.height() - toolBarHeight - bottomBarHeight, s.width(), toolBarHeight);
}

QRectF EditorModeController::mvAdjustFrameRight()
{
    const QSizeF s = kit::Screen::size();
    // This is a 50-wide column on the right edge. It starts 70 below the top bar, and its bottom
    // edge works out to height − bottomBarHeight − toolBarHeight − 35.
    return QRectF(s.width() - 50, topBarHeight + 35 + 35, 50,
                  s.height() - (bottomBarHeight + toolBarHeight) - (topBarHeight + 35) - 70);
}

QRectF EditorModeController::mvAdjustFrameEraser()
{
    const QSizeF s = kit::Screen::size();
    // The eraser frame (right) and the undo frame (left) are both 120×50, with their bottom edge
    // 100 above the bottom bar.
    return QRectF(s.width() - 120, s.height() - bottomBarHeight - 100 - 50, 120, 50);
}

QRectF EditorModeController::mvAdjustFrameUndo()
{
    const QSizeF s = kit::Screen::size();
    return QRectF(0, s.height() - bottomBarHeight - 100 - 50, 120, 50);
}

QRectF EditorModeController::mvAdjustFrameLeft()
{
    const QSizeF s = kit::Screen::size();
    // This centres a 120-high frame on the screen, then raises it by half the bottom bar. For
    // example, with a height of 1000 and a bottomBarHeight of 60, c is 440 and y is 410.
    const double c = std::round((s.height() - 120) * 0.5);
    return QRectF(0, c - bottomBarHeight / 2, 50, 120);
}

QRectF EditorModeController::editorBounds()
{
    const QSizeF s = kit::Screen::size();
    // Recomputed on every call and also cached in editorBounds_.
    editorBounds_ = QRectF(0, topBarHeight, s.width(), s.height() - (topBarHeight + bottomBarHeight));
    return editorBounds_;
}

void EditorModeController::layoutControls()
{
    const QRectF strip = mvStripFrame();
    if (mvSmoothSkinControl_) mvSmoothSkinControl_->setFrame(strip);
    // Only views already made are moved; none is created here.
    for (MVStripView* view : std::initializer_list<MVStripView*>{mvDebugControl_, mvLookControl_, mvColorControl_,
                                                                 mvTransformControl_}) {
        if (view) view->setStripFrame(strip);
    }
    if (mvAdjustEraserToggle_) mvAdjustEraserToggle_->setRestFrame(mvAdjustFrameEraser());
    if (mvAdjustUndoToggle_) mvAdjustUndoToggle_->setRestFrame(mvAdjustFrameUndo());
    if (mvAdjustVignetteSlider_) mvAdjustVignetteSlider_->setRestFrame(mvAdjustFrameRight());
    // Called for its side effect of refreshing the cached editorBounds_.
    editorBounds();
}

// --- Delegate and life cycle ------------------------------------------------------------------

MVModeControllerDelegate* EditorModeController::delegate() const
{
    // A delegate that is a QObject is held weakly: once it is gone, there is none.
    if (delegateObject_.isNull() && dynamic_cast<QObject*>(delegate_) != nullptr) return nullptr;
    return delegate_;
}

void EditorModeController::setDelegate(MVModeControllerDelegate* delegate)
{
    delegate_ = delegate;
    // This holds the delegate weakly when it is a QObject, so delegate() can tell whether it has
    // been destroyed.
    delegateObject_ = dynamic_cast<QObject*>(delegate);
}

MirovaSystem* EditorModeController::engine() const
{
    // An installed engineAccess_ is used instead of the shared engine instance.
    return engineAccess_ ? engineAccess_() : MirovaSystem::getInstance();
}

void EditorModeController::reset()
{
    setDelegate(nullptr);
    targetView_ = nullptr;
    engineAccess_ = nullptr;
    removeView(mvSmoothSkinControl_);
    removeView(mvDebugControl_);
    removeView(mvLookControl_);
    removeView(mvColorControl_);
    removeView(mvTransformControl_);
    removeView(mvAdjustBrushSwitch_);
    removeView(mvAdjustEraserToggle_);
    removeView(mvAdjustUndoToggle_);
    removeView(mvAdjustVignetteSlider_);
    removeView(mvAdjustSlider_);
    removeView(mvAdjustColorSlider_);
}

// --- Modes ------------------------------------------------------------------------------------

void EditorModeController::setMvCurrentMode(unsigned mode)
{
    // The mode is stored first because each strip getter creates its strip only for the current
    // mode. The new mode's strip is therefore made and shown here, while strips of other modes are
    // only hidden if they already exist.
    mvCurrentMode_ = mode;
    if (auto* strip = mvSmoothSkinControl()) strip->setHidden(mode != 0);
    if (auto* strip = mvDebugControl()) strip->setHidden(mode != 1);
    if (auto* strip = mvLookControl()) strip->setHidden(mode != 2);
    if (auto* strip = mvColorControl()) strip->setHidden(mode != 3);
    if (auto* strip = mvTransformControl()) strip->setHidden(mode != 4);

    // The delegate hears of the mode after the strips change and before the toggles and slider
    // follow.
    if (MVModeControllerDelegate* d = delegate()) d->mvModeChanged(mode);

    // These only change toggles that already exist. Mode 2 hides the eraser and undo toggles.
    if (mvAdjustEraserToggle_) mvAdjustEraserToggle_->setVisible(mode != 2);
    if (mvAdjustUndoToggle_) mvAdjustUndoToggle_->setVisible(mode != 2);

    if (mode == 2) {
        // Mode 2 creates the vignette slider if needed. Other modes only hide a slider that was
        // already made.
        if (auto* slider = mvAdjustVignetteSlider()) slider->setHidden(false);
    } else if (mvAdjustVignetteSlider_) {
        mvAdjustVignetteSlider_->setHidden(true);
    }
}

template <typename Strip>
Strip* EditorModeController::stripFor(QPointer<Strip>& field, unsigned mode)
{
    // Answers the existing strip, or null when mode is not the current one or there is no target
    // view yet.
    if (field || mvCurrentMode_ != mode || !targetView_) return field;
    auto* strip = new Strip(mvStripFrame(), context());
    // Index 2 places the new strip third from the bottom among the target's children. In a view
    // with fewer children it goes on top.
    insertSubview(targetView_, strip, 2);
    field = strip;
    return strip;
}

MVSmoothSkinControls* EditorModeController::mvSmoothSkinControl() { return stripFor(mvSmoothSkinControl_, 0); }
MVDebugControls* EditorModeController::mvDebugControl() { return stripFor(mvDebugControl_, 1); }
MVLookControls* EditorModeController::mvLookControl() { return stripFor(mvLookControl_, 2); }
MVColorControls* EditorModeController::mvColorControl() { return stripFor(mvColorControl_, 3); }
MVTransformControls* EditorModeController::mvTransformControl() { return stripFor(mvTransformControl_, 4); }

MVAdjustVignetteSlider* EditorModeController::mvAdjustVignetteSlider()
{
    if (!mvAdjustVignetteSlider_ && targetView_) {
        mvAdjustVignetteSlider_ = new MVAdjustVignetteSlider(mvAdjustFrameRight(), context(), targetView_);
        // Its shadow's many translucent rings would round differently in a texture (by up to
        // 3 levels): the slider is painted as usual, never kept as a texture.
        kit::TextureCacheEffect::install(mvAdjustVignetteSlider_)->setEnabled(false);
    }
    return mvAdjustVignetteSlider_;
}

MVAdjustEraserToggle* EditorModeController::mvAdjustEraserToggle()
{
    // The toggle is made only when the engine allows the eraser to be adjusted; otherwise the
    // getter answers null, and asks again on the next call.
    if (!mvAdjustEraserToggle_ && targetView_ && MVAdjustEraserToggle::canAdjustEraser(engine())) {
        auto* toggle = new MVAdjustEraserToggle(mvAdjustFrameEraser(), context(), targetView_);
        // Connecting with this as the context drops the handler when the controller is destroyed.
        connect(toggle, &kit::Button::touchUpInside, this, [this, toggle] { onEraserToggle(toggle); });
        mvAdjustEraserToggle_ = toggle;
    }
    return mvAdjustEraserToggle_;
}

MVAdjustUndoToggle* EditorModeController::mvAdjustUndoToggle()
{
    if (!mvAdjustUndoToggle_ && targetView_ && MVAdjustUndoToggle::canAdjustUndo(engine())) {
        auto* toggle = new MVAdjustUndoToggle(mvAdjustFrameUndo(), context(), targetView_);
        connect(toggle, &kit::Button::touchUpInside, this, [this, toggle] { onUndoToggle(toggle); });
        mvAdjustUndoToggle_ = toggle;
    }
    return mvAdjustUndoToggle_;
}

MVAdjustBrushSwitch* EditorModeController::mvAdjustBrushSwitch() const
{
    return mvAdjustBrushSwitch_;
}

void EditorModeController::setMvAdjustBrushSwitch(MVAdjustBrushSwitch* control)
{
    mvAdjustBrushSwitch_ = control;
}

MVAdjustSlider* EditorModeController::mvAdjustSlider() const { return mvAdjustSlider_; }
void EditorModeController::setMvAdjustSlider(MVAdjustSlider* control) { mvAdjustSlider_ = control; }
MVAdjustColorSlider* EditorModeController::mvAdjustColorSlider() const { return mvAdjustColorSlider_; }
void EditorModeController::setMvAdjustColorSlider(MVAdjustColorSlider* control) { mvAdjustColorSlider_ = control; }

// --- The adjust controls ----------------------------------------------------------------------

void EditorModeController::refreshTouchesEnded()
{
    // In mode 2 the toggles stay hidden, as set by setMvCurrentMode.
    if (mvCurrentMode_ == 2) return;
    // Showing the toggles here first creates them if the engine now allows it.
    // refreshUndoAndEraser then sets their real visibility from the engine.
    if (auto* toggle = mvAdjustEraserToggle()) toggle->setVisible(true);
    if (auto* toggle = mvAdjustUndoToggle()) toggle->setVisible(true);
    refreshUndoAndEraser();
}

void EditorModeController::refreshUndoAndEraser()
{
    MirovaSystem* now = engine();
    // The toggles are shown when the engine allows it. The visibility value is 1 when the engine
    // allows adjusting and 2 otherwise.
    if (mvAdjustUndoToggle_) mvAdjustUndoToggle_->setVisible(MVAdjustUndoToggle::canShowUndo(now));
    if (mvAdjustEraserToggle_) mvAdjustEraserToggle_->setVisible(MVAdjustEraserToggle::canShowEraser(now));
    if (mvAdjustUndoToggle_) mvAdjustUndoToggle_->setUndoVisibility(MVAdjustUndoToggle::canAdjustUndo(now) ? 1 : 2);
    if (mvAdjustEraserToggle_)
        mvAdjustEraserToggle_->setEraserVisibility(MVAdjustEraserToggle::canAdjustEraser(now) ? 1 : 2);
}

void EditorModeController::refreshAdjustmentTools()
{
    if (mvAdjustBrushSwitch_) mvAdjustBrushSwitch_->refreshValue();
    if (mvAdjustSlider_) mvAdjustSlider_->refreshValue();
    if (mvAdjustColorSlider_) mvAdjustColorSlider_->refreshValue();
    // The eraser is deselected before its visibility is worked out again.
    if (mvAdjustEraserToggle_) mvAdjustEraserToggle_->setSelected(false);
    refreshUndoAndEraser();
}

void EditorModeController::refreshEraserState()
{
    if (mvAdjustEraserToggle_) mvAdjustEraserToggle_->resetEraserState();
}

void EditorModeController::onEraserToggle(MVAdjustEraserToggle* toggle)
{
    toggle->setSelected(!toggle->isSelected());
}

bool EditorModeController::undoAsPullTab()
{
    MVAdjustUndoToggle* toggle = mvAdjustUndoToggle_;
    // Answers true only when an undo was actually done. A hidden, missing or disallowed undo
    // toggle answers false.
    if (!toggle || !toggle->isVisible() || !MVAdjustUndoToggle::canAdjustUndo(engine())) return false;
    onUndoToggle(toggle);
    return true;
}

void EditorModeController::onUndoToggle(MVAdjustUndoToggle* toggle)
{
    toggle->doUndo();
    refreshUndoAndEraser();
}

// --- Help ---------------------------------------------------------------------------------------

QString EditorModeController::helpKeyString(int key)
{
    // For example, key 7 gives "editorHelp_7", the name stored in the seen-help map.
    return QString("editorHelp_%1").arg(key);
}

void EditorModeController::showCurtain(const QString& text, unsigned icon)
{
    if (MVModeControllerDelegate* d = delegate()) d->mvModeShowHelpCurtainWithText(text, icon);
}

void EditorModeController::showCurtain(const QString& text, unsigned icon, unsigned video)
{
    if (MVModeControllerDelegate* d = delegate()) d->mvModeShowHelpCurtainWithText(text, icon, video);
}

void EditorModeController::showHelpForModeString(const QString& name)
{
    // Matching is on lower case, so "Spot Heal" finds key 4. An unknown name clears the curtain
    // with empty text and icon 0.
    const QString lower = name.toLower();
    for (const ModeHelp& entry : kModeHelp) {
        if (lower == entry.name) {
            showHelpFor(entry.key);
            return;
        }
    }
    qCDebug(lcEditor, "Missing curtain for mode %s", qPrintable(name));
    showCurtain(QString(), 0);
}

void EditorModeController::showHelpAgain(int key)
{
    // Unlike showHelpFor, this shows the text even when the key has been seen, schedules no seen
    // mark, and offers no video.
    const HelpText* entry = helpText(key);
    if (!entry) return;
    previousHelpKey_ = key;
    showCurtain(kit::localized(entry->text), entry->icon);
}

void EditorModeController::showHelpFor(int key)
{
    // Asking for the key already shown changes nothing.
    if (key == previousHelpKey_) return;
    if (key != 21) {
        // Only one mark is kept pending: the mark of the previous key is cancelled, so a key
        // counts as seen only after its curtain stays up for kHelpSeenDelay. The brush hint 21
        // schedules no mark; setTouchCount marks it instead.
        for (auto [it, end] = pendingMarks_.equal_range(previousHelpKey_); it != end; ++it)
            kit::Clock::shared().cancel(it->second);
        pendingMarks_.erase(previousHelpKey_);
        auto entry = pendingMarks_.emplace(key, 0);
        // The timer is tied to this object, and it erases its own map entry by iterator before
        // marking the key.
        entry->second = kit::Clock::shared().callAfter(kHelpSeenDelay, this, [this, key, entry] {
            pendingMarks_.erase(entry);
            setHelpForKeyAsShown(key);
        });
    }
    previousHelpKey_ = key;
    // A key already seen clears the curtain with empty text and icon 0.
    if (isHelpKeyShown(key)) {
        showCurtain(QString(), 0);
        return;
    }
    // The video is the key itself only when a help card has that key. For example, key 16 gives
    // video 0.
    const unsigned video = EditorHelpObject::hasItem(key) ? unsigned(key) : 0;
    const HelpText* entry = helpText(key);
    if (!entry) {
        qCDebug(lcEditor, "missing help key %d", key);
        showCurtain(QString(), 0);
        return;
    }
    const QString text = kit::localized(entry->text);
    if (entry->video) {
        showCurtain(text, entry->icon, video);
    } else {
        showCurtain(text, entry->icon);
    }
}

void EditorModeController::setTouchCount(int count)
{
    touchCount_ = count;
    // A count of zero or less is stored but changes no curtain. For example, during the colour
    // tool (16) touches leave the curtain alone.
    if (count <= 0) return;
    if (previousHelpKey_ == 16) return;
    // The first touch before any zoom brings up the brush hint 21.
    if (previousHelpKey_ != 21 && !touchZoomed_) {
        showHelpFor(21);
        return;
    }
    // Once zoomed while the hint shows, the hint counts as seen and the curtain is cleared.
    if (touchZoomed_ && previousHelpKey_ == 21) {
        setHelpForKeyAsShown(21);
        showCurtain(QString(), 0);
    }
}

bool EditorModeController::isHelpKeyShown(int key) const
{
    return helpKeys_.contains(helpKeyString(key));
}

void EditorModeController::setHelpForKeyAsShown(int key)
{
    // A key already seen is not written again.
    if (isHelpKeyShown(key)) return;
    const QString name = helpKeyString(key);
    qCDebug(lcEditor, "Store help key %s", qPrintable(name));
    helpKeys_.insert(name, true);
    storeHelpKeysInUserDefaults();
}

void EditorModeController::setCurrentHelpKeyAsShown()
{
    // A previous key of 0 means no curtain has been shown since the last reset, so nothing is
    // marked.
    if (previousHelpKey_ > 0) setHelpForKeyAsShown(previousHelpKey_);
}

void EditorModeController::storeHelpKeysInUserDefaults()
{
    kit::UserDefaults& defaults = kit::UserDefaults::standard();
    // The whole map is written and synchronised after each new key.
    defaults.setObject(kHelpDictionaryKey, helpKeys_);
    defaults.synchronize();
}

void EditorModeController::resetHelpKeys()
{
    helpKeys_.clear();
    previousHelpKey_ = 0;
    touchCount_ = 0;
    touchZoomed_ = false;
    // Stored and in-memory keys are cleared together, so every curtain shows again. Marks still
    // pending are left running.
    kit::UserDefaults::standard().removeObjectForKey(kHelpDictionaryKey);
}

QString EditorModeController::currentLookAsString() const
{
    // Answers "None" when the look strip was never made or has no look chosen.
    if (mvLookControl_ && !mvLookControl_->currentLookName().isEmpty()) return mvLookControl_->currentLookName();
    return "None";
}
