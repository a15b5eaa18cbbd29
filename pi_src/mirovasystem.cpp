#include "mirovasystem.h"

#include "blitter.h"
#include "faceeditpipe.h"
#include "fbo.h"
#include "iedittool.h"
#include "lutblender.h"
#include "platform/platform.h"
#include "rgbaimage.h"
#include "skintool.h"
#include "tjson.h"
#include "transformgrid.h"
#include "tstream.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

MirovaSystem* g_instance = nullptr;

const char* const kStraightLut = "assets/luts/straight.binlut.bin";

void bindLinear(int unit, GLuint texture)
{
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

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
    // A refused photo leaves the engine and the stored session as they were.
    if (image.width() < MinPhotoSide || image.height() < MinPhotoSide || image.width() > MaxPhotoSide ||
        image.height() > MaxPhotoSide || image.empty()) {
        std::fprintf(stderr, "MirovaSystem: a photo of %d x %d pixels cannot be edited (sides must be %d to %d)\n",
                     image.width(), image.height(), int(MinPhotoSide), int(MaxPhotoSide));
        return nullptr;
    }
    destroyInstance();
    Platform* platform = Platform::get();
    char path[Platform::TempPathSize];
    platform->getTempPath(path, "rawstored.bin");
    std::remove(path);
    g_instance = new MirovaSystem(image, listener);
    return g_instance;
}

void MirovaSystem::destroyInstance()
{
    delete g_instance;
    g_instance = nullptr;
}

MirovaSystem::MirovaSystem(const RgbaImage& image, Listener* listener_) : listener(listener_)
{
    config = TJSon::load("assets/main.conf");
    Platform::get();
    // The texture upload needs contiguous rows.
    if (image.pitch() == image.width()) {
        originalTexture = createTextureFromImage(image, GL_CLAMP_TO_EDGE);
    } else {
        RgbaImage packed;
        packed.assign(image);
        originalTexture = createTextureFromImage(packed, GL_CLAMP_TO_EDGE);
    }
    width = image.width();
    height = image.height();
    pipe = new FaceEditPipe(width, height, originalTexture);
    copyPathField(mainLutPath, LutPathSize, kStraightLut);
    lutBlender = new LutBlender(mainLutPath, mainLutPath);
    setUpViewAndTools();
    finishConstruction();
}

void MirovaSystem::setUpViewAndTools()
{
    pan[0] = pan[1] = 0;
    zoom = 1.0f;
    touchController.setListener(this);
    setupFinalBlitter();
    vignetteCenterTarget[0] = vignetteCenterTarget[1] = 0.5f;
    vignetteCenterCurrent[0] = vignetteCenterCurrent[1] = 0.5f;
    skinTool = new SkinTool(this);
    activeTool = skinTool;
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
    colorRing.pickedHandler = [this] {
        if (listener) listener->onRingColorPicked();
    };
    colorPicker.colorHandler = [this](uint32_t color) {
        if (skinTool) skinTool->onColorPicked(color);
    };
}

void MirovaSystem::finishConstruction()
{
    needsRedraw = true;
    std::printf("\n\n********INITIALIZED************\n");
    initialized = true;
    if (listener) listener->onInitialized();
}

MirovaSystem::~MirovaSystem()
{
    delete pipe;
    releaseOriginal();
    delete lutBlender;
    delete config;
    delete skinTool;
    activeTool = skinTool = nullptr;
    if (watermarkTexture) glDeleteTextures(1, &watermarkTexture);
}

