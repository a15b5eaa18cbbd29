/*
 * Encodes numbers big-endian through bigEndian, and colours as the 10-byte record, then appends
 * them or overwrites placeholders in a MutableData.
 */
#include "LXAppendValue.h"

#include <cassert>
#include <cstring>

namespace {

int bigEndian(uint64_t value, int length, uint8_t out[8])
{
    assert(length >= 1 && length <= 8);
    for (int i = 0; i < length; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * (length - 1 - i)));
    return length;
}

} // namespace

void lxAppendValue(MutableData& data, uint64_t value, int length)
{
    uint8_t bytes[8];
    data.appendBytes(bytes, bigEndian(value, length, bytes));
}

void lxAppendValue(MutableData& data, float value)
{
    uint32_t bits = 0;
    // memcpy copies the float's bits without breaking aliasing rules.
    std::memcpy(&bits, &value, sizeof bits);
    lxAppendValue(data, bits, 4);
}

void lxAppendUTF8String(MutableData& data, const std::string& string, int /*length*/)
{
    // The length argument is ignored: all of the string's bytes are written.
    data.appendBytes(string.data(), string.size());
}

uint16_t lxColorComponent16(double component)
{
    const double scaled = component * 65536.0 - 0.5;
    // 1.0 gives 65535.5, stored as 65535, and 0.5 gives 32767. Zero, negative and NaN inputs give
    // 0.
    if (!(scaled > 0)) return 0;
    return static_cast<uint16_t>(static_cast<uint64_t>(scaled));
}

void lxAppendCGColorRef(MutableData& data, const LXColor& color, int /*length*/)
{
    lxAppendValue(data, 0, 2);
    lxAppendValue(data, lxColorComponent16(color.red), 2);
    lxAppendValue(data, lxColorComponent16(color.green), 2);
    lxAppendValue(data, lxColorComponent16(color.blue), 2);
    lxAppendValue(data, 0, 2);
}

void lxReplaceValue(MutableData& data, uint64_t location, uint64_t value, int length)
{
    uint8_t bytes[8];
    // The range must already lie within the data's length.
    data.replaceBytesInRange(location, bigEndian(value, length, bytes), bytes);
}
