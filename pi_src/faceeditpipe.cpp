#include "faceeditpipe.h"
#include "AppLog.h"

#include "bandheal.h"
#include "blitter.h"
#include "changedarea.h"
#include "cloneblitter.h"
#include "colormodifier.h"
#include "drawablecanvas.h"
#include "decombiner.h"
#include "drawablemask.h"
#include "fbo.h"
#include "healsourcesearch.h"
#include "healspot.h"
#include "glblurrer.h"
#include "glhdblurrer.h"
#include "maskedblur.h"
#include "maskedcolor.h"
#include "piassert.h"
#include "platform/platform.h"
#include "rgbaimage.h"
#include "textureahead.h"
#include "transformgrid.h"
#include "tstream.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

const float kHDBlurRadius = 0.0015f;
const float kMaskedBlurRadius = 0.0025f;
const float kRebuiltMaskedBlurRadius = 0.00225f;
const float kMaskPlotRoot = 1.0f;
const float kMaskColorDifExp = -2.0f;
const float kSmallestHeal = 5.0f;
// A heal circle larger than this part of the photo's shorter side heals only a blemish.
const float kLargeHeal = 0.03f;
// How far a heal's source may miss the spot's surroundings (HealSourceSearch::misfit), for
// a disc of any size and for a large one.
const float kMisfit = 1.0f, kLargeMisfit = 0.5f;

// One FboRecord of exactly w x h (R and B swapped on reading); null otherwise.
Fbo* readRecord(TStream& stream, int w, int h)
{
    Fbo* target = Fbo::readFromStream(stream, true, std::max(w, h));
    if (target && (target->width() != w || target->height() != h)) {
        delete target;
        target = nullptr;
    }
    return target;
}


} // namespace

FaceEditPipe::Sizes FaceEditPipe::sizesFor(int photoW, int photoH)
{
    // The blur pyramid's level 1 (three fifths of half the photo) is the low band.
    Sizes s;
    s.hd1W = std::max(photoW, 1);
    s.hd1H = std::max(photoH, 1);
    s.hd2W = std::max(photoW / 2, 1);
    s.hd2H = std::max(photoH / 2, 1);
    s.ldW = std::max(s.hd2W * 3 / 5, 1);
    s.ldH = std::max(s.hd2H * 3 / 5, 1);
    s.ldMaskW = std::max(s.ldW / 2, 1);
    s.ldMaskH = std::max(s.ldH / 2, 1);
    s.maskW = std::max(photoW / 4, 1);
    s.maskH = std::max(photoH / 4, 1);
    s.gridW = std::max(photoW / 8, 1);
    s.gridH = std::max(photoH / 8, 1);
    return s;
}

int64_t FaceEditPipe::storedSize(int photoW, int photoH)
{
    const Sizes s = sizesFor(photoW, photoH);
    const auto record = [](int w, int h) { return 8 + int64_t(w) * h * 4; };
    return record(s.hd1W, s.hd1H) + record(s.hd2W, s.hd2H) + record(s.maskW, s.maskH) + record(s.ldW, s.ldH) +
           record(s.ldMaskW, s.ldMaskH) + 2 * record(s.maskW, s.maskH) + 8 + 6 * record(s.maskW, s.maskH) +
           record(s.gridW, s.gridH);
}

FaceEditPipe::FaceEditPipe(int w, int h, GLuint photoTexture) : splitW_(w), splitH_(h)
{
    PI_ASSERT(w >= 1 && h >= 1);
    while (!splitStep(photoTexture)) {
    }
}

FaceEditPipe* FaceEditPipe::split(int w, int h)
{
    PI_ASSERT(w >= 1 && h >= 1);
    FaceEditPipe* pipe = new FaceEditPipe();
    pipe->splitW_ = w;
    pipe->splitH_ = h;
    return pipe;
}

bool FaceEditPipe::splitStep(GLuint photoTexture)
{
    // The blur pyramid's targets, its passes one by one; the fine band's target, the fine
    // band; the middle band; the low band's stages, then the masks and the grid.
    const int w = splitW_, h = splitH_;
    const Sizes s = sizesFor(w, h);
    const int step = splitStepsDone_++;
    if (step == 0) {
        splitBlurrer_ = new GLHDBlurrer(s.hd2W, s.hd2H, kSplitBlurLevels, kHDBlurRadius);
        return false;
    }
    // The passes that read the whole photo draw a band of rows a step.
    const auto rowsOf = [](int band) {
        return ChangedArea::of(0.0f, float(band) / float(kSplitBands), 1.0f, float(band + 1) / float(kSplitBands));
    };
    GLHDBlurrer* blurrer = splitBlurrer_;   // until the middle band is made
    int at = 1;
    if (step < at + kSplitBands) {
        const ChangedArea rows = rowsOf(step - at);
        blurrer->blurOnePass(photoTexture, w, h, 0, &rows);
        return false;
    }
    at += kSplitBands;
    if (step < at + 2 * kSplitBlurLevels - 1) {
        blurrer->blurOnePass(photoTexture, w, h, step - at + 1);
        return false;
    }
    at += 2 * kSplitBlurLevels - 1;
    if (step == at) {
        hd1 = Platform::get()->createFbo(s.hd1W, s.hd1H);
        return false;
    }
    ++at;
    Decombiner decombiner;
    if (step < at + kSplitBands) {
        const ChangedArea rows = rowsOf(step - at);
        ScissorScope limit(&rows, s.hd1W, s.hd1H);
        decombiner.render(hd1, blurrer->result(0)->texture(), photoTexture);
        return false;
    }
    at += kSplitBands;
    if (step == at) {
        Fbo* hd2Band = decombiner.decombine(blurrer->result(1)->texture(), blurrer->result(0)->texture(), s.hd2W, s.hd2H);
        hd2 = new MaskedColor(hd2Band, nullptr, 0.5f, 0.5f, 0.5f);
        ld = blurrer->takeResult(1);
        delete blurrer;
        splitBlurrer_ = nullptr;
        return false;
    }
    if (step == at + 1) {
        colorOutput = Platform::get()->createFbo(ld->width(), ld->height());
        maskedBlur = new MaskedBlur(ld, true, false, nullptr, kMaskedBlurRadius);
        return false;
    }
    PI_ASSERT(step == kSplitSteps - 1);
    colorModifier = new ColorModifier(s.maskW, s.maskH);
    grid = new TransformGrid(s.gridW, s.gridH);
    clarityMask = new DrawableMask(s.maskW, s.maskH, kMaskPlotRoot, kMaskColorDifExp, 0.5f);
    glitterMask = new DrawableMask(s.maskW, s.maskH, kMaskPlotRoot, kMaskColorDifExp, 0.0f);
    finishConstruction();
    markFinishingNeutral();
    return true;
}

