// Stage renders for the layered export: each stage of the face-edit pipeline drawn on its
// own into a new photo-size target, or a band of its rows into a band's target, warped by
// the reshape grid so that it lines up with the finished photo (drawn without the grid where
// it moves nothing); plus the look table and the two fixed tables of the adjustment layers.

#include "mirovasystem.h"

#include "blitter.h"
#include "colormodifier.h"
#include "drawablecanvas.h"
#include "drawablemask.h"
#include "faceeditpipe.h"
#include "fbo.h"
#include "lutblender.h"
#include "maskedblur.h"
#include "maskedcolor.h"
#include "piassert.h"
#include "platform/platform.h"
#include "rgbaimage.h"
#include "transformgrid.h"

#include <algorithm>
#include <cmath>
#include <string>

bool MirovaSystem::gridReach(int w, int h, int box[4])
{
    if (skipNeutralGrid_) return gridMovedBox(w, h, box);
    box[0] = box[1] = 0;
    box[2] = w;
    box[3] = h;
    return true;
}

bool MirovaSystem::gridMovedBox(int w, int h, int box[4])
{
    box[0] = box[1] = 0;
    box[2] = w;
    box[3] = h;
    // Where the grid moves nothing its offset is exactly 0: there the variant without the
    // grid draws the same pixels for less. The grid's moved texels reach the photo through
    // the bilinear interpolation of their neighbours: a texel and a half around them.
    int x0, y0, x1, y1;
    // A grid still as it was reset needs no read-back to know that it moves nothing.
    if (pipe_->grid->isNeutral() || !movedGridTexels(x0, y0, x1, y1)) return false;
    const float sx = float(w) / float(pipe_->grid->target->width());
    const float sy = float(h) / float(pipe_->grid->target->height());
    box[0] = std::max(int(std::floor((float(x0) - 1.5f) * sx)) - 1, 0);
    box[2] = std::min(int(std::ceil((float(x1) + 2.5f) * sx)) + 1, w);
    // The rows either way up: the box holds whichever way the target's rows run.
    const int top = std::max(int(std::floor((float(y0) - 1.5f) * sy)) - 1, 0);
    const int bottom = std::min(int(std::ceil((float(y1) + 2.5f) * sy)) + 1, h);
    box[1] = std::min(top, h - bottom);
    box[3] = std::max(bottom, h - top);
    return true;
}

bool MirovaSystem::movedGridTexels(int& x0, int& y0, int& x1, int& y1)
{
    // The bands after the first of a stage or of the finished photo read the grid as the first
    // found it, while it is the same: a read-back waits for the band still being drawn.
    MovedTexels& seen = movedTexels_;
    const Fbo* grid = pipe_->grid->target;
    const bool same = seen.known && seen.grid == grid && seen.version == grid->contentVersion() &&
                      seen.edits == editCount_;
    const bool laterBand = (stageBand_ && stageBandTop_ > 0) || finalRowsTop_ > 0;
    if (!(laterBand && same)) {
        seen.moved = pipe_->grid->movedTexels(seen.box[0], seen.box[1], seen.box[2], seen.box[3]);
        seen.known = true;
        seen.grid = grid;
        seen.version = grid->contentVersion();
        seen.edits = editCount_;
    }
    x0 = seen.box[0], y0 = seen.box[1], x1 = seen.box[2], y1 = seen.box[3];
    return seen.moved;
}

