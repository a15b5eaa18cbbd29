#pragma once
// PackBits coding of one channel row.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Codes the samples bytes[location], bytes[location + skip], ... below location + length.
// Literal packets hold up to 128 samples, repeat packets 3 to 127; the range must hold
// at least one sample.
std::vector<uint8_t> lxPackedBitsForRange(const uint8_t* bytes, size_t location, size_t length, int skip);

// A debugging text that walks a coded buffer packet by packet.
std::string lxPackedBitsDescription(const std::vector<uint8_t>& packed);