FaceEditPipe* FaceEditPipe::fromStream(TStream& stream, int photoW, int photoH)
{
    LOG_DEBUG(Engine, "%s", "FaceEditPipe: Constructing from stream..");
    if (photoW < 1 || photoH < 1) return nullptr;
    const Sizes s = sizesFor(photoW, photoH);

    // Everything is read before anything is assembled, so a bad record leaves nothing.
    std::unique_ptr<Fbo> hd1Target(readRecord(stream, s.hd1W, s.hd1H));
    if (!hd1Target) return nullptr;
    std::unique_ptr<Fbo> hd2Band(readRecord(stream, s.hd2W, s.hd2H));
    if (!hd2Band) return nullptr;
    std::unique_ptr<Fbo> hd2Mask(readRecord(stream, s.maskW, s.maskH));
    if (!hd2Mask) return nullptr;
    std::unique_ptr<Fbo> ldTarget(readRecord(stream, s.ldW, s.ldH));
    if (!ldTarget) return nullptr;
    std::unique_ptr<Fbo> ldMask(readRecord(stream, s.ldMaskW, s.ldMaskH));
    if (!ldMask) return nullptr;
    std::unique_ptr<Fbo> clarity(readRecord(stream, s.maskW, s.maskH));
    if (!clarity) return nullptr;
    std::unique_ptr<Fbo> glitter(readRecord(stream, s.maskW, s.maskH));
    if (!glitter) return nullptr;
    std::unique_ptr<ColorModifier> colours(ColorModifier::fromStream(stream, s.maskW, s.maskH));
    if (!colours) return nullptr;
    std::unique_ptr<TransformGrid> reshape(new TransformGrid(stream, std::max(s.gridW, s.gridH)));
    if (!reshape->isValid() || reshape->target->width() != s.gridW || reshape->target->height() != s.gridH)
        return nullptr;

    FaceEditPipe* pipe = new FaceEditPipe();
    pipe->hd1 = hd1Target.release();
    pipe->hd2 = new MaskedColor(hd2Band.release(), hd2Mask.release(), 0.5f, 0.5f, 0.5f);
    pipe->ld = ldTarget.release();
    pipe->colorOutput = Platform::get()->createFbo(s.ldW, s.ldH);
    pipe->maskedBlur = new MaskedBlur(pipe->ld, true, false, ldMask.release(), kMaskedBlurRadius);
    pipe->clarityMask = new DrawableMask(s.maskW, s.maskH, clarity.release(), kMaskPlotRoot, kMaskColorDifExp);
    pipe->glitterMask = new DrawableMask(s.maskW, s.maskH, glitter.release(), kMaskPlotRoot, kMaskColorDifExp);
    pipe->colorModifier = colours.release();
    pipe->grid = reshape.release();
    pipe->finishConstruction();
    // What the session's edits reached is not known: anywhere.
    pipe->editedArea_ = ChangedArea::of(0.0f, 0.0f, 1.0f, 1.0f);
    LOG_DEBUG(Engine, "%s", "DONE.");
    return pipe;
}

void FaceEditPipe::finishConstruction()
{
    int tw = 0, th = 0;
    glitterTexture = Platform::loadTexture("assets/glitter.png", &tw, &th, GL_REPEAT);
    if (!glitterTexture) LOG_WARNING(Engine, "FaceEditPipe: assets/glitter.png could not be loaded\n");
    cloneBlitter = new CloneBlitter(float(hd1->width()), float(hd1->height()));
}

FaceEditPipe::~FaceEditPipe()
{
    delete splitBlurrer_;
    delete rebuildBlurrer_;
    releaseTemporaryBuffers();
    delete residual;
    delete cloneBlitter;
    delete clarityMask;
    delete glitterMask;
    delete colorModifier;
    delete maskedBlur;
    delete ld;
    delete colorOutput;
    delete hd2;
    delete hd1;
    delete composite;
    delete grid;
    if (glitterTexture) glDeleteTextures(1, &glitterTexture);
}

void FaceEditPipe::writeToStream(TStream& stream)
{
    LOG_DEBUG(Engine, "%s", "FaceEditPipe: Pushing all to stream...");
    for (const StoredPiece& piece : storedPieces()) {
        if (piece.target) piece.target->writeToStream(stream);
        else stream.write(piece.size, sizeof piece.size);
    }
    LOG_DEBUG(Engine, "%s", "DONE");
}

std::vector<FaceEditPipe::StoredPiece> FaceEditPipe::storedPieces() const
{
    const auto record = [](Fbo* target) {
        StoredPiece piece;
        piece.target = target;
        return piece;
    };
    StoredPiece colourSize;
    colourSize.size[0] = colorModifier->width;
    colourSize.size[1] = colorModifier->height;
    return {record(hd1),
            record(hd2->source),
            record(hd2->mask->target),
            record(ld),
            record(maskedBlur->mask->target),
            record(clarityMask->target),
            record(glitterMask->target),
            colourSize,
            record(colorModifier->brightnessMask->target),
            record(colorModifier->saturationMask->target),
            record(colorModifier->colorFixMask->target),
            record(colorModifier->whitenMask->target),
            record(colorModifier->colorCanvas->target),
            record(colorModifier->hueSatCanvas->target),
            record(grid->target)};
}

void FaceEditPipe::rebuild(int w, int h, GLuint photoTexture)
{
    beginRebuild(w, h, photoTexture);
    finishRebuild();
    glFinish();
    glFlush();
}

void FaceEditPipe::finishRebuild()
{
    while (!rebuildStep()) {
    }
}

void FaceEditPipe::beginRebuild(int w, int h, GLuint photoTexture)
{
    PI_ASSERT(w == hd1->width() && h == hd1->height() && photoTexture);
    // A rebuild under way is finished first (its photo is the same one).
    finishRebuild();
    ldUndo.clear();
    hd1Undo.clear();
    hd2Undo.clear();
    rebuildTexture_ = photoTexture;
    rebuildStepsDone_ = 0;
    rebuildRow_ = 0;
}