void MirovaSystem::drawThroughGrid(const char* shaderPath, const char* prelude, int w, int h, const int* limit,
                                   const std::function<void(Blitter&)>& draw, int originY)
{
    int box[4];
    const bool warp = gridReach(w, h, box);
    // The whole target, or the rows of the band a stage is drawn into (its rows counted from
    // the band's first: the band's viewport puts the photo's rows where they fall).
    const int top = stageBand_ ? stageBandTop_ : 0;
    const int whole[4] = {0, top, w, stageBand_ ? std::min(h, top + stageBand_->height()) : h};
    const int given[4] = {limit ? std::max(limit[0], whole[0]) : whole[0], limit ? std::max(limit[1], whole[1]) : whole[1],
                          limit ? std::min(limit[2], whole[2]) : whole[2], limit ? std::min(limit[3], whole[3]) : whole[3]};
    const int* area = given;
    // Without the grid over the area first, then with it where the grid reaches, within it.
    int warped[4] = {std::max(box[0], area[0]), std::max(box[1], area[1]), std::min(box[2], area[2]),
                     std::min(box[3], area[3])};
    const bool warpAll = warp && std::equal(warped, warped + 4, area);
    for (int pass = warpAll ? 1 : 0; pass < (warp ? 2 : 1); ++pass) {
        const int* drawn = pass == 1 ? warped : area;
        if (drawn[2] <= drawn[0] || drawn[3] <= drawn[1]) continue;
        const std::string variant = std::string(prelude) + (pass == 1 ? "" : "#define UNWARPED\n");
        Blitter* blitter = shaderPath ? Platform::get()->blitterCache().getBlitter(shaderPath, variant.c_str())
                                      : finishedPhotoBlitter(pass == 1);
        if (!blitter) break;
        glEnable(GL_SCISSOR_TEST);
        // A stage's band counts its rows from the band's first (top); a band of the finished
        // photo from originY (one or the other).
        glScissor(drawn[0], drawn[1] - top - originY, drawn[2] - drawn[0], drawn[3] - drawn[1]);
        draw(*blitter);
        glDisable(GL_SCISSOR_TEST);
    }
}

void MirovaSystem::drawStage(const char* shaderPath, const char* prelude, const int* limit, const StageInput* inputs,
                             int inputCount, const std::function<void(Blitter&)>& setUniforms)
{
    drawThroughGrid(shaderPath, prelude, width_, height_, limit, [&](Blitter& blitter) {
        for (int i = 0; i < inputCount; ++i) blitter.setSampler(inputs[i].sampler, inputs[i].unit);
        blitter.begin(1, 1, Blitter::BlendOff);
        glUniform2f(blitter.uniform("photoSize"), float(width_), float(height_));
        // The output point of each pixel (assets/shaders/lib/stagecoord.glsl).
        glUniform2f(blitter.uniform("stageSize"), float(width_), float(height_));
        glUniform1f(blitter.uniform("stageTop"), float(stageBand_ ? stageBandTop_ : 0));
        if (setUniforms) setUniforms(blitter);
        // Highest unit first, unit 0 last.
        for (int i = inputCount - 1; i >= 0; --i) bindTexture(inputs[i].unit, inputs[i].texture, GL_LINEAR);
        blitter.draw(Affine2D::identity());
        blitter.end();
    });
}

void MirovaSystem::recycleStageTarget(Fbo* target) { spareStageTarget_.reset(target); }

void MirovaSystem::releaseStageTargets()
{
    spareStageTarget_.reset();
    if (documentTables_) glDeleteTextures(1, &documentTables_);
    documentTables_ = 0;
}

Fbo* MirovaSystem::newStageTarget(int w, int h)
{
    if (spareStageTarget_ && spareStageTarget_->width() == w && spareStageTarget_->height() == h)
        return spareStageTarget_.release();
    spareStageTarget_.reset();
    return Platform::get()->createFbo(w, h);
}

Fbo* MirovaSystem::beginStageTarget()
{
    Fbo* target = stageBand_ ? stageBand_ : newStageTarget(width_, height_);
    target->saveBinding();
    target->bind(false);
    // A band holds the photo's rows from its top on: the stage's quad covers the photo as it
    // does over a photo-size target, each pixel's window row less the top (the shaders add
    // it back, assets/shaders/lib/stagecoord.glsl).
    if (stageBand_) glViewport(0, -stageBandTop_, width_, height_);
    return target;
}

Fbo* MirovaSystem::endStageTarget(Fbo* target)
{
    target->restoreBinding();
    return target;
}

