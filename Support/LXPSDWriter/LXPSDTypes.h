#pragma once
// Small value types shared by the writer and its layers.

#include <cstdint>
#include <string>
#include <vector>

struct LXSize {
    double width = 0;
    double height = 0;
};

struct LXPoint {
    double x = 0;
    double y = 0;
};

struct LXRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// A colour with components 0..1 in device RGB.
struct LXColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 0;
};

// A picture for image layers: 4 bytes a pixel (R, G, B, A, alpha not premultiplied),
// rows top to bottom, width * 4 bytes apart.
struct LXPSDImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

// The writer's errors; the codes are listed in LXPSDWriter.h.
struct LXPSDError {
    std::string domain;
    int code = 0;
    std::string message;
    // The system's error number when a file operation failed (ENOSPC, EROFS...), else 0.
    int systemError = 0;
};

// The largest width and height the document format allows.
constexpr int LXPSDMaximumDimension = 30000;
