#include "mirovasystem.h"
#include "AppLog.h"
#include "PhotoSideLimit.h"

#include "sessionfiles.h"

#include "blitter.h"
#include "changedarea.h"
#include "faceeditpipe.h"
#include "fbo.h"
#include "iedittool.h"
#include "lutblender.h"
#include "piassert.h"
#include "platform/platform.h"

#include <atomic>
#include "screenpyramid.h"
#include "rgbaimage.h"
#include "skintool.h"
#include "textureahead.h"
#include "tjson.h"
#include "transformgrid.h"
#include "tstream.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

MirovaSystem* g_instance = nullptr;

const char* const kStraightLut = "assets/luts/straight.binlut.bin";


float length2(float x, float y) { return std::sqrt(x * x + y * y); }

} // namespace

void vignetteForStrength(float s, float out[3])
{
    const float inv = 1.0f - s;
    out[0] = s * s / 2.0f + 0.5f;
    out[1] = 2.0f * s + 3.0f;
    out[2] = 1.0f - inv * inv * inv;
}

void copyPathField(char* field, int size, const char* path)
{
    std::memset(field, 0, static_cast<size_t>(size));
    if (path) std::strncpy(field, path, static_cast<size_t>(size) - 1);
}

MirovaSystem* MirovaSystem::getInstance() { return g_instance; }

MirovaSystem* MirovaSystem::createInstance(const RgbaImage& image, Listener* listener)
{
    MirovaSystem* engine = beginInstance(image, listener);
    if (!engine) return nullptr;
    while (!engine->buildStep()) {
    }
    g_instance = engine;
    return g_instance;
}

bool MirovaSystem::acceptsPhoto(const RgbaImage& image)
{
    const int maxSide = maxRenderSide();
    if (image.width() < MinPhotoSide || image.height() < MinPhotoSide || image.width() > maxSide ||
        image.height() > maxSide || image.empty()) {
        LOG_WARNING(Engine, "MirovaSystem: a photo of %d x %d pixels cannot be edited (sides must be %d to %d)\n",
                     image.width(), image.height(), int(MinPhotoSide), maxSide);
        return false;
    }
    return true;
}

MirovaSystem* MirovaSystem::beginInstance(const RgbaImage& image, Listener* listener)
{
    if (!acceptsPhoto(image)) return nullptr;
    destroyInstance();
    Platform::get();
    std::remove(sessionfiles::storedSessionPath().c_str());
    return new MirovaSystem(image, listener, Staged{});
}

MirovaSystem* MirovaSystem::beginInstance(std::shared_ptr<const RgbaImage> image, Listener* listener)
{
    PI_ASSERT(image);
    if (!acceptsPhoto(*image)) return nullptr;
    destroyInstance();
    Platform::get();
    std::remove(sessionfiles::storedSessionPath().c_str());
    const RgbaImage& pixels = *image;
    return new MirovaSystem(pixels, listener, Staged{}, std::move(image));
}

void MirovaSystem::installInstance(MirovaSystem* engine)
{
    PI_ASSERT(engine && engine->initialized());
    adoptInstance(engine);
}

void MirovaSystem::destroyInstance()
{
    delete g_instance;
    g_instance = nullptr;
}

MirovaSystem::MirovaSystem(const RgbaImage& image, Listener* listener, Staged, std::shared_ptr<const RgbaImage> inSteps)
    : listener_(listener)
{
    config_ = TJSon::load("assets/main.conf");
    Platform::get();
    // The texture upload needs contiguous rows.
    if (inSteps && image.pitch() == image.width()) {
        // Made empty; buildStep uploads the rows a band at a time.
        originalTexture_ = createTexture(GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.width(), image.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        uploading_ = std::move(inSteps);
    } else if (image.pitch() == image.width()) {
        originalTexture_ = createTextureFromImage(image, GL_CLAMP_TO_EDGE);
    } else {
        RgbaImage packed;
        packed.assign(image);
        originalTexture_ = createTextureFromImage(packed, GL_CLAMP_TO_EDGE);
    }
    width_ = image.width();
    height_ = image.height();
}

bool MirovaSystem::buildStep()
{
    // The photo uploaded in bands of rows (when given in steps), its split (blur pyramid, then
    // bands), the untouched composite (its low-band stages, then kCompositeBands bands of
    // rows), the residual against it (its target first, then bands of rows), the looks and
    // the tools, then the screen's copies of the photo for the view the engine is expected
    // to draw in: each a small share of the work, and no step reads what it drew itself (the
    // caller may wait for each step's drawing).
    PI_ASSERT(!initialized_);
    constexpr int kCompositeBands = 4, kResidualBands = 4, kUploadBands = 4;
    if (uploading_) {
        const int rows = std::min((height_ + kUploadBands - 1) / kUploadBands, height_ - uploadedRows_);
        glBindTexture(GL_TEXTURE_2D, originalTexture_);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, uploadedRows_, width_, rows, GL_RGBA, GL_UNSIGNED_BYTE,
                        uploading_->row(uploadedRows_));
        uploadedRows_ += rows;
        if (uploadedRows_ >= height_) uploading_.reset();
        return false;
    }
    if (!pipe_) pipe_ = FaceEditPipe::split(width_, height_);
    if (!pipeSplit_) {
        pipeSplit_ = pipe_->splitStep(originalTexture_);
        return false;
    }
    if (!pipeComposed_) {
        pipeComposed_ = pipe_->composeStep(kCompositeBands);
        return false;
    }
    if (!residualTargetMade_) {
        recycleStageTarget(Platform::get()->createFbo(width_, height_));
        residualTargetMade_ = true;
        return false;
    }
    if (residualBands_ < kResidualBands) {
        keepResidual(originalTexture_, *pipe_, residualBands_++, kResidualBands);
        // The bands and the residual hold the photo now.
        if (residualBands_ == kResidualBands) releaseOriginal();
        return false;
    }
    if (!lutBlender_) {
        copyPathField(mainLutPath_, LutPathSize, kStraightLut);
        lutBlender_ = new LutBlender(mainLutPath_, mainLutPath_);
        setUpViewAndTools();
        return false;
    }
    // One level of the screen's copies a step, each read by the next.
    if (fitViewWidth_ >= 0 && screenLevelsMade_ < ScreenPyramid::levelFor(viewScale_)) {
        screenInputs(pipe_->getComposite(), ++screenLevelsMade_);
        return false;
    }
    finishConstruction();
    return true;
}

void MirovaSystem::setUpViewAndTools()
{
    readLooks();
    pan_[0] = pan_[1] = 0;
    zoom_ = 1.0f;
    touchController_.setListener(this);
    setupFinalBlitter();
    vignetteCenterTarget_[0] = vignetteCenterTarget_[1] = 0.5f;
    vignetteCenterCurrent_[0] = vignetteCenterCurrent_[1] = 0.5f;
    skinTool_ = new SkinTool(this);
    skinTool_->setWorkOnWorker(workInSteps_);
    activeTool_ = skinTool_;
    connectChoosers();
    // The pipe has made its own bands; the unedited photo is read back only when needed.
    releaseOriginal();
}

void MirovaSystem::adoptInstance(MirovaSystem* engine)
{
    destroyInstance();
    g_instance = engine;
}

void MirovaSystem::connectChoosers()
{
    colorRing_.pickedHandler = [this] {
        if (listener_) listener_->onRingColorPicked();
    };
    colorPicker_.colorHandler = [this](uint32_t color) {
        if (skinTool_) skinTool_->onColorPicked(color);
    };
}

void MirovaSystem::finishConstruction()
{
    needsRedraw_ = true;
    LOG_DEBUG(Engine, "\n\n********INITIALIZED************\n");
    initialized_ = true;
    if (listener_) listener_->onInitialized();
}