void MirovaSystem::drawStageRows(ExportStage stage, Fbo& band, int top)
{
    PI_ASSERT(band.width() == width_ && top >= 0 && top < height_);
    stageBand_ = &band;
    stageBandTop_ = top;
    Fbo* drawn = nullptr;
    switch (stage) {
    case ExportStage::Base: drawn = renderBaseLayer(); break;
    case ExportStage::Clean: drawn = renderCleanLayer(); break;
    case ExportStage::CleanMask: drawn = renderCleanMask(); break;
    case ExportStage::Detail: drawn = renderDetailLayer(); break;
    case ExportStage::LookupMasks: drawn = renderLookupMasks(); break;
    case ExportStage::LightenDarken: drawn = renderLightenDarkenLayer(); break;
    case ExportStage::LocalColor: drawn = renderLocalColorLayer(); break;
    case ExportStage::Additive: drawn = renderAdditiveLayer(); break;
    case ExportStage::Vignette: drawn = renderVignetteLayer(); break;
    }
    PI_ASSERT(drawn == &band);
    stageBand_ = nullptr;
    stageBandTop_ = 0;
}

Fbo* MirovaSystem::renderStage(const char* shaderPath, const StageInput* inputs, int inputCount,
                               const std::function<void(Blitter&)>& setUniforms)
{
    Fbo* target = beginStageTarget();
    drawStage(shaderPath, "", nullptr, inputs, inputCount, setUniforms);
    return endStageTarget(target);
}

bool MirovaSystem::editedReach(int box[4])
{
    // Where the composite was redrawn for an edit, two pixels around for filtering, and
    // wherever the grid moves the photo (it may bring an edited pixel there).
    ChangedArea area = pipe_->editedArea();
    if (!area.empty()) area = area.grownByTexels(2.0f, width_, height_);
    int grid[4];
    if (gridMovedBox(width_, height_, grid))
        area.add(ChangedArea::of(float(grid[0]) / float(width_), float(grid[1]) / float(height_),
                                 float(grid[2]) / float(width_), float(grid[3]) / float(height_)));
    if (area.empty()) return false;
    box[0] = std::clamp(int(std::floor(area.x0 * float(width_))), 0, width_);
    box[1] = std::clamp(int(std::floor(area.y0 * float(height_))), 0, height_);
    box[2] = std::clamp(int(std::ceil(area.x1 * float(width_))), box[0], width_);
    box[3] = std::clamp(int(std::ceil(area.y1 * float(height_))), box[1], height_);
    return box[2] > box[0] && box[3] > box[1];
}

void MirovaSystem::setGridSize(Blitter& blitter)
{
    const Fbo* grid = pipe_->grid->target;
    glUniform2f(blitter.uniform("tmapSize"), float(grid->width()), float(grid->height()));
}

Fbo* MirovaSystem::renderTransformedDetail(GLuint texture, bool withClarity, float splitSide)
{
    const StageInput inputs[] = {
        {"text", 0, texture},
        {"tmap", 1, pipe_->grid->target->texture()},
        {"clarityMask", 2, withClarity ? pipe_->clarityMask->renderTarget()->texture() : neutralTexture()},
        {"splitMiddle", 3, pipe_->hd2->source->texture()},
        {"splitFine", 4, pipe_->hd1->texture()},
        {"splitMask", 5, pipe_->hd2->mask->renderTarget()->texture()}};
    return renderStage("assets/shaders/psd_applytmapandclarity.glsl", inputs, 6, [this, splitSide](Blitter& b) {
        setGridSize(b);
        glUniform1f(b.uniform("splitSide"), splitSide);
    });
}

Fbo* MirovaSystem::renderMaskLayer(GLuint mask, float offset, float multiplier)
{
    const StageInput inputs[] = {{"text", 0, mask}, {"tmap", 1, pipe_->grid->target->texture()}};
    return renderStage("assets/shaders/psd_applytmap_export_mask.glsl", inputs, 2,
                       [this, offset, multiplier](Blitter& b) {
                           setGridSize(b);
                           glUniform2f(b.uniform("offsetMul"), offset, multiplier);
                       });
}

