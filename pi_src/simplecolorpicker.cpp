#include "simplecolorpicker.h"

#include "affine2d.h"
#include "blitter.h"
#include "platform/platform.h"
#include "rgbaimage.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

const char* const kShaderPath = "assets/shaders/colorpicker_staticrenderer.glsl";

// Pixel rows between two swatches of a palette picture.
const int kPaletteRowStep = 8;

int byteOf(uint32_t word, int k) { return int((word >> (8 * k)) & 255u); }

} // namespace

void SimpleColorPicker::loadPalette(const char* path, bool alphaFromSecond, bool secondColour)
{
    swatches.clear();
    std::unique_ptr<RgbaImage> picture(Platform::get()->loadImage(path));
    if (!picture || picture->empty()) return;

    const int count = picture->height() / kPaletteRowStep;
    swatches.resize(size_t(count));
    for (int i = 0; i < count; ++i) {
        const uint32_t c = picture->at(0, kPaletteRowStep * i);
        const uint32_t p = picture->at(picture->width() / 2, kPaletteRowStep * i);
        const int alpha = alphaFromSecond ? 255 - byteOf(p, 0) : 0;
        const uint32_t shown = secondColour ? p : c;

        ColorSwatch& swatch = swatches[size_t(i)];
        for (int k = 0; k < 3; ++k) {
            swatch.color[k] = float(byteOf(c, k)) / 255.0f;
            swatch.secondColor[k] = float(byteOf(shown, k)) / 255.0f;
        }
        swatch.color[3] = swatch.secondColor[3] = float(alpha) / 255.0f;
        swatch.packed = (c & 0x00ffffffu) | (uint32_t(alpha) << 24);
        swatch.selection = 0.0f;
    }
}

void SimpleColorPicker::select(int i)
{
    selected = i;
    // An empty palette (a picture that could not be read) has nothing to hand over.
    if (i >= 0 && i < swatchCount() && colorHandler) colorHandler(swatches[size_t(i)].packed);
}

bool SimpleColorPicker::ownsPoint(float x) const
{
    // Before its first visible draw the column has no place on screen.
    return visibility > 0.001f && swatchSize > 0.0f && x >= viewWidth - 0.6f * swatchSize;
}

bool SimpleColorPicker::tap(float x, float y)
{
    if (!ownsPoint(x)) return false;
    // Swatch i is centred i swatch sizes below the top edge, moved up by the scroll. A tap
    // above the first or below the last swatch is the column's but selects nothing.
    const float index = std::floor((swatchSize / 2.0f + y + scroll) / swatchSize);
    if (index >= 0.0f && index < float(swatchCount()) && int(index) != selected) select(int(index));
    return true;
}

bool SimpleColorPicker::touchBegan(float x, float y)
{
    if (!ownsPoint(x)) return false;
    scrollAtTouchStart = scroll;
    touchTime = 0.0f;
    touching = true;
    touchStart[0] = x;
    touchStart[1] = y;
    velocity = 0.0f;
    return true;
}

bool SimpleColorPicker::touchMoved(float /*x*/, float y)
{
    if (!touching) return false;
    scroll = scrollAtTouchStart - (y - touchStart[1]);
    return true;
}

bool SimpleColorPicker::touchEnded(float /*x*/, float y)
{
    if (!touching) return false;
    velocity = touchTime < 0.01f ? 0.0f : -(y - touchStart[1]) / touchTime;
    if (std::fabs(velocity) < 5.0f * swatchSize) velocity = 0.0f;
    touching = false;
    return true;
}

bool SimpleColorPicker::update(float dt)
{
    const float before = visibility;
    visibility = std::min(1.0f, std::max(0.0f, visibility + (visible ? 9.0f : -9.0f) * dt));
    const bool visibilityChanged = std::fabs(visibility - before) > 0.001f;

    // Hidden, or nothing to show: the column is idle and asks for frames only while it fades.
    if (swatches.empty() || visibility <= 0.0f) {
        velocity = 0.0f;
        return visibilityChanged;
    }

    introAnimation += 3.25f * dt;
    bool busy = touching || introAnimation < 1.0f;

    for (int i = 0; i < swatchCount(); ++i) {
        ColorSwatch& swatch = swatches[size_t(i)];
        const float target = i == selected ? 1.0f : 0.0f;
        const float step = (target - swatch.selection) * dt * 12.0f;
        swatch.selection += step;
        if (std::fabs(step) > 0.001f) busy = true;
    }

    scroll += velocity * dt;
    velocity -= velocity * dt;

    if (!touching) {
        // Elastic ends. A column shorter than the view rests at its start.
        const float lo = -1.6f * swatchSize;
        const float hi = std::max(lo, swatchSize * float(swatchCount()) - swatchSize - halfViewHeight);
        if (scroll < lo || scroll > hi) {
            velocity -= 3.0f * velocity * dt;
            const float bound = scroll < lo ? lo : hi;
            scroll += (bound - scroll) * dt * 12.0f;
            // Close enough counts as home, so the easing ends.
            if (std::fabs(bound - scroll) <= 0.001f)
                scroll = bound;
            else
                busy = true;
        }
    }

    if (std::fabs(velocity) > 0.01f || visibilityChanged) return true;
    touchTime += dt;
    return busy;
}

void SimpleColorPicker::draw(int W, int H, GLuint glitterTexture)
{
    viewWidth = float(W);
    viewHeight = H;
    if (visibility <= 0.001f) return;

    if (!blitter_) {
        blitter_ = Platform::get()->blitterCache().getBlitter(kShaderPath);
        if (!blitter_) return;
        blitter_->setSampler("text", 0);
        colorLocation_ = blitter_->uniform("color");
        genAlphaLocation_ = blitter_->uniform("genAlpha");
    }
    blitter_->begin(W, -H, Blitter::BlendAlpha);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, glitterTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);

    float s = float(W) / 7.0f;
    if (largestSwatchSize > 0.0f) s = std::min(s, largestSwatchSize);
    swatchSize = s;
    halfViewHeight = float(H) / 2.0f;

    if (resetOnDraw) {
        resetOnDraw = false;
        scroll = -1.6f * s;
        velocity = 0.0f;
        introAnimation = 0.0f;
    }

    const float alpha = std::min(visibility * visibility * visibility, 1.0f);
    const float intro = std::pow(std::max(0.0f, 1.0f - introAnimation), 2.0f);
    glUniform1f(genAlphaLocation_, alpha);

    for (int i = 0; i < swatchCount(); ++i) {
        const ColorSwatch& swatch = swatches[size_t(i)];
        const float h = 1.0f + 0.1f * swatch.selection;
        // Relative to the view centre: swatches in the lower half curve away to the right,
        // the selected one comes half a swatch further in.
        const float y = -float(H) / 2.0f + float(i) * s - scroll - 2.5f * intro * s;
        const float q = std::max(y / (1.2f * s), 0.0f);
        const float x = float(W) / 2.0f - s * swatch.selection / 2.0f + s * (1.0f - alpha + q * q * q);

        Affine2D placement;
        placement.setScale(2.0f * s * h, 1.1f * s * h);
        placement.setTranslation(x, y);
        glUniform4f(colorLocation_, swatch.secondColor[0], swatch.secondColor[1], swatch.secondColor[2],
                    swatch.secondColor[3]);
        blitter_->draw(placement);
    }
    blitter_->end();
}
