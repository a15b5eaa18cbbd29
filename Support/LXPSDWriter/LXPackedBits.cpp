#include "LXPackedBits.h"

#include <cassert>
#include <cstdio>

namespace {

constexpr size_t maxLiteral = 128;
constexpr size_t maxRun = 127;

void appendLiteral(std::vector<uint8_t>& out, const uint8_t* samples, size_t count)
{
    if (count == 0) return;
    out.push_back(static_cast<uint8_t>(count - 1));
    out.insert(out.end(), samples, samples + count);
}

} // namespace

std::vector<uint8_t> lxPackedBitsForRange(const uint8_t* bytes, size_t location, size_t length, int skip)
{
    assert(skip > 0 && length > 0);
    std::vector<uint8_t> out;
    out.reserve(length / static_cast<size_t>(skip) + length / (static_cast<size_t>(skip) * maxLiteral) + 2);

    uint8_t pending[maxLiteral + 2];
    size_t count = 0;
    const size_t end = location + length;
    size_t i = location;
    while (i < end) {
        pending[count++] = bytes[i];
        i += static_cast<size_t>(skip);

        if (count >= 3 && pending[count - 1] == pending[count - 2] && pending[count - 2] == pending[count - 3]) {
            appendLiteral(out, pending, count - 3);
            const uint8_t value = pending[count - 1];
            size_t run = 3;
            while (i < end && run < maxRun && bytes[i] == value) {
                ++run;
                i += static_cast<size_t>(skip);
            }
            out.push_back(static_cast<uint8_t>(1 - static_cast<int>(run)));
            out.push_back(value);
            count = 0;
        } else if (count == maxLiteral + 2) {
            appendLiteral(out, pending, maxLiteral);
            pending[0] = pending[maxLiteral];
            pending[1] = pending[maxLiteral + 1];
            count = 2;
        }
    }
    if (count > maxLiteral) {
        appendLiteral(out, pending, maxLiteral);
        appendLiteral(out, pending + maxLiteral, count - maxLiteral);
    } else {
        appendLiteral(out, pending, count);
    }
    return out;
}

std::string lxPackedBitsDescription(const std::vector<uint8_t>& packed)
{
    std::string text;
    char line[64];
    int total = 0;
    size_t i = 0;
    while (i < packed.size()) {
        const int header = static_cast<int8_t>(packed[i++]);
        if (header < 0 && header != -128) {
            const int count = 1 - header;
            const unsigned value = i < packed.size() ? packed[i] : 0;
            ++i;
            std::snprintf(line, sizeof line, "Printing %u %d times. ", value, count);
            total += count;
        } else if (header >= 0) {
            const int count = header + 1;
            std::snprintf(line, sizeof line, "Printing %d literal bytes. ", count);
            i += static_cast<size_t>(count);
            total += count;
        } else {
            continue;
        }
        text += line;
    }
    std::snprintf(line, sizeof line, "Total: %d bytes decoded.", total);
    return text + line;
}
