/*
 * Implements the skin tool's mode table, mode selection, power, picked colours and undo, and the
 * hand-off of a stroke end's work to a worker thread. Modes come from the config loaded in the
 * constructor. Most entry points first call engine->finishPendingWork, so a pending stroke end is
 * applied before anything else reads or changes the edit. Undo takes a heal or clone back through
 * the pipe's stacks, or pops both stroke stacks together and tells the pipe where the photo
 * changed. runThenApply, pendingStep and finishPendingWork share pending_: an optional read stage
 * stepped on the GL thread, then the work on the worker, then apply on the GL thread.
 */
#include "skintool.h"
#include "AppLog.h"

#include "colormodifier.h"
#include "colorring.h"
#include "drawablemask.h"
#include "faceeditpipe.h"
#include "fbo.h"
#include "maskedblur.h"
#include "maskedcolor.h"
#include "mirovasystem.h"
#include "piassert.h"
#include "simplecolorpicker.h"
#include "transformgrid.h"
#include "WorkQueue.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

SkinTool::SkinTool(MirovaSystem* engine_) : IEditTool(engine_)
{
    FaceEditPipe* editPipe = pipe;
    // Each mask name in the config is resolved through the pipe's edit masks as the modes are
    // loaded.
    config_.load("assets/skintool.json",
                 [editPipe](const char* name) { return editPipe->getEditMask(name); });
    IEditTool::setControlMode("Clean");
    onStrokeEnd();
}

SkinTool::~SkinTool()
{
    // A search under way finishes on its own copies; its result is not wanted any more.
    worker_.reset();
    pending_.reset();
    delete strokeMask;
}

int32_t SkinTool::getControlModeCount(const char* tab)
{
    // A null tab counts every mode of the table.
    if (!tab) return modeCount();
    int32_t count = 0;
    for (int32_t i = 0; i < modeCount(); ++i)
        if (std::strcmp(mode(i).tabName, tab) == 0) ++count;
    return count;
}

const char* SkinTool::getControlModeName(const char* tab, int32_t index)
{
    if (index < 0) return nullptr;
    // A null tab indexes the whole table; a negative or too large index gives null.
    if (!tab) return index < modeCount() ? mode(index).name : nullptr;
    // seen counts the earlier modes of the tab, so index 1 returns the tab's second mode.
    int32_t seen = 0;
    for (int32_t i = 0; i < modeCount(); ++i) {
        if (std::strcmp(mode(i).tabName, tab) != 0) continue;
        if (seen == index) return mode(i).name;
        ++seen;
    }
    return nullptr;
}

float* SkinTool::getControlModeColor(const char* name)
{
    // The pointer is into the mode itself, so writing through it changes the mode's colour.
    if (!name) return nullptr;
    for (int32_t i = 0; i < modeCount(); ++i)
        if (std::strcmp(mode(i).name, name) == 0) return mode(i).color;
    return nullptr;
}

bool SkinTool::setControlMode(const char* name)
{
    // A stroke under way ends before the mode changes, so its state never outlives its mode.
    if (strokeActive || stepCount > 0) interruptStroke();
    // "vignette" is not a mode of the table: the engine and its listener enter vignette mode and
    // the base class is given "none".
    if (std::strcmp(name, "vignette") == 0) {
        engine->setVignetteMode(true);
        if (engine->listener()) engine->listener()->onVignetteMode(true);
        return IEditTool::setControlMode("none");
    }
    engine->setVignetteMode(false);
    if (engine->listener()) engine->listener()->onVignetteMode(false);
    return IEditTool::setControlMode(name);
}

