// What the skin tool's strokes, taps and stroke ends do in each kind of control mode,
// and its per-frame update and draw (overlay, heal indicator, reshape cursor).
#include "skintool.h"
#include "AppLog.h"

#include "blitter.h"
#include "colormodifier.h"
#include "colorring.h"
#include "drawablecanvas.h"
#include "drawablemask.h"
#include "faceeditpipe.h"
#include "fbo.h"
#include "maskedblur.h"
#include "maskedcolor.h"
#include "mirovasystem.h"
#include "patchmatchfiller.h"
#include "platform/platform.h"
#include "rgbaimage.h"
#include "transformgrid.h"

#include <memory>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

float lengthOf(float x, float y) { return std::sqrt(x * x + y * y); }

// Points an undo stack at target; a stack that already records it keeps its entries.
void pointAt(UndoSystem& stack, Fbo* target)
{
    if (target) stack.reset(target, false);
}

// Forgets a stack that the current kind of stroke does not record, so that one undo never
// pops a change another mode made.
void forget(UndoSystem& stack)
{
    if (stack.target()) stack.clear();
}

// Grows a stack's dirty area by a circle given in photo pixels.
void addDirty(UndoSystem& stack, float x, float y, float r, float photoWidth)
{
    if (!stack.target()) return;
    const float g = float(stack.target()->width()) / photoWidth;
    stack.addDirtyArea(int(x * g), int(y * g), int(r * g));
}

} // namespace

DrawableMask* SkinTool::ensureStrokeMask()
{
    if (!strokeMask)
        strokeMask = new DrawableMask(std::max(engine->width() / 4, 1), std::max(engine->height() / 4, 1), 1.0f, -0.1f,
                                      0.0f);
    return strokeMask;
}

bool SkinTool::buildsUpByStroke(const ControlMode* m) const
{
    // Clarity sharpens by the finest detail: dab by dab, one stroke would take its mask to
    // full strength (every texel lies under dozens of dabs). A stroke paints its coverage
    // into the stroke mask and adds it, by the mode's power, when it ends, so strokes build
    // up one by one. Erasing still returns the mask to neutral dab by dab.
    return m && m->type == MaskPaint && m->maskCount == 1 && m->masks[0] == pipe->clarityMask && power > 0;
}

void SkinTool::onStroke(float x, float y, float radius)
{
    engine->finishPendingWork();
    ControlMode* m = currentMode;
    if (!m) return;
    // A mask-paint mode without a single valid mask has nothing to paint.
    if (m->type == MaskPaint && m->maskCount == 0) return;

    strokeActive = true;
    healApplied = false;
    overlayMask = nullptr;
    overlayFade = 1.0f;
    if (stepCount == 0) {
        ++strokeCount_;
        ringOnStep_ = ringAheadOfStep_ = false;
        strokeArea[0] = strokeArea[1] = 0.0f;
        strokeArea[2] = strokeArea[3] = -1.0f;
        anchorAtStart[0] = anchor[0];
        anchorAtStart[1] = anchor[1];
        cursorAtStart[0] = cursor[0];
        cursorAtStart[1] = cursor[1];
        strokeStart[0] = x;
        strokeStart[1] = y;
    }
    const float r = m->sizemul * radius;
    m->used = true;
    engine->setNeedsRedraw(true);

    const bool reshape = m->type == TransformMove || m->type == TransformSpotMove || m->type == TransformGrowShrink;
    gridAhead_ = GridAtStep;
    if (reshape && anchorActive &&
        lengthOf(strokeStart[0] - anchorAtStart[0], strokeStart[1] - anchorAtStart[1]) < r) {
        // The stroke began on the anchor: it drags the anchor.
        anchor[0] = anchorAtStart[0] + x - strokeStart[0];
        anchor[1] = anchorAtStart[1] + y - strokeStart[1];
        gridAhead_ = GridStill;
        ++stepCount;
        return;
    }

    switch (m->type) {
    case SpotHeal:
    case SurfaceHeal:
        overlayMask = nullptr;
        ringShown = true;
        ringPosition[0] = x;
        ringPosition[1] = y;
        ringOnStep_ = true;
        ringAheadOfStep_ = false;
        lastStep[0] = x;
        lastStep[1] = y;
        lastRadius = r;
        ++stepCount;
        return;
    case SpotClone:
    case SurfaceClone:
        cloneStep(x, y, r);
        return;
    case TransformMove:
        moveStep(x, y, r, false);
        return;
    case TransformSpotMove:
        moveStep(x, y, r, true);
        return;
    case TransformGrowShrink:
        growShrinkStep(x, y, r);
        return;
    case TransformRestore:
        restoreStep(x, y, r);
        return;
    case MaskPaint:
    case ColorPaint:
    case HueSatPaint:
    case RubHeal:
        dab(x, y, r);
        return;
    default:
        return; // refine, and anything that does not paint: the step is not counted
    }
}

