#pragma once
// Decoding of photo files (PNG through libpng, JPEG through libjpeg-turbo) into the
// engine's CPU images: premultiplied R, G, B, A bytes, turned upright by the file's Exif
// orientation and scaled down to fit a maximum size.
//
// For a stored picture of w x h pixels whose upright size is W x H (h x w for the four
// orientations that turn it by a quarter), the scale is s = 1, then maxWidth / W when
// maxWidth is not 0 and smaller than W, then maxHeight / H when maxHeight is not 0,
// smaller than H and maxHeight / H < s. The result has (int)(W * s) x (int)(H * s) pixels.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class RgbaImage;

// Exif orientation values (TIFF tag 0x0112): how the stored pixels must be turned
// to stand upright.
enum ExifOrientation {
    OrientationUp = 1,            // as stored
    OrientationUpMirrored = 2,    // mirrored left to right
    OrientationDown = 3,          // turned by a half turn
    OrientationDownMirrored = 4,  // mirrored top to bottom
    OrientationLeftMirrored = 5,  // mirrored along the main diagonal (transposed)
    OrientationRight = 6,         // stored turned left: turn a quarter clockwise
    OrientationRightMirrored = 7, // mirrored along the other diagonal
    OrientationLeft = 8,          // stored turned right: turn a quarter anticlockwise
};

// Largest decoded picture accepted, per side and in total.
enum { MaxImageSide = 30000 };
constexpr uint64_t MaxImagePixels = 400ull * 1000 * 1000;

// Reads a picture file. Null on failure, with a reason in *error when error is given.
RgbaImage* loadImageFile(const char* path, int maxWidth, int maxHeight, std::string* error);

// Decodes a picture held in memory (PNG or JPEG, told apart by their signatures).
RgbaImage* decodeImageData(const uint8_t* data, size_t size, int maxWidth, int maxHeight, std::string* error);

// The Orientation of a TIFF structure (the body of an Exif block after "Exif\0\0", or a
// PNG eXIf chunk); 1 when it is absent, malformed or out of range.
int readTiffOrientation(const uint8_t* tiff, size_t size);

// The Orientation from the Exif block of a JPEG file's APP1 segment; 1 when there is none.
int readJpegOrientation(const uint8_t* data, size_t size);

// The upright size of a stored picture of width x height under an orientation.
void uprightSize(int width, int height, int orientation, int* uprightWidth, int* uprightHeight);

// The scale that fits an upright size into maxWidth x maxHeight (0 means no limit), and
// the size of the fitted picture.
double fitScale(int width, int height, int maxWidth, int maxHeight);
void fittedSize(int width, int height, int maxWidth, int maxHeight, int* outWidth, int* outHeight);

// A new image holding `stored` turned upright (orientations outside 1..8 count as 1).
RgbaImage* orientImage(const RgbaImage& stored, int orientation);

// A new image of width x height holding `source` resampled by area averaging: each output
// pixel is the mean of the source area it covers. Pixels should be premultiplied.
RgbaImage* resampleImage(const RgbaImage& source, int width, int height);

// A four-channel JPEG (CMYK, or YCCK turned into CMYK) decoded to the ink values it stores,
// for the caller to colour-manage: the stored picture (not turned upright), reduced by the
// decoder (1/2, 1/4 or 1/8) while it still covers minWidth x minHeight.
struct JpegInk {
    int width = 0, height = 0;
    std::vector<uint8_t> cmyk;   // C, M, Y, K bytes, width x 4 a row
    bool inverted = false;       // stored as Adobe's files store them: 255 is no ink
    bool incomplete = false;     // the data ran out or is damaged: what follows is filled in grey
};
bool decodeJpegInk(const uint8_t* data, size_t size, int minWidth, int minHeight, JpegInk* ink, std::string* error);