MirovaSystem::~MirovaSystem()
{
    releaseStageTargets();
    delete pipe_;
    pipe_ = nullptr;
    if (neutralTexture_) glDeleteTextures(1, &neutralTexture_);
    releaseOriginal();
    delete lutBlender_;
    delete config_;
    delete skinTool_;
    activeTool_ = skinTool_ = nullptr;
    if (watermarkTexture_) glDeleteTextures(1, &watermarkTexture_);
}

void MirovaSystem::setupFinalBlitter()
{
    Platform* platform = Platform::get();
    if (platform->hasWatermark()) {
        if (!watermarkTexture_)
            watermarkTexture_ = Platform::loadTexture("assets/watermark.png", nullptr, nullptr, GL_REPEAT);
    } else {
        if (watermarkTexture_) glDeleteTextures(1, &watermarkTexture_);
        watermarkTexture_ = 0;
    }
    finalBlitter_ = finishedPhotoBlitter(true);
    if (!identityLut_) {
        identityLut_ = std::make_unique<LutTexture>();
        identityLut_->loadIdentity();
    }
}

Blitter* MirovaSystem::finishedPhotoBlitter(int variant)
{
    const bool watermark = Platform::get()->hasWatermark();
    std::string prelude;
    if (variant & Unwarped) prelude += "#define UNWARPED\n";
    if (variant & Minified) prelude += "#define MINIFIED\n";
    if (variant & PlainLook) prelude += "#define PLAIN_LOOK\n";
    if (variant & EditOnly) prelude += "#define EDIT_ONLY\n";
    if (variant & NoVignette) prelude += "#define NO_VIGNETTE\n";
    if (variant & Opaque) prelude += "#define OPAQUE\n";
    Blitter* blitter = Platform::get()->blitterCache().getBlitter(
        watermark ? "assets/shaders/finalblitter_wm.glsl" : "assets/shaders/finalblitter.glsl", prelude.c_str());
    if (!blitter) return nullptr;
    if (watermark) blitter->setSampler("waterMarkText", 4);
    blitter->setSampler("text", 0);
    blitter->setSampler("lutTex", 1);
    blitter->setSampler("tmap", 2);
    blitter->setSampler("origText", 3);
    blitter->setSampler("residualText", 5);
    blitter->setSampler("identityLut", 6);
    blitter->setSampler("fineBand", 7);
    return blitter;
}

void MirovaSystem::keepResidual(GLuint photoTexture, FaceEditPipe& untouched, int band, int bands)
{
    const StageInput inputs[] = {{"text", 0, photoTexture},
                                 {"text2", 1, untouched.getComposite()->texture()},
                                 {"fineBand", 2, untouched.hd1->texture()}};
    const ChangedArea rows = ChangedArea::of(0.0f, float(band) / float(bands), 1.0f, float(band + 1) / float(bands));
    ScissorScope limit(bands > 1 ? &rows : nullptr, width_, height_);
    if (band > 0) {
        Fbo* residual = pipe_->residual;
        residual->saveBinding();
        residual->bind(false);
        drawStage("assets/shaders/residual.glsl", "", nullptr, inputs, 3, nullptr);
        residual->restoreBinding();
        return;
    }
    Fbo* residual = renderStage("assets/shaders/residual.glsl", inputs, 3, nullptr);
    pipe_->releaseTemporaryBuffers();   // no undo may reach behind the new residual
    delete pipe_->residual;
    pipe_->residual = residual;
}

GLuint MirovaSystem::residualTexture()
{
    return pipe_->residual ? pipe_->residual->texture() : neutralTexture();
}

GLuint MirovaSystem::neutralTexture()
{
    if (!neutralTexture_) {
        RgbaImage neutral(1, 1);
        neutral.fill(0x80808080u);
        neutralTexture_ = createTextureFromImage(neutral, GL_CLAMP_TO_EDGE);
    }
    return neutralTexture_;
}

bool MirovaSystem::settled() const
{
    // A composite let go at rest shows on the screen as it was.
    return pipe_ && !rebuilding_ && !resetPending_ && pipe_->compositeUpToDate() && !pipe_->recomposing() &&
           !(skinTool_ && skinTool_->workPending());
}

void MirovaSystem::setWorkInSteps(bool on)
{
    workInSteps_ = on;
    if (skinTool_) skinTool_->setWorkOnWorker(on);
}

bool MirovaSystem::hasWork() const
{
    return rebuilding_ || resetPending_ || (skinTool_ && skinTool_->workPending());
}

bool MirovaSystem::beginWork()
{
    if (!workInSteps_ || !pipe_ || (skinTool_ && skinTool_->strokeActive)) return false;
    if (pipe_->composite && viewWidth_ > 0 && viewHeight_ > 0 && !pipe_->compositeCurrent()) holdView();
    return hasWork();
}

bool MirovaSystem::hasPendingWork() const
{
    return resetPending_ || (pipe_ && !pipe_->bandsRebuilt()) || (skinTool_ && skinTool_->workPending());
}

void MirovaSystem::finishPendingWork()
{
    if (resetPending_) {
        resetPending_ = false;
        loadOriginal();
        if (originalTexture_) finishReset(resetKeepsMasks_, true);
    }
    if (skinTool_) skinTool_->finishPendingWork();
}

Fbo* MirovaSystem::compositeForScreen()
{
    FaceEditPipe& pipe = *pipe_;
    // A stroke that changes the bands or the grid shows its changes as they are made; a mask
    // stroke shows its overlay over a picture taken at its start.
    const bool live = skinTool_ && skinTool_->strokeActive && !skinTool_->overlayMask;
    if (!workInSteps_ || live || !pipe.composite || viewWidth_ <= 0 || viewHeight_ <= 0) {
        Fbo* composite = pipe.getComposite();   // finishes a rebuild under way
        endRebuild();
        return composite;
    }
    if (!pipe.compositeCurrent() && !keptCopyShowsComposite()) holdView();
    return pipe.composite;
}

bool MirovaSystem::keptCopyShowsComposite() const
{
    return pipe_->composite->isReleased() && pipe_->compositeUpToDate() && !pipe_->recomposing() &&
           compositePyramid_ && compositePyramid_->keptLevel() >= 1 &&
           compositePyramid_->keptLevel() == ScreenPyramid::levelFor(viewScale_);
}

int MirovaSystem::screenLevel() const
{
    if (pipe_->compositeLetGo() && compositePyramid_ && compositePyramid_->keptLevel() >= 1)
        return compositePyramid_->keptLevel();
    return ScreenPyramid::levelFor(viewScale_);
}

bool MirovaSystem::letCompositeGoAtRest()
{
    if (!pipe_ || !workInSteps_ || rebuilding_ || hasWork() || !pipe_->composite || !pipe_->compositeCurrent())
        return false;
    if (!skinTool_ || activeTool_ != skinTool_ || skinTool_->hasCurrentMode() || skinTool_->strokeActive) return false;
    if (colorRing_.shown || colorRing_.fade > 0 || originalFade_ < 1.0f || viewWidth_ <= 0 || viewHeight_ <= 0)
        return false;
    const int level = ScreenPyramid::levelFor(viewScale_);
    if (level < 1) return false;
    // The kept copy brought up to the composite first: the screen shows it from now on.
    screenInputs(pipe_->composite, level);
    if (!compositePyramid_ || compositePyramid_->keptLevel() != level) return false;
    pipe_->letCompositeGo();
    return true;
}

void MirovaSystem::prepareComposite()
{
    if (pipe_ && pipe_->compositeLetGo() && workInSteps_ && viewWidth_ > 0 && viewHeight_ > 0) holdView();
}

void MirovaSystem::holdView()
{
    if (rebuilding_) return;
    rebuilding_ = true;
    screenCopiesMade_ = false;
    Fbo* composite = pipe_->composite;
    if (!heldView_ || heldView_->width() != viewWidth_ || heldView_->height() != viewHeight_)
        heldView_.reset(Platform::get()->createFbo(viewWidth_, viewHeight_));
    heldView_->saveBinding();
    heldView_->bind(false);
    clearToBackground();
    drawLiveComposite(composite);
    heldView_->restoreBinding();
}