void SkinTool::noteShownSinceFrame(float x, float y, float half)
{
    if (dabbedSinceFrame_[2] < dabbedSinceFrame_[0]) {
        dabbedSinceFrame_[0] = x - half;
        dabbedSinceFrame_[1] = y - half;
        dabbedSinceFrame_[2] = x + half;
        dabbedSinceFrame_[3] = y + half;
    } else {
        dabbedSinceFrame_[0] = std::min(dabbedSinceFrame_[0], x - half);
        dabbedSinceFrame_[1] = std::min(dabbedSinceFrame_[1], y - half);
        dabbedSinceFrame_[2] = std::max(dabbedSinceFrame_[2], x + half);
        dabbedSinceFrame_[3] = std::max(dabbedSinceFrame_[3], y + half);
    }
    ++dabsSinceFrame_;
}

void SkinTool::noteGridChanged(float x, float y, float side)
{
    // The screen reads the grid where each pixel lies in the photo (not where it is moved
    // to), between the four nearest texel centres: a changed texel reaches a texel around it.
    const Fbo* grid = pipe->grid->target;
    const float texel = std::max(float(engine->width()) / float(std::max(grid->width(), 1)),
                                 float(engine->height()) / float(std::max(grid->height(), 1)));
    noteShownSinceFrame(x, y, 0.5f * side + 2.0f * texel + 2.0f);
    gridVersionNoted_ = grid->contentVersion();
}

void SkinTool::cloneStep(float x, float y, float r)
{
    overlayMask = nullptr;
    primaryUndo.clear();
    secondaryUndo.clear();
    float ox, oy;
    engine->getTransformOffset(strokeStart[0], strokeStart[1], ox, oy);
    const float dx = strokeStart[0] + ox, dy = strokeStart[1] + oy;
    if (stepCount == 0) {
        pipe->prepareUndo();
        pipe->settleClones();
    } else {
        const float R = 1.5f * r;
        if (stepCount == 1) pipe->pushUndoArea(true, dx, dy, R);
        float sx, sy;
        engine->getTransformOffset(x, y, sx, sy);
        pipe->cloneArea(currentMode->type == SpotClone, x + sx, y + sy, dx, dy, R);
    }
    endStep(x, y, r);
}

void SkinTool::moveStep(float x, float y, float r, bool spot)
{
    TransformGrid* grid = pipe->grid;
    pointAt(primaryUndo, grid->target);
    forget(secondaryUndo);
    if (stepCount < 2) grid->backup();
    moveGrid(x, y, r, spot);
    endStepAtStart(x, y, r);
}

void SkinTool::moveGrid(float x, float y, float r, bool spot)
{
    const float px = anchorActive ? anchor[0] : strokeStart[0];
    const float py = anchorActive ? anchor[1] : strokeStart[1];
    float delta[2] = {x - strokeStart[0], y - strokeStart[1]};
    if (spot && !anchorActive) {
        // The finger drags the edge of the brush, not its centre.
        const float L = lengthOf(delta[0], delta[1]);
        const float k = L >= r && L > 0 ? (L - r) / L : 0.0f;
        delta[0] *= k;
        delta[1] *= k;
    }
    if (stepCount >= 2) {
        const float R = (spot ? 1.5f : 4.75f) * r;
        const float p = currentMode->power;
        pipe->grid->moveTo(false, px, py, R, spot ? 1.75f : 1.0f, delta[0] * p, delta[1] * p,
                           float(engine->width()), float(engine->height()));
        addDirty(primaryUndo, px, py, R, float(engine->width()));
        noteGridChanged(px, py, R);
    }
    cursor[0] = cursorAtStart[0] + delta[0];
    cursor[1] = cursorAtStart[1] + delta[1];
}

bool SkinTool::gridAheadOfStep(float x, float y)
{
    // Only once the steps move the grid, and not while the stroke drags the anchor.
    const ControlMode* m = currentMode;
    if (!m || stepCount < 2 || gridAhead_ == GridStill) return false;
    if (m->type != TransformMove && m->type != TransformSpotMove && m->type != TransformGrowShrink) return false;
    if (gridAhead_ == GridAhead && aheadAt_[0] == x && aheadAt_[1] == y) return false;   // drawn there
    reshapeGrid(x, y, lastRadius);
    gridAhead_ = GridAhead;
    aheadAt_[0] = x;
    aheadAt_[1] = y;
    return true;
}

void SkinTool::gridBackToStep()
{
    if (gridAhead_ != GridAhead) return;
    gridAhead_ = GridAtStep;
    reshapeGrid(lastStep[0], lastStep[1], lastRadius);
    engine->setNeedsRedraw(true);
}

void SkinTool::reshapeGrid(float x, float y, float r)
{
    switch (currentMode ? currentMode->type : TransformRestore) {
    case TransformMove:
        moveGrid(x, y, r, false);
        return;
    case TransformSpotMove:
        moveGrid(x, y, r, true);
        return;
    case TransformGrowShrink:
        growShrinkGrid(y, r);
        return;
    default:
        return;
    }
}

void SkinTool::growShrinkStep(float x, float y, float r)
{
    TransformGrid* grid = pipe->grid;
    pointAt(primaryUndo, grid->target);
    forget(secondaryUndo);
    if (stepCount < 2)
        grid->backup();
    else
        growShrinkGrid(y, r);
    endStepAtStart(x, y, r);
}