bool FaceEditPipe::nextRebuildRows(int w, int h, int stepPixels, ChangedArea& rows)
{
    const int count = std::max(16, stepPixels / std::max(w, 1));
    const int top = rebuildRow_, bottom = int(std::min<int64_t>(h, int64_t(top) + count));
    rows = ChangedArea::of(0.0f, float(top) / float(h), 1.0f, float(bottom) / float(h));
    rebuildRow_ = bottom < h ? bottom : 0;
    return bottom >= h;
}

bool FaceEditPipe::rebuildStep(int stepPixels)
{
    if (!rebuildTexture_) return true;
    const int w = hd1->width(), h = hd1->height();
    const Sizes s = sizesFor(w, h);
    // Stages: the blur's targets, one a step (its level 2 would be read by nobody: two
    // levels); its passes; the fine band drawn over hd1 in place and the middle band over
    // hd2's source in place (nothing reads either until the bands are made: getComposite
    // finishes them first, and the middle band reads only the blur).
    constexpr int kLevels = 2, kPasses = 2 * kLevels;
    constexpr int kFine = 1 + kPasses, kMiddle = kFine + 1;
    int stage = rebuildStepsDone_;
    ChangedArea rows;
    if (stage == 0) {
        if (!rebuildBlurrer_)
            rebuildBlurrer_ = new GLBlurrer(s.hd2W, s.hd2H, kLevels, kHDBlurRadius, GLBlurrer::TargetsLater());
        if (!rebuildBlurrer_->makeNextTarget()) return false;
        stage = ++rebuildStepsDone_;
    }
    GLBlurrer& blurrer = *rebuildBlurrer_;
    if (stage < kFine) {
        const int pass = stage - 1;
        if (nextRebuildRows(blurrer.passWidth(pass), blurrer.passHeight(pass), stepPixels, rows)) ++rebuildStepsDone_;
        blurrer.blurPassRows(rebuildTexture_, w, h, pass, rows);
        return false;
    }
    Decombiner decombiner;
    if (stage == kFine) {
        if (nextRebuildRows(s.hd1W, s.hd1H, stepPixels, rows)) ++rebuildStepsDone_;
        ScissorScope limit(&rows, s.hd1W, s.hd1H);
        decombiner.render(hd1, blurrer.result(0)->texture(), rebuildTexture_);
        return false;
    }
    if (stage == kMiddle) {
        if (nextRebuildRows(s.hd2W, s.hd2H, stepPixels, rows)) ++rebuildStepsDone_;
        ScissorScope limit(&rows, s.hd2W, s.hd2H);
        decombiner.render(hd2->source, blurrer.result(1)->texture(), blurrer.result(0)->texture());
        return false;
    }
    hd2->setDirty();
    delete ld;
    ld = rebuildBlurrer_->takeResult(1);
    delete rebuildBlurrer_;
    rebuildBlurrer_ = nullptr;
    rebuildTexture_ = 0;
    layersDirty = true;
    glitterDirty = true;
    maskedBlur->setRadius(kRebuiltMaskedBlurRadius);
    maskedBlur->setDirty();
    markChangedEverywhere();
    return true;
}

void FaceEditPipe::resetMasks()
{
    maskedBlur->mask->fill(0.0f);
    hd2->mask->fill(0.0f);
    clarityMask->fill(0.5f);
    glitterMask->fill(0.0f);
    colorModifier->reset();
    markFinishingNeutral();
    grid->reset();
    // Everything the composite reads changed.
    maskedBlur->setDirty();
    hd2->setDirty();
    colorModifier->setDirty();
    layersDirty = true;
    glitterDirty = true;
    markChangedEverywhere();
}

DrawableMask* FaceEditPipe::getEditMask(const char* name)
{
    if (!name) return nullptr;
    if (!std::strcmp(name, "ld")) return maskedBlur->mask;
    if (!std::strcmp(name, "hd2")) return hd2->mask;
    if (!std::strcmp(name, "clarity")) return clarityMask;
    if (!std::strcmp(name, "glitter")) return glitterMask;
    if (!std::strcmp(name, "col_brightness")) return colorModifier->brightnessMask;
    if (!std::strcmp(name, "col_saturation")) return colorModifier->saturationMask;
    if (!std::strcmp(name, "col_lut_colorfix")) return colorModifier->colorFixMask;
    if (!std::strcmp(name, "col_lut_whiten")) return colorModifier->whitenMask;
    return nullptr;
}

Blitter* FaceEditPipe::combinerFor(bool finishing)
{
    Blitter*& program = finishing ? finishingCombiner : combiner;
    if (!program) {
        program = Platform::get()->blitterCache().getBlitter(finishing ? "assets/shaders/skintoolcombiner_finishing.glsl"
                                                                      : "assets/shaders/skintoolcombiner.glsl");
        // Units as drawCombiner binds them: never more than the 8 every device offers.
        if (program) {
            program->setSampler("hd1", 0);
            program->setSampler("hd2", 1);
            program->setSampler("hd2_mask", 2);
            program->setSampler("ld", 3);
            if (finishing) {
                program->setSampler("clarityMask", 4);
                program->setSampler("whitenMask", 5);
                program->setSampler("whitenLut", 6);
                program->setSampler("hueSatCanvas", 7);
            } else {
                program->setSampler("glitterTexture", 4);
                program->setSampler("glitterMask", 5);
            }
        }
    }
    return program;
}

Blitter* FaceEditPipe::sparkleProgram()
{
    if (!sparkle_) {
        sparkle_ = Platform::get()->blitterCache().getBlitter("assets/shaders/skintoolsparkle.glsl");
        if (sparkle_) {
            sparkle_->setSampler("glitterTexture", 0);
            sparkle_->setSampler("glitterMask", 1);
        }
    }
    return sparkle_;
}

bool FaceEditPipe::needsFinishing() const
{
    return clarityMask->generation != neutralGenerations_[0] ||
           colorModifier->whitenMask->generation != neutralGenerations_[1] ||
           colorModifier->hueSatCanvas->generation != neutralGenerations_[2];
}

void FaceEditPipe::rememberFinishingSeen()
{
    seenGenerations_[0] = clarityMask->generation;
    seenGenerations_[1] = colorModifier->whitenMask->generation;
    seenGenerations_[2] = colorModifier->hueSatCanvas->generation;
}

void FaceEditPipe::markFinishingNeutral()
{
    neutralGenerations_[0] = clarityMask->generation;
    neutralGenerations_[1] = colorModifier->whitenMask->generation;
    neutralGenerations_[2] = colorModifier->hueSatCanvas->generation;
}

