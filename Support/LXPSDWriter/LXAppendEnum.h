#pragma once
// Pieces of the descriptor form used by adjustment layers.

#include "MutableData.h"

#include <string>
#include <vector>

// A 32-bit length (in characters), then the string's UTF-8 bytes.
void lxAppendLengthString(MutableData& data, const std::string& string);
// The key as a length string, "tdta", a 32-bit data length, the data.
void lxAppendData(MutableData& data, const std::vector<uint8_t>& value, const std::string& key);
// The key as a length string, "enum", the type and the value as length strings.
void lxAppendEnum(MutableData& data, const std::string& value, const std::string& type, const std::string& key);
// The key as a length string, "bool", one byte 0 or 1.
void lxAppendBool(MutableData& data, bool value, const std::string& key);
// A curve x0, y0, x1, y1, ...: 16 bits point count, then each number as 16 bits.
// An odd count of numbers is refused: nothing is appended and the result is false.
bool lxAppendCurve(MutableData& data, const std::vector<double>& curve);