void SkinTool::growShrinkGrid(float y, float r)
{
    const float px = anchorActive ? anchor[0] : strokeStart[0];
    const float py = anchorActive ? anchor[1] : strokeStart[1];
    const float u = strokeStart[1] - y; // upward travel
    cursor[1] = anchor[1] - u;
    const float k = u / (2.0f * r);
    const float R = 2.5f * r;
    // The grow pass scales displacements inside its square by this factor, so it must not
    // carry the radius in photo pixels: the same gesture then grows alike on any photo size.
    // Like a move, it is drawn from the grid the stroke backed up.
    pipe->grid->shrinkGrow(px, py, R, std::fabs(k) * k * currentMode->power, float(engine->width()),
                           float(engine->height()));
    addDirty(primaryUndo, px, py, R, float(engine->width()));
    noteGridChanged(px, py, R);
}

void SkinTool::restoreStep(float x, float y, float r)
{
    TransformGrid* grid = pipe->grid;
    pointAt(primaryUndo, grid->target);
    forget(secondaryUndo);
    const float R = 2.0f * r;
    grid->restore(x, y, R, currentMode->power, float(engine->width()), float(engine->height()));
    addDirty(primaryUndo, x, y, R, float(engine->width()));
    noteGridChanged(x, y, R);
    endStep(x, y, r);
}

void SkinTool::dab(float x, float y, float r)
{
    ControlMode* m = currentMode;
    float P = m->power;
    DrawableMask* M;
    float rr;
    const bool single = !m->paintsColor && m->maskCount == 1 && !buildsUpByStroke(m);
    if (single) {
        M = m->masks[0];
        P = m->power * power;
        rr = r;
    } else {
        M = ensureStrokeMask();
        rr = m->type == RubHeal || buildsUpByStroke(m) ? r : 1.5f * r;
        if (stepCount == 0) M->fill(0.0f);
        // The stacks follow what the end of the stroke will change.
        if (m->type == ColorPaint) {
            pointAt(primaryUndo, pipe->colorModifier->colorCanvas->target);
            forget(secondaryUndo);
        } else if (m->type == HueSatPaint) {
            pointAt(primaryUndo, pipe->colorModifier->hueSatCanvas->target);
            pointAt(secondaryUndo, pipe->glitterMask->target);
        } else if (m->type == RubHeal) {
            pointAt(primaryUndo, pipe->ld);
            forget(secondaryUndo);
        } else {
            // Several masks: the first two are recorded.
            pointAt(primaryUndo, m->masks[0]->target);
            if (m->maskCount > 1)
                pointAt(secondaryUndo, m->masks[1]->target);
            else
                forget(secondaryUndo);
        }
    }
    M->colorDifExp = m->colorMatchExp;
    M->colorDifCont = m->colorMatchCont;
    M->colorDifLight = m->colorMatchLight;
    M->plotAdds = m->colorMatchLight >= 1.0f;

    if (power < 0 && m->paintsColor) {
        const float eraseColor[2][4] = {{1.0f, 1.0f, 1.0f, 0.75f}, {0.5f, 0.5f, 0.5f, 0.5f}};
        const float* c = eraseColor[m->type == HueSatPaint ? 0 : 1];
        for (int i = 0; i < 4; ++i) overlayColor[i] = c[i];
    } else {
        for (int i = 0; i < 3; ++i) overlayColor[i] = m->color[i];
        overlayColor[3] = m->type == HueSatPaint ? 0.8f : 0.5f;
    }
    overlayMask = M->target;
    M->additionalMinMax[0] = 0.0f;
    M->additionalMinMax[1] = 1.0f;

    float ox, oy;
    engine->getTransformOffset(x, y, ox, oy);
    const float qx = x + ox, qy = y + oy;
    if (single) {
        pointAt(primaryUndo, M->target);
        forget(secondaryUndo);
    }
    const float pw = float(engine->width()), ph = float(engine->height());
    // The dab and its soft edge: a texel of the quarter-size masks around it.
    const float reach = rr + 8.0f;
    if (strokeArea[2] < strokeArea[0]) {
        strokeArea[0] = qx - reach;
        strokeArea[1] = qy - reach;
        strokeArea[2] = qx + reach;
        strokeArea[3] = qy + reach;
    } else {
        strokeArea[0] = std::min(strokeArea[0], qx - reach);
        strokeArea[1] = std::min(strokeArea[1], qy - reach);
        strokeArea[2] = std::max(strokeArea[2], qx + reach);
        strokeArea[3] = std::max(strokeArea[3], qy + reach);
    }
    addDirty(primaryUndo, qx, qy, rr, pw);
    addDirty(secondaryUndo, qx, qy, rr, pw);
    // What the screen shows of the dab: the mask texels its square covers, one to spare on
    // each side, and the texel beyond that a linear sample of the mask reads.
    const float texel = pw / float(std::max(M->target->width(), 1));
    noteShownSinceFrame(qx, qy, 0.5f * rr + 4.0f * texel + 2.0f);
    if (stepCount == 0) strokeDabs.clear();
    // A dab covers a disc of half its side.
    if (followsOutline(m)) strokeDabs.push_back({qx, qy, 0.5f * rr});

    if (m->halfcenter && power < 0)
        M->erase(pipe->ld, qx, qy, rr, P, pw, ph);
    else if (m->hasStaticMatch)
        M->plotColor(pipe->ld, m->staticMatch, qx, qy, rr, P, pw, ph);
    else
        M->plot(pipe->ld, qx, qy, rr, P, pw, ph);
    endStep(x, y, rr);
}

