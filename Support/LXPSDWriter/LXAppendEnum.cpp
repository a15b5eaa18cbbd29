/*
 * Writes the descriptor items used by adjustment layers: each starts with its key as a length
 * string, followed by a four-byte type tag and its value. Every number goes through lxAppendValue,
 * so all are big-endian.
 */
#include "LXAppendEnum.h"

#include "LXAppendValue.h"

namespace {

// Characters of a UTF-8 string (code points; continuation bytes not counted).
uint64_t characterCount(const std::string& string)
{
    uint64_t count = 0;
    for (unsigned char c : string)
        if ((c & 0xC0) != 0x80) ++count;
    return count;
}

} // namespace

void lxAppendLengthString(MutableData& data, const std::string& string)
{
    lxAppendValue(data, characterCount(string), 4);
    lxAppendUTF8String(data, string);
}

void lxAppendData(MutableData& data, const std::vector<uint8_t>& value, const std::string& key)
{
    lxAppendLengthString(data, key);
    lxAppendUTF8String(data, "tdta", 4);
    // The data length is given in bytes, not characters.
    lxAppendValue(data, value.size(), 4);
    data.appendData(value);
}

void lxAppendEnum(MutableData& data, const std::string& value, const std::string& type, const std::string& key)
{
    lxAppendLengthString(data, key);
    lxAppendUTF8String(data, "enum", 4);
    lxAppendLengthString(data, type);
    lxAppendLengthString(data, value);
}

void lxAppendBool(MutableData& data, bool value, const std::string& key)
{
    lxAppendLengthString(data, key);
    lxAppendUTF8String(data, "bool", 4);
    lxAppendValue(data, value ? 1 : 0, 1);
}

bool lxAppendCurve(MutableData& data, const std::vector<double>& curve)
{
    // Checked before anything is appended, so a refused curve leaves the data unchanged.
    if (curve.size() % 2 != 0) return false;
    lxAppendValue(data, curve.size() / 2, 2);
    for (double number : curve)
        lxAppendValue(data, static_cast<uint64_t>(static_cast<int64_t>(number)), 2);
    return true;
}
