#pragma once
// The editor's controls around its five modes: the tool strip of each mode, the eraser and
// undo toggles and the vignette slider over the editor's GL view. It creates them when
// they are first needed, shows and hides them as the mode changes, tells the editor screen
// about mode changes, and decides which help curtain the user sees and when a curtain
// counts as seen for good ("editorHelpDictionary" in the user defaults).
//
// Modes: 0 the fixed smooth-skin brushes (never selected), 1 retouch (at start), 2 looks,
// 3 tones, 4 reshape.
//
// One instance lives for the whole process (shared); every call comes from the main thread.

#include "ModeContext.h"
#include "kit/Clock.h"
#include "kit/View.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <map>

class MVModeControllerDelegate;
class MVSmoothSkinControls;
class MVDebugControls;
class MVLookControls;
class MVColorControls;
class MVTransformControls;
class MVAdjustEraserToggle;
class MVAdjustUndoToggle;
class MVAdjustVignetteSlider;
class MVAdjustSlider;
class MVAdjustColorSlider;
class MVAdjustBrushSwitch;

class EditorModeController : public QObject {
    Q_OBJECT
public:
    // Layout constants in points.
    static constexpr int topBarHeight = 44;
    static constexpr int bottomBarHeight = 49;
    static constexpr int toolBarHeight = 80;
    // How long a curtain must stay the current help before it counts as seen.
    static constexpr double kHelpSeenDelay = 35.1;
    // The user default that keeps the seen help keys.
    static constexpr const char* kHelpDictionaryKey = "editorHelpDictionary";

    static EditorModeController& shared();

    // A controller with the seen help keys of the user defaults (shared() makes the one the
    // program uses).
    EditorModeController();
    ~EditorModeController() override;

    // Frames from the main screen's bounds at the moment of the call.
    static QRectF mvStripFrame();
    static QRectF mvAdjustFrameRight();
    static QRectF mvAdjustFrameEraser();
    static QRectF mvAdjustFrameUndo();
    static QRectF mvAdjustFrameLeft();
    // The photo area between the bars (also stored).
    QRectF editorBounds();
    // The window was resized: every strip, toggle and slider made so far takes its frame
    // for the new screen size.
    void layoutControls();

    unsigned mvCurrentMode() const { return mvCurrentMode_; }
    void setMvCurrentMode(unsigned mode);

    kit::View* targetView() const { return targetView_; }
    void setTargetView(kit::View* view) { targetView_ = view; }
    // How the controls reach the engine: the editor screen's access makes its GL context
    // current first. Without one (or after reset), MirovaSystem::getInstance as it stands.
    using EngineAccess = std::function<MirovaSystem*()>;
    void setEngineAccess(EngineAccess access) { engineAccess_ = std::move(access); }
    // The engine through that access; null without one.
    MirovaSystem* engine() const;
    // What every control this controller makes is given.
    ModeContext context() { return ModeContext(this); }
    MVModeControllerDelegate* delegate() const;
    void setDelegate(MVModeControllerDelegate* delegate);
    // The editor closes: every strip and control goes; the help state stays.
    void reset();

    // Refreshing the adjust controls.
    void refreshTouchesEnded();
    void refreshAdjustmentTools();
    void refreshUndoAndEraser();
    void refreshEraserState();
    // Touch-up-inside of the two toggles.
    void onEraserToggle(MVAdjustEraserToggle* toggle);
    void onUndoToggle(MVAdjustUndoToggle* toggle);

    // Help curtains.
    void showHelpFor(int key);
    // The help of key shown in the curtain even when it was seen before (a person who used
    // the tool the wrong way is told how it works).
    void showHelpAgain(int key);
    void showHelpForModeString(const QString& name);
    int touchCount() const { return touchCount_; }
    void setTouchCount(int count);
    bool touchZoomed() const { return touchZoomed_; }
    void setTouchZoomed(bool zoomed) { touchZoomed_ = zoomed; }
    int previousHelpKey() const { return previousHelpKey_; }
    void setCurrentHelpKeyAsShown();
    void setHelpForKeyAsShown(int key);
    bool isHelpKeyShown(int key) const;
    void storeHelpKeysInUserDefaults();
    void resetHelpKeys();
    QVariantMap helpKeys() const { return helpKeys_; }
    // "editorHelp_" followed by the key in decimal.
    static QString helpKeyString(int key);

    // The title of the look last tapped in this editor session, else "None".
    QString currentLookAsString() const;

    // The strips: each is made on first read while its mode is the current one.
    MVSmoothSkinControls* mvSmoothSkinControl();
    MVDebugControls* mvDebugControl();
    MVLookControls* mvLookControl();
    MVColorControls* mvColorControl();
    MVTransformControls* mvTransformControl();
    // The adjust controls: the toggles are made once their action is possible, the vignette
    // slider on first read.
    MVAdjustEraserToggle* mvAdjustEraserToggle();
    MVAdjustUndoToggle* mvAdjustUndoToggle();
    // Undoes as a press on the undo pull-tab does, while the pull-tab is on screen and can
    // undo; false otherwise.
    bool undoAsPullTab();
    MVAdjustVignetteSlider* mvAdjustVignetteSlider();
    // An optional slot: nothing in the program fills it.
    MVAdjustBrushSwitch* mvAdjustBrushSwitch() const;
    void setMvAdjustBrushSwitch(MVAdjustBrushSwitch* control);
    // Two more optional slots that nothing fills: the power slider and the colour slider.
    MVAdjustSlider* mvAdjustSlider() const;
    void setMvAdjustSlider(MVAdjustSlider* control);
    MVAdjustColorSlider* mvAdjustColorSlider() const;
    void setMvAdjustColorSlider(MVAdjustColorSlider* control);

private:
    // Makes the strip of `mode` when the field is empty and the mode is current.
    template <typename Strip>
    Strip* stripFor(QPointer<Strip>& field, unsigned mode);
    void showCurtain(const QString& text, unsigned icon);
    void showCurtain(const QString& text, unsigned icon, unsigned video);

    QVariantMap helpKeys_;
    int previousHelpKey_ = 0;
    bool touchZoomed_ = false;
    int touchCount_ = 0;
    unsigned mvCurrentMode_ = 0;
    QRectF editorBounds_;
    // Delayed "seen" marks by help key (a key may be pending more than once).
    std::multimap<int, kit::Clock::Token> pendingMarks_;

    QPointer<MVSmoothSkinControls> mvSmoothSkinControl_;
    QPointer<MVDebugControls> mvDebugControl_;
    QPointer<MVLookControls> mvLookControl_;
    QPointer<MVColorControls> mvColorControl_;
    QPointer<MVTransformControls> mvTransformControl_;
    QPointer<MVAdjustEraserToggle> mvAdjustEraserToggle_;
    QPointer<MVAdjustUndoToggle> mvAdjustUndoToggle_;
    QPointer<MVAdjustVignetteSlider> mvAdjustVignetteSlider_;
    QPointer<MVAdjustBrushSwitch> mvAdjustBrushSwitch_;
    QPointer<MVAdjustSlider> mvAdjustSlider_;
    QPointer<MVAdjustColorSlider> mvAdjustColorSlider_;

    QPointer<kit::View> targetView_;
    EngineAccess engineAccess_;
    MVModeControllerDelegate* delegate_ = nullptr;
    QPointer<QObject> delegateObject_;   // set when the delegate is a QObject: a weak reference
};
