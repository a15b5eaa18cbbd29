// The PNG and JPEG decoder, with the size limit the editor uses scaled down so that each
// input stays quick.
#include "imagefile.h"
#include "rgbaimage.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string error;
    std::unique_ptr<RgbaImage> image(decodeImageData(data, size, 256, 256, &error));
    if (image && (image->width() < 1 || image->height() < 1 || image->width() > 256 || image->height() > 256))
        __builtin_trap();
    return 0;
}
