#pragma once
// Frequency separation: the detail of a texture against its low-pass version, as a new
// render target that the combiner adds back.
//
// Detail encoding (what "decombine.glsl" writes and every reader must undo):
//   d    = text - text2, per colour channel, in -1..1 (never clipped);
//   byte = round(128 + 127 x d), so byte 128 is "no detail" and 1..255 covers -1..1;
//   d    = (byte - 128) / 127, that is in a shader d = (t x 255.0 - 128.0) / 127.0 for a
//          sampled value t. The encoding is affine, so linear filtering of the bytes gives
//          the filtered detail; do not round t before decoding.
//   alpha = 255.
// The photo is then low + d(hd2) + d(hd1): with no edits the recombined bands reproduce the
// photo to within about one step of 1/127 per band (above 45 dB on a portrait).

#include "platform/gl.h"

class Blitter;
class Fbo;

class Decombiner {
public:
    Decombiner();
    ~Decombiner();
    Decombiner(const Decombiner&) = delete;
    Decombiner& operator=(const Decombiner&) = delete;

    // The detail of tex (sampled linearly) over low, rendered into a new w x h target owned
    // by the caller.
    Fbo* decombine(GLuint low, GLuint tex, int w, int h);
    // Blurs tex with a one-level blurrer of radius r, keeps that blur as the low-pass target
    // and renders the detail of tex over it into the detail target. With tex 0 it only
    // prepares the shader.
    void decombineWithBlur(GLuint tex, int w, int h, float radius);

    // As decombine, into a target the caller made (every texel is drawn).
    void render(Fbo* into, GLuint low, GLuint tex);

    Fbo* detail() const { return detail_; }
    Fbo* lowPass() const { return lowPass_; }

private:
    // Fetches the shader with "text2" on unit 1 (first use).
    bool ensureShader();

    Fbo* detail_ = nullptr;
    Fbo* lowPass_ = nullptr;
    Fbo* unused_ = nullptr; // never set; deleted when present
    Blitter* shader_ = nullptr;
};
