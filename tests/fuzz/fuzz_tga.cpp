// The TGA reader, from a file holding the input.
#include "fuzz_support.h"
#include "rgbaimage.h"
#include "tstream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzzFile("input.tga", data, size);
    STDFileStream stream(openRegularFile(path.c_str()), true);
    RgbaImage image;
    image.readTGA(stream);
    return 0;
}
