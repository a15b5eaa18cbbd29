#pragma once
// Shared pieces of the engine tests: a GL context for the whole process, and small
// helpers to read render targets and load the test photo.

#include "fbo.h"
#include "platform/platform.h"
#include "rgbaimage.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// Makes a surfaceless GL context current (once per process) and the platform object.
void ensureGL();

class GLTest : public ::testing::Test {
protected:
    void SetUp() override { ensureGL(); }
};

// All pixels of a target as words in its CPU byte order (B, G, R, A), rows packed.
std::vector<uint32_t> readTarget(Fbo* target);
// Fills a target from words in its CPU byte order.
void writeTarget(Fbo* target, const std::vector<uint32_t>& words);

// Byte k (0..3) of a word.
inline int byteOf(uint32_t word, int k) { return int((word >> (8 * k)) & 255); }
// Word from bytes in memory order.
inline uint32_t bytes4(int b0, int b1, int b2, int b3)
{
    return uint32_t(b0) | (uint32_t(b1) << 8) | (uint32_t(b2) << 16) | (uint32_t(b3) << 24);
}

// The portrait, decoded and scaled to fit w x h (R, G, B, A premultiplied).
std::unique_ptr<RgbaImage> loadPortrait(int w, int h);

// Writes a target as PNG (its B, G, R, A bytes turned to R, G, B, A), flipping rows when asked.
void saveTargetPng(Fbo* target, const std::string& area, const std::string& name, bool flipRows = false);
void saveImagePng(const RgbaImage& image, const std::string& area, const std::string& name);

// A file of that name in the platform's temporary directory (private to the test process).
std::string tempPath(const std::string& name);
// Every byte of a file (none when it cannot be read), and a file made of exactly these bytes.
std::vector<char> readWholeFile(const std::string& path);
void writeWholeFile(const std::string& path, const std::vector<char>& bytes);