void SkinTool::endStep(float x, float y, float rho)
{
    lastStep[0] = x;
    lastStep[1] = y;
    lastRadius = rho;
    ringShown = true;
    ringPosition[0] = x;
    ringPosition[1] = y;
    ringOnStep_ = true;
    ringAheadOfStep_ = false;
    ++stepCount;
}

void SkinTool::endStepAtStart(float x, float y, float r)
{
    lastStep[0] = x;
    lastStep[1] = y;
    lastRadius = r;
    if (!anchorActive) {
        ringShown = true;
        ringPosition[0] = strokeStart[0];
        ringPosition[1] = strokeStart[1];
    }
    ringOnStep_ = ringAheadOfStep_ = false;
    ++stepCount;
}

bool SkinTool::followPointer(float x, float y)
{
    // Steps stay spaced by the brush's size; between them the outline that marks the last
    // step is drawn where the hand is, so it moves with every move of the pointer; so is a
    // reshape's grid.
    if (!strokeActive) return false;
    if (gridAheadOfStep(x, y)) return true;
    if (!ringOnStep_ || !ringShown) return false;
    if (ringPosition[0] == x && ringPosition[1] == y) return false;
    ringPosition[0] = x;
    ringPosition[1] = y;
    ringAheadOfStep_ = true;
    return true;
}

void SkinTool::onStrokeEnd()
{
    engine->finishPendingWork();
    ControlMode* m = currentMode;
    if (!m) return;
    // The stroke leaves the grid as its steps moved it.
    gridBackToStep();
    strokeActive = false;
    // An interrupted stroke (healApplied set by interruptStroke) neither heals nor fills.
    const bool interrupted = healApplied;
    if (m->type == RubHeal && strokeMask && stepCount > 0) {
        if (!interrupted)
            rubHealFill();
        else if (primaryUndo.target())
            primaryUndo.snapshot(primaryUndo.target()); // nothing changed: record no step
    }
    if (m->isHeal() && !healApplied && stepCount > 0 &&
        lengthOf(lastStep[0] - strokeStart[0], lastStep[1] - strokeStart[1]) > lastRadius) {
        // A heal mends the spot under the brush; a stroke dragged farther than the brush
        // reaches would heal only where it ended, which is not what was drawn over.
        healApplied = true;
        if (MirovaSystem::Listener* listener = engine->listener()) listener->onHealDragged();
    }
    if (m->isHeal() && !healApplied) {
        // The rest of the stroke's end follows the heal.
        applyHeal(lastStep[0], lastStep[1], lastRadius);
        return;
    }
    if (stepCount == 0) return;
    if (followsOutline(m) && power > 0 && strokeMask) {
        followStrokeOutline([this] { finishStrokeEnd(); });
        return;
    }
    finishStrokeEnd();
}

void SkinTool::finishStrokeEnd()
{
    if (stepCount == 0) return;
    // Everything the stroke changes lies where its dabs went (heals and clones say where
    // they copied themselves; the reshape grid is not part of the composite).
    if (strokeArea[2] >= strokeArea[0])
        pipe->markChangedArea(strokeArea[0], strokeArea[1], strokeArea[2], strokeArea[3]);
    else
        pipe->markChangedArea(0, 0, 0, 0);
    applyStroke();
    releaseBackbuffers();
    markOverlayLayerChanged();
    ringShown = false;
    // The outline fades where the stroke ended: where the hand let go when it followed the
    // hand beyond the last step.
    if (!ringAheadOfStep_) {
        ringPosition[0] = lastStep[0];
        ringPosition[1] = lastStep[1];
    }
    ringOnStep_ = ringAheadOfStep_ = false;
    primaryUndo.push(true);
    secondaryUndo.push(true);
    stepCount = 0;
}

bool SkinTool::followsOutline(const ControlMode* m) const
{
    // Lip colour: a mode whose colour match counts light less is one that keeps to a line
    // (the lips') whatever the brush went over.
    return m && m->type == HueSatPaint && m->colorMatchLight < 1.0f;
}

