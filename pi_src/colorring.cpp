#include "colorring.h"
#include "AppLog.h"

#include "blitter.h"
#include "fbo.h"
#include "platform/platform.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

const char* const kColorBlitPath = "assets/shaders/colorblit.glsl";
const char* const kRingShaderPath = "assets/shaders/colorringrenderer.glsl";

const uint32_t kNeutralGrey = 0xff808080u;

// Scrolling by this many panel heights brings the same rows back (25 rows, 5 visible).
const float kScrollPeriod = float(ColorRing::Rows) / float(ColorRing::VisibleRows);

// r, g, b in 0..1 as bytes R, G, B, 255 of a little-endian word (each channel x 255, truncated).
uint32_t packColor(float r, float g, float b)
{
    auto byte = [](float c) { return uint32_t(std::min(255.0f, std::max(0.0f, c * 255.0f))); };
    return byte(r) | (byte(g) << 8) | (byte(b) << 16) | 0xff000000u;
}

// floor(v) mod n, always in 0..n-1 however far v lies from 0 (0 when v is not finite).
int wrapIndex(float v, int n)
{
    if (!std::isfinite(v)) return 0;
    const double f = std::floor(double(v));
    const int i = int(f - double(n) * std::floor(f / n));
    return std::min(n - 1, std::max(0, i));
}

// v moved by whole periods into [0, period).
float wrapPeriod(float v, float period)
{
    if (!std::isfinite(v)) return 0.0f;
    const float w = v - period * std::floor(v / period);
    return w < period ? w : 0.0f;
}

float length2(const float v[2]) { return std::sqrt(v[0] * v[0] + v[1] * v[1]); }

} // namespace

void rgbToHsv(float r, float g, float b, float& h, float& s, float& v)
{
    const float mx = std::max(r, std::max(g, b));
    const float mn = std::min(r, std::min(g, b));
    v = mx;
    if (mx <= 0.0f || mx == mn) {
        h = 0.0f;
        s = 0.0f;
        return;
    }
    const float d = mx - mn;
    s = d / mx;
    if (r == mx)
        h = (g - b) / d;
    else if (g == mx)
        h = (b - r) / d + 2.0f;
    else
        h = (r - g) / d + 4.0f;
    h *= 60.0f;
    if (h < 0.0f) h += 360.0f;
}

void hsvToRgb(float h, float s, float v, float& r, float& g, float& b)
{
    if (s <= 0.0f) {
        r = g = b = v;
        return;
    }
    const float f = h >= 360.0f ? 0.0f : h / 60.0f;
    const int i = int(f);
    const float t = f - float(i);
    const float p = v * (1.0f - s);
    const float q = v * (1.0f - s * t);
    const float u = v * (1.0f - s * (1.0f - t));
    switch (i) {
    case 0: r = v, g = u, b = p; break;
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = u; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = u, g = p, b = v; break;
    default: r = v, g = p, b = q; break;
    }
}

ColorRing::ColorRing()
{
    // The hue strip: one pixel wide, hue 0 at the top row running to 360 at the bottom.
    RgbaImage strip(1, 256);
    for (int i = 0; i < 256; ++i) {
        float r, g, b;
        hsvToRgb(float(i) / 255.0f * 360.0f, 1.0f, 1.0f, r, g, b);
        strip.at(0, i) = packColor(r, g, b);
    }
    hueTexture_ = createTextureFromImage(strip, GL_CLAMP_TO_EDGE);

    colorBlitter_ = Platform::get()->blitterCache().getBlitter(kColorBlitPath);
    if (colorBlitter_) colorMulLocation_ = colorBlitter_->uniform("colorMul");
}

ColorRing::~ColorRing()
{
    const GLuint textures[] = {borderTexture_, arrowTexture_, hueTexture_, swatchTexture_};
    for (GLuint t : textures)
        if (t) glDeleteTextures(1, &t);
}

void ColorRing::setColor(uint32_t word)
{
    auto channel = [word](int shift) { return std::min(1.0f, std::max(0.0f, float((word >> shift) & 255u) / 255.0f)); };
    const float r = channel(16), g = channel(8), b = channel(0);
    LOG_DEBUG(Engine, "color: %f, %f, %f\n", r, g, b);
    float h, s, v;
    rgbToHsv(r, g, b, h, s, v);
    LOG_DEBUG(Engine, "color: %f, %f, %f\n", h, s, v);
    setHue(h);
    scrollOffset[0] = 0.0f;
    scrollOffset[1] = 0.25f;
    flingVelocity[0] = 0.0f;
    flingVelocity[1] = 2.0f;
}

