#pragma once
// Big-endian numbers, four-character keys and colours appended to the document.

#include "LXPSDTypes.h"
#include "MutableData.h"

#include <cstdint>
#include <string>

// Appends the low `length` bytes (1 to 8) of value, most significant first.
void lxAppendValue(MutableData& data, uint64_t value, int length);
// Appends the 32-bit pattern of a float, most significant byte first.
void lxAppendValue(MutableData& data, float value);
// Appends the UTF-8 bytes of a string; keys are four ASCII characters.
void lxAppendUTF8String(MutableData& data, const std::string& string, int length = 0);
// Appends 10 bytes: 16-bit colour space 0 (RGB), red, green, blue as 16 bits each, 16 bits 0.
void lxAppendCGColorRef(MutableData& data, const LXColor& color, int length = 10);

// Overwrites `length` bytes at location with value, big-endian (a placeholder filled in).
void lxReplaceValue(MutableData& data, uint64_t location, uint64_t value, int length);

// A colour component as the 16-bit value the document stores (1.0 gives 65535).
uint16_t lxColorComponent16(double component);
