// The look-table reader, from a file holding the input.
#include "fuzz_support.h"
#include "lutblender.h"
#include "rgbaimage.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzzFile("input.binlut.bin", data, size);
    std::unique_ptr<RgbaImage> table(loadLutImage(path.c_str()));
    if (table && (table->width() != BinLutWidth || table->height() != BinLutHeight)) __builtin_trap();
    return 0;
}
