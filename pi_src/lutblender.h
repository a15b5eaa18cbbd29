#pragma once
// Looks are colour lookup tables: a 32 x 32 x 32 cube stored as a 32 x 1024 RGBA image
// (a BinLut file, 131,072 bytes, no header). Pixel (x, y) holds the output for red x,
// green y mod 32 and blue y div 32, index i standing for i / 31.
//
// The LutBlender renders the table the final shader applies: the base, the current and,
// while a look change fades in (4 per second), the next table, into one 32 x 1024 target.

#include "platform/gl.h"

#include <memory>

class Blitter;
class Fbo;
class RgbaImage;

enum { BinLutWidth = 32, BinLutHeight = 1024, BinLutBytes = 32 * 1024 * 4 };

// One BinLut file as a GL texture (0 when nothing is loaded).
class LutTexture {
public:
    explicit LutTexture(const char* path = nullptr);
    ~LutTexture();
    LutTexture(const LutTexture&) = delete;
    LutTexture& operator=(const LutTexture&) = delete;

    // Files missing or shorter than a whole table are refused: false, and the table
    // loaded before (or none) stays.
    bool load(const char* path);
    // A table already read (32 x 1024, R, G, B, A); anything else is refused and the table
    // loaded before stays.
    bool load(const RgbaImage& table);
    // The table that maps every colour to itself.
    void loadIdentity();
    GLuint texture() const { return texture_; }
    // Whether the loaded table's colours are those of the identity table, byte for byte.
    bool isIdentity() const { return identity_; }

private:
    GLuint texture_ = 0;
    bool identity_ = false;
};

// A BinLut file as a new 32 x 1024 image (R, G, B, A bytes); null when the file is
// missing or shorter than a whole table. The caller deletes it.
RgbaImage* loadLutImage(const char* path);

class LutBlender {
public:
    LutBlender(const char* basePath, const char* currentPath);
    virtual ~LutBlender();
    LutBlender(const LutBlender&) = delete;
    LutBlender& operator=(const LutBlender&) = delete;

    // Starts fading to the table in path. False, with nothing changed, when it cannot be loaded.
    bool setLut(const char* path);
    // The same for a table already read (32 x 1024, R, G, B, A).
    bool setLut(const RgbaImage& table);
    bool update(float dt);
    bool isDirty() const;
    void render();
    GLuint getTexture() const;
    // The rendered table (BinLutBytes bytes, in the target's CPU byte order: B, G, R, A).
    void getLutData(void* destination);

    float fade() const { return fade_; }
    bool isFading() const { return next_ != nullptr; }
    // Whether the rendered table maps every colour to itself: every table it blends is the
    // identity table and no shadow lift is added, so its bytes are the identity's.
    bool isIdentity() const;

private:
    // Starts the fade to a loaded table.
    bool fadeTo(std::unique_ptr<LutTexture> table);

    float fillLight_ = 0.0f;
    float power_ = 1.0f;
    Blitter* blitter_ = nullptr;
    GLint powerLocation_ = -1;
    GLint fillLightLocation_ = -1;
    GLint blendLocation_ = -1;
    float fade_ = 0.0f;
    Fbo* result_ = nullptr;
    float lastPower_ = -1.0f;
    float lastFillLight_ = -1.0f;
    float lastFade_ = 0.0f;
    LutTexture* base_ = nullptr;
    LutTexture* current_ = nullptr;
    LutTexture* next_ = nullptr;
};
