#include "LXPackedBits.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <cstdio>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr size_t maxLiteral = 128;
constexpr size_t maxRun = 127;

// Appends a literal packet of count (1 to 128) samples at out; returns the end.
uint8_t* putLiteral(uint8_t* out, const uint8_t* samples, size_t count)
{
    *out++ = static_cast<uint8_t>(count - 1);
    std::memcpy(out, samples, count);
    return out + count;
}

// The first j in [from, last] where samples j, j + 1 and j + 2 are equal, or SIZE_MAX.
// last + 2 must be below the number of samples.
size_t findTriple(const uint8_t* s, size_t from, size_t last, size_t count)
{
    size_t j = from;
#if defined(__SSE2__)
    // Sixteen starts at a time while the loads stay inside the samples.
    for (; j <= last && j + 18 <= count; j += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + j));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + j + 1));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + j + 2));
        const unsigned mask =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, b), _mm_cmpeq_epi8(b, c))));
        if (mask) {
            const size_t found = j + static_cast<size_t>(__builtin_ctz(mask));
            return found <= last ? found : SIZE_MAX;
        }
    }
#endif
    for (; j <= last; ++j)
        if (s[j] == s[j + 1] && s[j + 1] == s[j + 2]) return j;
    return SIZE_MAX;
}

} // namespace

std::vector<uint8_t> lxPackedBitsForRange(const uint8_t* bytes, size_t location, size_t length, int skip)
{
    assert(skip > 0 && length > 0);
    const size_t step = static_cast<size_t>(skip);
    const size_t count = (length + step - 1) / step;
    // Samples a skip apart are gathered first; the coding then reads them in a row.
    thread_local std::vector<uint8_t> gathered;
    const uint8_t* s = bytes + location;
    if (step != 1) {
        gathered.resize(count);
        for (size_t i = 0; i < count; ++i) gathered[i] = s[i * step];
        s = gathered.data();
    }

    // At most one header per 128 samples, and one more for a final split literal.
    std::vector<uint8_t> out(count + count / maxLiteral + 2);
    uint8_t* to = out.data();
    // Samples from `pending` on are not coded yet. A repeat packet starts at the first
    // three equal samples, with the samples before it as a literal packet; without three
    // equal samples among 130 pending, 128 go out as a literal packet.
    size_t pending = 0;
    while (count - pending >= 3) {
        const size_t last = std::min(pending + maxLiteral - 1, count - 3);
        const size_t triple = findTriple(s, pending, last, count);
        if (triple == SIZE_MAX) {
            if (count - pending < maxLiteral + 2) break;
            to = putLiteral(to, s + pending, maxLiteral);
            pending += maxLiteral;
            continue;
        }
        if (triple > pending) to = putLiteral(to, s + pending, triple - pending);
        const uint8_t value = s[triple];
        size_t end = triple + 3;
        while (end < count && end - triple < maxRun && s[end] == value) ++end;
        *to++ = static_cast<uint8_t>(1 - static_cast<int>(end - triple));
        *to++ = value;
        pending = end;
    }
    const size_t rest = count - pending;
    if (rest > maxLiteral) {
        to = putLiteral(to, s + pending, maxLiteral);
        to = putLiteral(to, s + pending + maxLiteral, rest - maxLiteral);
    } else if (rest > 0) {
        to = putLiteral(to, s + pending, rest);
    }
    out.resize(static_cast<size_t>(to - out.data()));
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