Fbo* MirovaSystem::renderBaseLayer()
{
    finishPendingWork();
    Fbo* blurred = pipe_->maskedBlur->render(pipe_->ld);
    const StageInput inputs[] = {{"text", 0, blurred->texture()},
                                 {"tmap", 1, pipe_->grid->target->texture()},
                                 {"hd2", 2, pipe_->hd2->source->texture()},
                                 {"hd2Mask", 3, pipe_->hd2->mask->renderTarget()->texture()},
                                 {"fineBand", 4, pipe_->hd1->texture()},
                                 {"clarityMask", 5, pipe_->clarityMask->renderTarget()->texture()},
                                 {"residualText", 6, residualTexture()}};
    return renderStage("assets/shaders/psd_base.glsl", inputs, 7, [this](Blitter& b) { setGridSize(b); });
}

Fbo* MirovaSystem::renderCleanLayer()
{
    finishPendingWork();
    // The middle band as the composite takes it away: without clarity.
    return renderTransformedDetail(pipe_->hd2->source->texture(), false, 1.0f);
}

Fbo* MirovaSystem::renderCleanMask()
{
    finishPendingWork();
    return renderMaskLayer(pipe_->hd2->mask->renderTarget()->texture(), 0.0f, 1.0f);
}

Fbo* MirovaSystem::renderDetailLayer()
{
    finishPendingWork();
    return renderTransformedDetail(pipe_->hd1->texture(), true, -1.0f);
}

Fbo* MirovaSystem::renderLookupMask(GLuint mask, float offset, float multiplier)
{
    const StageInput inputs[] = {{"text", 0, mask},
                                 {"tmap", 1, pipe_->grid->target->texture()},
                                 {"hueSatCanvas", 2, pipe_->colorModifier->hueSatCanvas->target->texture()}};
    return renderStage("assets/shaders/psd_lookupmask.glsl", inputs, 3, [this, offset, multiplier](Blitter& b) {
        setGridSize(b);
        glUniform2f(b.uniform("offsetMul"), offset, multiplier);
    });
}

Fbo* MirovaSystem::renderRednessMask()
{
    finishPendingWork();
    return renderLookupMask(pipe_->colorModifier->colorFixMask->renderTarget()->texture(), 0.0f, 1.0f);
}

Fbo* MirovaSystem::renderWhitenMask()
{
    finishPendingWork();
    return renderLookupMask(pipe_->colorModifier->whitenMask->renderTarget()->texture(), 0.0f, 1.0f);
}

// The saturation mask's signed amount, (byte - 128) / 127 as the colour stage reads it: 0
// exactly where nothing was painted (byte 128), 1 at either end.
Fbo* MirovaSystem::renderVibranceMask()
{
    finishPendingWork();
    return renderLookupMask(pipe_->colorModifier->saturationMask->renderTarget()->texture(), -128.0f / 255.0f,
                            255.0f / 127.0f);
}

Fbo* MirovaSystem::renderDecolorMask()
{
    finishPendingWork();
    return renderLookupMask(pipe_->colorModifier->saturationMask->renderTarget()->texture(), -128.0f / 255.0f,
                            -255.0f / 127.0f);
}

Fbo* MirovaSystem::renderLookupMasks()
{
    finishPendingWork();
    ColorModifier& colour = *pipe_->colorModifier;
    const StageInput inputs[] = {{"fixMask", 0, colour.colorFixMask->renderTarget()->texture()},
                                 {"tmap", 1, pipe_->grid->target->texture()},
                                 {"hueSatCanvas", 2, colour.hueSatCanvas->target->texture()},
                                 {"whitenMask", 3, colour.whitenMask->renderTarget()->texture()},
                                 {"sMask", 4, colour.saturationMask->renderTarget()->texture()}};
    // The offsets and multipliers of renderRednessMask, renderWhitenMask, renderVibranceMask
    // and renderDecolorMask.
    return renderStage("assets/shaders/psd_lookupmasks.glsl", inputs, 5, [this](Blitter& b) {
        setGridSize(b);
        glUniform4f(b.uniform("offsets"), 0.0f, 0.0f, -128.0f / 255.0f, -128.0f / 255.0f);
        glUniform4f(b.uniform("multipliers"), 1.0f, 1.0f, 255.0f / 127.0f, -255.0f / 127.0f);
    });
}

