#pragma once
// The engine's layered photo. The photo is split on the GPU into three frequency bands:
//   hd1  fine detail (photo against blur level 0), photo size;
//   hd2  middle detail (level 0 against level 1), half size, with its "hd2" edit mask;
//   ld   the low band (blur level 1), (w/2) x 3/5 by (h/2) x 3/5.
// The tools paint masks and canvases (found by name with getEditMask), the colour stage
// and the reshape grid; heal and clone copy areas between places of the bands, with one
// undo stack per band. getComposite recombines everything into one photo-size target,
// only when something changed, and only where: whoever changes a band, mask, canvas or
// the colour stage says where (markChangedArea) or that it may be anywhere
// (markChangedEverywhere). The next rebuild then redraws the area grown by what the blurs
// and filtering carry from it; a stale composite with nothing said is rebuilt whole. The
// pipe writes itself into the session file and reads itself back (fromStream).

#include "changedarea.h"
#include "platform/gl.h"
#include "rgbaimage.h"
#include "undosystem.h"

#include <cstddef>
#include <memory>
#include <vector>

class Blitter;
class CloneBlitter;
class ColorModifier;
class DrawableMask;
class Fbo;
class GLBlurrer;
class GLHDBlurrer;
class MaskedBlur;
class MaskedColor;
class TStream;
class TextureAhead;
class TransformGrid;

class FaceEditPipe {
public:
    // Splits a w x h photo texture (each side at least 16; the engine refuses smaller photos).
    FaceEditPipe(int w, int h, GLuint photoTexture);
    // The same split in steps, for a caller that serves its events between them: make the
    // pipe with split(), then call splitStep() with the same texture until it returns true
    // (the texture must stay until then). A step either makes the targets the next one
    // draws into (a photo-size target is tens of megabytes of fresh memory) or issues one
    // pass of drawing, whose result the next step may read; the GPU's work is left running
    // (a caller that wants its steps short waits for it before the next one: GpuFence).
    static FaceEditPipe* split(int w, int h);
    bool splitStep(GLuint photoTexture);
    // The first composite of a split pipe in steps, the same pixels as getComposite: its
    // target, the low band's stages (the masked blur pass by pass), then the combiner over
    // `bands` horizontal bands of the photo, one per call. True after the last; as
    // splitStep, the GPU's work is left running.
    bool composeStep(int bands);
    // Reads the section writeToStream wrote for a photo of photoW x photoH. Null, with
    // nothing left behind, when a record is short or any size is not the expected one.
    static FaceEditPipe* fromStream(TStream& stream, int photoW, int photoH);
    ~FaceEditPipe();
    FaceEditPipe(const FaceEditPipe&) = delete;
    FaceEditPipe& operator=(const FaceEditPipe&) = delete;

    void writeToStream(TStream& stream);
    // What writeToStream writes, in order: layer records, and the colour stage's size (a
    // piece with no target and its bytes) before its records.
    struct StoredPiece {
        Fbo* target = nullptr;
        int32_t size[2] = {0, 0};
    };
    std::vector<StoredPiece> storedPieces() const;