bool MirovaSystem::workStep()
{
    stepDrewNothing_ = false;
    if (resetPending_) {
        if (!loadOriginalStep()) {
            stepDrewNothing_ = true;
            return false;
        }
        resetPending_ = false;
        if (originalTexture_) finishReset(resetKeepsMasks_, true);
        return false;
    }
    const bool toolWaits = skinTool_ && skinTool_->workPending();
    if (toolWaits && skinTool_->pendingStepDue() && !rebuilding_) {
        // What the tool's work reads from the photo, a band of rows a step (a rebuild under
        // way ends first: the reading needs the finished photo). A photo changed and not yet
        // recombined is recombined in steps first.
        if (!pipe_->compositeCurrent() && pipe_->composite && viewWidth_ > 0 && viewHeight_ > 0) {
            holdView();
            return false;
        }
        skinTool_->pendingStep();
        stepDrewNothing_ = true;
        return false;
    }
    if (toolWaits && skinTool_->pendingWorkReady()) {
        // The result is in: applied at once (a copy into a small area), and the photo is
        // recombined in the steps that follow.
        skinTool_->finishPendingWork();
        if (!pipe_->compositeCurrent() && pipe_->composite && viewWidth_ > 0 && viewHeight_ > 0) holdView();
        return !rebuilding_;
    }
    // A rebuild under way goes on while the worker works.
    if (!rebuilding_) {
        stepDrewNothing_ = toolWaits;
        return !toolWaits;
    }
    // A step's share follows how long the last one took to draw (the time since it was
    // issued, its wait included): about 20 to 50 ms each, on a fast renderer or a busy one.
    // A frame drawn meanwhile (a fade goes on) waited for the step, the renderer drawing in
    // order, and the step for it: then only the two together over 80 ms make the steps
    // smaller, so that they are not made small for the frames' own time.
    const auto now = std::chrono::steady_clock::now();
    if (stepIssued_) {
        const double ms = std::chrono::duration<double, std::milli>(now - lastStepAt_).count();
        const bool framed = framesDrawn_ != framesAtStep_;
        if (ms < 20.0) stepPixels_ = std::min(stepPixels_ * 2, kMostStepPixels);
        if (ms > (framed ? 80.0 : 50.0)) stepPixels_ = std::max(stepPixels_ / 2, kLeastStepPixels);
    }
    lastStepAt_ = now;
    framesAtStep_ = framesDrawn_;
    stepIssued_ = true;
    if (pipe_->recomposing() || !pipe_->compositeCurrent()) {
        const bool bandsUnderWay = !pipe_->bandsRebuilt();
        pipe_->recomposeStep(stepPixels_);
        if (pipe_->recomposeWaits()) {
            // The composite's storage is being made on its thread: nothing was drawn, and the
            // wait says nothing of the steps' share.
            stepDrewNothing_ = true;
            stepIssued_ = false;
            return false;
        }
        if (bandsUnderWay && pipe_->bandsRebuilt()) {
            // The bands' passes cost far less a pixel than the recombination's: its share
            // starts again from the first step's, measured from its own first step on.
            stepPixels_ = kFirstStepPixels;
            stepIssued_ = false;
        }
        return false;
    }
    // The composite is done (the caller waited for its drawing): the screen's smaller copies
    // follow it, a step of their own, before the screen shows it.
    const int level = ScreenPyramid::levelFor(viewScale_);
    if (level >= 1 && !screenCopiesMade_) {
        screenInputs(pipe_->composite, level);
        screenCopiesMade_ = true;
        return false;
    }
    endRebuild();
    return !toolWaits;
}

void MirovaSystem::endRebuild()
{
    if (!rebuilding_) return;
    rebuilding_ = false;
    stepIssued_ = false;
    heldView_.reset();
    needsRedraw_ = true;
}

bool MirovaSystem::update(float dt)
{
    dt = std::min(dt, 0.05f);
    bool redraw = needsRedraw_;
    needsRedraw_ = false;

    if (!pinching_ && vignetteMode_) {
        const float oldZoom = zoom_, oldPanLength = length2(pan_[0], pan_[1]);
        zoom_ = oldZoom + dt * (1.0f - oldZoom) * 10.0f;
        pan_[0] -= dt * pan_[0] * 10.0f;
        pan_[1] -= dt * pan_[1] * 10.0f;
        if (std::fabs(1.0f - oldZoom) > 0.001f || oldPanLength > 1.0f) resetView();
    }
    redraw |= viewChanged_;
    viewChanged_ = false;

    const float cdx = vignetteCenterTarget_[0] - vignetteCenterCurrent_[0];
    const float cdy = vignetteCenterTarget_[1] - vignetteCenterCurrent_[1];
    if (length2(cdx, cdy) > 0.001f) redraw = true;
    vignetteCenterCurrent_[0] += dt * 8.0f * cdx;
    vignetteCenterCurrent_[1] += dt * 8.0f * cdy;

    float vd[3];
    for (int i = 0; i < 3; ++i) vd[i] = vignetteTarget_[i] - vignetteCurrent_[i];
    if (std::sqrt(vd[0] * vd[0] + vd[1] * vd[1] + vd[2] * vd[2]) > 0.001f) redraw = true;
    for (int i = 0; i < 3; ++i) vignetteCurrent_[i] += dt * 8.0f * vd[i];

    redraw |= colorRing_.update(dt);
    redraw |= colorPicker_.update(dt);
    if (activeTool_) redraw |= activeTool_->update(dt);
    redraw |= lutBlender_->update(dt);

    if (!pinching_) {
        brushIndicatorFade_ += dt * (-0.1f - brushIndicatorFade_) * 8.0f;
        if (brushIndicatorFade_ > 0) redraw = true;
    }

    const float oldFade = originalFade_;
    if (!showOriginal_ && originalReached_) {
        originalFade_ += dt * (1.1f - originalFade_) * 8.0f;
    } else if (originalTexture_) {
        originalFade_ += dt * (-0.1f - originalFade_) * 8.0f;
    } else {
        loadOriginal();
    }
    if (originalFade_ < 0) {
        originalFade_ = 0;
        originalReached_ = true;
    } else if (originalFade_ >= 1 && !showOriginal_) {
        originalFade_ = 1;
        releaseOriginal();
    }
    redraw |= std::fabs(oldFade - originalFade_) > 0.001f;
    return redraw;
}

void MirovaSystem::draw(int vw, int vh)
{
    if (fitViewWidth_ < 0) fitToView(vw, vh);
    lutBlender_->render();
    glDisable(GL_SCISSOR_TEST);
    viewWidth_ = vw;
    viewHeight_ = vh;
    // A mask stroke's kept photo follows what the screen shows of the photo.
    if (skinTool_ && !screenInputsNow().sameBesidesGrid(lastInputs_)) skinTool_->screenPhotoChanged();
    if (activeTool_)
        activeTool_->draw();
    else
        drawComposite(compositeForScreen());
    // The ring reads the photo itself: while a composite let go is made again, without it.
    Fbo* ringPhoto = pipe_->compositeLetGo() ? nullptr : colorRing_.shown ? pipe_->getComposite() : compositeForScreen();
    colorRing_.draw(ringPhoto, viewWidth_, viewHeight_, zoom_);
    colorPicker_.draw(viewWidth_, viewHeight_, pipe_->glitterTexture);
    if (brushIndicatorFade_ > 0) {
        const float a = std::min(brushIndicatorFade_, 1.0f);
        const float f = std::min(a * a, 1.0f);
        const float r = 2 * outlineViewRadius();   // the ring lies at half this
        const uint32_t color = 0x00ffffffu | (uint32_t(int(f * 128)) << 24);
        Platform::get()->helperBlitters()->drawCircle(color, viewWidth_, viewHeight_, viewWidth_ / 2.0f + fitOffsetX(),
                                                      viewHeight_ / 2.0f + fitOffsetY(), (a + 0.5f - f / 2) * r, 2 * f,
                                                      r / 2 + 1 - f * r / 2, 4 - 3 * a * f);
    }
    noteFrameDrawn();
}