void SkinTool::followStrokeOutline(std::function<void()> then)
{
    if (strokeArea[2] < strokeArea[0]) return then();
    Fbo* stroke = strokeMask->target;
    const int W = stroke->width(), H = stroke->height();
    const float pw = float(engine->width()), ph = float(engine->height());
    const int x0 = std::max(int(std::floor(strokeArea[0] / pw * float(W))), 0);
    const int y0 = std::max(int(std::floor(strokeArea[1] / ph * float(H))), 0);
    const int x1 = std::min(int(std::ceil(strokeArea[2] / pw * float(W))) + 1, W);
    const int y1 = std::min(int(std::ceil(strokeArea[3] / ph * float(H))) + 1, H);
    if (x0 >= x1 || y0 >= y1) return then();
    // The photo (the composite, of the photo's size) is read up to half a brush past the
    // stroke's area.
    float radius = 0;
    for (const strokeoutline::Dab& d : strokeDabs) radius = std::max(radius, d.radius);
    const int sw = engine->width(), sh = engine->height();
    const int px0 = std::max(int(float(x0) * float(sw) / float(W) - 1.5f * radius) - 1, 0);
    const int py0 = std::max(int(float(y0) * float(sh) / float(H) - 1.5f * radius) - 1, 0);
    const int px1 = std::min(int(float(x1) * float(sw) / float(W) + 1.5f * radius) + 2, sw);
    const int py1 = std::min(int(float(y1) * float(sh) / float(H) + 1.5f * radius) + 2, sh);
    // The worker's own copies of what it reads, at the places they have in the photo and the
    // mask (images of their whole size, whose memory is taken only where pixels are copied).
    struct Outline {
        RgbaImage photo, mask;
        std::vector<strokeoutline::Dab> dabs;
        int rowsRead = 0;   // of the photo's area
    };
    auto outline = std::make_shared<Outline>();
    outline->dabs = strokeDabs;
    auto copyArea = [](Fbo* from, RgbaImage& to, int ax0, int ay0, int ax1, int ay1) {
        from->lockRect(ax0, ay0, ax1 - ax0, ay1 - ay0, true);
        {
            const RgbaImage view = from->referWithImage();
            copyRows(&to.at(ax0, ay0), to.pitch() * 4, &view.at(ax0, ay0), view.pitch() * 4, (ax1 - ax0) * 4, ay1 - ay0);
        }
        from->unlock();
    };
    outline->mask.resize(W, H);
    copyArea(stroke, outline->mask, x0, y0, x1, y1);
    outline->photo.resize(sw, sh);
    // The photo's area a band of rows a step, as the person sees it: the composite is brought
    // up to date by the first band, and nothing changes it until the outline is applied (a
    // stroke, an undo or a render finishes the reading first).
    FaceEditPipe* editPipe = pipe;
    auto read = [editPipe, outline, copyArea, px0, py0, px1, py1] {
        Fbo* seen = editPipe->getComposite();
        const int y = py0 + outline->rowsRead;
        const int rows = std::min(Fbo::rowsPerBand(px1 - px0, py1 - py0), py1 - y);
        copyArea(seen, outline->photo, px0, y, px1, y + rows);
        outline->rowsRead += rows;
        return py0 + outline->rowsRead >= py1;
    };
    runThenApply([outline, x0, y0, x1, y1] { strokeoutline::followOutline(outline->photo, outline->mask, outline->dabs, x0, y0, x1, y1); },
                 [this, outline, x0, y0, x1, y1, then = std::move(then)] {
                     // The stroke mask is the one the stroke painted until the next stroke,
                     // which applies this first.
                     Fbo* target = strokeMask->target;
                     target->lockRect(x0, y0, x1 - x0, y1 - y0, false);
                     {
                         const RgbaImage view = target->referWithImage();
                         copyRows(&view.at(x0, y0), view.pitch() * 4, &outline->mask.at(x0, y0),
                                  outline->mask.pitch() * 4, (x1 - x0) * 4, y1 - y0);
                     }
                     target->unlock();
                     then();
                 },
                 read);
}

void SkinTool::rubHealFill()
{
    Fbo* maskTarget = strokeMask->target;
    Fbo* band = pipe->ld;
    maskTarget->lockReadOnly();
    band->lock();
    {
        RgbaImage bandView = band->referWithImage();
        RgbaImage maskView = maskTarget->referWithImage();
        PatchMatchFiller filler(bandView, maskView);
        while (!filler.iterate()) {
        }
    }
    band->unlock();
    maskTarget->unlock();
    pipe->maskedBlur->setDirty();
}

void SkinTool::applyStroke()
{
    ControlMode* m = currentMode;
    ColorModifier* colors = pipe->colorModifier;
    Fbo* stroke = strokeMask ? strokeMask->target : nullptr;
    // The stroke's mask holds nothing outside where its dabs went: the masks it is added to
    // are drawn there only.
    const float pw = float(engine->width()), ph = float(engine->height());
    const ChangedArea dabbed =
        ChangedArea::of(strokeArea[0] / pw, strokeArea[1] / ph, strokeArea[2] / pw, strokeArea[3] / ph);
    const ChangedArea* within = strokeArea[2] >= strokeArea[0] && !dabbed.empty() ? &dabbed : nullptr;
    if (m->type == ColorPaint && stroke) {
        if (power > 0)
            colors->colorCanvas->paint(stroke, m->color[0], m->color[1], m->color[2], m->color[3]);
        else
            colors->colorCanvas->paint(stroke, 0.5f, 0.5f, 0.5f, 0.0f);
        colors->setDirty();
    } else if (m->type == HueSatPaint && stroke) {
        if (power > 0) {
            colors->hueSatCanvas->paint(stroke, m->color[0], m->color[1], m->color[2], 1.0f);
            pipe->glitterMask->applyFullMask(stroke, m->color[3]);
        } else {
            colors->hueSatCanvas->paint(stroke, 0, 0, 0, 0);
            pipe->glitterMask->applyFullMask(stroke, -1.0f);
        }
        colors->setDirty();
        pipe->glitterDirty = true;
    } else if (buildsUpByStroke(m) && stroke) {
        m->masks[0]->applyFullMask(stroke, m->power * power, within);
        markCompositeStale();
    } else if (m->maskCount > 1 && stroke) {
        LOG_DEBUG(Engine, "applying temp mask to %d masks...\n", m->maskCount);
        for (DrawableMask* mask : m->masks) mask->applyFullMask(stroke, m->power * power, within);
        markCompositeStale();
    }
}

