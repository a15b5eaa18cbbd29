#pragma once
// One control mode of the skin tool: what a stroke does (its type), which edit masks it
// paints, and its brush power, colour, size and colour-matching parameters. The records
// are read from "assets/skintool.json" (SkinToolConfig).

#include <cstdint>
#include <vector>

class DrawableMask;

// What a stroke, a tap and a stroke end do in a mode ("type" in the configuration).
enum ControlModeType : int32_t {
    MaskPaint = 0,         // absent or unrecognised "type"
    SpotHeal = 1,          // "spotheal": seek a source, heal the low band too
    SurfaceHeal = 2,       // "surfaceheal": seek a source, heal the detail bands only
    SpotClone = 3,         // "spotclone": clone all bands
    SurfaceClone = 4,      // "surfaceclone": clone the detail bands only
    ColorPaint = 5,        // "colorpaint": paint the colour canvas
    TransformMove = 6,     // "transform_move"
    TransformSpotMove = 7, // "transform_spotmove"
    TransformGrowShrink = 8, // "transform_growshrink"
    TransformRefine = 9,   // "transform_refine": strokes do nothing
    TransformRestore = 10, // "transform_restore": back toward neutral
    HueSatPaint = 11,      // "huesatpaint": hue/saturation canvas and glitter mask
    RubHeal = 12           // "rubheal": patch-match fill of the low band
};

struct ControlMode {
    bool paintsColor = false;
    int32_t type = MaskPaint;
    int32_t tabIndex = 0;
    bool used = false;              // a stroke step ran in this mode
    const char* tabName = nullptr;  // owned by the configuration tree
    const char* name = nullptr;     // owned by the configuration tree
    float power = 0.05f;
    float colorMatchExp = -2.0f;
    float colorMatchCont = -2.0f;
    // How much a difference in light alone counts in the colour match (1 fully). A mode that
    // matches on colour more than light also keeps each place's best match over a stroke
    // rather than adding dabs up, so weak matches never build up to a full one.
    float colorMatchLight = 1.0f;
    // The edit masks a mask-paint mode paints, resolved once from the pipe; names the pipe
    // does not know are left out, so every entry is valid.
    int32_t maskCount = 0;
    std::vector<DrawableMask*> masks; // the masks belong to the pipe
    bool halfcenter = false;         // the mask is neutral at one half
    float color[4] = {0.25f, 0.25f, 1.0f, 0.5f};
    bool hasStaticMatch = false;
    float staticMatch[3] = {0, 0, 0}; // 0..255
    float sizemul = 1.0f;
    // The brush size chosen for this mode against the standard one (1, the largest): the
    // editor steps it with keys and keeps it between photos.
    float brushScale = 1.0f;
    const char* colorPickerFile = nullptr; // palette picture, owned by the configuration tree

    bool isHeal() const { return type == SpotHeal || type == SurfaceHeal; }
    bool isHealOrClone() const { return type >= SpotHeal && type <= SurfaceClone; }
};