bool MirovaSystem::ViewArea::contains(const ViewArea& o) const
{
    return o.empty() || (x0 <= o.x0 && y0 <= o.y0 && o.x1 <= x1 && o.y1 <= y1);
}

void MirovaSystem::ViewArea::add(const ViewArea& o)
{
    if (o.empty()) return;
    if (empty()) {
        *this = o;
        return;
    }
    x0 = std::min(x0, o.x0);
    y0 = std::min(y0, o.y0);
    x1 = std::max(x1, o.x1);
    y1 = std::max(y1, o.y1);
}

namespace {

// The pixels an outline's quad (centre, half side, fade) touches, a pixel to spare.
MirovaSystem::ViewArea ringArea(const float ring[4])
{
    MirovaSystem::ViewArea area;
    if (ring[3] <= 0) return area;
    area.x0 = int(std::floor(ring[0] - ring[2])) - 2;
    area.y0 = int(std::floor(ring[1] - ring[2])) - 2;
    area.x1 = int(std::ceil(ring[0] + ring[2])) + 2;
    area.y1 = int(std::ceil(ring[1] + ring[2])) + 2;
    return area;
}

} // namespace

MirovaSystem::ViewArea MirovaSystem::viewAreaOfPhoto(const float box[4]) const
{
    ViewArea area;
    if (box[2] < box[0] || box[3] < box[1]) return area;
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (int corner = 0; corner < 4; ++corner) {
        float vx, vy;
        imageToView(box[(corner & 1) ? 2 : 0], box[(corner & 2) ? 3 : 1], vx, vy);
        minX = corner ? std::min(minX, vx) : vx;
        minY = corner ? std::min(minY, vy) : vy;
        maxX = corner ? std::max(maxX, vx) : vx;
        maxY = corner ? std::max(maxY, vy) : vy;
    }
    area.x0 = int(std::floor(minX)) - 2;
    area.y0 = int(std::floor(minY)) - 2;
    area.x1 = int(std::ceil(maxX)) + 2;
    area.y1 = int(std::ceil(maxY)) + 2;
    return area;
}

bool MirovaSystem::partialFrame(SkinTool::StrokeFrame* now, ViewArea* changed)
{
    // Only the tool's stroke frame changes from one frame to the next: nothing else is shown
    // over the photo (the colour ring, the swatch picker, the zoom's brush indicator).
    if (!lastFrameKnown_ || !skinTool_ || activeTool_ != skinTool_) return false;
    if (brushIndicatorFade_ > 0 || colorRing_.fade > 0 || colorPicker_.visibility > 0.001f) return false;
    if (!skinTool_->strokeFrame(now)) return false;
    // A mask stroke's first frame after the photo drawn live: its kept photo is that photo,
    // and its mask shows nothing yet but its dabs.
    const bool strokeStarts = lastFrame_.live && !now->live && skinTool_->overlayStartsClear() &&
                              now->viewWidth == lastFrame_.viewWidth && now->viewHeight == lastFrame_.viewHeight &&
                              std::equal(now->transform, now->transform + 6, lastFrame_.transform);
    if (strokeStarts) {
        const ScreenInputs inputs = screenInputsNow();
        if (inputs.lutChanging || !pipe_->compositeCurrent() || !inputs.sameBesidesGrid(lastInputs_) ||
            inputs.gridVersion != lastInputs_.gridVersion)
            return false;
    } else if (!now->showsSameStroke(lastFrame_)) {
        return false;
    } else if (!now->live && !screenInputsNow().sameBesidesGrid(lastInputs_)) {
        // The photo kept under the overlay is drawn as its parts are first shown: a changed
        // photo is drawn again whole.
        return false;
    }
    if (now->live) {
        // The photo is drawn live through the grid: nothing it reads may have changed but
        // the grid, by steps that said where.
        const ScreenInputs inputs = screenInputsNow();
        if (inputs.lutChanging || !pipe_->compositeCurrent() || !inputs.sameBesidesGrid(lastInputs_)) return false;
        if (inputs.gridVersion != lastInputs_.gridVersion && inputs.gridVersion != skinTool_->gridVersionNoted())
            return false;
    }
    ViewArea area = undrawn_;
    const float* marks[3][2] = {{now->ring, lastFrame_.ring},
                                {now->anchorRing, lastFrame_.anchorRing},
                                {now->dot, lastFrame_.dot}};
    for (const auto& mark : marks) {
        if (std::equal(mark[0], mark[0] + 4, mark[1])) continue;
        area.add(ringArea(mark[1]));
        area.add(ringArea(mark[0]));
    }
    if (skinTool_->dabsSinceFrame() > 0) area.add(viewAreaOfPhoto(skinTool_->dabbedSinceFrame()));
    const ViewArea view{0, 0, viewWidth_, viewHeight_};
    if (!area.empty()) {
        area.x0 = std::max(area.x0, view.x0);
        area.y0 = std::max(area.y0, view.y0);
        area.x1 = std::min(area.x1, view.x1);
        area.y1 = std::min(area.y1, view.y1);
        if (area.empty()) area = ViewArea();
    }
    *changed = area;
    return true;
}

bool MirovaSystem::changedViewArea(ViewArea* area)
{
    SkinTool::StrokeFrame now;
    return partialFrame(&now, area);
}

bool MirovaSystem::drawWithin(int vw, int vh, const ViewArea& within)
{
    SkinTool::StrokeFrame now;
    ViewArea changed;
    if (vw != viewWidth_ || vh != viewHeight_ || !partialFrame(&now, &changed)) return false;
    // What a whole draw does first, off the screen.
    lutBlender_->render();
    glDisable(GL_SCISSOR_TEST);
    compositeForScreen();
    ViewArea area = within;
    area.x0 = std::max(area.x0, 0);
    area.y0 = std::max(area.y0, 0);
    area.x1 = std::min(area.x1, vw);
    area.y1 = std::min(area.y1, vh);
    if (!area.empty()) {
        GLint viewport[4] = {0, 0, vw, vh};
        glGetIntegerv(GL_VIEWPORT, viewport);
        // GL counts rows from the bottom.
        glEnable(GL_SCISSOR_TEST);
        glScissor(viewport[0] + area.x0, viewport[1] + vh - area.y1, area.x1 - area.x0, area.y1 - area.y0);
        skinTool_->drawStrokeFrame(area.x0, area.y0, area.x1, area.y1);
        glDisable(GL_SCISSOR_TEST);
    }
    noteFrameDrawn();
    if (!area.contains(changed)) undrawn_ = changed;
    return true;
}

void MirovaSystem::noteFrameDrawn()
{
    ++framesDrawn_;
    undrawn_ = ViewArea();
    lastFrameKnown_ = skinTool_ && activeTool_ == skinTool_ && skinTool_->strokeFrame(&lastFrame_);
    lastInputs_ = screenInputsNow();
    if (skinTool_) skinTool_->frameDrawn();
}

MirovaSystem::ScreenInputs MirovaSystem::screenInputsNow() const
{
    ScreenInputs inputs;
    inputs.composite = pipe_->composite;
    inputs.compositeVersion = pipe_->composite ? pipe_->composite->contentVersion() : 0;
    inputs.gridVersion = pipe_->grid->target->contentVersion();
    inputs.lut = lutBlender_->getTexture();
    inputs.lutChanging = lutBlender_->isDirty() || lutBlender_->isFading();
    inputs.held = rebuilding_;
    inputs.originalFade = originalFade_;
    std::copy(vignetteCurrent_, vignetteCurrent_ + 3, inputs.vignette);
    std::copy(vignetteCenterCurrent_, vignetteCenterCurrent_ + 2, inputs.vignetteCentre);
    return inputs;
}

