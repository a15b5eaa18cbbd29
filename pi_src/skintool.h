#pragma once
// The engine's only edit tool. Every retouch, tone and reshape tool of the editor is one
// of its control modes, read from "assets/skintool.json". Strokes paint masks and canvases
// of the face-edit pipeline, heal and clone its bands, or warp its reshape grid; taps pick
// colours, set reshape anchors or heal a spot; two stroke undo stacks (and the pipe's band
// stacks for heal and clone) undo the recent strokes.
//
// skintool.cpp holds the modes, selection, power and undo; skintoolstrokes.cpp what
// strokes, taps and stroke ends do, and the per-frame update and draw.

#include "controlmode.h"
#include "iedittool.h"
#include "keptphoto.h"
#include "skintoolconfig.h"
#include "strokeoutline.h"
#include "undosystem.h"

#include <cstdint>
#include <functional>
#include <future>
#include <memory>

class DrawableMask;
class Fbo;
class WorkQueue;

class SkinTool : public IEditTool {
public:
    explicit SkinTool(MirovaSystem* engine);
    ~SkinTool() override;

    void onDraw() override;
    bool onUpdate(float dt) override;
    void onTap(float x, float y, float radius) override;
    void onStroke(float x, float y, float radius) override;
    void onStrokeEnd() override;
    bool followPointer(float x, float y) override;
    int32_t getControlModeCount(const char* tab) override;
    const char* getControlModeName(const char* tab, int32_t index) override;
    bool setControlMode(const char* name) override;
    void setPower(float power) override;
    void setControlModeIndex(int32_t index) override;

    // The colour of the first mode of that name (R, G, B, A 0..1), or null.
    float* getControlModeColor(const char* name);
    // A colour chosen on the ring or the swatch picker: a word with bytes R, G, B, A from
    // the low byte up. Only colour modes take it.
    void onColorPicked(uint32_t color);
    // Ends the stroke under way without healing (a pinch started, or the touch was cancelled).
    void interruptStroke();
    bool canUndo();
    void undo();
    // A stroke's end whose CPU work (a heal's search for its source, the lips' outline) runs on
    // a worker thread while the GL thread goes on; its result is applied, and the rest of the
    // stroke's end done, by finishPendingWork on the GL thread. What the work reads from the
    // GPU (a heal's part of the photo) is read first, a band a step (pendingStep). Off (as
    // made), all of it is done at once. Either way the same pixels come out.
    void setWorkOnWorker(bool on) { workOnWorker_ = on; }
    bool workPending() const { return pending_ != nullptr; }
    // Whether the pending work still reads from the GPU: pendingStep reads the next band (it
    // draws nothing), and hands the work to the worker after the last.
    bool pendingStepDue() const { return pending_ && pending_->read; }
    void pendingStep();
    // Whether the pending work's result is in (finishPendingWork then only applies it).
    bool pendingWorkReady() const;
    // Applies the pending work's result (waiting for it when it is not in yet) and ends the
    // stroke it belongs to; false when nothing was pending. Everything that reads or changes
    // the edit (a new stroke or tap, undo, a mode or power change, a render) calls it first,
    // so that edits are applied in the order they were made.
    bool finishPendingWork();

    int32_t modeCount() const { return config_.modeCount(); }
    int32_t tabCount() const { return config_.tabCount(); }
    ControlMode& mode(int32_t index) { return config_.mode(index); }

    // Whether a tool is selected (none while the looks' vignette is being set, for one).
    bool hasCurrentMode() const { return currentMode != nullptr; }