void SkinTool::setControlModeIndex(int32_t index)
{
    engine->finishPendingWork();
    engine->setNeedsRedraw(true);
    anchorActive = false;
    // A negative index selects no mode and hides the ring and the swatch picker.
    if (index < 0) {
        currentMode = nullptr;
        engine->colorRing().shown = false;
        engine->colorPicker().visible = false;
        return;
    }
    // Kept to tell whether the same mode is selected again, which shows the ring once more.
    ControlMode* previous = currentMode;
    power = 1.0f;
    pipe->releaseTemporaryBuffers();
    ControlMode& m = mode(index);
    // Heal and clone undo through the pipe's band stacks (see undo), so the stroke stacks are
    // emptied.
    if (m.isHealOrClone()) {
        primaryUndo.clear();
        secondaryUndo.clear();
    }
    currentMode = &m;
    // Its strokes read the photo at full size.
    engine->prepareComposite();
    LOG_DEBUG(Engine, "setting controlMode to : [%s] toolpower: %f\n", m.name, double(m.power));
    LOG_DEBUG(Engine, "Setting colorDifAttributes to : exp(%f) contrast(%f)\n", double(m.colorMatchExp),
                double(m.colorMatchCont));
    // Resets the power and sets up the mask overlay for the new mode.
    setPower(1.0f);
    engine->colorRing().shown = false;
    engine->colorPicker().visible = false;
    if (!m.paintsColor) return;

    if (m.colorPickerFile) {
        // A ColorPaint palette takes the column's shown colour from each row's second pixel; other
        // types take the swatch alpha from it. select(0) hands swatch 0's colour to colorHandler.
        engine->colorPicker().loadPalette(m.colorPickerFile, m.type != ColorPaint, m.type == ColorPaint);
        engine->colorPicker().visible = true;
        engine->colorPicker().resetOnDraw = true;
        engine->colorPicker().select(0);
    } else if (!m.used || previous == &m) {
        float px, py;
        engine->viewToImage(engine->viewWidth() / 2.0f, engine->viewHeight() / 2.0f, px, py);
        // The ring is anchored at the view centre, as a fraction of the photo's width and height.
        engine->colorRing().photoAnchor[0] = px / float(engine->width());
        engine->colorRing().photoAnchor[1] = py / float(engine->height());
        engine->colorRing().show();
        // Blue goes in the low byte, red in byte 2, alpha opaque: colour (1, 0.5, 0) gives
        // 0xFFFF7F00.
        const uint32_t word = uint32_t(int(m.color[2] * 255)) | (uint32_t(int(m.color[1] * 255)) << 8) |
                              (uint32_t(int(m.color[0] * 255)) << 16) | 0xFF000000u;
        engine->colorRing().setColor(word);
    }
}

void SkinTool::setPower(float p)
{
    engine->finishPendingWork();
    if (!currentMode) return;
    power = p;
    // A mask-paint mode with a single mask shows that mask as its overlay, at full fade in the
    // mode's colour; other modes show none.
    if (currentMode->type == MaskPaint && currentMode->maskCount == 1) {
        overlayFade = 1.0f;
        overlayMask = currentMode->masks[0]->target;
        for (int i = 0; i < 4; ++i) overlayColor[i] = currentMode->color[i];
    } else {
        overlayMask = nullptr;
    }
    engine->setNeedsRedraw(true);
}

void SkinTool::onColorPicked(uint32_t color)
{
    engine->finishPendingWork();
    if (!currentMode || !currentMode->paintsColor) return;
    // Byte i becomes channel i, red in the low byte: 0xFF0000FF gives red 1, green 0, blue 0,
    // alpha 1.
    for (int i = 0; i < 4; ++i) currentMode->color[i] = float((color >> (8 * i)) & 255u) / 255.0f;
    LOG_DEBUG(Engine, "picked color : %x\n", color);
    setPower(1.0f);
    if (engine->listener()) engine->listener()->onToolColorPicked();
    engine->setNeedsRedraw(true);
}

void SkinTool::interruptStroke()
{
    // The heal counts as done, so the stroke ends without one.
    healApplied = true;
    onStrokeEnd();
}

bool SkinTool::canUndo()
{
    if (!currentMode) return false;
    // The stroke whose end is pending is undone once it is applied.
    if (pending_) return true;
    // Heal and clone can always undo: without a pipe step, the original photo is restored.
    if (currentMode->isHealOrClone()) return true;
    return primaryUndo.canUndo();
}