bool MirovaSystem::ScreenInputs::sameBesidesGrid(const ScreenInputs& o) const
{
    return composite == o.composite && compositeVersion == o.compositeVersion && lut == o.lut && held == o.held &&
           originalFade == o.originalFade && std::equal(vignette, vignette + 3, o.vignette) &&
           std::equal(vignetteCentre, vignetteCentre + 2, o.vignetteCentre);
}

void MirovaSystem::fitToView(int vw, int vh)
{
    fitViewWidth_ = std::max(1, vw - fitInsets_.left - fitInsets_.right);
    fitViewHeight_ = std::max(1, vh - fitInsets_.top - fitInsets_.bottom);
    resetView();
}

void MirovaSystem::expectView(int vw, int vh, const FitInsets& insets)
{
    if (vw < 1 || vh < 1) return;
    if (fitViewWidth_ >= 0) {
        refitView(vw, vh, insets);
        return;
    }
    fitInsets_ = insets;
    fitToView(vw, vh);
}

void MirovaSystem::clearToBackground()
{
    glClearColor(clearColor_[0], clearColor_[1], clearColor_[2], 1);
    glClear(GL_COLOR_BUFFER_BIT);
}

void MirovaSystem::resetView()
{
    viewTransform_ = Affine2D::identity();
    const float fit = std::min(float(fitViewWidth_) / float(width_), float(fitViewHeight_) / float(height_));
    viewTransform_.setScale(float(width_), float(height_));
    viewTransform_.scale(fit, fit);
    viewScale_ = zoom_ * fit;
    viewTransform_.scale(zoom_, zoom_);
    const float shown[2] = {float(width_) * viewScale_, float(height_) * viewScale_};
    const int before[2] = {fitInsets_.left, fitInsets_.top};
    const int after[2] = {fitInsets_.right, fitInsets_.bottom};
    const int fitted[2] = {fitViewWidth_, fitViewHeight_};
    for (int i = 0; i < 2; ++i) {
        const float view = float(before[i] + fitted[i] + after[i]);
        const float corner = std::round(float(before[i]) + (float(fitted[i]) - shown[i]) / 2.0f);
        fitShift_[i] = corner + shown[i] / 2.0f - view / 2.0f;
    }
    viewTransform_.setTranslation(pan_[0] + fitOffsetX(), pan_[1] + fitOffsetY());
    viewChanged_ = true;
}

void MirovaSystem::setClearColor(float r, float g, float b)
{
    clearColor_[0] = r;
    clearColor_[1] = g;
    clearColor_[2] = b;
}

void MirovaSystem::setShowOriginal(bool show)
{
    showOriginal_ = show;
    originalReached_ = false;
}

void MirovaSystem::refitView(int w, int h) { refitView(w, h, FitInsets()); }

void MirovaSystem::refitView(int w, int h, const FitInsets& insets)
{
    const int fitW = std::max(1, w - insets.left - insets.right);
    const int fitH = std::max(1, h - insets.top - insets.bottom);
    if (w < 1 || h < 1) return;
    if (fitViewWidth_ < 0) {
        fitInsets_ = insets;
        return;
    }
    if (fitW == fitViewWidth_ && fitH == fitViewHeight_ && insets == fitInsets_) return;
    fitViewWidth_ = fitW;
    fitViewHeight_ = fitH;
    fitInsets_ = insets;
    resetView();
    needsRedraw_ = true;
}

void MirovaSystem::viewToImage(float x, float y, float& outX, float& outY) const
{
    float qx, qy;
    viewTransform_.unmap(x - viewWidth_ / 2.0f, y - viewHeight_ / 2.0f, qx, qy);
    outX = (qx + 0.5f) * float(width_);
    outY = (qy + 0.5f) * float(height_);
}

void MirovaSystem::imageToView(float x, float y, float& outX, float& outY) const
{
    viewTransform_.map(x / float(width_) - 0.5f, y / float(height_) - 0.5f, outX, outY);
    outX += viewWidth_ / 2.0f;
    outY += viewHeight_ / 2.0f;
}

float MirovaSystem::getBrushRadius() const
{
    const float shorter = float(std::min(viewWidth_, viewHeight_));
    return shorter / (Platform::get()->isTablet() ? 9.0f : 5.5f) * brushScale();
}

bool MirovaSystem::setBrushScale(const char* mode, float scale)
{
    PI_ASSERT(mode && scale > 0);
    if (!skinTool_) return false;
    bool found = false;
    for (int32_t i = 0; i < skinTool_->modeCount(); ++i) {
        ControlMode& m = skinTool_->mode(i);
        if (!m.name || std::strcmp(m.name, mode) != 0) continue;
        m.brushScale = std::clamp(scale, kSmallestBrushScale, 1.0f);
        found = true;
    }
    needsRedraw_ = needsRedraw_ || found;
    return found;
}

float MirovaSystem::brushScale() const
{
    return skinTool_ && skinTool_->currentMode ? skinTool_->currentMode->brushScale : 1.0f;
}

float MirovaSystem::toolSizeMultiplier() const
{
    return skinTool_ && skinTool_->currentMode ? skinTool_->currentMode->sizemul : 1.0f;
}

float MirovaSystem::toolBrushViewRadius() const
{
    return getBrushRadius() * toolSizeMultiplier();
}

float MirovaSystem::outlineViewRadius() const
{
    const bool heal = skinTool_ && skinTool_->currentMode && skinTool_->currentMode->isHeal();
    return heal ? toolBrushViewRadius() : toolBrushViewRadius() / 2;
}

void MirovaSystem::getTransformOffset(float x, float y, float& dx, float& dy)
{
    TransformGrid* grid = pipe_->grid;
    const int gx = int(x * 256.0f * float(grid->target->width()) / float(width_));
    const int gy = int(y * 256.0f * float(grid->target->height()) / float(height_));
    grid->sample(gx, gy, dx, dy);
    dx *= float(width_);
    dy *= float(height_);
}

void MirovaSystem::setMainLut(const char* path)
{
    LOG_DEBUG(Engine, "Setting mainlut to : %s\n", path ? path : "");
    if (!path || !lutBlender_->setLut(path)) {
        LOG_WARNING(Engine, "MirovaSystem: the look %s could not be loaded; keeping the current one\n",
                     path ? path : "(null)");
        return;
    }
    copyPathField(mainLutPath_, LutPathSize, path);
    markEdited();
}

void MirovaSystem::setVignetteAmount(float s)
{
    markEdited();
    vignetteStrength_ = s;
    vignetteForStrength(s, vignetteTarget_);
}

void MirovaSystem::bindFinalInputs(const FinalInputs& inputs, GLuint lutTexture, GLint gridFilter)
{
    bindTexture(6, identityLut_ ? identityLut_->texture() : lutTexture, GL_LINEAR);
    bindTexture(7, inputs.fineBand, GL_LINEAR);
    bindTexture(5, inputs.residual, GL_LINEAR);
    if (watermarkTexture_) bindTexture(4, watermarkTexture_, GL_LINEAR);
    bindTexture(3, inputs.original, GL_LINEAR);
    bindTexture(2, pipe_->grid->target->texture(), gridFilter);
    bindTexture(1, lutTexture, GL_LINEAR);
    bindTexture(0, inputs.composite, GL_LINEAR);
}