Fbo* MirovaSystem::renderLightenDarkenLayer()
{
    finishPendingWork();
    return renderMaskLayer(pipe_->colorModifier->brightnessMask->renderTarget()->texture(), 0.0f, 1.0f);
}

GLuint MirovaSystem::documentTables()
{
    if (documentTables_) return documentTables_;
    // The tables of the four lookup layers side by side: redness, teeth, vibrance, decolour.
    RgbaImage tables(4 * BinLutWidth, BinLutHeight);
    std::unique_ptr<RgbaImage> fix(loadLutImage(ColorModifier::fixLutPath()));
    std::unique_ptr<RgbaImage> whiten(loadLutImage(ColorModifier::whitenLutPath()));
    std::unique_ptr<RgbaImage> saturate(createSaturateLut());
    std::unique_ptr<RgbaImage> decolor(createDecolorLut());
    saturate->flipRB();
    decolor->flipRB();
    const RgbaImage* parts[4] = {fix.get(), whiten.get(), saturate.get(), decolor.get()};
    for (int k = 0; k < 4; ++k)
        for (int y = 0; y < BinLutHeight; ++y)
            for (int x = 0; x < BinLutWidth; ++x)
                tables.at(k * BinLutWidth + x, y) = parts[k] ? parts[k]->at(x, y) : 0xff000000u;
    documentTables_ = createTextureFromImage(tables, GL_CLAMP_TO_EDGE);
    return documentTables_;
}

Fbo* MirovaSystem::renderDocumentStage(const char* shaderPath, const std::vector<StageInput>& more,
                                       const std::function<void(Blitter&)>& setUniforms)
{
    const GLuint tableTexture = documentTables();
    ColorModifier& colour = *pipe_->colorModifier;
    Fbo* composite = pipe_->getComposite();
    const StageInput inputs[] = {{"text", 0, pipe_->maskedBlur->render(pipe_->ld)->texture()},
                                 {"tmap", 1, pipe_->grid->target->texture()},
                                 {"hd2", 2, pipe_->hd2->source->texture()},
                                 {"hd2Mask", 3, pipe_->hd2->mask->renderTarget()->texture()},
                                 {"fineBand", 4, pipe_->hd1->texture()},
                                 {"clarityMask", 5, pipe_->clarityMask->renderTarget()->texture()},
                                 {"residualText", 6, residualTexture()},
                                 {"fixMask", 7, colour.colorFixMask->renderTarget()->texture()},
                                 {"whitenMask", 8, colour.whitenMask->renderTarget()->texture()},
                                 {"sMask", 9, colour.saturationMask->renderTarget()->texture()},
                                 {"bMask", 10, colour.brightnessMask->renderTarget()->texture()},
                                 {"lookupTables", 11, tableTexture},
                                 {"composite", 12, composite->texture()},
                                 {"glitterTexture", 13, pipe_->glitterTexture},
                                 {"glitterMask", 14, pipe_->glitterMask->renderTarget()->texture()},
                                 {"hueSatCanvas", 15, colour.hueSatCanvas->target->texture()}};
    std::vector<StageInput> all(std::begin(inputs), std::end(inputs));
    all.insert(all.end(), more.begin(), more.end());
    const float aspect = float(height_) / float(width_);
    auto uniforms = [&](Blitter& b) {
        setGridSize(b);
        glUniform2f(b.uniform("glitterSize"), 8.0f, 8.0f * aspect);
        if (setUniforms) setUniforms(b);
    };
    // The variant for pixels no edit reached around the edited box (a software renderer pays
    // for every branch of a shader on every pixel, so the choice is made by area, not in the
    // shader), then the whole stage in the box.
    Fbo* layer = beginStageTarget();
    int edited[4];
    if (editedReach(edited)) {
        // Above, below, left and right of the box.
        const int around[4][4] = {{0, 0, width_, edited[1]},
                                  {0, edited[3], width_, height_},
                                  {0, edited[1], edited[0], edited[3]},
                                  {edited[2], edited[1], width_, edited[3]}};
        for (const auto& part : around)
            if (part[2] > part[0] && part[3] > part[1])
                drawStage(shaderPath, "#define UNEDITED\n", part, all.data(), int(all.size()), uniforms);
        drawStage(shaderPath, "", edited, all.data(), int(all.size()), uniforms);
    } else {
        drawStage(shaderPath, "#define UNEDITED\n", nullptr, all.data(), int(all.size()), uniforms);
    }
    return endStageTarget(layer);
}

