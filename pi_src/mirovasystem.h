#pragma once
// The engine object: one photo being edited and everything that belongs to its editing
// session on the GPU. At most one exists; interface code asks getInstance each time and
// does nothing when it returns null. Every call comes from the main thread with the GL
// context current.

#include "affine2d.h"
#include "colorring.h"
#include "gpuworkmark.h"
#include "platform/gl.h"
#include "simplecolorpicker.h"
#include "skintool.h"
#include "touchcontroller.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class Blitter;
class FaceEditPipe;
class IEditTool;
class SkinTool;
class Fbo;
class LutBlender;
class LutTexture;
class ScreenPyramid;
class RgbaImage;
class TJSon;

class MirovaSystem : public TouchController::TouchControllerListener {
public:
    enum { LutPathSize = 3000, MinPhotoSide = 16 };

    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void onInitialized() = 0;
        virtual void onRingColorPicked() = 0;
        virtual void onToolColorPicked() = 0;
        virtual void onVignetteMode(bool on) = 0;
        // A stroke of a heal mode was dragged away from where it began: a heal takes one
        // spot, so nothing was healed; the person is told to click the spot instead.
        virtual void onHealDragged() {}
    };

    // A look of the main configuration: its title and its table file.
    struct Look {
        std::string name;
        std::string lutPath;
    };

    static MirovaSystem* getInstance();
    // Replaces any engine with one for image (R, G, B, A, premultiplied). A photo smaller
    // than 16 x 16 or larger than maxRenderSide on a side is refused: null, with a message.
    static MirovaSystem* createInstance(const RgbaImage& image, Listener* listener);
    static void destroyInstance();
    // The same engine made in steps, for a caller that serves its events between them:
    // beginInstance replaces any engine as createInstance does and uploads the photo (image
    // is not needed once it returns; null for a refused photo); buildStep does the next
    // share of the work, the GPU's included, and returns true once the engine is whole;
    // installInstance then makes it the instance. An engine not yet whole is only built or
    // deleted (with its GL context current).
    static MirovaSystem* beginInstance(const RgbaImage& image, Listener* listener);
    // The same with the photo uploaded in steps too (four bands of rows, the first steps of
    // buildStep): the engine holds image until its last band is in the texture.
    static MirovaSystem* beginInstance(std::shared_ptr<const RgbaImage> image, Listener* listener);
    bool buildStep();
    static void installInstance(MirovaSystem* engine);
    // The session file "rawstored.bin" in the temporary directory. Storing writes a new
    // file beside it and renames it into place only when every byte was written. Restoring
    // checks everything it reads; a file it cannot use is removed, and false returned with
    // nothing built.
    // The file says whether the session holds an edit (a stroke or tap of a tool, a look,
    // the vignette): a photo only opened and left is stored, but not worth offering.
    static bool storeInstance();
    // The session's bytes as storeInstance writes them, read back from the GPU (on the GL
    // thread), with the serial sessionfiles::writeStoredSession orders writes by; false
    // without an engine. The bytes are then written on any thread.
    static bool captureInstance(std::vector<uint8_t>* bytes, uint64_t* serial);
    // The same read in steps of a band of rows of one layer (a few milliseconds each), so that
    // the interface goes on between them and each band can be written and let go before the
    // next is read. The edit must not change while it is read: a reader whose edit changed is
    // dropped and a new one begun.
    class SessionCapture {
    public:
        // Of the instance; done at once, with nothing read, when there is none.
        SessionCapture();
        bool valid() const { return engine_ != nullptr; }
        // The whole session's length in bytes (0 without an engine).
        int64_t size() const;
        // Appends the next band (with the bytes around it) to part; true once the whole
        // session is read, the serial then set.
        bool step(std::vector<uint8_t>* part);
        uint64_t serial() const { return serial_; }

    private:
        MirovaSystem* engine_ = nullptr;
        std::vector<std::pair<Fbo*, std::vector<uint8_t>>> pieces_;   // a record, or bytes as they are
        size_t piece_ = 0;
        int row_ = -1;   // -1: the record's size is next
        uint64_t serial_ = 0;
    };
    static bool hasStoredInstance();
    static bool restoreInstance(Listener* listener);

    // The engine's touch controller. When the editor resets it because the touches were
    // cancelled, the engine also ends the stroke and the pinch those touches belonged to.
    class Touches : public TouchController {
    public:
        explicit Touches(MirovaSystem* owner) : owner_(owner) {}
        void reset();

    private:
        MirovaSystem* owner_;
    };

    ~MirovaSystem() override;

    bool update(float dt);
    // Draws the whole view into the bound target (its viewport the view's).
    void draw(int viewWidth, int viewHeight);
    // A rectangle of the view in its pixels from the top-left corner: x0 <= x < x1, y0 <= y < y1.
    struct ViewArea {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        bool empty() const { return x1 <= x0 || y1 <= y0; }
        bool contains(const ViewArea& other) const;
        void add(const ViewArea& other);
    };
    // The part of the view the next frame changes from the frame drawn last: true with that
    // area (empty when nothing changes) while only a part changes (a mask stroke's dabs and
    // its outline over the photo kept for the stroke; a reshape's grid cells and marks, or the
    // outline alone, over the photo drawn live), false when the whole view is to be drawn.
    bool changedViewArea(ViewArea* area);
    // Draws the next frame within `within` alone, into a bound target that holds the frame
    // drawn last and that the caller has cleared to the background within `within`: the
    // pixels come out as a whole draw gives them there. Only while changedViewArea answers
    // true for a view of this size; false otherwise, and nothing is drawn. A change that
    // reaches beyond `within` is kept for the next frame (changedViewArea includes it).
    bool drawWithin(int viewWidth, int viewHeight, const ViewArea& within);
    // The target no longer holds the frame drawn last: the next frame is drawn whole.
    void forgetFrame() { lastFrameKnown_ = false; }
    // Clears the bound target to the view's background colour, opaque.
    void clearToBackground();
    void resetView();
    // The view was resized (a desktop window): the photo is fitted to w x h view pixels
    // less the insets the bars and strips cover, centred in what is left, keeping the
    // user's zoom and pan. Before the first draw only the insets are kept (the first draw
    // makes the first fit); nothing happens when size and insets are the fitted ones.
    struct FitInsets {
        int left = 0, top = 0, right = 0, bottom = 0;
        bool operator==(const FitInsets& o) const
        {
            return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
        }
    };
    void refitView(int w, int h, const FitInsets& insets);
    void refitView(int w, int h);
    // The view the engine will draw in, told while it is built: the photo is fitted into
    // it as the first draw would, and the build also makes the screen's copies of the photo
    // that view needs, so that the first frame only draws. Later, as refitView.
    void expectView(int vw, int vh, const FitInsets& insets);
    void viewToImage(float x, float y, float& outX, float& outY) const;
    void imageToView(float x, float y, float& outX, float& outY) const;
    // The chosen mode's brush radius in view pixels before its size multiplier: the
    // standard size (a share of the view's shorter side) times the mode's brush scale.
    float getBrushRadius() const;
    // A mode's brush scale, within [kSmallestBrushScale, 1]; false for a mode the tool lacks.
    bool setBrushScale(const char* mode, float scale);
    // The chosen mode's brush scale; 1 with none chosen.
    float brushScale() const;
    // The chosen mode's brush radius in view pixels with its size multiplier: the radius a
    // stroke or click is given.
    float toolBrushViewRadius() const;
    // The same in photo pixels at the present zoom.
    float toolBrushRadius() const { return toolBrushViewRadius() / viewScale_; }
    // The radius in view pixels of the outline that shows what a stroke or click of the
    // chosen mode reaches: half the brush radius (a dab's soft edge fades out about there),
    // the whole of it for a heal (it heals the brush's circle).
    float outlineViewRadius() const;
    // The chosen mode's size multiplier; 1 with none chosen.
    float toolSizeMultiplier() const;
    // Shows the brush's outline at the view's centre for a moment (as a zoom does).
    void flashBrushIndicator() { brushIndicatorFade_ = 2.0f; needsRedraw_ = true; }
    static constexpr float kSmallestBrushScale = 0.005f;
    void getTransformOffset(float x, float y, float& dx, float& dy);
    // Starts fading to the look in path; a table that cannot be read changes nothing.
    void setMainLut(const char* path);
    void setVignetteAmount(float strength);
    // True when a mode is chosen that has been used and paints masks or colour.
    bool canErase() const;
    bool isColorRingHidden() const { return !colorRing_.shown; }
    bool canUndo() const;
    void undo();
    // Whether the screen shows the finished result of everything done so far: no work left
    // after a stroke, an undo or a reset, and the composite up to date.
    bool settled() const;
    // Work left after a change (the photo recombined after a stroke, an undo or a reset), for
    // a caller that serves its events between its steps: hasWork says whether any is left;
    // workStep does the next share and leaves the GPU's drawing running (the caller waits for
    // it, GpuFence, before the next step), and returns true once nothing is left. Until then
    // the screen shows the photo as it was before the change (with the tool's overlays over
    // it, the stroke's among them); anything that needs the finished photo at once (a
    // render, a heal's search, a stroke that shows it live) finishes the work first.
    // Off (as made), nothing is left for later: every frame shows the finished photo. A
    // caller that does the work in steps turns it on.
    // With the steps on, the CPU work at a stroke's end (a heal's search for its source, the
    // lips' outline) runs on a worker thread: the screen shows the stroke meanwhile, and a
    // step applies the result once it is in; a heal first reads the part of the photo its
    // search judges a band of rows a step. A reset reads the unedited photo a band of rows
    // a step. Such a step issues no drawing: stepDrewNothing says so, and the caller serves
    // its events a moment before the next step.
    void setWorkInSteps(bool on);
    bool workInSteps() const { return workInSteps_; }
    bool hasWork() const;
    bool workStep();
    // For a caller that waits for the finished photo (a save, an export) while the steps go
    // on: starts the recombination's steps now when the photo changed and the next frame would
    // start them (the screen's picture held as that frame would hold it), and says whether
    // there is work in steps to wait for. False, with nothing started, without the steps, during
    // a stroke, or with no view drawn yet: the caller's render then finishes the work at once.
    bool beginWork();
    bool stepDrewNothing() const { return stepDrewNothing_; }
    // Whether a stroke's end waits for the worker or a reset for the file or its bands:
    // whoever would read the edit without hurry (the autosave) waits until it is applied.
    bool hasPendingWork() const;
    // Finishes at once what waits for a worker or for the file (the stroke's end applied, the
    // reset done): whatever reads or changes the edit does this first (a new stroke, undo, a
    // render, the session's store), so that changes apply in the order they were made.
    void finishPendingWork();
    // A stroke's end whose work was done on the worker was applied: the edit changed again.
    void noteToolWorkApplied()
    {
        markEdited();
        needsRedraw_ = true;
    }
    // The composite for the screen's frame: as it is while it is rebuilt in steps (the screen
    // shows the held picture then), else brought up to date. A change that the screen shows
    // live (a stroke that clones or reshapes) brings it up to date at once.
    Fbo* compositeForScreen();
    // At rest, with no brush chosen, the screen showing the photo from a smaller copy and
    // nothing in its way, lets the composite's texels go (the photo-size recombination, a
    // large part of the memory); true when it did. The screen shows the kept copy meanwhile;
    // whatever needs the composite makes it again (the same bytes): a save, an export, a
    // change or a view the copy does not fit in steps, prepareComposite in steps ahead of a
    // tool's use, a render or a stroke's live drawing at once.
    bool letCompositeGoAtRest();
    // A brush was chosen: its strokes read the photo at full size, so a composite let go is
    // made again now, in steps.
    void prepareComposite();
    // Back to the unedited photo (read from "original.bin"); unless keepMasks, every mask,
    // canvas and the reshape grid are cleared and the view refitted. Both stroke undo
    // stacks are emptied, so no undo can bring back what the reset removed.
    void restoreOriginal(bool keepMasks);
    // The touches were cancelled: the stroke under way ends (without healing) and any pinch stops.
    void touchesCancelled();
    // A pointer rests over the view at (x, y) in view pixels (inside), or left it: while
    // a brush is chosen the tool's brush ring follows it, at the size a stroke there paints.
    // Call only while no touch is down.
    void hover(bool inside, float x, float y);
    // Whether a stroke on the photo would paint: a control mode is chosen and neither the
    // vignette nor the colour ring takes the touches.
    bool brushChosen() const;
    // Stage renders for the layered export: each is a new photo-size target, warped by the
    // reshape grid, that the caller deletes.
    Fbo* renderBaseLayer();
    Fbo* renderCleanLayer();
    Fbo* renderCleanMask();
    Fbo* renderDetailLayer();
    Fbo* renderRednessMask();
    Fbo* renderWhitenMask();
    Fbo* renderVibranceMask();
    Fbo* renderDecolorMask();
    // The four masks above in one render, one a channel (redness, teeth, vibrance,
    // decolour in R, G, B, A), each byte for byte as its own render's.
    Fbo* renderLookupMasks();
    Fbo* renderLightenDarkenLayer();
    Fbo* renderLocalColorLayer();
    Fbo* renderAdditiveLayer();
    Fbo* renderVignetteLayer();
    // The stages above as the layered export draws them: a band of rows at a time into a
    // target of the photo's width, so that no photo-size stage target is held. Each draws
    // rows [top, top + band.height()) of its stage into band, the same bytes as those rows
    // of its render above (every stage reads its inputs at the pixel's own point, so a band
    // needs no rows around it). LookupMasks is renderLookupMasks's four masks in one.
    enum class ExportStage { Base, Clean, CleanMask, Detail, LookupMasks, LightenDarken, LocalColor, Additive, Vignette };
    void drawStageRows(ExportStage stage, Fbo& band, int top);
    // A stage render's target, read and no longer needed, handed back: the next stage render
    // (or finished render at the photo's size) draws into it instead of a new target, which
    // would cost its whole size in fresh memory. Each of them draws every pixel.
    void recycleStageTarget(Fbo* target);
    // Lets a handed-back target go.
    void releaseStageTargets();
    // Stage renders and the finished render sample through the reshape grid only around the
    // texels it moves (the pixels are the same either way); off, through it everywhere.
    void setSkipNeutralGrid(bool skip) { skipNeutralGrid_ = skip; }
    // The looks of "assets/main.conf" in its order (empty when it is missing); a look
    // without a table file is left out. Each look's table is read from disk once, when the
    // look is first shown or chosen.
    const std::vector<Look>& looks() const { return looks_; }
    // The index of the look whose table is the current one, else -1.
    int currentLook() const;
    // Starts fading to look index (as setMainLut with its table); false, with nothing
    // changed, for an index out of range or a table that cannot be read.
    bool selectLook(int index);
    // The finished photo at w x h with look index in place of the blended look, as a new
    // R, G, B, A image the caller deletes; null for an index out of range or an empty size.
    RgbaImage* renderLookThumbnail(int index, int w, int h);
    // The current blended look as a table (131,072 bytes, B, G, R, A).
    void getLutData(void* destination);
    // The fixed tables of the export's adjustment layers (32 x 1024, B, G, R, A); the caller
    // deletes them.
    static RgbaImage* createDecolorLut();
    static RgbaImage* createSaturateLut();
    // The finished photo at w x h (below 1: the photo's own size); the caller deletes it.
    Fbo* renderFinal(int w, int h);
    // The same at the photo's own size a band at a time, for a caller that serves its events
    // while the GPU draws each: rows y0 to y0 + rows of the finished photo, drawn as
    // renderFinal draws them, into a target of width() x rows (`reuse` when it has that size,
    // else a new one; a `reuse` of another size is deleted). The caller deletes it. The
    // renderer interpolates from the band's own first row: now and then a value comes out a
    // level from the whole render's (a few in ten million); bands that start on a multiple of
    // 64 rows, where the software renderer's tiles start, keep that rarest.
    Fbo* renderFinalRows(int y0, int rows, Fbo* reuse = nullptr);
    // The same into a band target of the photo's width: rows top to top + band.height() of the
    // finished photo (those the photo has), drawn as renderFinalRows draws them.
    void drawFinalRows(Fbo& band, int top);
    // The rows of such a band for a w x h photo: about 4 MiB of texels, a multiple of 64.
    static int finalBandRows(int w, int h);
    // The finished photo with the look in path in place of the blended look.
    Fbo* renderWithLut(int w, int h, const char* path);
    // The finished photo at w x h (below 1: the photo's own size) as a new R, G, B, A image
    // (premultiplied alpha); the caller deletes it.
    RgbaImage* renderFinalImage(int w, int h);
    // A target's pixels as a new R, G, B, A image of w x h: read back as they are when the
    // sizes match, else drawn at w x h first (smoothly resampled). Deletes the target; null
    // for a null target. The caller deletes the image.
    static RgbaImage* takeTargetImage(Fbo* target, int w, int h);
    // The same a band at a time, for a caller that serves its events between bands: rows y to
    // y + rows of a target into the same rows of an image of its size, as the target holds
    // them (B, G, R, A; RgbaImage::flipRB puts them in order).
    static void readTargetRows(Fbo* target, RgbaImage& image, int y, int rows);
    // The largest side of a photo and of a rendered result: the program's one limit
    // (photoside::max, the GL maximum texture size of the editor's context).
    static int maxRenderSide();
    // Marks the end of the GL commands issued so far in the current context, for a caller
    // that serves its events until the GPU has done them.
    static std::unique_ptr<GpuWorkMark> markIssuedWork();
    // The unedited photo's texture from "original.bin" (nothing when the file is missing or
    // of another size); loadOriginalStep opens the file and starts making the texture on a
    // thread of its own (a photo-size texture is a large piece of fresh memory, TextureAhead),
    // waits for it (a step that does nothing while it is not made, unless waitForTexture), or
    // reads and uploads one band of rows of it, and says whether the load is over (the texture
    // whole, or nothing to be had).
    void loadOriginal();
    bool loadOriginalStep(bool waitForTexture = false);
    void releaseOriginal();
    // Draws the composite to the bound view through the final shader, with the eased
    // vignette and the before/after fade (the edit tool's screen draw).
    void drawComposite(Fbo* composite);

    // Touches, already interpreted by touchController (view pixels).
    void onTouchBegan(float x, float y) override;
    void onTouchMoved(float x, float y) override;
    void onTouchEnded(float x, float y) override;
    void onPinch(float cx, float cy, float dx, float dy, float scaleDelta) override;
    void onTap(float x, float y) override;

    // The engine's state, as the interface and the engine's own tools read it.
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    GLuint originalTexture() const { return originalTexture_; }
    // What the 8-bit bands cannot hold of the photo, kept when it was loaded: the photo minus
    // the untouched composite as the byte 128 + levels. The finished photo and the export
    // add it back. A 1 x 1 neutral texture when the unedited photo could not be read.
    GLuint residualTexture();
    int32_t viewWidth() const { return viewWidth_; }
    int32_t viewHeight() const { return viewHeight_; }
    int32_t fitViewWidth() const { return fitViewWidth_; }
    int32_t fitViewHeight() const { return fitViewHeight_; }
    bool needsRedraw() const { return needsRedraw_; }
    // Asks for a redraw at the next update (any change that must reach the screen).
    void setNeedsRedraw(bool redraw = true) { needsRedraw_ = redraw; }
    bool viewChanged() const { return viewChanged_; }
    const Affine2D& viewTransform() const { return viewTransform_; }
    float zoom() const { return zoom_; }
    float viewScale() const { return viewScale_; }
    const float* pan() const { return pan_; }
    const float* lastTouch() const { return lastTouch_; }
    // The editor feeds raw touches here, and resets it when the touches were cancelled.
    Touches& touchController() { return touchController_; }
    GLuint watermarkTexture() const { return watermarkTexture_; }
    Listener* listener() const { return listener_; }
    // Tells engines apart over the process's life: no two engines share one, even when a
    // later engine takes the memory of an earlier one (whose address it then has).
    uint64_t serial() const { return serial_; }
    // The background colour (R, G, B, 0..1) the view is cleared with.
    const float* clearColor() const { return clearColor_; }
    void setClearColor(float r, float g, float b);
    ColorRing& colorRing() { return colorRing_; }
    SimpleColorPicker& colorPicker() { return colorPicker_; }
    bool vignetteMode() const { return vignetteMode_; }
    // The skin tool's mode selection switches it (on for "vignette").
    void setVignetteMode(bool on) { vignetteMode_ = on; }
    bool initialized() const { return initialized_; }
    // The before/after button: held, the view fades to the unedited photo; let go, back to
    // the edit once the fade has shown the original. Every change starts the fade afresh.
    bool showOriginal() const { return showOriginal_; }
    void setShowOriginal(bool show);
    bool originalReached() const { return originalReached_; }
    float originalFade() const { return originalFade_; }
    FaceEditPipe* pipe() const { return pipe_; }
    IEditTool* activeTool() const { return activeTool_; }
    SkinTool* skinTool() const { return skinTool_; }
    // The main configuration ("assets/main.conf"); null when it is missing.
    TJSon* config() const { return config_; }
    Blitter* finalBlitter() const { return finalBlitter_; }
    LutBlender* lutBlender() const { return lutBlender_; }
    // The current look's table file.
    const char* mainLutPath() const { return mainLutPath_; }
    const float* vignetteTarget() const { return vignetteTarget_; }
    const float* vignetteCurrent() const { return vignetteCurrent_; }
    const float* vignetteCenterTarget() const { return vignetteCenterTarget_; }
    const float* vignetteCenterCurrent() const { return vignetteCenterCurrent_; }
    float vignetteStrength() const { return vignetteStrength_; }
    const float* lastStrokePosition() const { return lastStrokePosition_; }
    const float* lastDragPosition() const { return lastDragPosition_; }
    float brushIndicatorFade() const { return brushIndicatorFade_; }
    bool pinching() const { return pinching_; }
    // Whether anything was changed since the photo was opened (a restored session that held
    // an edit counts as changed).
    bool edited() const { return edited_; }
    // Counts the changes to the edit (each stroke step, tap, look, vignette, undo and reset):
    // whoever keeps the session stores it again when the count moved.
    uint64_t editCount() const { return editCount_; }