MirovaSystem::FinalInputs MirovaSystem::screenInputs(Fbo* composite, int level)
{
    FinalInputs inputs{composite->texture(), residualTexture(), pipe_->hd1->texture(),
                       originalTexture_ ? originalTexture_ : composite->texture()};
    // A composite let go (or being made again) is shown from the kept copy as it is.
    const bool letGo = pipe_->compositeLetGo() && compositePyramid_ && compositePyramid_->keptLevel() >= 1;
    if (letGo) level = compositePyramid_->keptLevel();
    if (level < 1) return inputs;

    // The composite's levels follow it where the pipe redrew it; anything else remakes them.
    if (!compositePyramid_) compositePyramid_ = std::make_unique<ScreenPyramid>();
    if (!letGo) {
        ChangedArea redrawn;
        const bool known = pipe_->takeRedrawnArea(redrawn) && compositePyramidSource_ == composite;
        compositePyramidSource_ = composite;
        compositePyramid_->update(composite->texture(), composite->width(), composite->height(), inputs.residual,
                                  inputs.fineBand, level, known ? &redrawn : nullptr);
    }
    const Fbo* levelTarget = compositePyramid_->level(level);
    if (!levelTarget) return inputs;
    const GLuint shown = levelTarget->texture();
    inputs.composite = shown;
    inputs.residual = inputs.fineBand = neutralTexture();
    inputs.original = shown;
    if (originalTexture_ && originalFade_ < 1.0f) {
        // Only while it shows (the screen's program skips it at full strength); the unedited
        // photo does not change while it is loaded.
        if (!originalPyramid_) originalPyramid_ = std::make_unique<ScreenPyramid>();
        if (originalPyramidSource_ != originalTexture_) originalPyramid_->clear();
        originalPyramidSource_ = originalTexture_;
        const ChangedArea nothing;
        originalPyramid_->update(originalTexture_, width_, height_, 0, 0, level, &nothing);
        if (const Fbo* original = originalPyramid_->level(level)) inputs.original = original->texture();
    }
    return inputs;
}

void MirovaSystem::setFinalUniforms(Blitter& blitter, float strength, const float* vignette, const float* centre,
                                    float aspect)
{
    const Fbo* grid = pipe_->grid->target;
    glUniform1f(blitter.uniform("tmapStrength"), strength);
    glUniform2f(blitter.uniform("tmapSize"), float(grid->width()), float(grid->height()));
    glUniform3f(blitter.uniform("vignetteVec"), vignette[0], vignette[1], vignette[2]);
    glUniform2f(blitter.uniform("vignetteOffset"), centre[0], centre[1]);
    glUniform1f(blitter.uniform("targetAspect"), aspect);
}

void MirovaSystem::drawComposite(Fbo* composite)
{
    // A composite let go and being made again with nothing changed shows from the kept copy,
    // following the view; anything else rebuilt shows the held picture.
    const bool remaking = pipe_->compositeLetGo() && pipe_->compositeUpToDate();
    if (rebuilding_ && heldView_ && !remaking) {
        // The picture held while the composite is rebuilt, pixel for pixel.
        Blitter* copy = Platform::get()->defaultBlitter();
        copy->begin(1, 1, Blitter::BlendOff);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, heldView_->texture());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        copy->draw(Affine2D::identity());
        copy->end();
        return;
    }
    drawLiveComposite(composite);
}

void MirovaSystem::drawLiveComposite(Fbo* composite)
{
    // Below half size the screen reads smaller copies of the photo, over each pixel's
    // footprint; from half size up the photo itself, as the finished render does.
    const int level = screenLevel();
    const FinalInputs inputs = screenInputs(composite, level);   // may draw the copies first
    const bool minified = inputs.composite != composite->texture();
    // Each part left out would have added exactly nothing.
    int variant = Opaque | (minified ? Minified : 0);
    if (pipe_->grid->isNeutral()) variant |= Unwarped;
    if (lutBlender_->isIdentity()) variant |= PlainLook;
    if (originalFade_ >= 1.0f) variant |= EditOnly;
    if (vignetteCurrent_[2] == 0.0f) variant |= NoVignette;
    Blitter*& blitter = screenBlitters_[variant];
    if (!blitter) blitter = finishedPhotoBlitter(variant);
    if (!blitter) return;
    blitter->begin(viewWidth_, -viewHeight_, Blitter::BlendOff);
    bindFinalInputs(inputs, lutBlender_->getTexture(), GL_NEAREST);
    setFinalUniforms(*blitter, originalFade_, vignetteCurrent_, vignetteCenterCurrent_,
                     float(composite->width()) / float(composite->height()));
    if (minified) {
        // A screen pixel and a texel of the copy, in texture coordinates.
        const Fbo* copy = compositePyramid_->level(level);
        const float pixels = std::max(viewScale_, 1e-6f);
        const float footprint[2] = {1.0f / (float(width_) * pixels), 1.0f / (float(height_) * pixels)};
        const float texel[2] = {1.0f / float(copy->width()), 1.0f / float(copy->height())};
        glUniform2f(blitter->uniform("tapOffset"), std::max(0.0f, (footprint[0] - texel[0]) / 2),
                    std::max(0.0f, (footprint[1] - texel[1]) / 2));
    }
    blitter->draw(viewTransform_);
    blitter->end();
}

Fbo* MirovaSystem::renderComposite(int w, int h, GLuint lutTexture)
{
    Fbo* target = newStageTarget(w, h);
    if (!finalBlitter_) return target;
    target->saveBinding();
    target->bind(false);
    drawComposite(w, h, lutTexture, nullptr, 0);
    target->restoreBinding();
    return target;
}

void MirovaSystem::drawComposite(int w, int h, GLuint lutTexture, const int* limit, int originY)
{
    Fbo* composite = pipe_->getComposite();
    drawThroughGrid(nullptr, "", w, h, limit, [&](Blitter& blitter) {
        blitter.begin(1, 1, Blitter::BlendOff);
        // The composite is sampled with linear filtering, as on the screen: a reshaped photo
        // reads between its texels, and nearest sampling would stair-step every edge it moved.
        bindFinalInputs({composite->texture(), residualTexture(), pipe_->hd1->texture(), composite->texture()}, lutTexture);
        setFinalUniforms(blitter, 1.0f, vignetteTarget_, vignetteCenterTarget_, float(w) / float(h));
        blitter.draw(Affine2D::identity());
        blitter.end();
    }, originY);
}

int MirovaSystem::finalBandRows(int w, int h)
{
    constexpr int kTileRows = 64;
    return std::min(std::max(h, 1), std::max(kTileRows, Fbo::rowsPerBand(w, h) / kTileRows * kTileRows));
}

Fbo* MirovaSystem::renderFinalRows(int y0, int rows, Fbo* reuse)
{
    PI_ASSERT(y0 >= 0 && rows >= 1 && y0 + rows <= height_);
    Fbo* target = reuse;
    if (!target || target->width() != width_ || target->height() != rows) {
        delete reuse;
        target = Platform::get()->createFbo(width_, rows);
    }
    drawFinalRows(*target, y0);
    return target;
}

void MirovaSystem::drawFinalRows(Fbo& band, int top)
{
    PI_ASSERT(band.width() == width_ && top >= 0 && top < height_);
    finishPendingWork();
    lutBlender_->render();
    if (!finalBlitter_) return;
    band.saveBinding();
    band.bind(false);
    // The whole photo's viewport, moved so that the band's rows fall on the target's.
    glViewport(0, -top, width_, height_);
    const int rows[4] = {0, top, width_, std::min(height_, top + band.height())};
    finalRowsTop_ = top;
    drawComposite(width_, height_, lutBlender_->getTexture(), rows, top);
    finalRowsTop_ = 0;
    band.restoreBinding();
}

Fbo* MirovaSystem::renderFinal(int w, int h)
{
    finishPendingWork();
    lutBlender_->render();
    if (w < 1) w = width_;
    if (h < 1) h = height_;
    return renderComposite(w, h, lutBlender_->getTexture());
}

Fbo* MirovaSystem::renderWithLut(int w, int h, const char* path)
{
    finishPendingWork();
    if (w < 1 || h < 1) return nullptr;
    LutTexture lut(path);
    return renderComposite(w, h, lut.texture());
}

