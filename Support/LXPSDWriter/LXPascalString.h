#pragma once
// Strings padded to a multiple of a byte count, for layer names.

#include <string>

// p * ceil(length / p), the length in bytes of the string's UTF-8 form.
int lxPascalStringLengthPaddedTo(const std::string& string, int p);
// The string padded with `padding` (repeated) or cut to lxPascalStringLengthPaddedTo(p) bytes.
std::string lxPascalStringPaddedTo(const std::string& string, int p, const std::string& padding);
// The same, padded with NUL bytes.
std::string lxPascalStringPaddedTo(const std::string& string, int p);
