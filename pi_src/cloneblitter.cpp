/*
 * Draws a clone as one quad through the clone shader, with nearest filtering on the source, then
 * restores the target's binding and the source's linear filtering. patchDistance scores heal
 * candidates on the CPU by sampling two patches.
 */
#include "cloneblitter.h"

#include "blitter.h"
#include "fbo.h"
#include "platform/platform.h"
#include "rgbaimage.h"

namespace {

inline int32_t squaredColourDifference(uint32_t a, uint32_t b)
{
    // Only the three low bytes are compared; the top byte plays no part.
    const int32_t d0 = int32_t(a & 255) - int32_t(b & 255);
    const int32_t d1 = int32_t((a >> 8) & 255) - int32_t((b >> 8) & 255);
    const int32_t d2 = int32_t((a >> 16) & 255) - int32_t((b >> 16) & 255);
    return d0 * d0 + d1 * d1 + d2 * d2;
}

} // namespace

CloneBlitter::CloneBlitter(float photoWidth, float photoHeight)
    : photoWidth_(photoWidth), photoHeight_(photoHeight)
{
    shader_ = Platform::get()->blitterCache().getBlitter("assets/shaders/cloneblitter.glsl");
    if (!shader_) return;
    backbufferSizeLocation_ = shader_->uniform("backbufferSize");
    cloneOffsetLocation_ = shader_->uniform("cloneOffset");
}

void CloneBlitter::clone(Fbo* source, Fbo* destination, float sx, float sy, float dx, float dy, float r)
{
    if (!shader_ || !source || !destination) return;
    // Scale from photo pixels to target pixels; e.g. a 1000-wide photo with a 500-wide source
    // gives 0.5.
    const float g = float(source->width()) / photoWidth_;
    const float W = float(destination->width()), H = float(destination->height());

    destination->saveBinding();
    destination->bind(false);
    shader_->begin(destination->width(), destination->height(), Blitter::BlendOff);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, source->texture());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glUniform2f(backbufferSizeLocation_, W, H);
    // The source-minus-destination offset in target pixels, as a fraction of the target's size.
    glUniform2f(cloneOffsetLocation_, (sx * g - dx * g) / W, (sy * g - dy * g) / H);

    Affine2D placement;
    placement.setScale(g * r, g * r);
    // The placement is taken from the target's centre, hence half the size subtracted; the quad's
    // scale is the radius in target pixels.
    placement.setTranslation(dx * g - W / 2, dy * g - H / 2);
    shader_->draw(placement);
    shader_->end();
    destination->restoreBinding();

    glBindTexture(GL_TEXTURE_2D, source->texture());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

int32_t CloneBlitter::patchDistance(const RgbaImage& image, int c, int d, int e, int f, int p, int32_t best)
{
    const int h = p / 2;
    const int w = image.width(), ht = image.height();
    if (c < h || d < h || e < h || f < h) return -1;
    if (c >= w - h || e >= w - h || d >= ht - h || f >= ht - h) return -1;
    // The heal copies a round area of radius p around the source: a source nearer than that
    // would bring the spot being healed along with it.
    if ((e - c) * (e - c) + (f - d) * (f - d) < p * p) return -1;

    int32_t sum = 0;
    for (int i = -5; i <= 5; ++i) {
        // Eleven offsets across the patch in steps of p/10, truncated toward zero: p = 15 gives
        // -7, -6, -4 and so on.
        const int oy = i * p / 10;
        const uint32_t* targetRow = image.row(d + oy);
        const uint32_t* candidateRow = image.row(f + oy);
        for (int j = -5; j <= 5; ++j) {
            const int ox = j * p / 10;
            sum += squaredColourDifference(targetRow[c + ox], candidateRow[e + ox]);
            // Stops once the sum passes best and returns best, so the caller's minimum stays as it
            // was.
            if (sum > best) return best;
        }
    }
    // A larger difference between the two centres lowers the score, which can become negative.
    return sum - 10 * squaredColourDifference(image.at(c, d), image.at(e, f));
}
