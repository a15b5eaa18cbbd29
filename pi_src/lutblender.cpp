/*
 * Loads colour lookup tables of 32 x 1024 texels from files or images into GL textures, and blends
 * them on the GPU into one result table. LutBlender holds a base table, the current one and,
 * during a change, the next one. setLut queues the next table and restarts the fade; update
 * advances the fade and swaps the next table in when the fade ends. render redraws the result only
 * when power, fill light or fade moved since its last pass.
 */
#include "lutblender.h"
#include "AppLog.h"

#include "blitter.h"
#include "fbo.h"
#include "piassert.h"
#include "platform/platform.h"
#include "rgbaimage.h"
#include "tstream.h"

#include <cmath>
#include <cstdio>
#include <memory>

namespace {

// Reads a whole table into image (32 x 1024); false when the file is missing or short.
bool readLutFile(const char* path, RgbaImage& image)
{
    // A missing path fails at once; a file that opened but is shorter than a table is logged, and
    // one that did not open is not.
    if (!path || !*path) return false;
    STDFileStream stream(openRegularFile(path), true);
    if (stream.size() < BinLutBytes) {
        if (stream.isOpen()) LOG_WARNING(Engine, "Lookup table %s is too short\n", path);
        return false;
    }
    image.resize(BinLutWidth, BinLutHeight);
    return stream.read(image.pixels(), BinLutBytes) == BinLutBytes;
}

// The identity table's texel at (x, y): red x, green y mod 32, blue y div 32, each i / 31 in
// bytes, opaque.
uint32_t identityTexel(int x, int y)
{
    // Each index 0..31 is scaled to a byte with rounding, (i * 255 + 15) / 31, so 1 gives 8 and 31
    // gives 255.
    const uint32_t r = uint32_t(x * 255 + 15) / 31, g = uint32_t((y % 32) * 255 + 15) / 31,
                   b = uint32_t((y / 32) * 255 + 15) / 31;
    return 0xff000000u | b << 16 | g << 8 | r;
}

// Whether a 32 x 1024 table holds the identity's colours (its alpha is not read).
bool holdsIdentity(const RgbaImage& table)
{
    for (int y = 0; y < BinLutHeight; ++y)
        for (int x = 0; x < BinLutWidth; ++x) {
            // XOR leaves bits set only where the two texels differ; the mask drops alpha from the
            // comparison.
            if ((table.at(x, y) ^ identityTexel(x, y)) & 0x00ffffffu) return false;
        }
    return true;
}


} // namespace

LutTexture::LutTexture(const char* path)
{
    if (path) load(path);
}

LutTexture::~LutTexture()
{
    if (texture_) glDeleteTextures(1, &texture_);
}

bool LutTexture::load(const char* path)
{
    RgbaImage image;
    if (!readLutFile(path, image)) return false;
    // The old texture is deleted only after the file was read, so a failed load keeps the table
    // already held.
    if (texture_) glDeleteTextures(1, &texture_);
    texture_ = createTextureFromImage(image, GL_CLAMP_TO_EDGE);
    identity_ = holdsIdentity(image);
    return true;
}

bool LutTexture::load(const RgbaImage& table)
{
    // A table of another size is refused, and the texture already held stays.
    if (table.width() != BinLutWidth || table.height() != BinLutHeight) return false;
    if (texture_) glDeleteTextures(1, &texture_);
    texture_ = createTextureFromImage(table, GL_CLAMP_TO_EDGE);
    identity_ = holdsIdentity(table);
    return true;
}

void LutTexture::loadIdentity()
{
    RgbaImage image(BinLutWidth, BinLutHeight);
    for (int y = 0; y < BinLutHeight; ++y)
        for (int x = 0; x < BinLutWidth; ++x) image.at(x, y) = identityTexel(x, y);
    if (texture_) glDeleteTextures(1, &texture_);
    texture_ = createTextureFromImage(image, GL_CLAMP_TO_EDGE);
    identity_ = true;
}

RgbaImage* loadLutImage(const char* path)
{
    // The caller owns the returned image; nullptr when the file could not be read.
    auto* image = new RgbaImage();
    if (!readLutFile(path, *image)) {
        delete image;
        return nullptr;
    }
    return image;
}

