/*
 * Converts effect opacities to the byte their record stores, and clamps effect settings into the
 * ranges the header notes. Input outside a range is pinned to the nearest limit rather than
 * refused, so a setter never fails.
 */
#include "LXPSDEffectLayerInformation.h"

#include <algorithm>

int lxEffectOpacity255(int64_t percent)
{
    // The fraction is dropped: 50 gives 127 and 10 gives 25.
    return static_cast<int>(static_cast<double>(percent) * 2.55);
}

// Example: setSize(300) stores 250 and setSize(-5) stores 0.
void LXPSDDropShadowEffectLayerInformation::setSize(int64_t size) { size_ = std::clamp<int64_t>(size, 0, 250); }
void LXPSDDropShadowEffectLayerInformation::setAngle(int64_t angle) { angle_ = std::clamp<int64_t>(angle, -360, 360); }
// A distance of 40000 is stored as 30000.
void LXPSDDropShadowEffectLayerInformation::setDistance(int64_t distance) { distance_ = std::clamp<int64_t>(distance, 0, 30000); }
void LXPSDDropShadowEffectLayerInformation::setOpacity(int64_t opacity) { opacity_ = std::clamp<int64_t>(opacity, 0, 100); }

void LXPSDOuterGlowEffectLayerInformation::setSize(int64_t size) { size_ = std::clamp<int64_t>(size, 0, 250); }
void LXPSDOuterGlowEffectLayerInformation::setOpacity(int64_t opacity) { opacity_ = std::clamp<int64_t>(opacity, 0, 100); }

// An angle of -400 is stored as -360; 400 is stored as 360.
void LXPSDBevelEffectLayerInformation::setAngle(int64_t angle) { angle_ = std::clamp<int64_t>(angle, -360, 360); }
void LXPSDBevelEffectLayerInformation::setSize(int64_t size) { size_ = std::clamp<int64_t>(size, 0, 250); }
void LXPSDBevelEffectLayerInformation::setHighlightOpacity(int64_t opacity) { highlightOpacity_ = std::clamp<int64_t>(opacity, 0, 100); }
void LXPSDBevelEffectLayerInformation::setShadowOpacity(int64_t opacity) { shadowOpacity_ = std::clamp<int64_t>(opacity, 0, 100); }

void LXPSDSolidFillEffectLayerInformation::setOpacity(int64_t opacity) { opacity_ = std::clamp<int64_t>(opacity, 0, 100); }
