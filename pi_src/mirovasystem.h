#pragma once
// The engine object: one photo being edited and everything that belongs to its editing
// session on the GPU. At most one exists; interface code asks getInstance each time and
// does nothing when it returns null. Every call comes from the main thread with the GL
// context current.

#include "affine2d.h"
#include "platform/gl.h"
#include "touchcontroller.h"

class Blitter;
class FaceEditPipe;
class IEditTool;
class Fbo;
class LutBlender;
class RgbaImage;
class TJSon;

class MirovaSystem : public TouchController::TouchControllerListener {
public:
    enum { LutPathSize = 3000, MinPhotoSide = 16, MaxPhotoSide = 4096 };

    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void onInitialized() = 0;
        virtual void onRingColorPicked() = 0;
        virtual void onToolColorPicked() = 0;
        virtual void onVignetteMode(bool on) = 0;
    };

    static MirovaSystem* getInstance();
    // Replaces any engine with one for image (R, G, B, A, premultiplied). A photo smaller
    // than 16 x 16 or larger than 4096 on a side is refused: null, with a message.
    static MirovaSystem* createInstance(const RgbaImage& image, Listener* listener);
    static void destroyInstance();

    ~MirovaSystem() override;

    bool update(float dt);
    void draw(int viewWidth, int viewHeight);
    void clearToBackground();
    void resetView();
    void viewToImage(float x, float y, float& outX, float& outY) const;
    void imageToView(float x, float y, float& outX, float& outY) const;
    float getBrushRadius() const;
    void getTransformOffset(float x, float y, float& dx, float& dy);
    // Starts fading to the look in path; a table that cannot be read changes nothing.
    void setMainLut(const char* path);
    void setVignetteAmount(float strength);
    bool isColorRingHidden() const { return true; }
    // The finished photo at w x h (below 1: the photo's own size); the caller deletes it.
    Fbo* renderFinal(int w, int h);
    // The finished photo with the look in path in place of the blended look.
    Fbo* renderWithLut(int w, int h, const char* path);
    void loadOriginal();
    void releaseOriginal();
    // Draws the composite to the bound view through the final shader, with the eased
    // vignette and the before/after fade (the edit tool's screen draw).
    void drawComposite(Fbo* composite);

    // Touches, already interpreted by touchController (view pixels).
    void onTouchBegan(float x, float y) override;
    void onTouchMoved(float x, float y) override;
    void onTouchEnded(float x, float y) override;
    void onPinch(float cx, float cy, float dx, float dy, float scaleDelta) override;
    void onTap(float x, float y) override;

    // Read or written directly by the interface side.
    int32_t width = 0;
    int32_t height = 0;
    GLuint originalTexture = 0;
    int32_t viewWidth = 0;
    int32_t viewHeight = 0;
    int32_t fitViewWidth = -1;
    int32_t fitViewHeight = -1;
    bool needsRedraw = false;
    bool viewChanged = false;
    Affine2D viewTransform;
    float zoom = 1.0f;
    float viewScale = 1.0f;
    float pan[2] = {0, 0};
    float lastTouch[2] = {0, 0};
    TouchController touchController;
    GLuint watermarkTexture = 0;
    Listener* listener = nullptr;
    float clearColor[3] = {0, 0, 0};
    bool vignetteMode = false;
    bool initialized = false;
    bool showOriginal = false;
    bool originalReached = true;
    float originalFade = 1.0f;
    FaceEditPipe* pipe = nullptr;
    IEditTool* activeTool = nullptr;
    TJSon* config = nullptr;
    Blitter* finalBlitter = nullptr;
    LutBlender* lutBlender = nullptr;
    char mainLutPath[LutPathSize] = {0};
    float vignetteTarget[3] = {0.5f, 3.0f, 0.0f};
    float vignetteCurrent[3] = {0.5f, 3.0f, 0.0f};
    float vignetteCenterTarget[2] = {0.5f, 0.5f};
    float vignetteCenterCurrent[2] = {0.5f, 0.5f};
    float vignetteStrength = 0.0f;
    float lastStrokePosition[2] = {0, 0};
    float lastDragPosition[2] = {0, 0};
    float brushIndicatorFade = 0.0f;
    bool pinching = false;

private:
    MirovaSystem(const RgbaImage& image, Listener* listener);

    void setupFinalBlitter();
    // Binds the composite, grid, look and original to the final blitter's units.
    void bindFinalInputs(Fbo* composite, GLuint lutTexture, GLuint originalUnitTexture);
    void setFinalUniforms(float strength, const float* vignette, const float* centre, float aspect);
    Fbo* renderComposite(int w, int h, GLuint lutTexture);
    void finishConstruction();

    GLint tmapStrengthLocation_ = -1;
    GLint tmapSizeLocation_ = -1;
    GLint vignetteVecLocation_ = -1;
    GLint vignetteOffsetLocation_ = -1;
    GLint targetAspectLocation_ = -1;
};

// The vignette parameters a slider strength s (0..1) gives: (s²/2 + 0.5, 2s + 3, 1 - (1 - s)³).
void vignetteForStrength(float s, float out[3]);

// Copies a path into a fixed field of `size` bytes: bounded, always NUL-terminated,
// the rest zero-filled.
void copyPathField(char* field, int size, const char* path);