void MirovaSystem::readLooks()
{
    looks_.clear();
    TJSon* list = config_ ? config_->find("looks", false, '/') : nullptr;
    for (TJSon* child = list ? list->firstChild() : nullptr; child; child = child->next()) {
        const char* lut = child->getString("lut");
        const char* name = child->name() ? child->name() : "";
        if (!lut) {
            LOG_WARNING(Engine, "MirovaSystem: the look \"%s\" has no \"lut\"; left out\n", name);
            continue;
        }
        looks_.push_back({name, lut});
    }
    lookTables_.clear();
    lookTables_.resize(looks_.size());
    lookTablesRead_.assign(looks_.size(), false);
}

const RgbaImage* MirovaSystem::lookTable(int index)
{
    if (index < 0 || index >= int(looks_.size())) return nullptr;
    if (!lookTablesRead_[size_t(index)]) {
        lookTablesRead_[size_t(index)] = true;
        lookTables_[size_t(index)].reset(loadLutImage(looks_[size_t(index)].lutPath.c_str()));
    }
    return lookTables_[size_t(index)].get();
}

int MirovaSystem::currentLook() const
{
    for (size_t i = 0; i < looks_.size(); ++i) {
        if (looks_[i].lutPath == mainLutPath_) return int(i);
    }
    return -1;
}

bool MirovaSystem::selectLook(int index)
{
    if (index < 0 || index >= int(looks_.size())) return false;
    const char* path = looks_[size_t(index)].lutPath.c_str();
    LOG_DEBUG(Engine, "Setting mainlut to : %s\n", path);
    const RgbaImage* table = lookTable(index);
    if (!table || !lutBlender_->setLut(*table)) {
        LOG_WARNING(Engine, "MirovaSystem: the look %s could not be loaded; keeping the current one\n", path);
        return false;
    }
    copyPathField(mainLutPath_, LutPathSize, path);
    markEdited();
    return true;
}

RgbaImage* MirovaSystem::renderLookThumbnail(int index, int w, int h)
{
    finishPendingWork();
    if (index < 0 || index >= int(looks_.size()) || w < 1 || h < 1) return nullptr;
    LutTexture lut;
    if (const RgbaImage* table = lookTable(index)) lut.load(*table);
    Fbo* target = renderComposite(w, h, lut.texture());
    return takeTargetImage(target, w, h);
}

RgbaImage* MirovaSystem::renderFinalImage(int w, int h)
{
    Fbo* target = renderFinal(w, h);
    return takeTargetImage(target, target ? target->width() : 0, target ? target->height() : 0);
}

RgbaImage* MirovaSystem::takeTargetImage(Fbo* target, int w, int h)
{
    if (!target) return nullptr;
    bool exchanged = false;
    // Render targets hold B, G, R, A. A target of another size is redrawn at the asked size
    // through a shader that also exchanges red and blue.
    if ((w != target->width() || h != target->height()) && w > 0 && h > 0) {
        Platform* platform = Platform::get();
        if (Blitter* flip = platform->blitterCache().getBlitter("assets/shaders/fliprb.glsl")) {
            Fbo* resized = platform->createFbo(w, h);
            resized->saveBinding();
            resized->bind(false);
            flip->begin(1, 1, Blitter::BlendOff);
            bindTexture(0, target->texture(), GL_LINEAR);
            flip->draw(Affine2D::identity());
            flip->end();
            resized->restoreBinding();
            delete target;
            target = resized;
            exchanged = true;
        } else {
            LOG_WARNING(Engine, "MirovaSystem: assets/shaders/fliprb.glsl is missing; the image keeps the "
                                 "target's size\n");
        }
    }
    auto* image = new RgbaImage(target->width(), target->height());
    // A band of rows at a time: the target's read-back is never whole beside the image.
    const int bandRows = Fbo::rowsPerBand(image->width(), image->height());
    for (int y = 0; y < image->height(); y += bandRows)
        readTargetRows(target, *image, y, std::min(bandRows, image->height() - y));
    delete target;
    if (!exchanged) image->flipRB();
    return image;
}

void MirovaSystem::readTargetRows(Fbo* target, RgbaImage& image, int y, int rows)
{
    PI_ASSERT(target && target->width() == image.width() && target->height() == image.height());
    PI_ASSERT(y >= 0 && rows >= 1 && y + rows <= image.height());
    target->lockRect(0, y, image.width(), rows, true);
    target->readPixels(0, y, image.width(), rows, image.row(y));
    target->unlock();
}

int MirovaSystem::maxRenderSide()
{
    // Every caller has the engine's context current: it answers, once, if none has yet.
    photoside::findInCurrentContext();
    return photoside::max();
}

uint64_t MirovaSystem::nextSerial()
{
    static std::atomic<uint64_t> made{0};
    return ++made;
}

std::unique_ptr<GpuWorkMark> MirovaSystem::markIssuedWork()
{
    return Platform::get()->markIssuedWork();
}

struct MirovaSystem::OriginalLoad {
    std::unique_ptr<STDFileStream> stream;
    std::unique_ptr<TextureAhead> ahead;   // until the texture is made
    GLuint texture = 0;
    int row = 0;
    RgbaImage band;
};

void MirovaSystem::OriginalLoadEnd::operator()(OriginalLoad* load) const
{
    if (load && load->texture) glDeleteTextures(1, &load->texture);
    delete load;
}

void MirovaSystem::loadOriginal()
{
    while (!loadOriginalStep(true)) {
    }
}

bool MirovaSystem::loadOriginalStep(bool waitForTexture)
{
    if (originalTexture_) return true;
    // Read and uploaded a band of rows at a time: the photo is never whole in memory beside
    // its texture.
    constexpr int kBandRows = 256;
    if (!originalLoad_) {
        const std::string path = sessionfiles::originalCachePath();
        std::unique_ptr<OriginalLoad, OriginalLoadEnd> load(new OriginalLoad);
        load->stream = std::make_unique<STDFileStream>(openRegularFile(path.c_str()), true);
        const int64_t expected = int64_t(width_) * height_ * 4;
        const int64_t size = load->stream->size();
        if (size <= 0) return true;
        if (size != expected) {
            if (originalSizeReported_) return true;
            originalSizeReported_ = true;
            LOG_WARNING(Engine, "MirovaSystem: %s holds %lld bytes, expected %lld; ignoring it\n",
                         sessionfiles::kOriginalCache, static_cast<long long>(size), static_cast<long long>(expected));
            return true;
        }
        // The texture is made on a thread of its own meanwhile (its memory cleared), while
        // the steps wait; the file opened is a step of its own.
        load->ahead = std::make_unique<TextureAhead>(width_, height_);
        load->band.resize(width_, std::min(kBandRows, height_));
        originalLoad_ = std::move(load);
        return false;
    }
    OriginalLoad& load = *originalLoad_;
    if (load.ahead) {
        if (!waitForTexture && !load.ahead->ready()) return false;
        load.texture = load.ahead->take();
        load.ahead.reset();
        if (!load.texture) {
            originalLoad_.reset();
            return true;
        }
    }
    const int rows = std::min(load.band.height(), height_ - load.row);
    const int32_t bytes = static_cast<int32_t>(int64_t(width_) * rows * 4);
    if (load.stream->read(load.band.pixels(), bytes) != bytes) {
        originalLoad_.reset();   // its texture with it
        return true;
    }
    glBindTexture(GL_TEXTURE_2D, load.texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, load.row, width_, rows, GL_RGBA, GL_UNSIGNED_BYTE, load.band.pixels());
    load.row += rows;
    if (load.row < height_) return false;
    originalTexture_ = load.texture;
    load.texture = 0;
    originalLoad_.reset();
    LOG_DEBUG(Engine, "%s", "LOADED ORIGINAL!");
    return true;
}

void MirovaSystem::releaseOriginal()
{
    // The bands being made again from it keep it until they are made, and a reset waiting
    // for it until it is done.
    if (!originalTexture_ || resetPending_ || (pipe_ && !pipe_->bandsRebuilt())) return;
    glDeleteTextures(1, &originalTexture_);
    originalTexture_ = 0;
    if (originalPyramid_) originalPyramid_->clear();
    originalPyramidSource_ = 0;
    LOG_DEBUG(Engine, "%s", "RELEASED ORIGINAL!");
}