    // A frame of a mask stroke drawn from the photo kept at the view's size: the photo and
    // the mask's tint in one pass, the outline over them, and nothing else from the tool; or
    // a frame that shows no mask (a reshape stroke, the pointer resting before a stroke or
    // after its overlay faded): the photo drawn live through the grid, a reshape's anchor
    // ring and dot and the outline over it. What such a frame shows, so that the engine can
    // tell which part of the view the next one changes.
    struct StrokeFrame {
        uint32_t stroke = 0;   // strokes counted from the tool's making; 0 for a live frame
        bool live = false;     // the photo drawn live through the grid (no kept photo, no mask)
        const Fbo* mask = nullptr;
        int viewWidth = 0, viewHeight = 0;
        float transform[6] = {0, 0, 0, 0, 0, 0};
        float tint[4] = {0, 0, 0, 0};
        float offset = 0, multiplier = 1, fade = 0;
        // The outline's quad: centre x and y, half its side (view pixels), and its fade (0: none).
        float ring[4] = {0, 0, 0, 0};
        // A reshape's anchor ring and its dot, the same way.
        float anchorRing[4] = {0, 0, 0, 0};
        float dot[4] = {0, 0, 0, 0};
        // The same stroke shown over the same photo in the same view; the outline may differ.
        bool showsSameStroke(const StrokeFrame& other) const;
    };
    // Describes the next frame; false when it is not such a frame (a mask shown without a
    // kept photo, a mask stroke over a warped view, a heal's marks, ...).
    bool strokeFrame(StrokeFrame* frame) const;
    // Draws the frame strokeFrame described, as draw() would, within the part x0 <= x < x1,
    // y0 <= y < y1 of the view (pixels from its top-left corner), which the caller limits
    // it to with the scissor.
    void drawStrokeFrame(int x0, int y0, int x1, int y1);
    // What the screen shows of the photo changed (a look, the unedited photo's fade): the
    // photo kept under a mask stroke's overlay is drawn again where it is next needed.
    void screenPhotoChanged() { keptPhoto_.forget(); }
    // The photo pixels the stroke's dabs reached since the last frame was drawn ([0] <= [2]
    // once a dab landed), and how many dabs that was.
    // A reshape's steps count as dabs: the photo pixels whose grid texels they changed.
    const float* dabbedSinceFrame() const { return dabbedSinceFrame_; }
    int dabsSinceFrame() const { return dabsSinceFrame_; }
    // The grid's content version after the last change noted among them: a grid changed
    // otherwise (an undo, a reset) is not known to a part of the view.
    uint32_t gridVersionNoted() const { return gridVersionNoted_; }
    // A stroke's overlay that shows nothing but the stroke's own dabs (its mask was cleared
    // at the stroke's start): its first frame changes only where they landed.
    bool overlayStartsClear() const;
    // A frame was drawn: the dabs until now are shown.
    void frameDrawn();

    ControlMode* currentMode = nullptr;

    // Stroke state.
    DrawableMask* strokeMask = nullptr; // owned; a quarter of the photo, made on first need
    Fbo* overlayMask = nullptr;         // not owned
    int32_t stepCount = 0;
    bool healApplied = false;
    float strokeStart[2] = {0, 0};
    float lastStep[2] = {0, 0};
    float lastRadius = 10.0f;
    // Photo pixels the stroke's dabs reached: [0] <= [2] and [1] <= [3] once a dab landed.
    float strokeArea[4] = {0, 0, -1, -1};
    // The dabs of a stroke that follows an outline.
    std::vector<strokeoutline::Dab> strokeDabs;
    bool strokeActive = false;
    float overlayFade = 1.0f;
    UndoSystem primaryUndo;
    UndoSystem secondaryUndo;
    float healTimer = 0.0f;
    float healTarget[2] = {0, 0};
    float healSource[2] = {0, 0};
    float cursor[2] = {0, 0};
    float cursorAtStart[2] = {0, 0};
    bool anchorActive = false;
    float anchor[2] = {0, 0};
    float anchorAtStart[2] = {0, 0};
    float cursorFade = 0.0f;