void SkinTool::releaseBackbuffers()
{
    ColorModifier* colors = pipe->colorModifier;
    pipe->maskedBlur->mask->releaseBackbuffer();
    pipe->hd2->mask->releaseBackbuffer();
    colors->brightnessMask->releaseBackbuffer();
    colors->saturationMask->releaseBackbuffer();
    colors->colorFixMask->releaseBackbuffer();
    colors->whitenMask->releaseBackbuffer();
    colors->colorCanvas->releaseBackbuffer();
    pipe->clarityMask->releaseBackbuffer();
    pipe->glitterMask->releaseBackbuffer();
    pipe->grid->releaseBackup();
    if (strokeMask) strokeMask->releaseBackbuffer();
}

void SkinTool::markOverlayLayerChanged()
{
    if (overlayMask && (overlayMask == pipe->hd2->mask->target || overlayMask == pipe->clarityMask->target))
        pipe->hd2->setDirty();
    else if (overlayMask && overlayMask == pipe->maskedBlur->mask->target)
        pipe->maskedBlur->setDirty();
    else if (overlayMask && overlayMask == pipe->glitterMask->target)
        pipe->glitterDirty = true;
    else
        pipe->colorModifier->setDirty();
}

void SkinTool::applyHeal(float x, float y, float radius)
{
    healApplied = true;
    const float r = std::min(radius, 0.1f * float(std::min(engine->width(), engine->height())));
    LOG_DEBUG(Engine, "%s", "APPLYING heal...");
    float ox, oy;
    engine->getTransformOffset(x, y, ox, oy);
    std::shared_ptr<FaceEditPipe::HealSearch> search = pipe->beginHeal(currentMode->type == SpotHeal, x + ox, y + oy, r);
    FaceEditPipe* editPipe = pipe;
    runThenApply([search] { search->run(); }, [this, search, x, y] {
        float sx, sy;
        pipe->finishHeal(*search, sx, sy);
        healTarget[0] = x;
        healTarget[1] = y;
        healSource[0] = sx;
        healSource[1] = sy;
        healTimer = 1.0f;
        engine->setNeedsRedraw(true);
        finishStrokeEnd();
    }, [editPipe, search] { return editPipe->readHealStep(*search); });
}

void SkinTool::onTap(float x, float y, float radius)
{
    engine->finishPendingWork();
    engine->setNeedsRedraw(true);
    ControlMode* m = currentMode;
    if (!m) return;
    switch (m->type) {
    case TransformMove:
    case TransformSpotMove:
    case TransformGrowShrink:
        if (anchorActive) {
            anchorActive = false;
        } else {
            cursor[0] = anchor[0] = x;
            cursor[1] = anchor[1] = y;
            anchorActive = true;
            cursorFade = 0.0001f;
        }
        return;
    case TransformRestore:
        return;
    case SpotHeal:
    case SurfaceHeal:
        healApplied = false;
        lastStep[0] = x;
        lastStep[1] = y;
        lastRadius = m->sizemul * radius;   // a click heals as much as a stroke does
        stepCount = 0;
        return;
    default:
        break;
    }
    if (m->paintsColor && !m->colorPickerFile) {
        pickPhotoColor(x, y);
        return;
    }
    onStroke(x, y, radius);
}

void SkinTool::pickPhotoColor(float x, float y)
{
    Fbo* composite = pipe->getComposite();
    float ox, oy;
    engine->getTransformOffset(x, y, ox, oy);
    const float qx = x + ox, qy = y + oy;
    const int32_t fx = int32_t(qx * 16384.0f), fy = int32_t(qy * 16384.0f);
    // Only the 2 x 2 texels the bilinear sample reads are brought to the CPU.
    const int px = std::clamp(std::max(fx, 0) >> 14, 0, composite->width() - 1);
    const int py = std::clamp(std::max(fy, 0) >> 14, 0, composite->height() - 1);
    const int w = std::min(2, composite->width() - px), h = std::min(2, composite->height() - py);
    composite->lockRect(px, py, w, h, true);
    uint32_t color;
    {
        RgbaImage view = composite->referWithImage();
        color = view.sampleBilinear(fx, fy);
    }
    LOG_DEBUG(Engine, "picking color : %x\n", color);
    ColorRing& ring = engine->colorRing();
    ring.photoAnchor[0] = qx / float(engine->width());
    ring.photoAnchor[1] = qy / float(engine->height());
    ring.setColor(color);
    ring.show();
    engine->setNeedsRedraw(true);
    composite->unlock();
}

