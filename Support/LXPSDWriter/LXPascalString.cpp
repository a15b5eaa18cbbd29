/*
 * Rounds a string's byte length up to a multiple of p, then pads the string to that length by
 * repeating a padding string; the two-argument form pads with NUL bytes.
 */
#include "LXPascalString.h"

int lxPascalStringLengthPaddedTo(const std::string& string, int p)
{
    if (p <= 0) return static_cast<int>(string.size());
    const int length = static_cast<int>(string.size());
    // For example, length 5 with p 4 gives 4 * 2 = 8.
    return p * ((length + p - 1) / p);
}

std::string lxPascalStringPaddedTo(const std::string& string, int p, const std::string& padding)
{
    const size_t target = static_cast<size_t>(lxPascalStringLengthPaddedTo(string, p));
    std::string padded = string.substr(0, target);
    if (padding.empty()) return padded;
    while (padded.size() < target) padded += padding;
    // A padding longer than one byte can overshoot the target, so the last copy is cut back.
    padded.resize(target);
    return padded;
}

std::string lxPascalStringPaddedTo(const std::string& string, int p)
{
    return lxPascalStringPaddedTo(string, p, std::string(1, '\0'));
}