bool FaceEditPipe::compositeCurrent() const { return !compositeLetGo() && compositeUpToDate(); }

bool FaceEditPipe::compositeUpToDate() const
{
    return composite && bandsRebuilt() && !(colorModifier->isDirty() || hd2->isDirty() || maskedBlur->isStale() ||
                          !maskedBlur->hasResult() || layersDirty || glitterDirty);
}

Fbo* FaceEditPipe::getComposite()
{
    // A rebuild under way in steps is finished at once.
    finishRebuild();
    if (recompose_.remake) takeCompositeStorage(true);
    while (recompose_.active && !recomposeStep()) {
    }
    if (composite && composite->isReleased()) {
        // Made again at once: the same passes as in steps, each over the whole photo.
        startRemake(recompose_);
        takeCompositeStorage(true);
        for (const PlannedDraw& draw : recompose_.draws) drawPlanned(draw);
        finishRecompose(recompose_);
    }
    Recompose plan;
    if (!startRebuild(plan)) return composite;
    planCombiner(plan);
    for (const PlannedDraw& draw : plan.draws) drawPlanned(draw);
    finishRecompose(plan);
    return composite;
}

bool FaceEditPipe::startRebuild(Recompose& plan)
{
    // The first rebuild of a new photo's pipe is no edit, unless an edit already said where.
    plan = Recompose();
    plan.made = !composite;
    plan.saidArea = change_ == Change::Area;
    if (!composite) {
        composite = Platform::get()->createFbo(hd1->width(), hd1->height());
        layersDirty = true;
        change_ = Change::Everywhere;
    }
    if (compositeCurrent()) return false;

    // Only an area said to have changed, after a whole first rebuild, is redrawn alone.
    plan.partial = change_ == Change::Area && maskedBlur->hasResult();
    ChangedArea area = changedArea_;
    change_ = Change::Nothing;
    changedArea_ = ChangedArea();
    beginRecompose(plan.partial ? &area : nullptr, plan);
    plan.active = true;
    return true;
}

bool FaceEditPipe::recomposeStep(int stepPixels)
{
    PI_ASSERT(composite);
    if (!bandsRebuilt()) {
        rebuildStep(stepPixels);
        return false;
    }
    if (!recompose_.active) {
        // A composite let go is made again first (this step asks for its storage).
        if (composite->isReleased()) {
            startRemake(recompose_);
            takeCompositeStorage(false);
            return false;
        }
        // Nothing under way: start one when the composite is stale (the low band's masked
        // blur is this step's drawing).
        return !startRebuild(recompose_);
    }
    if (recompose_.remake && !takeCompositeStorage(false)) return false;
    if (!recompose_.planned) {
        // The colour stage, and the passes over the photo planned; over the whole photo the
        // colour stage's first pass is a step of its own.
        if (!recompose_.hasArea && !recompose_.colourFirstDrawn) {
            colorModifier->renderPass(recompose_.blurred, colorOutput, 0);
            recompose_.colourFirstDrawn = true;
            return false;
        }
        planCombiner(recompose_);
        return false;
    }
    if (recompose_.next < recompose_.draws.size()) {
        const PlannedDraw& draw = recompose_.draws[recompose_.next];
        if (draw.kind == PlannedDraw::Sparkle) {
            // Added over what is there: each pixel exactly once, in one pass.
            drawPlanned(draw);
            ++recompose_.next;
            return false;
        }
        // A pass that draws every pixel afresh: the next band of rows of about stepPixels
        // (a row at a band's edge may be drawn twice, to the same bytes).
        const int W = composite->width(), H = composite->height();
        const ChangedArea area = draw.whole ? ChangedArea::of(0.0f, 0.0f, 1.0f, 1.0f) : draw.area;
        const int top = std::max(0, int(std::floor(area.y0 * float(H))));
        const int bottom = std::min(H, int(std::ceil(area.y1 * float(H))));
        if (recompose_.row < top) recompose_.row = top;
        const int rows = std::max(16, stepPixels / std::max(W, 1));
        ChangedArea band = area;
        band.y0 = std::max(area.y0, float(recompose_.row) / float(H));
        band.y1 = std::min(area.y1, float(std::min(recompose_.row + rows, bottom)) / float(H));
        if (!band.empty()) drawPlanned({draw.kind, band, false});
        recompose_.row += rows;
        if (recompose_.row >= bottom || area.empty()) {
            ++recompose_.next;
            recompose_.row = -1;
        }
        return false;
    }
    // A remade composite may still have a change to show: the next step starts its rebuild.
    const bool remade = recompose_.remake;
    finishRecompose(recompose_);
    return !remade || compositeCurrent();
}

bool FaceEditPipe::compositeLetGo() const { return composite && (composite->isReleased() || recompose_.remake); }

bool FaceEditPipe::recomposeWaits() const { return recompose_.remake && composite->isReleased(); }

void FaceEditPipe::letCompositeGo()
{
    PI_ASSERT(compositeCurrent() && !recompose_.active);
    compositeAhead_.reset();
    composite->releaseStorage();
}

void FaceEditPipe::startRemake(Recompose& plan)
{
    PI_ASSERT(composite->isReleased());
    plan = Recompose();
    plan.active = plan.remake = plan.planned = true;
    plan.remakeKnown = !redrawnWhole_ && composite->contentVersion() == redrawnVersion_;
    const ChangedArea whole = ChangedArea::of(0.0f, 0.0f, 1.0f, 1.0f);
    plan.drawn = whole;
    // A change said everywhere is rebuilt whole next, every pixel drawn afresh.
    if (change_ == Change::Everywhere) return;
    // The passes the rebuilds drew, as planCombiner plans a whole rebuild: the finishing
    // where it was ever painted, the combiner wherever the finishing does not cover.
    ChangedArea finished = finishingArea_;
    finished.x0 = std::max(finished.x0, 0.0f);
    finished.y0 = std::max(finished.y0, 0.0f);
    finished.x1 = std::min(finished.x1, 1.0f);
    finished.y1 = std::min(finished.y1, 1.0f);
    if (!finished.covers(whole)) plan.draws.push_back({PlannedDraw::Combiner, whole, true});
    if (!finished.empty()) {
        plan.draws.push_back({PlannedDraw::Finishing, finished, false});
        plan.draws.push_back({PlannedDraw::Sparkle, finished, false});
    }
}

