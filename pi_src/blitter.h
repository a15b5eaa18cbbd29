#pragma once
// Every image operation of the engine is one textured quad drawn with a fragment shader.
// A Blitter is such a shader program with the fixed vertex stage and the quad; the
// BlitterCache compiles each shader file once; HelperBlitters draws anti-aliased rings.

#include "affine2d.h"
#include "platform/gl.h"

#include <cstdint>

class ShaderProgram {
public:
    ShaderProgram(const char* vertexSource, const char* fragmentSource);
    ~ShaderProgram();
    ShaderProgram(const ShaderProgram&) = delete;
    ShaderProgram& operator=(const ShaderProgram&) = delete;

    void use() const { glUseProgram(program_); }
    GLuint program() const { return program_; }
    // True when both shaders compiled and the program linked.
    bool isValid() const { return valid_; }

private:
    GLuint program_ = 0;
    GLuint vertexShader_ = 0;
    GLuint fragmentShader_ = 0;
    bool valid_ = false;
};

class Blitter {
public:
    // BlendAlpha mixes the colour by the source's alpha and lays the alpha over the target's
    // (an opaque target stays opaque).
    enum BlendMode { BlendOff = 0, BlendAlpha = 1, BlendPremultiplied = 2, BlendAdditive = 3 };

    // fragmentSource null builds the built-in copy shader.
    explicit Blitter(const char* fragmentSource);
    virtual ~Blitter();
    Blitter(const Blitter&) = delete;
    Blitter& operator=(const Blitter&) = delete;

    // A blitter from a shader file; null when the file is missing or empty.
    static Blitter* fromFile(const char* path, const char* prelude = "");

    void begin(int targetWidth, int targetHeight, int blendMode);
    void draw(const Affine2D& placement);
    void end() {}

    void use() const { program_->use(); }
    GLint uniform(const char* name) const { return glGetUniformLocation(program_->program(), name); }
    // Sets a sampler uniform to a texture unit (the program is made current).
    void setSampler(const char* name, int unit);
    GLuint program() const { return program_->program(); }
    bool isValid() const { return program_->isValid(); }

private:
    GLint mainposLocation_ = -1;
    GLint vertexLocation_ = -1;
    GLint uvLocation_ = -1;
    GLint projMatrixLocation_ = -1;
    float targetWidth_ = 1;
    float targetHeight_ = 1;
    Matrix4 projection_;
    ShaderProgram* program_ = nullptr;
};

// Shader files compiled so far, newest first; owned for the platform's lifetime.
class BlitterCache {
public:
    BlitterCache() = default;
    ~BlitterCache() { clear(); }
    BlitterCache(const BlitterCache&) = delete;
    BlitterCache& operator=(const BlitterCache&) = delete;

    // The blitter of a shader file, compiled on the first request (may be null when the
    // file cannot be read; the null result is cached too). Its program is made current.
    Blitter* getBlitter(const char* path);
    // The same with prelude (lines such as "#define NAME\n") put before the file's text: a
    // variant of the shader, cached apart from the file's other variants.
    Blitter* getBlitter(const char* path, const char* prelude);
    void clear();

private:
    struct Node {
        char* path;
        char* prelude;
        Blitter* blitter;
        Node* next;
    };
    Node* head_ = nullptr;
};

// Binds texture to a texture unit with the given filtering (GL_LINEAR or GL_NEAREST) for
// both minifying and magnifying, and, with clampToEdge, clamped wrapping. The unit stays
// the active one.
void bindTexture(int unit, GLuint texture, GLint filter, bool clampToEdge = false);

class HelperBlitters {
public:
    HelperBlitters() = default;
    virtual ~HelperBlitters();
    HelperBlitters(const HelperBlitters&) = delete;
    HelperBlitters& operator=(const HelperBlitters&) = delete;

    // An anti-aliased ring centred at (cx, cy) (y downward from the top edge) of a
    // W x H target. color: little-endian RGBA word (byte 0 red).
    void drawCircle(uint32_t color, int targetWidth, int targetHeight, float cx, float cy,
                    float diameter, float ringWidth, float feather, float power);

private:
    Blitter* ring_ = nullptr;
    GLint rweightLocation_ = -1;
    GLint circleColorLocation_ = -1;
};