void MirovaSystem::setupFinalBlitter()
{
    Platform* platform = Platform::get();
    if (platform->hasWatermark()) {
        if (!watermarkTexture)
            watermarkTexture = Platform::loadTexture("assets/watermark.png", nullptr, nullptr, GL_REPEAT);
        finalBlitter = platform->blitterCache().getBlitter("assets/shaders/finalblitter_wm.glsl");
        if (finalBlitter) finalBlitter->setSampler("waterMarkText", 4);
    } else {
        finalBlitter = platform->blitterCache().getBlitter("assets/shaders/finalblitter.glsl");
        if (watermarkTexture) glDeleteTextures(1, &watermarkTexture);
        watermarkTexture = 0;
    }
    if (!finalBlitter) return;
    tmapStrengthLocation_ = finalBlitter->uniform("tmapStrength");
    tmapSizeLocation_ = finalBlitter->uniform("tmapSize");
    vignetteVecLocation_ = finalBlitter->uniform("vignetteVec");
    vignetteOffsetLocation_ = finalBlitter->uniform("vignetteOffset");
    targetAspectLocation_ = finalBlitter->uniform("targetAspect");
    finalBlitter->setSampler("text", 0);
    finalBlitter->setSampler("lutTex", 1);
    finalBlitter->setSampler("tmap", 2);
    finalBlitter->setSampler("origText", 3);
}

bool MirovaSystem::update(float dt)
{
    dt = std::min(dt, 0.05f);
    bool redraw = needsRedraw;
    needsRedraw = false;

    if (!pinching && vignetteMode) {
        const float oldZoom = zoom, oldPanLength = length2(pan[0], pan[1]);
        zoom = oldZoom + dt * (1.0f - oldZoom) * 10.0f;
        pan[0] -= dt * pan[0] * 10.0f;
        pan[1] -= dt * pan[1] * 10.0f;
        if (std::fabs(1.0f - oldZoom) > 0.001f || oldPanLength > 1.0f) resetView();
    }
    redraw |= viewChanged;
    viewChanged = false;

    const float cdx = vignetteCenterTarget[0] - vignetteCenterCurrent[0];
    const float cdy = vignetteCenterTarget[1] - vignetteCenterCurrent[1];
    if (length2(cdx, cdy) > 0.001f) redraw = true;
    vignetteCenterCurrent[0] += dt * 8.0f * cdx;
    vignetteCenterCurrent[1] += dt * 8.0f * cdy;

    float vd[3];
    for (int i = 0; i < 3; ++i) vd[i] = vignetteTarget[i] - vignetteCurrent[i];
    if (std::sqrt(vd[0] * vd[0] + vd[1] * vd[1] + vd[2] * vd[2]) > 0.001f) redraw = true;
    for (int i = 0; i < 3; ++i) vignetteCurrent[i] += dt * 8.0f * vd[i];

    redraw |= colorRing.update(dt);
    redraw |= colorPicker.update(dt);
    if (activeTool) redraw |= activeTool->update(dt);
    redraw |= lutBlender->update(dt);

    if (!pinching) {
        brushIndicatorFade += dt * (-0.1f - brushIndicatorFade) * 8.0f;
        if (brushIndicatorFade > 0) redraw = true;
    }

    const float oldFade = originalFade;
    if (!showOriginal && originalReached) {
        originalFade += dt * (1.1f - originalFade) * 8.0f;
    } else if (originalTexture) {
        originalFade += dt * (-0.1f - originalFade) * 8.0f;
    } else {
        loadOriginal();
    }
    if (originalFade < 0) {
        originalFade = 0;
        originalReached = true;
    } else if (originalFade >= 1 && !showOriginal) {
        originalFade = 1;
        releaseOriginal();
    }
    redraw |= std::fabs(oldFade - originalFade) > 0.001f;
    return redraw;
}

void MirovaSystem::draw(int vw, int vh)
{
    if (fitViewWidth < 0) {
        fitViewWidth = vw;
        fitViewHeight = vh;
        resetView();
    }
    lutBlender->render();
    glDisable(GL_SCISSOR_TEST);
    viewWidth = vw;
    viewHeight = vh;
    if (activeTool)
        activeTool->draw();
    else
        drawComposite(pipe->getComposite());
    colorRing.draw(pipe->getComposite(), viewWidth, viewHeight, zoom);
    colorPicker.draw(viewWidth, viewHeight, pipe->glitterTexture);
    if (brushIndicatorFade > 0) {
        const float a = std::min(brushIndicatorFade, 1.0f);
        const float f = std::min(a * a, 1.0f);
        const float r = getBrushRadius();
        const uint32_t color = 0x00ffffffu | (uint32_t(int(f * 128)) << 24);
        Platform::get()->helperBlitters()->drawCircle(color, viewWidth, viewHeight, viewWidth / 2.0f,
                                                      viewHeight / 2.0f, (a + 0.5f - f / 2) * r, 2 * f,
                                                      r / 2 + 1 - f * r / 2, 4 - 3 * a * f);
    }
}