bool FaceEditPipe::takeCompositeStorage(bool wait)
{
    if (!composite->isReleased()) return true;
    if (!compositeAhead_) compositeAhead_ = std::make_unique<TextureAhead>(composite->width(), composite->height());
    if (!wait && !compositeAhead_->ready()) return false;
    const GLuint texture = compositeAhead_->take();
    compositeAhead_.reset();
    PI_ASSERT(texture);
    composite->adoptStorage(texture);
    return true;
}

ChangedArea FaceEditPipe::finishRecompose(Recompose& plan)
{
    if (plan.remake) {
        // The same bytes again: what was known of the redrawn area still holds.
        if (plan.remakeKnown) redrawnVersion_ = composite->contentVersion();
        plan = Recompose();
        return ChangedArea();
    }
    if (plan.partial)
        redrawnArea_.add(plan.drawn);
    else
        redrawnWhole_ = true;
    redrawnVersion_ = composite->contentVersion();
    if (plan.partial)
        editedArea_.add(plan.drawn);
    else if (!plan.made || plan.saidArea)
        editedArea_ = plan.drawn;
    plan.active = false;
    plan.draws.clear();
    plan.next = 0;
    plan.row = -1;
    return plan.drawn;
}

bool FaceEditPipe::composeStep(int bands)
{
    PI_ASSERT(bands >= 1 && splitStepsDone_ == kSplitSteps);
    constexpr int kLowBandSteps = 3;   // the target, then the colour stage's two passes
    if (composeStepsDone_ == 0 && (composite || needsFinishing())) {
        // Not a freshly split pipe: one whole rebuild.
        getComposite();
        composeStepsDone_ = kLowBandSteps + bands;
        return true;
    }
    // recompose's first part, whole: the low band's stages (the masked blur pass by pass),
    // into the composite's target made first.
    if (composeStepsDone_ == 0) {
        composite = Platform::get()->createFbo(hd1->width(), hd1->height());
        layersDirty = false;
        glitterDirty = false;
        colorModifier->clearDirty();
        ++composeStepsDone_;
        return false;
    }
    glDisable(GL_BLEND);
    if (!maskedBlur->hasResult()) {
        maskedBlur->firstRenderStep(ld);
        return false;
    }
    if (composeStepsDone_ == 1) {
        colorModifier->renderPass(maskedBlur->render(ld, nullptr), colorOutput, 0);
        ++composeStepsDone_;
        return false;
    }
    if (composeStepsDone_ == 2) {
        colorModifier->renderPass(maskedBlur->render(ld, nullptr), colorOutput, 1);
        hd2->clearDirty();
        finishingArea_ = ChangedArea();
        rememberFinishingSeen();
        change_ = Change::Nothing;
        changedArea_ = ChangedArea();
        ++composeStepsDone_;
        return false;
    }
    // The combiner, band by band: every pixel is drawn by the same program as in one whole
    // draw.
    const int band = composeStepsDone_ - kLowBandSteps;
    const ChangedArea rows = ChangedArea::of(0.0f, float(band) / float(bands), 1.0f, float(band + 1) / float(bands));
    drawCombiner(combinerFor(false), &rows);
    return ++composeStepsDone_ >= kLowBandSteps + bands;
}

void FaceEditPipe::markChangedArea(float x0, float y0, float x1, float y1)
{
    if (change_ == Change::Everywhere) return;
    const float w = float(hd1->width()), h = float(hd1->height());
    changedArea_.add(ChangedArea::of(x0 / w, y0 / h, x1 / w, y1 / h));
    change_ = Change::Area;
}

void FaceEditPipe::markChangedEverywhere() { change_ = Change::Everywhere; }

void FaceEditPipe::beginRecompose(ChangedArea* area, Recompose& plan)
{
    layersDirty = false;
    glitterDirty = false;
    colorModifier->clearDirty();
    glDisable(GL_BLEND);

    // The photo-size layers (detail bands, masks, glitter) changed inside the area itself;
    // the low band's stages carry it further, by their blurs.
    plan.photoArea = area ? *area : ChangedArea();
    plan.area = area ? *area : ChangedArea();
    plan.hasArea = area != nullptr;
    plan.blurred = maskedBlur->render(ld, plan.hasArea ? &plan.area : nullptr);
    hd2->clearDirty();
    // What the finishing's masks were as this rebuild began: a change after it is the next
    // rebuild's to draw.
    plan.finishing[0] = clarityMask->generation;
    plan.finishing[1] = colorModifier->whitenMask->generation;
    plan.finishing[2] = colorModifier->hueSatCanvas->generation;
    plan.draws.clear();
    plan.next = 0;
    plan.planned = false;
}

void FaceEditPipe::planCombiner(Recompose& plan)
{
    ChangedArea* area = plan.hasArea ? &plan.area : nullptr;
    const ChangedArea photoArea = plan.photoArea;
    glDisable(GL_BLEND);
    if (plan.colourFirstDrawn)
        colorModifier->renderPass(plan.blurred, colorOutput, 1);
    else
        colorModifier->render(plan.blurred, colorOutput, area);

    ChangedArea composed = photoArea;
    if (area) {
        // The combiner reads the low band and the masks filtered: one texel of the low band.
        composed.add(area->grownByTexels(1.0f, colorOutput->width(), colorOutput->height()));
        composed = composed.grownByTexels(2.0f, hd2->source->width(), hd2->source->height());
        // The hue/saturation canvas is read up to 4 texels around each pixel.
        const Fbo* canvas = colorModifier->hueSatCanvas->target;
        composed.add(area->grownByTexels(4.5f, canvas->width(), canvas->height()));
    }
    const ChangedArea whole = ChangedArea::of(0.0f, 0.0f, 1.0f, 1.0f);
    const ChangedArea drawn = area ? composed : whole;

    // The finishing (clarity, whitening, the hue/saturation canvas) is drawn only over the
    // part of the photo where it was ever painted: a software renderer pays for every branch
    // of a shader on every pixel it draws.
    const uint32_t* begun = plan.finishing;
    const bool neutral = begun[0] == neutralGenerations_[0] && begun[1] == neutralGenerations_[1] &&
                         begun[2] == neutralGenerations_[2];
    const bool changed =
        begun[0] != seenGenerations_[0] || begun[1] != seenGenerations_[1] || begun[2] != seenGenerations_[2];
    if (neutral) {
        finishingArea_ = ChangedArea();
    } else if (changed) {
        finishingArea_.add(drawn);
    }
    for (int i = 0; i < 3; ++i) seenGenerations_[i] = begun[i];
    ChangedArea finished = finishingArea_;
    finished.x0 = std::max(finished.x0, drawn.x0);
    finished.y0 = std::max(finished.y0, drawn.y0);
    finished.x1 = std::min(finished.x1, drawn.x1);
    finished.y1 = std::min(finished.y1, drawn.y1);

    plan.drawn = drawn;
    plan.planned = true;
    // The finishing draws every pixel of its area afresh (it reads the bands, not the
    // composite): where it covers all the combiner would draw, the combiner is left out.
    if (!finished.covers(drawn)) plan.draws.push_back({PlannedDraw::Combiner, composed, area == nullptr});
    if (!finished.empty()) {
        plan.draws.push_back({PlannedDraw::Finishing, finished, false});
        plan.draws.push_back({PlannedDraw::Sparkle, finished, false});
    }
}