private:
    struct StageInput {
        const char* sampler;
        int unit;
        GLuint texture;
    };
    // The stage renders' building blocks: a detail band through the grid and the clarity
    // mask (clarity neutral for the middle band), with the part of the fine band the middle
    // band reaches added (splitSide 1) or taken away (-1, assets/shaders/lib/finesplit.glsl);
    // a mask through the grid as (mask + offset) x multiplier.
    Fbo* renderTransformedDetail(GLuint texture, bool withClarity, float splitSide);
    Fbo* renderMaskLayer(GLuint mask, float offset, float multiplier);
    // A colour-lookup layer's mask: as renderMaskLayer, held back where the hue/saturation
    // canvas lays its colour (assets/shaders/lib/lookuphold.glsl).
    Fbo* renderLookupMask(GLuint mask, float offset, float multiplier);
    // Where a w x h render must read through the reshape grid: nowhere (false), or inside
    // box (x0, y0, x1, y1 in the target's pixels, the whole target when the shortcut is off).
    bool gridReach(int w, int h, int box[4]);
    // The box of a w x h render that the grid's moved texels reach; false when they move nothing.
    bool gridMovedBox(int w, int h, int box[4]);
    // Draws a shader's variant (prelude: its defines) over the bound w x h target, within
    // limit (x0, y0, x1, y1 in pixels; the whole target without): without the grid where it
    // moves nothing, with it (the variant without UNWARPED) inside gridReach's box. draw(blitter)
    // draws once. Without a shader path, the finished photo's blitter. The bound target may
    // be a band of the w x h picture whose first row is the picture's row originY (its
    // viewport set to the whole picture's, moved down by originY).
    void drawThroughGrid(const char* shaderPath, const char* prelude, int w, int h, const int* limit,
                         const std::function<void(Blitter&)>& draw, int originY = 0);
    // Where an edit can show in the stage renders, in pixels: the pipe's edited area and
    // what the grid moves; false when nowhere.
    bool editedReach(int box[4]);
    // A stage that composes the document as a reader does (assets/shaders/lib/document.glsl):
    // "Local Color Adjustments", "Additive" and "Vignette"; `more` inputs after the document's
    // 16 units, and their uniforms.
    Fbo* renderDocumentStage(const char* shaderPath, const std::vector<StageInput>& more = {},
                             const std::function<void(Blitter&)>& setUniforms = nullptr);
    // A stage's shader variant drawn with its inputs over the bound photo-size target, within limit.
    void drawStage(const char* shaderPath, const char* prelude, const int* limit, const StageInput* inputs,
                   int inputCount, const std::function<void(Blitter&)>& setUniforms);
    // One stage pass: the shader from the blitter cache drawn over a new photo-size target.
    Fbo* renderStage(const char* shaderPath, const StageInput* inputs, int inputCount,
                     const std::function<void(Blitter&)>& setUniforms);
    void setGridSize(Blitter& blitter);
    // A w x h target for a stage: the handed-back one when its size fits, else a new one.
    Fbo* newStageTarget(int w, int h);
    // The target a stage draws into, bound, its binding saved: the band of drawStageRows, or
    // a new photo-size target. endStageTarget restores the binding and hands it back.
    Fbo* beginStageTarget();
    Fbo* endStageTarget(Fbo* target);
    // While drawStageRows draws: the band and the photo's row its first row holds.
    Fbo* stageBand_ = nullptr;
    int stageBandTop_ = 0;
    // While drawFinalRows draws: the photo's row its band's first row holds.
    int finalRowsTop_ = 0;
    // The grid's moved texels (TransformGrid::movedTexels), read back for the first band of a
    // stage or of the finished photo and kept for its next bands while the grid and the edit
    // stay as they were.
    struct MovedTexels {
        bool known = false, moved = false;
        const Fbo* grid = nullptr;
        uint32_t version = 0;
        uint64_t edits = 0;
        int box[4] = {0, 0, 0, 0};
    };
    MovedTexels movedTexels_;
    bool movedGridTexels(int& x0, int& y0, int& x1, int& y1);
    // The fixed tables of the document's lookup layers side by side, made once (0: not yet).
    GLuint documentTables_ = 0;
    GLuint documentTables();

    // Only the photo uploaded, or with inSteps its texture made for buildStep to fill; buildStep
    // does the rest.
    struct Staged {};
    MirovaSystem(const RgbaImage& image, Listener* listener, Staged, std::shared_ptr<const RgbaImage> inSteps = {});
    static bool acceptsPhoto(const RgbaImage& image);
    std::shared_ptr<const RgbaImage> uploading_;   // the photo while its bands go into its texture
    int uploadedRows_ = 0;
    bool pipeSplit_ = false, pipeComposed_ = false, residualTargetMade_ = false;
    int residualBands_ = 0;
    int screenLevelsMade_ = 0;
    // A restored session: the pipe read from the file, then the stored strength and look.
    MirovaSystem(int w, int h, FaceEditPipe* restoredPipe, float strength, const char* lutPath, Listener* listener);
    // The steps both constructions share once the pipe and the look blender exist.
    void setUpViewAndTools();
    static void adoptInstance(MirovaSystem* engine);

    void setupFinalBlitter();
    // The screen's photo as it was when the composite began to be rebuilt in steps: a
    // view-size picture drawn in its place until the rebuild is done.
    std::unique_ptr<Fbo> heldView_;
    bool rebuilding_ = false;
    bool workInSteps_ = false;
    bool stepDrewNothing_ = false;
    // The original's load under way: its file, its texture and the next row.
    struct OriginalLoad;
    struct OriginalLoadEnd {
        void operator()(OriginalLoad* load) const;
    };
    std::unique_ptr<OriginalLoad, OriginalLoadEnd> originalLoad_;
    // A reset waiting for the original's load (in steps), and whether it keeps the masks.
    bool resetPending_ = false;
    bool resetKeepsMasks_ = false;
    // The reset once the original is loaded: the bands made again from it (their passes
    // issued in steps), and the masks unless kept and the stroke undo stacks cleared.
    void finishReset(bool keepMasks, bool inSteps);
    bool screenCopiesMade_ = false;   // the rebuilt composite's, in the rebuild's last step
    // Takes the held picture and starts the rebuild's steps (nothing when they are under way).
    void holdView();
    // Pixels a step of the rebuild draws, when the last step was issued, and the frames drawn
    // (counted) by then.
    static constexpr int kLeastStepPixels = 1 << 18, kMostStepPixels = 1 << 24, kFirstStepPixels = 1 << 20;
    int stepPixels_ = kFirstStepPixels;
    bool stepIssued_ = false;
    std::chrono::steady_clock::time_point lastStepAt_;
    uint64_t framesDrawn_ = 0, framesAtStep_ = 0;
    void drawLiveComposite(Fbo* composite);
    // The level of the screen's copies the screen reads: the kept one while the composite is
    // let go, else the view's.
    int screenLevel() const;
    // Whether the screen shows a let-go composite from its kept copy as it would show the
    // composite itself: nothing changed since, and the view asks for that copy's level.
    bool keptCopyShowsComposite() const;
    void endRebuild();
    // Keeps the residual of photoTexture against the composite of untouched, the photo's
    // own untouched bands, in the pipe.
    // In bands of rows (bands > 1, one call each, band 0 first): band 0 makes the target.
    void keepResidual(GLuint photoTexture, FaceEditPipe& untouched, int band = 0, int bands = 1);
    // A 1 x 1 texture of bytes 128: no residual, no detail, no clarity.
    GLuint neutralTexture();
    // Binds the composite, grid, look and original to the final blitter's units.
    // The finished photo's pictures: the composite, the residual and the fine band it is
    // compared with (both neutral for a composite that holds the residual already), and the
    // unedited photo.
    struct FinalInputs {
        GLuint composite;
        GLuint residual;
        GLuint fineBand;
        GLuint original;
    };
    // The grid is read texel by texel at texel centres (lib/grid.glsl): nearest sampling
    // returns the same bytes as linear for a fraction of the work, which the screen takes.
    void bindFinalInputs(const FinalInputs& inputs, GLuint lutTexture, GLint gridFilter = GL_LINEAR);
    // The screen's pictures for the view's scale: the photo-size ones, or below half size
    // the pyramids' levels (brought up to date first).
    FinalInputs screenInputs(Fbo* composite, int level);
    // What a variant of the finished photo's shader leaves out, or how it reads (a prelude of
    // defines, lib/finishedphoto.glsl): the screen picks the cheapest one that draws the
    // same pixels.
    enum FinishedVariant {
        Unwarped = 1,        // the grid moves nothing
        Minified = 2,        // below half size: the pyramid's copies, over each pixel's footprint
        PlainLook = 4,       // the look table maps every colour to itself
        EditOnly = 8,        // the edit at full strength: the unedited photo not shown
        NoVignette = 16,     // the vignette's strength is 0
        Opaque = 32,         // alpha written as 1 (the screen is opaque)
        FinishedVariants = 64
    };
    // The finished photo's blitter (with the trial watermark when the platform wants it) for
    // a set of FinishedVariant flags, its samplers set.
    Blitter* finishedPhotoBlitter(int variant);
    Blitter* finishedPhotoBlitter(bool warped) { return finishedPhotoBlitter(warped ? 0 : int(Unwarped)); }
    void setFinalUniforms(Blitter& blitter, float strength, const float* vignette, const float* centre, float aspect);
    Fbo* renderComposite(int w, int h, GLuint lutTexture);
    // Draws the finished photo at w x h into the bound target, within limit (the whole
    // picture without), the target's first row being the picture's row originY.
    void drawComposite(int w, int h, GLuint lutTexture, const int* limit, int originY);
    void finishConstruction();
    // The looks of the main configuration, in its order.
    void readLooks();
    // Look index's table, read on first use (null when it cannot be read).
    const RgbaImage* lookTable(int index);
    // Hands ring picks to the listener and swatch picks to the skin tool.
    void connectChoosers();
    // Marks the session edited when the tool has a mode to act with.
    void noteToolUse();

    int32_t width_ = 0;
    int32_t height_ = 0;
    GLuint originalTexture_ = 0;
    std::unique_ptr<LutTexture> identityLut_;
    GLuint neutralTexture_ = 0;
    std::unique_ptr<Fbo> spareStageTarget_;
    // Half-size levels of the composite (with the residual) and of the unedited photo, for
    // a view that shows the photo at less than half its size.
    std::unique_ptr<ScreenPyramid> compositePyramid_;
    const Fbo* compositePyramidSource_ = nullptr;
    std::unique_ptr<ScreenPyramid> originalPyramid_;
    GLuint originalPyramidSource_ = 0;
    bool originalSizeReported_ = false;   // a wrong-size "original.bin" is reported once
    int32_t viewWidth_ = 0;
    int32_t viewHeight_ = 0;
    int32_t fitViewWidth_ = -1;
    int32_t fitViewHeight_ = -1;
    FitInsets fitInsets_;
    // Where the fitted photo's centre lies from the view's centre, in view pixels: the free
    // area's centre, moved by under a pixel so that the photo's corner meets a whole pixel
    // (a photo at rest is never resampled half a pixel off). Set by resetView.
    float fitShift_[2] = {0, 0};
    // Fits the photo into a vw x vh view with the insets noted.
    void fitToView(int vw, int vh);
    float fitOffsetX() const { return fitShift_[0]; }
    float fitOffsetY() const { return fitShift_[1]; }
    bool needsRedraw_ = false;
    bool viewChanged_ = false;
    // The frame drawn last, when it was a mask stroke's frame that a part of the view can
    // follow, and what of the changes since then has not been drawn yet.
    bool partialFrame(SkinTool::StrokeFrame* now, ViewArea* changed);
    void noteFrameDrawn();
    // What else a frame drawing the photo live reads: a live frame's part is drawn only
    // while these stay (the grid may change by the tool's noted steps alone).
    struct ScreenInputs {
        const Fbo* composite = nullptr;
        uint32_t compositeVersion = 0, gridVersion = 0;
        GLuint lut = 0;
        bool lutChanging = false, held = false;
        float originalFade = 0, vignette[3] = {0, 0, 0}, vignetteCentre[2] = {0, 0};
        bool sameBesidesGrid(const ScreenInputs& other) const;
    };
    ScreenInputs screenInputsNow() const;
    ScreenInputs lastInputs_;
    ViewArea viewAreaOfPhoto(const float box[4]) const;
    SkinTool::StrokeFrame lastFrame_;
    bool lastFrameKnown_ = false;
    ViewArea undrawn_;
    Affine2D viewTransform_;
    float zoom_ = 1.0f;
    float viewScale_ = 1.0f;
    float pan_[2] = {0, 0};
    float lastTouch_[2] = {0, 0};
    Touches touchController_{this};
    GLuint watermarkTexture_ = 0;
    Listener* listener_ = nullptr;
    static uint64_t nextSerial();
    const uint64_t serial_ = nextSerial();
    float clearColor_[3] = {0, 0, 0};
    ColorRing colorRing_;
    bool vignetteMode_ = false;
    SimpleColorPicker colorPicker_;
    bool initialized_ = false;
    bool skipNeutralGrid_ = true;
    bool showOriginal_ = false;
    bool originalReached_ = true;
    float originalFade_ = 1.0f;
    FaceEditPipe* pipe_ = nullptr;
    bool edited_ = false;
    uint64_t editCount_ = 0;
    void markEdited()
    {
        edited_ = true;
        ++editCount_;
    }
    IEditTool* activeTool_ = nullptr;
    SkinTool* skinTool_ = nullptr; // the same object as activeTool_
    TJSon* config_ = nullptr;
    Blitter* finalBlitter_ = nullptr;
    // The screen's variants of it, by FinishedVariant flags, made when first needed; the
    // screen's are opaque.
    Blitter* screenBlitters_[FinishedVariants] = {};
    LutBlender* lutBlender_ = nullptr;
    char mainLutPath_[LutPathSize] = {0};
    float vignetteTarget_[3] = {0.5f, 3.0f, 0.0f};
    float vignetteCurrent_[3] = {0.5f, 3.0f, 0.0f};
    float vignetteCenterTarget_[2] = {0.5f, 0.5f};
    float vignetteCenterCurrent_[2] = {0.5f, 0.5f};
    float vignetteStrength_ = 0.0f;
    float lastStrokePosition_[2] = {0, 0};
    float lastDragPosition_[2] = {0, 0};
    float brushIndicatorFade_ = 0.0f;
    bool pinching_ = false;
    std::vector<Look> looks_;
    std::vector<std::unique_ptr<RgbaImage>> lookTables_;
    std::vector<bool> lookTablesRead_;
};

// The vignette parameters a slider strength s (0..1) gives: (s²/2 + 0.5, 2s + 3, 1 - (1 - s)³).
void vignetteForStrength(float s, float out[3]);

// Copies a path into a fixed field of `size` bytes: bounded, always NUL-terminated,
// the rest zero-filled.
void copyPathField(char* field, int size, const char* path);