    // Indicator colours: white, and the accent (R 18, G 166, B 218), red in the low byte.
    static constexpr uint32_t White = 0xFFFFFFu;
    static constexpr uint32_t Accent = 0xDAA612u;

private:
    // Stroke steps by kind (skintoolstrokes.cpp).
    void cloneStep(float x, float y, float r);
    void moveStep(float x, float y, float r, bool spot);
    void growShrinkStep(float x, float y, float r);
    // The grid and the reshape cursor as a step of Move (spot: Spot move) at (x, y), or of
    // Resize at height y, leaves them: a step replaces the last one's change, drawn from the
    // grid the stroke backed up at its start.
    void moveGrid(float x, float y, float r, bool spot);
    void growShrinkGrid(float y, float r);
    // The same by the current mode (Move, Spot move or Resize; nothing for the others).
    void reshapeGrid(float x, float y, float r);
    // Between the spaced steps of a Move, Spot move or Resize stroke, the grid drawn as a step
    // where the hand is would draw it, so that the photo follows every move of the pointer;
    // true when it was drawn anew. The stroke's end (and an undo) takes the grid
    // back to its last step (gridBackToStep): the finished grid is the spaced steps' own.
    bool gridAheadOfStep(float x, float y);
    void gridBackToStep();
    void restoreStep(float x, float y, float r);
    void dab(float x, float y, float r);
    void rubHealFill();
    // The heal of a heal mode, at the end of its stroke or tap; the rest of the stroke's end
    // follows it.
    void applyHeal(float x, float y, float radius);
    void applyStroke();
    // Whether a mode's stroke is narrowed, at its end, to the outline it was painted over.
    bool followsOutline(const ControlMode* m) const;
    // Narrows the stroke mask to what the stroke went over (the lips, not the skin around
    // them), matching the photo at full resolution against the stroke's rim; then() follows.
    void followStrokeOutline(std::function<void()> then);
    // What a stroke's end does once its heal and outline are done.
    void finishStrokeEnd();
    // work() on the worker, then apply() on the GL thread (finishPendingWork); both at once
    // when the work is not done on a worker. read (when given) first, a step a call on the GL
    // thread until it returns true.
    void runThenApply(std::function<void()> work, std::function<void()> apply,
                      std::function<bool()> read = {});
    void releaseBackbuffers();
    void markOverlayLayerChanged();
    void pickPhotoColor(float x, float y);
    void markEverythingChanged();
    // Where the next undo of the stroke stacks changes the photo (photo pixels x0, y0, x1,
    // y1); false when it may change it anywhere.
    bool undoArea(float area[4]) const;
    // The composite's inputs changed (the pipe is told where separately).
    void markCompositeStale();
    // E1: a step at (x, y) with radius rho, the ring following it.
    void endStep(float x, float y, float rho);
    // E2: a step that keeps the ring on the anchor or the stroke start.
    void endStepAtStart(float x, float y, float r);
    DrawableMask* ensureStrokeMask();
    // Whether a stroke of the mode in the current power adds to its mask once, at its end
    // (through the stroke mask), instead of dab by dab.
    bool buildsUpByStroke(const ControlMode* m) const;
    void drawHealIndicator();
    void drawReshapeCursor();
    // Keeps the photo at the view's size for a mask stroke's frames, within the part x0 <= x
    // < x1, y0 <= y < y1 of the view (drawn where the stroke's frames did not need it yet).
    void keepPhoto(Fbo* composite, int x0, int y0, int x1, int y1);
    // The photo pixels a step's change reaches on the screen, a square of half side `half`
    // around (x, y), joined to what changed since the last frame.
    void noteShownSinceFrame(float x, float y, float half);
    // A grid pass over the square of side `side` around (x, y) changed the screen there: the
    // grid texels it covers and the texel beyond each that the screen's interpolation reads.
    void noteGridChanged(float x, float y, float side);
    // How the mask shown over the photo is mapped to its tint: (mask + offset) x multiplier.
    void overlayTransfer(float* offset, float* multiplier) const;
    // The photo kept at the view's size with the mask's tint over it, in one pass; false when
    // nothing was drawn.
    bool drawOverCachedPhoto(float offset, float multiplier);

    SkinToolConfig config_;
    KeptPhoto keptPhoto_;   // the photo under a mask stroke's overlay
    bool workOnWorker_ = false;
    struct Pending {
        std::function<bool()> read;   // null once all is read and the work queued
        std::function<void()> work;
        std::future<void> done;
        std::function<void()> apply;
    };
    std::unique_ptr<Pending> pending_;
    // One thread, made at the first work handed to it; it holds only the work's own copies of
    // pixels, so letting it go (it finishes what it runs) is safe at any time.
    std::unique_ptr<WorkQueue> worker_;
    // The stroke's last step put the outline on the step (not on the anchor or the stroke's
    // start), and the outline has since followed the hand beyond it.
    bool ringOnStep_ = false;
    bool ringAheadOfStep_ = false;
    // Where a reshape stroke's grid stands: as its last step left it, drawn ahead of it where
    // the hand is (at aheadAt_), or still (the stroke drags the anchor).
    enum GridPlace { GridAtStep, GridAhead, GridStill };
    GridPlace gridAhead_ = GridAtStep;
    float aheadAt_[2] = {0, 0};
    uint32_t strokeCount_ = 0;
    float dabbedSinceFrame_[4] = {0, 0, -1, -1};
    int dabsSinceFrame_ = 0;
    uint32_t gridVersionNoted_ = 0;
};