void FaceEditPipe::drawPlanned(const PlannedDraw& draw)
{
    const ChangedArea* area = draw.whole ? nullptr : &draw.area;
    switch (draw.kind) {
    case PlannedDraw::Combiner:
        drawCombiner(combinerFor(false), area);
        break;
    case PlannedDraw::Finishing:
        drawCombiner(combinerFor(true), area);
        break;
    case PlannedDraw::Sparkle:
        drawSparkle(area);
        break;
    }
}

void FaceEditPipe::drawSparkle(const ChangedArea* area)
{
    Blitter* program = sparkleProgram();
    if (!program) return;
    ScissorScope limit(area, composite->width(), composite->height());
    composite->saveBinding();
    composite->bind(false);
    program->begin(1, 1, Blitter::BlendAdditive);
    bindTexture(1, glitterMask->target->texture(), GL_LINEAR);
    bindTexture(0, glitterTexture ? glitterTexture : Platform::get()->blackTexture(), GL_LINEAR);
    glUniform2f(program->uniform("glitterSize"), 8.0f, 8.0f * float(hd1->height()) / float(hd1->width()));
    program->draw(Affine2D::identity());
    program->end();
    glDisable(GL_BLEND);
    composite->restoreBinding();
}

bool FaceEditPipe::takeRedrawnArea(ChangedArea& area)
{
    const bool known = !redrawnWhole_ && composite && composite->contentVersion() == redrawnVersion_;
    area = redrawnArea_;
    redrawnArea_ = ChangedArea();
    redrawnWhole_ = false;
    if (composite) redrawnVersion_ = composite->contentVersion();
    return known;
}

void FaceEditPipe::drawCombiner(Blitter* program, const ChangedArea* area)
{
    if (!program) return;
    ScissorScope limit(area, composite->width(), composite->height());
    composite->saveBinding();
    composite->bind(false);
    program->begin(1, 1, Blitter::BlendOff);
    if (program == finishingCombiner) {
        const Fbo* canvas = colorModifier->hueSatCanvas->target;
        bindTexture(7, canvas->texture(), GL_LINEAR);
        bindTexture(6, colorModifier->whitenLut->texture(), GL_LINEAR);
        bindTexture(5, colorModifier->whitenMask->target->texture(), GL_LINEAR);
        bindTexture(4, clarityMask->target->texture(), GL_LINEAR);
        glUniform2f(program->uniform("canvasSize"), float(canvas->width()), float(canvas->height()));
    } else {
        bindTexture(5, glitterMask->target->texture(), GL_LINEAR);
        bindTexture(4, glitterTexture ? glitterTexture : Platform::get()->blackTexture(), GL_LINEAR);
    }
    bindTexture(3, colorOutput->texture(), GL_LINEAR);
    bindTexture(2, hd2->mask->target->texture(), GL_LINEAR);
    bindTexture(1, hd2->source->texture(), GL_LINEAR);
    bindTexture(0, hd1->texture(), GL_LINEAR);
    glUniform2f(program->uniform("glitterSize"), 8.0f, 8.0f * float(hd1->height()) / float(hd1->width()));
    glUniform2f(program->uniform("photoSize"), float(hd1->width()), float(hd1->height()));
    program->draw(Affine2D::identity());
    program->end();
    composite->restoreBinding();
}

void FaceEditPipe::prepareUndo(bool withSnapshots)
{
    if (!ldUndo.target()) ldUndo.reset(ld, false, withSnapshots);
    if (!hd1Undo.target()) hd1Undo.reset(hd1, false, withSnapshots);
    if (!hd2Undo.target()) hd2Undo.reset(hd2->source, false, withSnapshots);
    if (residual && !residualUndo.target()) residualUndo.reset(residual, false, withSnapshots);
    if (!withSnapshots) return;
    for (UndoSystem* stack : {&ldUndo, &hd1Undo, &hd2Undo, &residualUndo}) stack->ensureSnapshot();
}

void FaceEditPipe::cloneArea(bool fromLd, float sx, float sy, float dx, float dy, float r)
{
    prepareUndo();
    if (fromLd) {
        cloneBlitter->clone(ldUndo.getSnapshot(), ld, sx, sy, dx, dy, r);
        maskedBlur->setDirty();
    }
    cloneBlitter->clone(hd2Undo.getSnapshot(), hd2->source, sx, sy, dx, dy, r);
    hd2->setDirty();
    cloneBlitter->clone(hd1Undo.getSnapshot(), hd1, sx, sy, dx, dy, r);
    if (residual) cloneBlitter->clone(residualUndo.getSnapshot(), residual, sx, sy, dx, dy, r);
    layersDirty = true;
    const bool none = clonedMax_[0] < clonedMin_[0];
    clonedMin_[0] = none ? dx - r : std::min(clonedMin_[0], dx - r);
    clonedMin_[1] = none ? dy - r : std::min(clonedMin_[1], dy - r);
    clonedMax_[0] = none ? dx + r : std::max(clonedMax_[0], dx + r);
    clonedMax_[1] = none ? dy + r : std::max(clonedMax_[1], dy + r);
    // The round area and a texel of the smallest band around it.
    const float margin = r + 2.0f * float(hd1->width()) / float(ld->width());
    markChangedArea(dx - margin, dy - margin, dx + margin, dy + margin);
}