void MirovaSystem::clearToBackground()
{
    glClearColor(clearColor[0], clearColor[1], clearColor[2], 0);
    glClear(GL_COLOR_BUFFER_BIT);
}

void MirovaSystem::resetView()
{
    viewTransform = Affine2D::identity();
    const float fit = std::min(float(fitViewWidth) / float(width), float(fitViewHeight) / float(height));
    viewTransform.setScale(float(width), float(height));
    viewTransform.scale(fit, fit);
    viewScale = zoom * fit;
    viewTransform.scale(zoom, zoom);
    viewTransform.setTranslation(pan[0], pan[1]);
    viewChanged = true;
}

void MirovaSystem::viewToImage(float x, float y, float& outX, float& outY) const
{
    float qx, qy;
    viewTransform.unmap(x - viewWidth / 2.0f, y - viewHeight / 2.0f, qx, qy);
    outX = (qx + 0.5f) * float(width);
    outY = (qy + 0.5f) * float(height);
}

void MirovaSystem::imageToView(float x, float y, float& outX, float& outY) const
{
    viewTransform.map(x / float(width) - 0.5f, y / float(height) - 0.5f, outX, outY);
    outX += viewWidth / 2.0f;
    outY += viewHeight / 2.0f;
}

float MirovaSystem::getBrushRadius() const
{
    const float shorter = float(std::min(viewWidth, viewHeight));
    return shorter / (Platform::get()->isTablet() ? 9.0f : 5.5f);
}

void MirovaSystem::getTransformOffset(float x, float y, float& dx, float& dy)
{
    TransformGrid* grid = pipe->grid;
    const int gx = int(x * 256.0f * float(grid->target->width()) / float(width));
    const int gy = int(y * 256.0f * float(grid->target->height()) / float(height));
    grid->sample(gx, gy, dx, dy);
    dx *= float(width);
    dy *= float(height);
}

void MirovaSystem::setMainLut(const char* path)
{
    std::printf("Setting mainlut to : %s\n", path ? path : "");
    if (!path || !lutBlender->setLut(path)) {
        std::fprintf(stderr, "MirovaSystem: the look %s could not be loaded; keeping the current one\n",
                     path ? path : "(null)");
        return;
    }
    copyPathField(mainLutPath, LutPathSize, path);
}

void MirovaSystem::setVignetteAmount(float s)
{
    vignetteStrength = s;
    vignetteForStrength(s, vignetteTarget);
}

void MirovaSystem::bindFinalInputs(Fbo* composite, GLuint lutTexture, GLuint originalUnitTexture)
{
    if (watermarkTexture) bindLinear(4, watermarkTexture);
    bindLinear(3, originalUnitTexture);
    bindLinear(2, pipe->grid->target->texture());
    bindLinear(1, lutTexture);
    bindLinear(0, composite->texture());
}

void MirovaSystem::setFinalUniforms(float strength, const float* vignette, const float* centre, float aspect)
{
    const Fbo* grid = pipe->grid->target;
    glUniform1f(tmapStrengthLocation_, strength);
    glUniform2f(tmapSizeLocation_, float(grid->width()), float(grid->height()));
    glUniform3f(vignetteVecLocation_, vignette[0], vignette[1], vignette[2]);
    glUniform2f(vignetteOffsetLocation_, centre[0], centre[1]);
    glUniform1f(targetAspectLocation_, aspect);
}