    // Splits the photo again (back to the unedited photo); masks, canvases and grid stay.
    void rebuild(int w, int h, GLuint photoTexture);
    // The same in steps (photoTexture must stay until bandsRebuilt): the blur's targets, one
    // a step, then each of its passes and each band's pass in bands of rows of about stepPixels pixels,
    // one band a step (a pass a step at most). Each step leaves the GPU's work running;
    // true once the bands are made, with nothing issued by that call. The same bytes as
    // rebuild at any stepPixels. recomposeStep takes the steps left first; finishRebuild
    // (and getComposite) take them at once.
    void beginRebuild(int w, int h, GLuint photoTexture);
    bool rebuildStep(int stepPixels = kWholePass);
    bool bandsRebuilt() const { return !rebuildTexture_; }
    void finishRebuild();
    static constexpr int kWholePass = 1 << 30;
    // Every mask and canvas to neutral, the grid to neutral.
    void resetMasks();
    // "ld", "hd2", "clarity", "glitter", "col_brightness", "col_saturation",
    // "col_lut_colorfix", "col_lut_whiten"; null for any other name.
    DrawableMask* getEditMask(const char* name);
    // The recombined photo (owned by the pipe), rebuilt only when a flag says so.
    Fbo* getComposite();
    // Whether getComposite would return the composite as it is, without rebuilding it.
    bool compositeCurrent() const;
    // The composite's texels let go, for a caller at rest that shows the photo from smaller
    // copies (only with the composite current and no rebuild under way): until it is made
    // again it is not current, and whatever changes meanwhile is still said as before.
    // recomposeStep makes it again in steps (its storage made on a thread of its own, then
    // its passes in bands of rows), getComposite at once: the same bytes as before it was let
    // go, and editedArea and takeRedrawnArea say what they would have said without it.
    void letCompositeGo();
    // From letCompositeGo until the composite is whole again.
    bool compositeLetGo() const;
    // Whether the composite, let go or not, shows everything as it is (nothing to rebuild).
    bool compositeUpToDate() const;
    // Whether the step under way waits for the composite's storage (it issued nothing).
    bool recomposeWaits() const;
    // The rebuild getComposite does, in steps, for a caller that serves its events between
    // them and keeps showing what it showed before meanwhile (the composite is partly
    // redrawn until the last step): the low band's stages, then each pass over the photo
    // in bands of rows of about stepPixels pixels. Each call issues one step and leaves the GPU's work running (wait
    // for it, GpuFence, before the next); true once the composite is current, with nothing
    // issued by that call. The same pixels as getComposite, which finishes a rebuild under
    // way at once. Only for a pipe whose composite was made.
    bool recomposeStep(int stepPixels = 1 << 20);
    bool recomposing() const { return recompose_.active; }
    // What changed since the last rebuild: the rectangle [x0, x1) x [y0, y1) in photo pixels
    // (added to what was said before), or anything anywhere.
    void markChangedArea(float x0, float y0, float x1, float y1);
    void markChangedEverywhere();
    // Where the composite was ever redrawn for an edit since the photo was loaded (texture
    // coordinates, the areas the rebuilds drew); everywhere for a restored session or after a
    // change that did not say where. Outside it the composite is the untouched recombination.
    const ChangedArea& editedArea() const { return editedArea_; }
    // Where getComposite redrew the composite since the last call (texture coordinates), for
    // copies made of it; false when it may have changed anywhere (a whole rebuild, or pixels
    // written some other way). Forgets what it said.
    bool takeRedrawnArea(ChangedArea& area);

    // Looks around (x, y) for a source whose surroundings match the spot's and whose content
    // looks like the skin around it (HealSourceSearch, on the composite), and clones it over
    // (x, y); with fromLd the low band comes along and then takes on the light around the
    // spot (the differences on the healed disc's edge, spread smoothly over it). Points and
    // radius in photo pixels; returns the source, or (x, y) when no candidate fits (nothing
    // changes then).
    void seekAndHeal(bool fromLd, float x, float y, float r, float& sourceX, float& sourceY);
    // The same in parts, so that the search (plain CPU work) can run on another thread while
    // the GL thread goes on: beginHeal says which of the composite's pixels the search reads,
    // readHealStep reads them a band of rows a call (true once all are read), HealSearch::run
    // judges them (on any thread; nothing of the pipe is touched), and finishHeal copies the
    // source over the spot and records the undo step. Between begin and finish nothing else
    // may change the bands.
    struct HealSearch {
        bool fromLd = false;
        float x = 0, y = 0, r = 0;   // the spot and the circle asked for (photo pixels)
        int photoW = 0, photoH = 0;
        RgbaImage pixels;            // the composite around the spot from (x0, y0), B, G, R, A
        int x0 = 0, y0 = 0;
        int rowsRead = 0;            // of pixels, by readHealStep
        // What run found: the disc healed (0: none), and its source with its turn.
        float healed = 0;
        bool found = false;
        int bestX = -1, bestY = -1;
        float angle = 0;
        void run();