void FaceEditPipe::settleClones()
{
    if (clonedMax_[0] < clonedMin_[0]) return;
    const float photoW = float(hd1->width());
    for (UndoSystem* stack : {&hd1Undo, &hd2Undo, &ldUndo, &residualUndo}) {
        if (!stack->target()) continue;
        const float g = float(stack->target()->width()) / photoW;
        const int x0 = int(std::floor(clonedMin_[0] * g)) - 1, y0 = int(std::floor(clonedMin_[1] * g)) - 1;
        const int x1 = int(std::ceil(clonedMax_[0] * g)) + 1, y1 = int(std::ceil(clonedMax_[1] * g)) + 1;
        stack->refreshSnapshot(x0, y0, x1 - x0, y1 - y0);
    }
    clonedMin_[0] = clonedMin_[1] = 0;
    clonedMax_[0] = clonedMax_[1] = -1;
}

void FaceEditPipe::pushUndoArea(bool fromSnapshot, float x, float y, float r)
{
    LOG_DEBUG(Engine, "FaceEditPipe,.. pushing area to undo at (%f, %f) with R : %f\n", x, y, r);
    // The stacks are bound by prepareUndo; binding them here records the bands as they are.
    prepareUndo(fromSnapshot);
    hd1Undo.addDirtyArea(int(x), int(y), int(r));
    const float hd2Scale = float(hd2Undo.target()->width()) / float(hd1Undo.target()->width());
    hd2Undo.addDirtyArea(int(x * hd2Scale), int(y * hd2Scale), int(r * hd2Scale));
    const float ldScale = float(ldUndo.target()->width()) / float(hd1Undo.target()->width());
    ldUndo.addDirtyArea(int(x * ldScale), int(y * ldScale), int(r * ldScale));
    hd1Undo.push(fromSnapshot);
    hd2Undo.push(fromSnapshot);
    ldUndo.push(fromSnapshot);
    if (residualUndo.target()) {
        residualUndo.addDirtyArea(int(x), int(y), int(r));
        residualUndo.push(fromSnapshot);
    }
}

void FaceEditPipe::refreshUndoSnapshots()
{
    for (UndoSystem* stack : {&ldUndo, &hd1Undo, &hd2Undo, &residualUndo}) stack->refreshNewest();
}

bool FaceEditPipe::canUndo() const { return ldUndo.canUndo() || hd1Undo.canUndo() || hd2Undo.canUndo(); }

void FaceEditPipe::undo()
{
    // Only where the bands are written back does the photo change (the low band's blurs carry
    // it on, as they carry a heal's or a clone's change): two texels of each band to spare.
    const float pw = float(hd1->width()), ph = float(hd1->height());
    bool any = false;
    for (const UndoSystem* stack : {&hd1Undo, &hd2Undo, &ldUndo, &residualUndo}) {
        int x0, y0, x1, y1;
        if (!stack->nextUndoRect(x0, y0, x1, y1)) continue;
        const float gx = pw / float(stack->target()->width()), gy = ph / float(stack->target()->height());
        markChangedArea(float(x0 - 2) * gx, float(y0 - 2) * gy, float(x1 + 2) * gx, float(y1 + 2) * gy);
        any = true;
    }
    if (!any) markChangedEverywhere();
    hd1Undo.pop();
    hd2Undo.pop();
    ldUndo.pop();
    if (residualUndo.canUndo()) residualUndo.pop();
    maskedBlur->setDirty();
    hd2->setDirty();
    layersDirty = true;
}

void FaceEditPipe::releaseTemporaryBuffers()
{
    LOG_DEBUG(Engine, "%s", "FaceEditPipe::Releasing temporary buffers... ");
    LOG_DEBUG(Engine, "releasing hd1,hd2 and ld undosystems.. ");
    hd1Undo.clear();
    hd2Undo.clear();
    ldUndo.clear();
    residualUndo.clear();
    clonedMin_[0] = clonedMin_[1] = 0;
    clonedMax_[0] = clonedMax_[1] = -1;
}

void FaceEditPipe::seekAndHeal(bool fromLd, float x, float y, float r, float& sourceX, float& sourceY)
{
    std::unique_ptr<HealSearch> search = beginHeal(fromLd, x, y, r);
    while (!readHealStep(*search)) {
    }
    search->run();
    finishHeal(*search, sourceX, sourceY);
}

namespace {

// The area of the composite a heal reads around (c, d) for a disc of radius rho: the rings
// of every candidate within the search's reach (photo pixels, [x0, x1) x [y0, y1)).
struct SearchWindow {
    int reach, step, x0, y0, x1, y1;
    SearchWindow(int c, int d, float rho, int w, int h)
    {
        // Candidates lie from two to four radii away (nearer ones overlap the spot), and never
        // farther than a fifth of the photo, nor nearer than a fiftieth: the search keeps its
        // proportion to the photo whatever its pixel count. Nearer sources are preferred.
        const int shorter = std::min(w, h);
        reach = std::clamp(int(4 * rho), std::max(shorter / 50, 8), std::max(shorter / 5, 8));
        step = std::max(1, int(rho / 4));
        const int margin = int(std::ceil(1.8f * rho)) + 2;
        x0 = std::max(c - reach - margin, 0);
        y0 = std::max(d - reach - margin, 0);
        x1 = std::min(c + reach + margin + 1, w);
        y1 = std::min(d + reach + margin + 1, h);
    }
};

// The circle's box that healedRadius judges.
void blemishBox(float x, float y, float r, int w, int h, int box[4])
{
    box[0] = std::max(int(x - r) - 1, 0);
    box[1] = std::max(int(y - r) - 1, 0);
    box[2] = std::min(int(x + r) + 2, w);
    box[3] = std::min(int(y + r) + 2, h);
}

} // namespace

std::unique_ptr<FaceEditPipe::HealSearch> FaceEditPipe::beginHeal(bool fromLd, float x, float y, float r)
{
    // Only the details' heal clones from the snapshots.
    prepareUndo(!fromLd);
    settleClones();
    auto search = std::make_unique<HealSearch>();
    const int w = hd1->width(), h = hd1->height();
    if (r > w * 0.1f) r = std::min(w, h) * 0.1f;
    // The heal covers the brush circle (radius r); the smallest disc it heals is 5 pixels.
    r = std::max(r, kSmallestHeal);
    search->fromLd = fromLd;
    search->x = x;
    search->y = y;
    search->r = r;
    search->photoW = w;
    search->photoH = h;
    // Both judgements read within the search's window for the whole circle (the blemish is
    // no larger than it, and a smaller disc is sought nearer): it is taken once, here.
    int box[4];
    blemishBox(x, y, r, w, h, box);
    const SearchWindow window(int(x), int(y), r, w, h);
    const int x0 = std::min(box[0], window.x0), y0 = std::min(box[1], window.y0);
    const int x1 = std::max(box[2], window.x1), y1 = std::max(box[3], window.y1);
    if (x1 <= x0 || y1 <= y0) return search;
    search->x0 = x0;
    search->y0 = y0;
    search->pixels.resize(x1 - x0, y1 - y0);
    return search;
}