LutBlender::LutBlender(const char* basePath, const char* currentPath)
{
    base_ = new LutTexture(basePath);
    current_ = new LutTexture(currentPath);
    // Unit 0 holds the base table, unit 1 the current one and unit 2 the next one, as render binds
    // them.
    blitter_ = Platform::get()->blitterCache().getBlitter("assets/shaders/lutblender1.glsl");
    if (blitter_) {
        blitter_->setSampler("text", 0);
        blitter_->setSampler("text2", 1);
        blitter_->setSampler("text2_2", 2);
        powerLocation_ = blitter_->uniform("power");
        fillLightLocation_ = blitter_->uniform("fill_light");
        blendLocation_ = blitter_->uniform("lut2blend");
    }
}

LutBlender::~LutBlender()
{
    delete result_;
    delete base_;
    delete current_;
    delete next_;
}

bool LutBlender::setLut(const RgbaImage& table)
{
    // A table of the wrong size returns false and leaves the current and pending tables as they
    // were.
    auto candidate = std::make_unique<LutTexture>();
    return candidate->load(table) && fadeTo(std::move(candidate));
}

bool LutBlender::setLut(const char* path)
{
    auto candidate = std::make_unique<LutTexture>(path);
    // A path that yields no texture fails in the same way.
    return candidate->texture() && fadeTo(std::move(candidate));
}

bool LutBlender::fadeTo(std::unique_ptr<LutTexture> table)
{
    // A table already pending is dropped for the new one, and the fade starts over from the
    // current table; the power stamp of -1 marks the blender dirty, so the next render redraws.
    delete next_;
    next_ = table.release();
    fade_ = 0.0f;
    lastPower_ = -1.0f;
    return true;
}

bool LutBlender::update(float dt)
{
    if (next_) {
        // The fade takes a quarter second: at dt 1/60 it reaches 1 after about 15 frames, when the
        // next table becomes current and the fade returns to 0.
        fade_ += 4.0f * dt;
        if (fade_ >= 1.0f) {
            delete current_;
            current_ = next_;
            next_ = nullptr;
            fade_ = 0.0f;
        }
    }
    return isDirty();
}

bool LutBlender::isIdentity() const
{
    // Blending equal tables gives that table back (each byte's value through mix() rounds
    // to itself); a shadow lift would move the dark colours.
    return base_->isIdentity() && current_->isIdentity() && (!next_ || next_->isIdentity()) && fillLight_ == 0.0f;
}

bool LutBlender::isDirty() const
{
    // A change under 0.005 in power, fill light or fade does not count, so tiny steps do not
    // redraw the table.
    return std::fabs(lastPower_ - power_) > 0.005f || std::fabs(lastFillLight_ - fillLight_) > 0.005f ||
           std::fabs(lastFade_ - fade_) > 0.005f || !result_;
}

void LutBlender::render()
{
    if (!isDirty()) return;
    if (!result_) {
        result_ = Platform::get()->createFbo(BinLutWidth, BinLutHeight);
        glBindTexture(GL_TEXTURE_2D, result_->texture());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    lastPower_ = power_;
    lastFillLight_ = fillLight_;
    lastFade_ = fade_;
    if (!blitter_) return;

    result_->saveBinding();
    result_->bind(false);
    blitter_->begin(1, 1, Blitter::BlendOff);
    // With no table pending, units 1 and 2 both hold the current table.
    bindTexture(2, next_ ? next_->texture() : current_->texture(), GL_NEAREST);
    bindTexture(1, current_->texture(), GL_NEAREST);
    bindTexture(0, base_->texture(), GL_NEAREST);
    glUniform1f(powerLocation_, power_);
    glUniform1f(fillLightLocation_, fillLight_);
    glUniform1f(blendLocation_, fade_);
    blitter_->draw(Affine2D::identity());
    blitter_->end();
    result_->restoreBinding();
}

// 0 until the first render has made the result target.
GLuint LutBlender::getTexture() const { return result_ ? result_->texture() : 0; }

void LutBlender::getLutData(void* destination)
{
    // destination needs room for the whole result table, which render must have made first.
    PI_ASSERT(destination);
    PI_ASSERT(result_);
    result_->lockReadOnly();
    result_->readPixels(0, 0, BinLutWidth, BinLutHeight, destination);
    result_->unlock();
}