    private:
        // A view of the pixels over [x0, x1) x [y0, y1) of the photo.
        RgbaImage window(int x0, int y0, int x1, int y1) const;
        // The disc a heal of the circle mends: the blemish in its middle when the circle is
        // much larger than it (see healspot.h), else the circle; 0 when a large circle holds
        // no blemish in its middle (nothing is healed).
        float healedRadius() const;
        // Where a heal of the disc takes its skin from, judged on the composite (what the
        // person sees); false when no source fits.
        bool findSource(float* angle);
    };
    std::unique_ptr<HealSearch> beginHeal(bool fromLd, float x, float y, float r);
    bool readHealStep(HealSearch& search);
    void finishHeal(const HealSearch& search, float& sourceX, float& sourceY);
    // Copies the round area at the source onto the destination in hd1, hd2 and, with
    // fromLd, ld, from each band's snapshot (the state at the last undo push), so the
    // clones of one stroke all copy the bands as they were before it.
    void cloneArea(bool fromLd, float sx, float sy, float dx, float dy, float r);
    // Brings the snapshots up to the bands where clones drew since the last call: a new
    // stroke or heal then copies what the person sees. Called before either starts.
    void settleClones();

    // Binds each band's undo stack to its band when it has none, and makes the snapshots a
    // clone copies from (withSnapshots). A spot heal records its area before it changes it
    // and needs none: at 45 MP the copies take a large part of a second.
    void prepareUndo(bool withSnapshots = true);
    // Records the area of radius r around (x, y) in all three stacks: from the snapshots
    // (the bands were changed there since the last push), or from the bands themselves when
    // the change is still to be made (then refreshUndoSnapshots follows it).
    void pushUndoArea(bool fromSnapshot, float x, float y, float r);
    void refreshUndoSnapshots();
    bool canUndo() const;
    void undo();
    // Empties the three band undo stacks (every control-mode change).
    void releaseTemporaryBuffers();

    // Sizes derived from the photo's, each at least 1.
    struct Sizes {
        int hd1W, hd1H, hd2W, hd2H, ldW, ldH, ldMaskW, ldMaskH, maskW, maskH, gridW, gridH;
    };
    static Sizes sizesFor(int photoW, int photoH);
    // The bytes writeToStream writes for a photo of photoW x photoH.
    static int64_t storedSize(int photoW, int photoH);