bool FaceEditPipe::readHealStep(HealSearch& search)
{
    RgbaImage& pixels = search.pixels;
    if (search.rowsRead >= pixels.height()) return true;
    // The composite is brought up to date by the first band (nothing changes it until the
    // heal is finished).
    Fbo* seen = getComposite();
    const int w = pixels.width(), rows = std::min(Fbo::rowsPerBand(w, pixels.height()), pixels.height() - search.rowsRead);
    const int y = search.y0 + search.rowsRead;
    seen->lockRect(search.x0, y, w, rows, true);
    seen->readPixels(search.x0, y, w, rows, pixels.row(search.rowsRead));
    seen->unlock();
    search.rowsRead += rows;
    return search.rowsRead >= pixels.height();
}

void FaceEditPipe::HealSearch::run()
{
    healed = healedRadius();
    found = healed > 0 && findSource(fromLd ? &angle : nullptr);
}

void FaceEditPipe::finishHeal(const HealSearch& search, float& sourceX, float& sourceY)
{
    const float x = search.x, y = search.y, r = search.healed;
    LOG_DEBUG(Engine, "DONE SEEKING ... %d, %d\n", search.bestX, search.bestY);
    if (!search.found) {
        LOG_DEBUG(Engine, "%s", "Match not valid (out of bounds)... cancelling. ");
        sourceX = x;
        sourceY = y;
        return;
    }
    const int c = int(x), d = int(y);
    sourceX = float(search.bestX) + (x - float(c));
    sourceY = float(search.bestY) + (y - float(d));
    LOG_DEBUG(Engine, "heal source (%.0f, %.0f), turned %.2f\n", sourceX, sourceY, search.angle);
    if (search.fromLd) {
        // The area is recorded as it is, then healed: no snapshot is needed.
        BandHeal heal(hd1, hd2->source, ld);
        const float reach = heal.changedRadius(x, y, r, sourceX, sourceY);
        pushUndoArea(false, x, y, reach);
        heal.heal(x, y, r, sourceX, sourceY, search.angle);
        refreshUndoSnapshots();
        maskedBlur->setDirty();
        hd2->setDirty();
        layersDirty = true;
        markChangedArea(x - reach, y - reach, x + reach, y + reach);
    } else {
        // The details alone; the clone's area is given by its side.
        cloneArea(false, sourceX, sourceY, x, y, 2 * r);
        pushUndoArea(true, x, y, r);
    }
}

RgbaImage FaceEditPipe::HealSearch::window(int x0, int y0, int x1, int y1) const
{
    return RgbaImage(&pixels.at(x0 - this->x0, y0 - this->y0), x1 - x0, y1 - y0, pixels.pitch());
}

float FaceEditPipe::HealSearch::healedRadius() const
{
    const int w = photoW, h = photoH;
    int box[4];
    blemishBox(x, y, r, w, h, box);
    const int x0 = box[0], y0 = box[1], x1 = box[2], y1 = box[3];
    if (x1 <= x0 || y1 <= y0) return r;
    const RgbaImage around = window(x0, y0, x1, y1);
    const float blemish = blemishRadius(around, true, x - float(x0), y - float(y0), r);
    // A large circle with no blemish in its middle lies over features: nothing is healed.
    if (blemish <= 0) return r > kLargeHeal * float(std::min(w, h)) ? 0.0f : r;
    // A blemish much smaller than the circle: its soft edge and a ring of skin around it,
    // as a circle of about 1.6 times the spot's radius heals it whole.
    return 3.0f * blemish <= r ? std::clamp(1.6f * blemish + 1.0f, kSmallestHeal, r) : r;
}

bool FaceEditPipe::HealSearch::findSource(float* angle)
{
    const int w = photoW, h = photoH;
    const float rho = healed;
    const int c = int(x), d = int(y);
    const SearchWindow area(c, d, rho, w, h);
    const int reach = area.reach, step = area.step;
    const int x0 = area.x0, y0 = area.y0, x1 = area.x1, y1 = area.y1;
    LOG_DEBUG(Engine, " SEEKING GOOD SOURCEPOINT within window: %d...\n", 2 * reach);
    if (x1 <= x0 || y1 <= y0) return false;
    bool found = false;
    const RgbaImage window = this->window(x0, y0, x1, y1);
    // A large spot is judged on the window shrunk by box means, so the disc stays about
    // 12 pixels across the search whatever the brush: the cost stays that of a small one.
    const int s = std::max(1, int(rho / 12));
    RgbaImage shrunk;
    if (s > 1) {
        shrunk.resize(window.width() / s, window.height() / s);
        for (int j = 0; j < shrunk.height(); ++j)
            for (int i = 0; i < shrunk.width(); ++i) {
                uint32_t sum[4] = {0, 0, 0, 0};
                for (int v = 0; v < s; ++v) {
                    const uint32_t* row = window.row(j * s + v) + i * s;
                    for (int u = 0; u < s; ++u)
                        for (int k = 0; k < 4; ++k) sum[k] += (row[u] >> (8 * k)) & 255;
                }
                uint32_t out = 0;
                for (int k = 0; k < 4; ++k) out |= (sum[k] / uint32_t(s * s)) << (8 * k);
                shrunk.at(i, j) = out;
            }
    }
    const RgbaImage& judged = s > 1 ? shrunk : window;
    int bx = -1, by = -1;
    HealSourceSearch search(judged, true, (c - x0) / s, (d - y0) / s, rho / float(s));
    if (search.find(reach / s, std::max(1, step / s), bx, by, angle, angle != nullptr)) {
        // Then pixel by pixel around the best, on the photo itself, so that edges crossing
        // the rim run on through the disc.
        bx = bx * s + s / 2;
        by = by * s + s / 2;
        HealSourceSearch fine(window, true, c - x0, d - y0, rho);
        fine.refine(std::max(step, s), bx, by, angle);
        // Where no source meets the spot's surroundings, a copy would replace them; a
        // large disc shows more of what it copies, and must meet them closer.
        const bool large = rho > kLargeHeal * float(std::min(w, h));
        found = fine.misfit(bx, by, angle ? *angle : 0.0f) <= (large ? kLargeMisfit : kMisfit);
        bestX = x0 + bx;
        bestY = y0 + by;
    }
    return found;
}
