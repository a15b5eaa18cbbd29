#pragma once
// The engine's edit tool: turns strokes and taps on the photo into changes of the
// face-edit pipeline, and draws the edited photo, its overlays and the brush ring.
// The engine object owns exactly one tool and talks to it only through this interface.

#include "platform/gl.h"

#include <cstdint>

class Blitter;
class FaceEditPipe;
class Fbo;
class MirovaSystem;

class IEditTool {
public:
    explicit IEditTool(MirovaSystem* engine);
    virtual ~IEditTool() = default;
    IEditTool(const IEditTool&) = delete;
    IEditTool& operator=(const IEditTool&) = delete;

    virtual void onDraw() = 0;
    virtual bool onUpdate(float dt) = 0;
    virtual void onTap(float x, float y, float radius);
    virtual void onStroke(float x, float y, float radius) = 0;
    virtual void onStrokeEnd();
    // The hand moved on during a stroke to (x, y), photo pixels, but less than a stroke's
    // steps are apart: no step. True when what is drawn changed (the outline followed it).
    virtual bool followPointer(float x, float y);
    virtual int32_t getControlModeCount(const char* tab) = 0;
    virtual const char* getControlModeName(const char* tab, int32_t index) = 0;
    virtual bool setControlMode(const char* name);
    virtual void setPower(float power);
    float getPower() const { return power; }
    virtual void setControlModeIndex(int32_t index);

    // Once per frame, from the engine object.
    bool update(float dt);
    void draw();

    // Draws a mask tinted over the photo on the screen (nothing for a null mask or alpha <= 0).
    // With a picture of the view under it (one texel per view pixel), the picture and the
    // tint are drawn in one pass over the photo's rectangle, opaque; false when nothing was
    // drawn (the picture is then the caller's to show).
    bool drawMaskOverlay(Fbo* mask, float offset, float multiplier, float alpha, const Fbo* under = nullptr);
    // Whether drawMaskOverlay can draw over a picture of the view while the grid is neutral
    // without a grid lookup per pixel.
    bool drawsUnwarpedOverPicture() const { return unwarpedOver_.blitter != nullptr; }
    // Draws the photo to the screen through the engine's final shader.
    void drawComposite(Fbo* composite);
    // rgb: 24-bit word, red in the low byte; x, y in photo pixels.
    void drawBrushRing(uint32_t rgb, float x, float y, float fade);

    float overlayColor[4] = {0.25f, 0.25f, 1.0f, 0.5f};
    FaceEditPipe* pipe = nullptr;
    float power = 1.0f;
    float ringPosition[2] = {0, 0};
    bool ringShown = false;
    float ringFade = 0.0f;
    MirovaSystem* engine = nullptr;
    Blitter* maskRenderBlitter = nullptr;

private:
    // The overlay shader and its uniforms; the unwarped one serves while the reshape grid
    // is neutral and skips the grid lookup per pixel.
    struct MaskShader {
        Blitter* blitter = nullptr;
        GLint offsetMul = -1, color = -1, tmapSize = -1, viewport = -1;
    };
    static MaskShader loadMaskShader(const char* path, const char* prelude = "");

    MaskShader warpedMask_;
    MaskShader unwarpedMask_;
    // The same over a picture of the view.
    MaskShader warpedOver_;
    MaskShader unwarpedOver_;
};