    TransformGrid* grid = nullptr;
    Blitter* combiner = nullptr;
    // The composite with its finishing (clarity, teeth whitening, the hue/saturation canvas),
    // drawn instead of combiner once any of those may be painted.
    Blitter* finishingCombiner = nullptr;
    Blitter* sparkle_ = nullptr;
    GLuint glitterTexture = 0;
    UndoSystem ldUndo;
    UndoSystem hd1Undo;
    UndoSystem hd2Undo;
    // What the 8-bit bands cannot hold of the photo, kept by the engine at load (owned here,
    // null until then). Heal and clone carry it along with the fine band, and undo restores it.
    Fbo* residual = nullptr;
    UndoSystem residualUndo;
    Fbo* composite = nullptr;
    Fbo* hd1 = nullptr;
    MaskedColor* hd2 = nullptr;
    Fbo* colorOutput = nullptr;
    Fbo* ld = nullptr;
    MaskedBlur* maskedBlur = nullptr;
    ColorModifier* colorModifier = nullptr;
    DrawableMask* glitterMask = nullptr;
    bool glitterDirty = false;
    DrawableMask* clarityMask = nullptr;
    bool layersDirty = true;
    CloneBlitter* cloneBlitter = nullptr;

private:
    FaceEditPipe() = default;
    // The split's progress, and the blur pyramid of the photo while it is split.
    static constexpr int kSplitBlurLevels = 3;
    static constexpr int kSplitBands = 4;
    static constexpr int kSplitSteps = 1 + kSplitBands + (2 * kSplitBlurLevels - 1) + 1 + kSplitBands + 3;
    int splitW_ = 0, splitH_ = 0, splitStepsDone_ = 0, composeStepsDone_ = 0;
    GLHDBlurrer* splitBlurrer_ = nullptr;
    // Whether clarity, whitening or the hue/saturation canvas changed since they were last
    // known neutral (a pipe read from a stream is taken to hold them).
    bool needsFinishing() const;
    void markFinishingNeutral();
    // Noting that the composite saw them as they are.
    void rememberFinishingSeen();
    Blitter* combinerFor(bool finishing);
    // The glitter added over the finishing (which leaves it out), by additive blending.
    Blitter* sparkleProgram();
    void drawSparkle(const ChangedArea* area);
    // One pass of a combiner program into the composite, limited to area (whole without).
    void drawCombiner(Blitter* program, const ChangedArea* area);
    uint32_t neutralGenerations_[3] = {~0u, ~0u, ~0u};
    uint32_t seenGenerations_[3] = {~0u, ~0u, ~0u};
    // Where the finishing was ever painted since the last neutral state (texture coordinates).
    ChangedArea finishingArea_;
    // A rebuild: the low band's masked blur (beginRecompose), its colour stage with the
    // passes over the photo planned (planCombiner), each pass drawn by drawPlanned;
    // finishRecompose says where the rebuild drew.
    struct PlannedDraw {
        enum Kind { Combiner, Finishing, Sparkle } kind;
        ChangedArea area;
        bool whole;   // the whole photo (area ignored)
    };
    struct Recompose {
        bool active = false;
        bool partial = false, made = false, saidArea = false;
        // The composite made again after it was let go: the passes its last rebuilds left,
        // over the whole photo (none when a whole rebuild follows), nothing else said.
        bool remake = false;
        bool remakeKnown = false;   // whether takeRedrawnArea knew what was redrawn before
        ChangedArea photoArea, area;   // what changed; grown by the low band's stages
        bool hasArea = false;
        Fbo* blurred = nullptr;        // the masked blur's result
        bool planned = false;          // the colour stage drawn and the passes planned
        bool colourFirstDrawn = false; // of a whole rebuild in steps: the colour stage's first pass
        uint32_t finishing[3] = {};    // the finishing masks' generations as it began
        ChangedArea drawn;
        std::vector<PlannedDraw> draws;
        size_t next = 0;
        int row = -1;   // the next row of the pass under way (-1: its first)
    };
    Recompose recompose_;
    // A rebuild of the bands under way: the photo's texture and the blur of it.
    GLuint rebuildTexture_ = 0;
    GLBlurrer* rebuildBlurrer_ = nullptr;
    int rebuildStepsDone_ = 0;   // the stage under way
    int rebuildRow_ = 0;         // the next row of its pass
    // The next band of rows of about stepPixels of a w x h pass into rows (texture
    // coordinates); true when it is the pass's last, and the next pass starts at row 0.
    bool nextRebuildRows(int w, int h, int stepPixels, ChangedArea& rows);
    void beginRecompose(ChangedArea* area, Recompose& plan);
    void planCombiner(Recompose& plan);
    void drawPlanned(const PlannedDraw& draw);
    ChangedArea finishRecompose(Recompose& plan);
    // The rebuild getComposite starts when the composite is stale: what changed, taken.
    bool startRebuild(Recompose& plan);
    void startRemake(Recompose& plan);
    // The let-go composite's storage: asked of a TextureAhead the first call, taken when it
    // is ready (at once with wait). True once the composite has it.
    bool takeCompositeStorage(bool wait);
    std::unique_ptr<TextureAhead> compositeAhead_;
    ChangedArea editedArea_;

    // What changed since the last rebuild, in fractions of the photo.
    enum class Change { Nothing, Area, Everywhere };
    Change change_ = Change::Everywhere;
    ChangedArea changedArea_;
    // What recompose redrew since takeRedrawnArea, and the composite's count after it.
    ChangedArea redrawnArea_;
    bool redrawnWhole_ = true;
    uint32_t redrawnVersion_ = 0;

    // The glitter texture and the clone blitter, last step of both constructions.
    void finishConstruction();
    // The union of the areas cloned since the last settleClones, in photo pixels.
    float clonedMin_[2] = {0, 0}, clonedMax_[2] = {-1, -1};
};
