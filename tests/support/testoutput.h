#pragma once
// Helpers for tests that produce pictures: each picture is also written as PNG under
// build/test-output/<area>/ so that a person can look at it.

#include <cstdint>
#include <string>

namespace testing_support {

// The directory build/test-output/<area>, created on demand.
std::string outputDir(const std::string& area);

// Writes width x height pixels of R, G, B, A bytes (rows `strideBytes` apart) as a PNG.
bool writePng(const std::string& path, const uint8_t* rgba, int width, int height, int strideBytes);

// Reads a PNG as R, G, B, A bytes (not premultiplied). False on failure.
bool readPng(const std::string& path, std::string& rgbaOut, int& width, int& height);

// The source tree's shared test photo (a 512 x 512 portrait).
std::string portraitPath();

} // namespace testing_support