void MirovaSystem::drawComposite(Fbo* composite)
{
    if (!finalBlitter) return;
    finalBlitter->begin(viewWidth, -viewHeight, Blitter::BlendOff);
    bindFinalInputs(composite, lutBlender->getTexture(), originalTexture ? originalTexture : composite->texture());
    setFinalUniforms(originalFade, vignetteCurrent, vignetteCenterCurrent,
                     float(composite->width()) / float(composite->height()));
    finalBlitter->draw(viewTransform);
    finalBlitter->end();
}

Fbo* MirovaSystem::renderComposite(int w, int h, GLuint lutTexture)
{
    Fbo* target = Platform::get()->createFbo(w, h);
    if (!finalBlitter) return target;
    Fbo* composite = pipe->getComposite();
    target->saveBinding();
    target->bind(false);
    finalBlitter->begin(1, 1, Blitter::BlendOff);
    bindFinalInputs(composite, lutTexture, composite->texture());
    // The composite is one texture object on two units: both sample it nearest.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    setFinalUniforms(1.0f, vignetteTarget, vignetteCenterTarget, float(w) / float(h));
    finalBlitter->draw(Affine2D::identity());
    finalBlitter->end();
    target->restoreBinding();
    return target;
}

Fbo* MirovaSystem::renderFinal(int w, int h)
{
    lutBlender->render();
    if (w < 1) w = width;
    if (h < 1) h = height;
    return renderComposite(w, h, lutBlender->getTexture());
}

Fbo* MirovaSystem::renderWithLut(int w, int h, const char* path)
{
    if (w < 1 || h < 1) return nullptr;
    LutTexture lut(path);
    return renderComposite(w, h, lut.texture());
}

void MirovaSystem::loadOriginal()
{
    if (originalTexture) return;
    char path[Platform::TempPathSize];
    Platform::get()->getTempPath(path, "original.bin");
    STDFileStream stream(std::fopen(path, "rb"), true);
    const int64_t expected = int64_t(width) * height * 4;
    const int64_t size = stream.size();
    if (size <= 0) return;
    if (size != expected) {
        std::fprintf(stderr, "MirovaSystem: original.bin holds %lld bytes, expected %lld; ignoring it\n",
                     static_cast<long long>(size), static_cast<long long>(expected));
        return;
    }
    RgbaImage image(width, height);
    if (stream.read(image.pixels(), static_cast<int32_t>(expected)) != expected) return;
    originalTexture = createTextureFromImage(image, GL_CLAMP_TO_EDGE);
    puts("LOADED ORIGINAL!");
}

void MirovaSystem::releaseOriginal()
{
    if (!originalTexture) return;
    glDeleteTextures(1, &originalTexture);
    originalTexture = 0;
    puts("RELEASED ORIGINAL!");
}

bool MirovaSystem::canErase() const
{
    const ControlMode* mode = skinTool ? skinTool->currentMode : nullptr;
    return mode && mode->used && (mode->maskCount >= 1 || mode->paintsColor);
}

bool MirovaSystem::canUndo() const { return skinTool && skinTool->canUndo(); }

void MirovaSystem::undo()
{
    if (skinTool && skinTool->canUndo()) skinTool->undo();
    needsRedraw = true;
}

void MirovaSystem::restoreOriginal(bool keepMasks)
{
    loadOriginal();
    if (!originalTexture) return;
    pipe->rebuild(width, height, originalTexture);
    if (!keepMasks) {
        pipe->resetMasks();
        pan[0] = pan[1] = 0;
        zoom = 1.0f;
        resetView();
    }
    releaseOriginal();
    if (skinTool) {
        skinTool->primaryUndo.clear();
        skinTool->secondaryUndo.clear();
    }
    needsRedraw = true;
}

void MirovaSystem::Touches::reset()
{
    TouchController::reset();
    owner_->touchesCancelled();
}

void MirovaSystem::touchesCancelled()
{
    if (colorRing.dragging) colorRing.endScroll();
    colorPicker.touching = false;
    if (skinTool) skinTool->interruptStroke();
    pinching = false;
    needsRedraw = true;
}