bool SkinTool::onUpdate(float dt)
{
    healTimer -= dt;
    float ax, ay;
    engine->imageToView(anchor[0], anchor[1], ax, ay);
    float T[2] = {0, 0};
    if (cursorFade > 0.001f) {
        const float k = 1.0f / engine->viewScale();
        const float b = engine->getBrushRadius();
        const float halfW = engine->viewWidth() / 2.0f, halfH = engine->viewHeight() / 2.0f;
        const float sideX = b * (ax > halfW ? -k : k), sideY = b * (ay > halfH ? -k : k);
        // Grow/shrink keeps the dot beside the anchor; the others put it on the axis on
        // which the anchor lies farther from the view centre.
        const bool horizontal = (currentMode && currentMode->type == TransformGrowShrink) ||
                                std::fabs(ax - halfW) > std::fabs(ay - halfH);
        T[0] = horizontal ? anchor[0] + sideX : anchor[0];
        T[1] = horizontal ? anchor[1] : anchor[1] + sideY;
    }
    const float e[2] = {T[0] - cursor[0], T[1] - cursor[1]};
    if (strokeActive) {
        overlayFade = 1.0f;
    } else {
        cursor[0] += 12.0f * dt * e[0];
        cursor[1] += 12.0f * dt * e[1];
        overlayFade -= 2.0f * dt;
        if (overlayFade >= 0) return true;
        overlayFade = 0;
    }
    cursorFade += dt * 8.0f * ((anchorActive ? 1.1f : -0.1f) - cursorFade);
    cursorFade = std::clamp(cursorFade, 0.0f, 1.0f);
    if (cursorFade > 0.001f && cursorFade < 0.999f) return true;
    if (cursorFade > 0.001f && lengthOf(e[0], e[1]) > 1.0f) return true;
    return healTimer > 0;
}

void SkinTool::overlayTransfer(float* offset, float* multiplier) const
{
    // The mask shown over the photo: a stroke mask as it is; a mask neutral at one half shows
    // its distance from it.
    *offset = 0.0f;
    *multiplier = 1.0f;
    if (currentMode && currentMode->halfcenter && !(strokeMask && overlayMask == strokeMask->target)) {
        *offset = -0.5f;
        *multiplier = currentMode->power > 0 ? 2.0f : -2.0f;
    }
}

bool SkinTool::drawOverCachedPhoto(float offset, float multiplier)
{
    // The photo and the mask in one pass over the photo's rectangle (the view around it is
    // the background already).
    return currentMode && drawMaskOverlay(overlayMask, offset, multiplier, overlayFade, keptPhoto_.target());
}

void SkinTool::keepPhoto(Fbo* composite, int x0, int y0, int x1, int y1)
{
    keptPhoto_.cover(engine->viewWidth(), engine->viewHeight(), x0, y0, x1, y1, [this, composite] {
        engine->clearToBackground();
        drawComposite(composite);
    });
}

bool SkinTool::overlayStartsClear() const
{
    // The stroke mask is cleared at the stroke's start: only the stroke's dabs show on it.
    return strokeActive && strokeMask && overlayMask == strokeMask->target && overlayFade >= 1.0f;
}

void SkinTool::onDraw()
{
    Fbo* composite = engine->compositeForScreen();
    float offset, multiplier;
    overlayTransfer(&offset, &multiplier);
    bool overlayDrawn = false;
    if (strokeActive && overlayMask && overlayFade > 0) {
        // The photo does not change under a mask stroke: draw it once, at the view's size (the
        // view's pixels are the screen's), and copy it pixel for pixel each frame, in the
        // same pass as the mask over it.
        keepPhoto(composite, 0, 0, engine->viewWidth(), engine->viewHeight());
        // Without a mask to show, the photo alone.
        overlayDrawn = drawOverCachedPhoto(offset, multiplier);
        if (!overlayDrawn) {
            Blitter* copy = Platform::get()->defaultBlitter();
            copy->begin(1, 1, Blitter::BlendOff);
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, keptPhoto_.target()->texture());
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            copy->draw(Affine2D::identity());
            copy->end();
        }
    } else {
        keptPhoto_.release();
        drawComposite(composite);
    }

    if (currentMode && !overlayDrawn) drawMaskOverlay(overlayMask, offset, multiplier, overlayFade);
    if (healTimer > 0) drawHealIndicator();
    if (cursorFade > 0) drawReshapeCursor();
}

bool SkinTool::StrokeFrame::showsSameStroke(const StrokeFrame& o) const
{
    if (stroke != o.stroke || live != o.live || mask != o.mask || viewWidth != o.viewWidth ||
        viewHeight != o.viewHeight)
        return false;
    if (offset != o.offset || multiplier != o.multiplier || fade != o.fade) return false;
    for (int i = 0; i < 6; ++i)
        if (transform[i] != o.transform[i]) return false;
    for (int i = 0; i < 4; ++i)
        if (tint[i] != o.tint[i]) return false;
    return true;
}

namespace {

// A circle's quad as drawCircle places it (centre, half its side), and its fade.
void describeCircle(float* mark, float x, float y, float side, float fade)
{
    mark[0] = x;
    mark[1] = y;
    mark[2] = side / 2;
    mark[3] = fade;
}

} // namespace