void SkinTool::undo()
{
    engine->finishPendingWork();
    if (!currentMode) return;
    // The grid goes back to the last spaced step before anything is undone.
    gridBackToStep();
    if (currentMode->isHealOrClone()) {
        if (pipe->canUndo()) {
            pipe->undo();   // says where the photo changed
            markCompositeStale();
        } else {
            engine->restoreOriginal(true);
            markEverythingChanged();
        }
    } else if (primaryUndo.canUndo()) {
        // Only where the stacks write back changes: the photo is recombined there alone.
        float area[4];
        const bool local = undoArea(area);
        primaryUndo.pop();
        secondaryUndo.pop();
        markCompositeStale();
        if (local)
            pipe->markChangedArea(area[0], area[1], area[2], area[3]);
        else
            pipe->markChangedEverywhere();
    } else {
        // Nothing on the stacks: everything is marked changed.
        markEverythingChanged();
    }
    if (currentMode->type == MaskPaint) overlayFade = 1.0f;
    engine->setNeedsRedraw(true);
}

bool SkinTool::undoArea(float area[4]) const
{
    // The reshape grid too: the photo is moved where it is drawn (the screen, the finished
    // photo), each pixel reading the grid where it lies, so a change to the grid reaches only
    // the pixels over the texels written back.
    const float pw = float(engine->width()), ph = float(engine->height());
    bool any = false;
    // The result is the union of both stacks' next undo rectangles, each scaled from its target's
    // texels to photo pixels.
    for (const UndoSystem* stack : {&primaryUndo, &secondaryUndo}) {
        int x0, y0, x1, y1;
        if (!stack->nextUndoRect(x0, y0, x1, y1)) continue;
        // In photo pixels, two of the target's texels to spare on each side (a linear sample
        // reads the texel beside it).
        const float gx = pw / float(stack->target()->width()), gy = ph / float(stack->target()->height());
        // For example, a 4000-pixel-wide photo over a 1000-texel target gives gx 4, so texel x0 10
        // becomes photo x (10 - 2) × 4 = 32.
        const float box[4] = {float(x0 - 2) * gx, float(y0 - 2) * gy, float(x1 + 2) * gx, float(y1 + 2) * gy};
        // The first rectangle found starts the union.
        if (!any) std::copy(box, box + 4, area);
        area[0] = std::min(area[0], box[0]);
        area[1] = std::min(area[1], box[1]);
        area[2] = std::max(area[2], box[2]);
        area[3] = std::max(area[3], box[3]);
        any = true;
    }
    return any;
}

void SkinTool::markEverythingChanged()
{
    markCompositeStale();
    pipe->markChangedEverywhere();
}

void SkinTool::markCompositeStale()
{
    pipe->hd2->setDirty();
    pipe->maskedBlur->setDirty();
    pipe->layersDirty = true;
    pipe->glitterDirty = true;
    pipe->colorModifier->setDirty();
}

void SkinTool::runThenApply(std::function<void()> work, std::function<void()> apply, std::function<bool()> read)
{
    // Only one stroke end may be pending at a time.
    PI_ASSERT(!pending_);
    if (!workOnWorker_) {
        // Without a worker, the read runs to completion here, then the work and the apply, in that
        // order.
        while (read && !read()) {
        }
        work();
        apply();
        return;
    }
    if (!worker_) worker_ = std::make_unique<WorkQueue>(1);
    pending_ = std::make_unique<Pending>();
    pending_->read = std::move(read);
    pending_->work = std::move(work);
    pending_->apply = std::move(apply);
    // With no read stage the work is queued at once; otherwise pendingStep queues it after the
    // last band is read.
    if (!pending_->read) pending_->done = worker_->enqueue(std::move(pending_->work));
}

void SkinTool::pendingStep()
{
    PI_ASSERT(pendingStepDue());
    // read returns false while bands remain; each call reads one.
    if (!pending_->read()) return;
    pending_->read = nullptr;
    pending_->done = worker_->enqueue(std::move(pending_->work));
}

bool SkinTool::pendingWorkReady() const
{
    return pending_ && !pending_->read && pending_->done.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

bool SkinTool::finishPendingWork()
{
    if (!pending_) return false;
    // pending_ is cleared before apply runs, so apply and anything it calls see no pending work.
    const std::unique_ptr<Pending> pending = std::move(pending_);
    if (pending->read) {
        // What was left to read is read now, and the work done here.
        while (!pending->read()) {
        }
        pending->work();
    } else {
        // Waits for the worker to finish the work.
        pending->done.get();
    }
    pending->apply();
    engine->noteToolWorkApplied();
    return true;
}