void ColorRing::setHue(float h)
{
    // Written so that a NaN ends up at 0 as well.
    hue = h > 360.0f ? 360.0f : (h >= 0.0f ? h : 0.0f);
    dragging = false;
    flingVelocity[0] = flingVelocity[1] = 0.0f;

    if (swatchTexture_) glDeleteTextures(1, &swatchTexture_);
    swatchTexture_ = 0;
    // Row 5 s + v: saturation s / 4 and value v / 4; two neutral columns, then five of the colour.
    swatches_.resize(Columns, Rows);
    for (int s = 0; s < 5; ++s) {
        for (int v = 0; v < 5; ++v) {
            float r, g, b;
            hsvToRgb(hue, float(s) * 0.25f, float(v) * 0.25f, r, g, b);
            const uint32_t colour = packColor(r, g, b);
            uint32_t* row = swatches_.row(5 * s + v);
            for (int x = 0; x < Columns; ++x) row[x] = x < 2 ? kNeutralGrey : colour;
        }
    }
    swatchTexture_ = createTextureFromImage(swatches_, GL_CLAMP_TO_EDGE);
}

uint32_t ColorRing::pickAt(float px, float py)
{
    // Written so that a NaN counts as outside.
    if (!(px >= -0.5f && px <= 0.5f && py >= -0.5f && py <= 0.5f)) return pickedColor;
    if (swatches_.empty()) return pickedColor;
    // The rows wrap around: however far the panel was scrolled, the index stays in the image.
    const int column = wrapIndex(7.0f * (px + scrollOffset[0] + 0.5f + 100.0f), Columns);
    const int row = wrapIndex(25.0f * ((py + scrollOffset[1] + 0.5f) * 0.2f + 100.0f), Rows);
    LOG_DEBUG(Engine, "picking at %d, %d\n", column, row);
    pickedColor = swatches_.at(column, row);
    if (pickedHandler) pickedHandler();
    return pickedColor;
}

void ColorRing::scroll(float /*dx*/, float dy)
{
    if (!dragging) {
        dragStart_[0] = scrollOffset[0];
        dragStart_[1] = scrollOffset[1];
        flingVelocity[0] = flingVelocity[1] = 0.0f;
        dragTime_ = 0.0f;
        dragging = true;
    }
    scrollOffset[1] += dy;
}

void ColorRing::endScroll()
{
    if (!dragging) return;
    dragging = false;
    flingVelocity[0] = 0.0f;
    // A drag that took no measurable time has no speed to fling with.
    flingVelocity[1] = dragTime_ > 0.0f ? (scrollOffset[1] - dragStart_[1]) / dragTime_ : 0.0f;
    if (!std::isfinite(flingVelocity[1]) || length2(flingVelocity) < 3.0f) flingVelocity[1] = 0.0f;
    scrollOffset[1] = wrapPeriod(scrollOffset[1], kScrollPeriod);
}

bool ColorRing::update(float dt)
{
    bool result = fade > 0.0f && fade < 1.0f;
    if (dragging) {
        dragTime_ += dt;
    } else {
        scrollOffset[0] += flingVelocity[0] * dt;
        scrollOffset[1] = wrapPeriod(scrollOffset[1] + flingVelocity[1] * dt, kScrollPeriod);
        if (fade > 0.9f) {
            flingVelocity[0] -= flingVelocity[0] * dt * 4.0f;
            flingVelocity[1] -= flingVelocity[1] * dt * 4.0f;
        }
        if (length2(flingVelocity) < 0.25f)
            flingVelocity[0] = flingVelocity[1] = 0.0f;
        else
            result = true;
    }

    fade += ((shown ? 1.1f : -0.1f) - fade) * dt * 8.0f;
    if (fade > 0.0f && fade < 1.0f)
        result = true;
    else if (fade < 0.0f)
        fade = 0.0f;
    else if (fade > 1.0f)
        fade = 1.0f;

    // A ring that has faded out has nothing left to glide: a fling it was hidden in ends here.
    if (!shown && fade <= 0.0f) flingVelocity[0] = flingVelocity[1] = 0.0f;
    return result;
}