void MirovaSystem::onTouchBegan(float x, float y)
{
    lastTouch[0] = x;
    lastTouch[1] = y;
    if (colorRing.shown || vignetteMode || colorPicker.touchBegan(x, y)) {
        lastDragPosition[0] = x;
        lastDragPosition[1] = y;
        return;
    }
    if (activeTool) viewToImage(x, y, lastStrokePosition[0], lastStrokePosition[1]);
}

void MirovaSystem::onTouchMoved(float x, float y)
{
    if (colorRing.shown) {
        const float ringSize = colorRing.size[0] > 0 ? colorRing.size[0] : 1.0f;
        if (lastTouch[0] > viewWidth * 0.9f)
            colorRing.setHue(colorRing.hue + (y - lastDragPosition[1]) / ringSize * 360.0f);
        else
            colorRing.scroll(-(x - lastDragPosition[0]) / ringSize, -(y - lastDragPosition[1]) / ringSize);
        lastDragPosition[0] = x;
        lastDragPosition[1] = y;
        needsRedraw = true;
        return;
    }
    if (colorPicker.touchMoved(x, y) || vignetteMode) {
        lastDragPosition[0] = x;
        lastDragPosition[1] = y;
        needsRedraw = true;
        return;
    }
    if (!activeTool) return;
    float px, py;
    viewToImage(x, y, px, py);
    const float radius = getBrushRadius() / viewScale;
    if (length2(px - lastStrokePosition[0], py - lastStrokePosition[1]) <= 0.05f * radius) return;
    lastStrokePosition[0] = px;
    lastStrokePosition[1] = py;
    if (px >= -radius && py >= -radius && px < float(width) + radius && py < float(height) + radius)
        activeTool->onStroke(px, py, radius);
}

void MirovaSystem::onTouchEnded(float x, float y)
{
    if (colorRing.shown) {
        colorRing.endScroll();
        return;
    }
    if (colorPicker.touchEnded(x, y)) return;
    pinching = false;
    if (!vignetteMode && activeTool) activeTool->onStrokeEnd();
}

void MirovaSystem::onPinch(float cx, float cy, float dx, float dy, float scaleDelta)
{
    if (colorRing.shown) return;
    if (skinTool) skinTool->interruptStroke();
    pinching = true;
    float px, py;
    viewToImage(cx, cy, px, py);
    const float oldZoom = zoom;
    zoom = std::max((scaleDelta + 1.0f) * zoom, 0.1f);
    if (oldZoom > 0 && zoom > 0) {
        resetView();
        float vx, vy;
        imageToView(px, py, vx, vy);
        pan[0] += cx - vx;
        pan[1] += cy - vy;
    }
    pan[0] += dx;
    pan[1] += dy;
    viewTransform.setTranslation(pan[0], pan[1]);
    brushIndicatorFade = 2.0f;
}

void MirovaSystem::onTap(float x, float y)
{
    if (vignetteMode) {
        float px, py;
        viewToImage(x, y, px, py);
        vignetteCenterTarget[0] = px / float(width);
        vignetteCenterTarget[1] = py / float(height);
        return;
    }
    if (colorRing.shown) {
        const float ringSize = colorRing.size[0] > 0 ? colorRing.size[0] : 1.0f;
        if (x > viewWidth * 0.9f) {
            colorRing.setHue(((y - colorRing.center[1]) / ringSize + 0.5f) * 360.0f);
        } else {
            const uint32_t color =
                colorRing.pickAt((x - viewWidth / 2.0f) / ringSize, (y - viewHeight / 2.0f) / ringSize);
            if (skinTool) skinTool->onColorPicked(color);
            colorRing.shown = false;
        }
        needsRedraw = true;
        return;
    }
    if (colorPicker.visibility > 0.001f && colorPicker.tap(x, y)) return;
    if (activeTool) {
        float px, py;
        viewToImage(x, y, px, py);
        activeTool->onTap(px, py, 50.0f / viewScale);
    }
}