bool MirovaSystem::canErase() const
{
    const ControlMode* mode = skinTool_ ? skinTool_->currentMode : nullptr;
    return mode && mode->used && (mode->maskCount >= 1 || mode->paintsColor);
}

bool MirovaSystem::canUndo() const { return skinTool_ && skinTool_->canUndo(); }

void MirovaSystem::undo()
{
    finishPendingWork();
    if (skinTool_ && skinTool_->canUndo()) {
        skinTool_->undo();
        ++editCount_;
    }
    needsRedraw_ = true;
}

void MirovaSystem::restoreOriginal(bool keepMasks)
{
    finishPendingWork();
    const bool inSteps = workInSteps_ && pipe_->composite && viewWidth_ > 0 && viewHeight_ > 0;
    if (!inSteps) {
        loadOriginal();
        if (!originalTexture_) return;
        finishReset(keepMasks, false);
    } else {
        // The screen holds the photo as it is while the unedited photo is read, a band of rows
        // a step; then the bands are made again from it and the photo is recombined in steps.
        if (loadOriginalStep() && !originalTexture_) return;   // nothing to reset to
        holdView();
        resetPending_ = true;
        resetKeepsMasks_ = keepMasks;
        needsRedraw_ = true;
    }
    // The view is fitted again at once: what is touched from now on is where the reset photo
    // will be.
    if (!keepMasks) {
        pan_[0] = pan_[1] = 0;
        zoom_ = 1.0f;
        resetView();
    }
}

void MirovaSystem::finishReset(bool keepMasks, bool inSteps)
{
    if (inSteps) {
        // The bands are made again from it a pass a step, then the photo is recombined in
        // steps (recomposeStep takes both).
        holdView();
        pipe_->beginRebuild(width_, height_, originalTexture_);
    } else {
        pipe_->rebuild(width_, height_, originalTexture_);
    }
    if (!keepMasks) pipe_->resetMasks();
    releaseOriginal();
    if (skinTool_) {
        skinTool_->primaryUndo.clear();
        skinTool_->secondaryUndo.clear();
    }
    ++editCount_;
    needsRedraw_ = true;
}

void MirovaSystem::Touches::reset()
{
    TouchController::reset();
    owner_->touchesCancelled();
}

void MirovaSystem::touchesCancelled()
{
    if (colorRing_.dragging) colorRing_.endScroll();
    colorPicker_.touching = false;
    if (skinTool_) skinTool_->interruptStroke();
    pinching_ = false;
    needsRedraw_ = true;
}

void MirovaSystem::hover(bool inside, float x, float y)
{
    if (!activeTool_) return;
    const bool show = inside && brushChosen();
    if (show) viewToImage(x, y, activeTool_->ringPosition[0], activeTool_->ringPosition[1]);
    if (show || activeTool_->ringShown) needsRedraw_ = true;
    activeTool_->ringShown = show;
}

bool MirovaSystem::brushChosen() const
{
    return skinTool_ && skinTool_->hasCurrentMode() && !vignetteMode_ && !colorRing_.shown;
}

void MirovaSystem::onTouchBegan(float x, float y)
{
    lastTouch_[0] = x;
    lastTouch_[1] = y;
    if (colorRing_.shown || vignetteMode_ || colorPicker_.touchBegan(x, y)) {
        lastDragPosition_[0] = x;
        lastDragPosition_[1] = y;
        return;
    }
    if (activeTool_) viewToImage(x, y, lastStrokePosition_[0], lastStrokePosition_[1]);
}

void MirovaSystem::onTouchMoved(float x, float y)
{
    if (colorRing_.shown) {
        const float ringSize = colorRing_.size[0] > 0 ? colorRing_.size[0] : 1.0f;
        if (lastTouch_[0] > viewWidth_ * 0.9f)
            colorRing_.setHue(colorRing_.hue + (y - lastDragPosition_[1]) / ringSize * 360.0f);
        else
            colorRing_.scroll(-(x - lastDragPosition_[0]) / ringSize, -(y - lastDragPosition_[1]) / ringSize);
        lastDragPosition_[0] = x;
        lastDragPosition_[1] = y;
        needsRedraw_ = true;
        return;
    }
    if (colorPicker_.touchMoved(x, y) || vignetteMode_) {
        lastDragPosition_[0] = x;
        lastDragPosition_[1] = y;
        needsRedraw_ = true;
        return;
    }
    if (!activeTool_) return;
    float px, py;
    viewToImage(x, y, px, py);
    const float radius = getBrushRadius() / viewScale_;
    if (length2(px - lastStrokePosition_[0], py - lastStrokePosition_[1]) <= 0.05f * radius) {
        // Smaller moves make no step; what marks the stroke on the screen still follows them.
        if (activeTool_->followPointer(px, py)) needsRedraw_ = true;
        return;
    }
    lastStrokePosition_[0] = px;
    lastStrokePosition_[1] = py;
    if (px >= -radius && py >= -radius && px < float(width_) + radius && py < float(height_) + radius) {
        activeTool_->onStroke(px, py, radius);
        noteToolUse();
    }
}

void MirovaSystem::noteToolUse()
{
    // A tool with a mode chosen changes the photo; without one a stroke or tap does nothing.
    if (skinTool_ && skinTool_->hasCurrentMode()) markEdited();
}

void MirovaSystem::onTouchEnded(float x, float y)
{
    if (colorRing_.shown) {
        colorRing_.endScroll();
        return;
    }
    if (colorPicker_.touchEnded(x, y)) return;
    pinching_ = false;
    if (!vignetteMode_ && activeTool_) activeTool_->onStrokeEnd();
}

void MirovaSystem::onPinch(float cx, float cy, float dx, float dy, float scaleDelta)
{
    if (colorRing_.shown) return;
    if (skinTool_) skinTool_->interruptStroke();
    pinching_ = true;
    float px, py;
    viewToImage(cx, cy, px, py);
    const float oldZoom = zoom_;
    zoom_ = std::max((scaleDelta + 1.0f) * zoom_, 0.1f);
    if (oldZoom > 0 && zoom_ > 0) {
        resetView();
        float vx, vy;
        imageToView(px, py, vx, vy);
        pan_[0] += cx - vx;
        pan_[1] += cy - vy;
    }
    pan_[0] += dx;
    pan_[1] += dy;
    viewTransform_.setTranslation(pan_[0] + fitOffsetX(), pan_[1] + fitOffsetY());
    brushIndicatorFade_ = 2.0f;
}

void MirovaSystem::onTap(float x, float y)
{
    if (vignetteMode_) {
        float px, py;
        viewToImage(x, y, px, py);
        vignetteCenterTarget_[0] = px / float(width_);
        vignetteCenterTarget_[1] = py / float(height_);
        markEdited();
        return;
    }
    if (colorRing_.shown) {
        const float ringSize = colorRing_.size[0] > 0 ? colorRing_.size[0] : 1.0f;
        if (x > viewWidth_ * 0.9f) {
            colorRing_.setHue(((y - colorRing_.center[1]) / ringSize + 0.5f) * 360.0f);
        } else {
            const uint32_t color =
                colorRing_.pickAt((x - viewWidth_ / 2.0f) / ringSize, (y - viewHeight_ / 2.0f) / ringSize);
            if (skinTool_) skinTool_->onColorPicked(color);
            colorRing_.shown = false;
        }
        needsRedraw_ = true;
        return;
    }
    if (colorPicker_.visibility > 0.001f && colorPicker_.tap(x, y)) return;
    if (activeTool_) {
        float px, py;
        viewToImage(x, y, px, py);
        activeTool_->onTap(px, py, getBrushRadius() / viewScale_);
        noteToolUse();
    }
}