void ColorRing::loadPictures()
{
    if (picturesTried_) return;
    picturesTried_ = true;
    borderTexture_ = Platform::loadTexture("assets/cp_border.png", nullptr, nullptr, GL_CLAMP_TO_EDGE);
    arrowTexture_ = Platform::loadTexture("assets/cp_arrow.png", nullptr, nullptr, GL_CLAMP_TO_EDGE);
}

void ColorRing::drawPicture(GLuint texture, float cx, float cy, float w, float h)
{
    glBindTexture(GL_TEXTURE_2D, texture);
    Affine2D placement;
    placement.setScale(w, h);
    placement.setTranslation(cx, cy);
    colorBlitter_->draw(placement);
}

void ColorRing::draw(Fbo* composite, int viewWidth, int viewHeight, float zoom)
{
    if (fade <= 0.0f) return;
    loadPictures();
    const float W = float(viewWidth), H = float(viewHeight);
    const float out = 1.0f - fade;
    const float s = std::min(W, H) * 0.75f * (1.0f + 0.25f * out * out);
    size[0] = size[1] = s;
    center[0] = W / 2.0f;
    center[1] = H / 2.0f;
    const float alpha = fade * fade;

    if (!ringBlitter_) {
        ringBlitter_ = Platform::get()->blitterCache().getBlitter(kRingShaderPath);
        if (ringBlitter_) {
            ringBlitter_->setSampler("pickTexture", 1);
            pickingOffsetLocation_ = ringBlitter_->uniform("pickingOffset");
            baseOffsetLocation_ = ringBlitter_->uniform("baseOffset");
            genAlphaLocation_ = ringBlitter_->uniform("genAlpha");
            scaleLocation_ = ringBlitter_->uniform("scale");
        }
    }

    // The panel: the swatch grid over the photo around the picked point.
    if (ringBlitter_ && composite) {
        ringBlitter_->begin(viewWidth, -viewHeight, Blitter::BlendAlpha);
        // Whole periods of scrolling look the same; handing over the wrapped offset keeps
        // the shader's arithmetic exact however far the rows were flung.
        glUniform2f(baseOffsetLocation_, wrapPeriod(scrollOffset[0], 1.0f), wrapPeriod(scrollOffset[1], kScrollPeriod));
        glUniform1f(genAlphaLocation_, alpha);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, swatchTexture_);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // The photo is magnified under the panel: sample it smoothly, and leave the
        // composite's own filtering as it was afterwards.
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, composite->texture());
        GLint minFilter = GL_LINEAR, magFilter = GL_LINEAR;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);

        // The crop under the panel is half the photo's width at zoom 1 and square in pixels.
        const float c = 0.5f / std::max(zoom, 0.01f);
        glUniform2f(scaleLocation_, c, c * float(composite->width()) / float(composite->height()));
        float lo = c / 2.0f, hi = 1.0f - c / 2.0f;
        if (lo > hi) lo = hi = 0.5f; // the crop is larger than the photo: keep it centred
        for (float& a : photoAnchor) a = std::min(hi, std::max(lo, a));
        glUniform2f(pickingOffsetLocation_, photoAnchor[0], photoAnchor[1]);

        Affine2D placement;
        placement.setScale(s, s);
        ringBlitter_->draw(placement);
        ringBlitter_->end();
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magFilter);
    }

    // The border, the hue strip (sliding in from the right edge) and the arrow at the hue.
    if (colorBlitter_) {
        colorBlitter_->begin(viewWidth, -viewHeight, Blitter::BlendAlpha);
        glUniform4f(colorMulLocation_, 1.0f, 1.0f, 1.0f, alpha);
        glActiveTexture(GL_TEXTURE0);
        const float stripX = W - s / 32.0f + (W / 2.0f) * (1.0f - alpha);
        drawPicture(borderTexture_, 0.0f, 0.0f, 1.32f * s, 1.32f * s);
        drawPicture(hueTexture_, stripX - W / 2.0f, 0.0f, s / 16.0f, s);
        drawPicture(arrowTexture_, stripX - s / 20.0f - W / 2.0f, s * (hue / 360.0f - 0.5f), s / 12.0f, s / 16.0f);
        colorBlitter_->end();
    }
}