bool SkinTool::strokeFrame(StrokeFrame* frame) const
{
    // Exactly what onDraw draws, and no mark of a heal.
    if (!currentMode || healTimer > 0) return false;
    // Without a mask shown, the photo is drawn live through the grid (onDraw's live branch):
    // a reshape tool's frames, stroke or not, and any tool's while no stroke is on and its
    // overlay has faded.
    const bool live = !overlayMask || (!strokeActive && overlayFade <= 0);
    if (!live) {
        // Over the kept photo (the first frame of a stroke whose mask starts clear keeps it).
        if (!strokeActive || !overlayMask || overlayFade <= 0) return false;
        const bool kept = keptPhoto_.keeps(engine->viewWidth(), engine->viewHeight());
        if (!kept && !overlayStartsClear()) return false;
        if (cursorFade > 0) return false;
        // A warped photo moves the mask's texels on the screen by the grid: not followed here.
        if (!pipe->grid->isNeutral() || !drawsUnwarpedOverPicture()) return false;
    }
    *frame = StrokeFrame();
    frame->stroke = live ? 0 : strokeCount_;
    frame->live = live;
    frame->mask = live ? nullptr : overlayMask;
    frame->viewWidth = engine->viewWidth();
    frame->viewHeight = engine->viewHeight();
    const Affine2D& view = engine->viewTransform();
    const float transform[6] = {view.a, view.b, view.c, view.d, view.tx, view.ty};
    std::copy(transform, transform + 6, frame->transform);
    if (!live) {
        std::copy(overlayColor, overlayColor + 4, frame->tint);
        overlayTransfer(&frame->offset, &frame->multiplier);
        frame->fade = overlayFade;
    }
    // drawBrushRing's quad: the circle's reach at its fade.
    const float r = 2 * engine->outlineViewRadius();
    const auto ringAt = [&](float* mark, const float at[2], float f) {
        float px, py;
        engine->imageToView(at[0], at[1], px, py);
        const float q = f * f;
        describeCircle(mark, px, py, (f + 0.5f - q / 2) * r + q + (r / 2 + 1 - q * r / 2), f);
    };
    if (ringFade > 0) ringAt(frame->ring, ringPosition, ringFade);
    if (live && cursorFade > 0) {
        // drawReshapeCursor's ring on the anchor and its dot.
        ringAt(frame->anchorRing, anchor, cursorFade);
        float vx, vy;
        engine->imageToView(cursor[0], cursor[1], vx, vy);
        describeCircle(frame->dot, vx, vy, engine->getBrushRadius() / 4 + 1.0f, cursorFade);
    }
    return true;
}

void SkinTool::drawStrokeFrame(int x0, int y0, int x1, int y1)
{
    float offset, multiplier;
    overlayTransfer(&offset, &multiplier);
    if (!overlayMask || (!strokeActive && overlayFade <= 0)) {
        drawComposite(engine->compositeForScreen());
        if (cursorFade > 0) drawReshapeCursor();
    } else {
        keepPhoto(engine->compositeForScreen(), x0, y0, x1, y1);
        drawOverCachedPhoto(offset, multiplier);
    }
    if (ringFade > 0) drawBrushRing(0xffffff, ringPosition[0], ringPosition[1], ringFade);
}

void SkinTool::frameDrawn()
{
    dabbedSinceFrame_[0] = dabbedSinceFrame_[1] = 0.0f;
    dabbedSinceFrame_[2] = dabbedSinceFrame_[3] = -1.0f;
    dabsSinceFrame_ = 0;
}

void SkinTool::drawHealIndicator()
{
    const float t = healTimer, q = t * t;
    const float b = engine->getBrushRadius();
    const float f = ringFade;
    HelperBlitters* rings = Platform::get()->helperBlitters();
    const int W = engine->viewWidth(), H = engine->viewHeight();
    float vx, vy;
    engine->imageToView(healTarget[0], healTarget[1], vx, vy);
    const float s = 3.0f * b * (1.0f - t / 2.0f);
    rings->drawCircle(White | (uint32_t(int(q * 255)) << 24), W, H, vx, vy, s * (f + 0.5f - q / 2), 2 * q,
                      s / 2 + 1 - q * s / 2, 4 - 3 * q * f);
    if (lengthOf(healTarget[0] - healSource[0], healTarget[1] - healSource[1]) > 1.0f) {
        engine->imageToView(healSource[0], healSource[1], vx, vy);
        const float s2 = 3.0f * b * (t / 2.0f + 0.5f);
        rings->drawCircle(Accent | (uint32_t(int(q * 128)) << 24), W, H, vx, vy, s2 * (f + 0.5f - q / 2), 2 * q,
                          s2 / 2 + 1 - q * s2 / 2, 4 - 3 * q * f);
    }
}

void SkinTool::drawReshapeCursor()
{
    const float c = cursorFade;
    drawBrushRing(Accent, anchor[0], anchor[1], c);
    float vx, vy;
    engine->imageToView(cursor[0], cursor[1], vx, vy);
    Platform::get()->helperBlitters()->drawCircle(Accent | (uint32_t(int(c * 192)) << 24), engine->viewWidth(),
                                                  engine->viewHeight(), vx, vy, 0.0f, engine->getBrushRadius() / 4,
                                                  1.0f, 1.0f);
}