Fbo* MirovaSystem::renderLocalColorLayer()
{
    finishPendingWork();
    return renderDocumentStage("assets/shaders/psd_localcolor.glsl");
}

Fbo* MirovaSystem::renderAdditiveLayer()
{
    finishPendingWork();
    return renderDocumentStage("assets/shaders/psd_exportadditive.glsl");
}

Fbo* MirovaSystem::renderVignetteLayer()
{
    finishPendingWork();
    lutBlender_->render();
    const std::vector<StageInput> tables = {{"lutTex", 16, lutBlender_->getTexture()},
                                            {"identityLut", 17, identityLut_->texture()}};
    const float aspect = float(width_) / float(height_);
    return renderDocumentStage("assets/shaders/psd_vignette.glsl", tables, [this, aspect](Blitter& b) {
        glUniform3f(b.uniform("vignetteVec"), vignetteTarget_[0], vignetteTarget_[1], vignetteTarget_[2]);
        glUniform2f(b.uniform("vignetteOffset"), vignetteCenterTarget_[0], vignetteCenterTarget_[1]);
        glUniform1f(b.uniform("targetAspect"), aspect);
    });
}

void MirovaSystem::getLutData(void* destination)
{
    PI_ASSERT(lutBlender_);
    lutBlender_->render();
    lutBlender_->getLutData(destination);
}

namespace {

// Fills a 32 x 1024 table: fn(r, g, b, luma) gives the bytes of one entry.
template <typename Fn>
RgbaImage* makeTable(Fn fn)
{
    auto* table = new RgbaImage(BinLutWidth, BinLutHeight);
    for (int y = 0; y < BinLutHeight; ++y) {
        for (int x = 0; x < BinLutWidth; ++x) {
            const float r = float(x) / 31.0f, g = float(y % 32) / 31.0f, b = float(y / 32) / 31.0f;
            const float luma = 0.2126f * r + 0.7152f * g + 0.0722f * b;
            table->at(x, y) = fn(r, g, b, luma);
        }
    }
    return table;
}

uint32_t clampedByte(float v)
{
    const int i = int(v * 255.0f);   // truncated toward zero
    return uint32_t(std::clamp(i, 0, 255));
}

} // namespace

RgbaImage* MirovaSystem::createDecolorLut()
{
    return makeTable([](float, float, float, float luma) {
        const uint32_t v = uint32_t(std::min(int(luma * 255.0f), 255));
        return v | (v << 8) | (v << 16) | 0xff000000u;
    });
}

RgbaImage* MirovaSystem::createSaturateLut()
{
    return makeTable([](float r, float g, float b, float luma) {
        // B, G, R, A byte order, like render-target memory.
        return clampedByte(2 * b - luma) | (clampedByte(2 * g - luma) << 8) | (clampedByte(2 * r - luma) << 16) |
               0xff000000u;
    });
}
