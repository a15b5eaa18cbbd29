/*
 * Writes and reads test pictures as 8-bit RGBA PNG through libpng's simplified API, and finds the
 * shared portrait photo. Pictures go under one folder per area below the build-configured output
 * root.
 */
#include "testoutput.h"

#include <png.h>

#include <cstdio>
#include <filesystem>
#include <vector>

namespace testing_support {

std::string outputDir(const std::string& area)
{
    std::filesystem::path dir = std::filesystem::path(LUMETTA_TEST_OUTPUT_DIR) / area;
    std::error_code ec;
    // Errors are ignored here, so a folder that cannot be made shows up only as writePng returning
    // false.
    std::filesystem::create_directories(dir, ec);
    return dir.string();
}

bool writePng(const std::string& path, const uint8_t* rgba, int width, int height, int strideBytes)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    // libpng's row stride counts components, which for 8-bit RGBA equal bytes, so a padded stride
    // such as QImage's bytesPerLine passes straight through.
    return png_image_write_to_file(&image, path.c_str(), 0, rgba, strideBytes, nullptr) != 0;
}

bool readPng(const std::string& path, std::string& rgbaOut, int& width, int& height)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    // The format is set after the header is read so libpng converts any stored format to RGBA, and
    // PNG_IMAGE_SIZE depends on it: 512 x 512 gives 1,048,576 bytes.
    image.format = PNG_FORMAT_RGBA;
    rgbaOut.assign(PNG_IMAGE_SIZE(image), '\0');
    // A stride of 0 asks for tightly packed rows; on failure width and height are left untouched.
    if (!png_image_finish_read(&image, nullptr, rgbaOut.data(), 0, nullptr)) return false;
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    return true;
}

std::string portraitPath()
{
    const std::filesystem::path shared = std::filesystem::path(LUMETTA_SHARED_DATA_DIR) / "portrait-512.png";
    // The shared data folder's copy wins when present; otherwise the source tree's copy is used,
    // existing or not.
    if (std::filesystem::exists(shared)) return shared.string();
    return (std::filesystem::path(LUMETTA_SOURCE_DIR) / "tests" / "data" / "portrait-512.png").string();
}

} // namespace testing_support
