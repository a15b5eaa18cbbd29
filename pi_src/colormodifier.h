#pragma once
// The colour stage of the face-edit pipeline: four tone masks and two colour canvases
// painted by the tone tools, and two lookup tables (redness removal, teeth whitening).
// render() draws the low band through all of them in two passes:
//   pass 1 ("colormod_luts.glsl", into the intermediate target, the input's size): the input
//     mixed toward its red-fixed colour by the red-fix mask and toward its whitened colour
//     by the whiten mask;
//   pass 2 ("colormod.glsl", into the output): brightness and saturation by their masks
//     around the neutral byte 128, then the colour canvas and the hue/saturation canvas
//     laid over by their alpha.
// The output's alpha is the larger of the red-fix and whiten masks: the composite takes the
// colour out of the detail bands there.
//
// Session section (writeToStream / fromStream): int32 width, int32 height, then six
// FboRecords of width x height: brightness, saturation, red-fix and whiten masks, colour
// canvas, hue/saturation canvas.

#include "lutblender.h"

class Blitter;
struct ChangedArea;
class DrawableCanvas;
class DrawableMask;
class Fbo;
class TStream;

class ColorModifier {
public:
    // w x h: a quarter of the photo (each side at least 1).
    ColorModifier(int w, int h);
    ~ColorModifier();
    ColorModifier(const ColorModifier&) = delete;
    ColorModifier& operator=(const ColorModifier&) = delete;

    // Reads a section written by writeToStream. Null, with nothing left behind, when a
    // record is short or any size differs from expectedWidth x expectedHeight.
    static ColorModifier* fromStream(TStream& stream, int expectedWidth, int expectedHeight);
    void writeToStream(TStream& stream);

    // The tables the colour stage loads: redness removal and teeth whitening.
    static const char* fixLutPath();
    static const char* whitenLutPath();

    // Masks to their neutral fill, canvases to neutral, the intermediate target dropped.
    void reset();
    // Loads the redness or the whitening table. A file missing or shorter than a whole
    // table is refused: false, and the table in use stays (the identity until one loads,
    // so a painted mask never draws with a missing table).
    bool setFixLut(const char* path);
    bool setWhitenLut(const char* path);
    // With area, the input, masks and canvases changed only inside it since the last render:
    // only that (grown by what filtering reads) is redrawn, and area grows to it.
    void render(Fbo* input, Fbo* output, ChangedArea* area = nullptr);
    // One of render's two passes, whole (0: the tables into the intermediate, 1: the rest
    // into output), for a caller that waits for the first pass's drawing before the second.
    void renderPass(Fbo* input, Fbo* output, int pass);

    bool isDirty() const { return dirty; }
    void setDirty() { dirty = true; }
    void clearDirty() { dirty = false; }

    int width;
    int height;
    bool dirty = true;
    LutTexture* whitenLut = nullptr;
    LutTexture* fixLut = nullptr;
    // The first pass's result, kept between renders only while something is painted.
    Fbo* intermediate = nullptr;
    DrawableCanvas* hueSatCanvas = nullptr;
    DrawableCanvas* colorCanvas = nullptr;
    DrawableMask* brightnessMask = nullptr;
    DrawableMask* saturationMask = nullptr;
    DrawableMask* colorFixMask = nullptr;
    DrawableMask* whitenMask = nullptr;

private:
    // Every mask and canvas holds one colour (one texel each).
    bool nothingPainted() const;
    // Passes first..end-1 of render's two.
    void renderPasses(Fbo* input, Fbo* output, ChangedArea* area, int first, int end);
    // Takes the six targets read from a stream (masks and canvases in section order).
    ColorModifier(int w, int h, Fbo* targets[6]);
    void loadLuts();
    bool loadLut(LutTexture& table, const char* path, const char* what);

    Blitter* colorShader_ = nullptr; // second pass
    Blitter* lutShader_ = nullptr;   // first pass
};
