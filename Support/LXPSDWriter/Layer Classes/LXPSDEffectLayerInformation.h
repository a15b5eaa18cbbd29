/*
 * Holds the settings of six layer effects as plain value classes with getters and setters. Numeric
 * settings that have a format range are set through out-of-line setters that clamp. Since every
 * default already lies inside its range, a getter never returns an out-of-range value. The inner
 * shadow and inner glow reuse the drop shadow and outer glow by inheritance, and the inner glow
 * adds one integer. Opacities are kept as percentages and turned into the stored byte only when
 * asked, through lxEffectOpacity255.
 */
#pragma once
// The six layer effects a layer can carry. Each is a plain settings object; clamped
// setters keep their value in the range the document format allows. Opacities are
// percentages; opacity255 is the byte the record stores.

#include "LXPSDTypes.h"

#include <cstdint>
#include <string>

// The opacity byte of an effect record: the integer part of percent * 2.55.
int lxEffectOpacity255(int64_t percent);

// The drop shadow; the inner shadow has the same settings.
class LXPSDDropShadowEffectLayerInformation {
public:
    int64_t size() const { return size_; }
    void setSize(int64_t size);                // 0..250
    int64_t angle() const { return angle_; }
    void setAngle(int64_t angle);              // -360..360
    int64_t distance() const { return distance_; }
    void setDistance(int64_t distance);        // 0..30000
    const LXColor& color() const { return color_; }
    void setColor(const LXColor& color) { color_ = color; }
    const std::string& blendMode() const { return blendMode_; }
    void setBlendMode(const std::string& mode) { blendMode_ = mode; }
    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool useGlobalLight() const { return useGlobalLight_; }
    void setUseGlobalLight(bool use) { useGlobalLight_ = use; }
    int64_t opacity() const { return opacity_; }
    void setOpacity(int64_t opacity);          // 0..100
    // Computed on each call from the stored percentage, which the clamped setter keeps within
    // 0..100.
    int opacity255() const { return lxEffectOpacity255(opacity_); }

private:
    int64_t size_ = 0;
    int64_t angle_ = 0;
    int64_t distance_ = 0;
    LXColor color_;
    // A new drop shadow is disabled, at full opacity, with blend mode "norm" and zero size, angle
    // and distance.
    std::string blendMode_ = "norm";
    bool enabled_ = false;
    // Off by default here; the bevel's flag defaults to on.
    bool useGlobalLight_ = false;
    int64_t opacity_ = 100;
};

// Adds nothing: an inner shadow stores and clamps exactly as a drop shadow does.
class LXPSDInnerShadowEffectLayerInformation : public LXPSDDropShadowEffectLayerInformation {};

class LXPSDOuterGlowEffectLayerInformation {
public:
    int64_t size() const { return size_; }
    void setSize(int64_t size);                // 0..250
    const LXColor& color() const { return color_; }
    void setColor(const LXColor& color) { color_ = color; }
    const std::string& blendMode() const { return blendMode_; }
    void setBlendMode(const std::string& mode) { blendMode_ = mode; }
    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    int64_t opacity() const { return opacity_; }
    void setOpacity(int64_t opacity);          // 0..100
    // Like the drop shadow's, this reads only a percentage the setter has clamped.
    int opacity255() const { return lxEffectOpacity255(opacity_); }

private:
    int64_t size_ = 0;
    LXColor color_;
    std::string blendMode_ = "norm";
    bool enabled_ = false;
    int64_t opacity_ = 100;
};

// Inherits the outer glow's clamped size and opacity, and adds a source integer.
class LXPSDInnerGlowEffectLayerInformation : public LXPSDOuterGlowEffectLayerInformation {
public:
    int32_t source() const { return source_; }
    // Stored as given, with no clamping.
    void setSource(int32_t source) { source_ = source; }

private:
    int32_t source_ = 0;
};

class LXPSDBevelEffectLayerInformation {
public:
    int64_t angle() const { return angle_; }
    void setAngle(int64_t angle);              // -360..360
    int64_t size() const { return size_; }
    void setSize(int64_t size);                // 0..250
    const std::string& highlightBlendMode() const { return highlightBlendMode_; }
    void setHighlightBlendMode(const std::string& mode) { highlightBlendMode_ = mode; }
    const std::string& shadowBlendMode() const { return shadowBlendMode_; }
    void setShadowBlendMode(const std::string& mode) { shadowBlendMode_ = mode; }
    const LXColor& highlightColor() const { return highlightColor_; }
    void setHighlightColor(const LXColor& color) { highlightColor_ = color; }
    const LXColor& shadowColor() const { return shadowColor_; }
    void setShadowColor(const LXColor& color) { shadowColor_ = color; }
    int32_t style() const { return style_; }
    // Style and direction are stored unchecked, unlike the clamped numbers.
    void setStyle(int32_t style) { style_ = style; }
    int64_t highlightOpacity() const { return highlightOpacity_; }
    void setHighlightOpacity(int64_t opacity); // 0..100
    int64_t shadowOpacity() const { return shadowOpacity_; }
    void setShadowOpacity(int64_t opacity);    // 0..100
    // The two opacities convert independently, each from its own clamped percentage.
    int highlightOpacity255() const { return lxEffectOpacity255(highlightOpacity_); }
    int shadowOpacity255() const { return lxEffectOpacity255(shadowOpacity_); }
    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool useGlobalLight() const { return useGlobalLight_; }
    void setUseGlobalLight(bool use) { useGlobalLight_ = use; }
    int32_t direction() const { return direction_; }
    void setDirection(int32_t direction) { direction_ = direction; }

private:
    int64_t angle_ = 0;
    int64_t size_ = 0;
    std::string highlightBlendMode_ = "norm";
    std::string shadowBlendMode_ = "norm";
    LXColor highlightColor_;
    LXColor shadowColor_;
    // A new bevel has style 1, direction 1, global light on and both opacities at 100.
    int32_t style_ = 1;
    int64_t highlightOpacity_ = 100;
    int64_t shadowOpacity_ = 100;
    bool enabled_ = false;
    bool useGlobalLight_ = true;
    int32_t direction_ = 1;
};

// Has only a blend mode, a colour, an opacity and an on flag; opacity is its one clamped setting.
class LXPSDSolidFillEffectLayerInformation {
public:
    const std::string& blendMode() const { return blendMode_; }
    void setBlendMode(const std::string& mode) { blendMode_ = mode; }
    const LXColor& color() const { return color_; }
    void setColor(const LXColor& color) { color_ = color; }
    int64_t opacity() const { return opacity_; }
    void setOpacity(int64_t opacity);          // 0..100
    int opacity255() const { return lxEffectOpacity255(opacity_); }
    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }

private:
    std::string blendMode_ = "norm";
    LXColor color_;
    int64_t opacity_ = 100;
    // Disabled by default, like every other effect here.
    bool enabled_ = false;
};
