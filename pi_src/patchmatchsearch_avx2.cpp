// The search built with AVX2 (this file alone is compiled for it, on x86-64); used only when
// the processor has it.
#include "patchmatchsearch.h"

#if defined(__AVX2__)
#include <immintrin.h>

#include "patchmatchsearch_impl.h"

namespace {

// Sixteen pixels of a row, one 16-lane vector per plane. Differences are at most 255 in
// size, so a pair of squares summed by madd fits its 32-bit lane.
struct Avx2Rows {
    static int32_t sixteen(const PatchPlanes& p, size_t a, size_t b)
    {
        auto load = [](const int16_t* at) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)); };
        const __m256i both = _mm256_and_si256(load(p.known + a), load(p.known + b));
        __m256i sum = _mm256_setzero_si256();
        for (int c = 0; c < 3; ++c) {
            const __m256i d = _mm256_and_si256(_mm256_sub_epi16(load(p.colour[c] + a), load(p.colour[c] + b)), both);
            sum = _mm256_add_epi32(sum, _mm256_madd_epi16(d, d));
        }
        __m128i s = _mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
        s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
        s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
        return _mm_cvtsi128_si32(s);
    }
};

bool findBestAvx2(const PatchPlanes& planes, int x, int y, const int hint[2], int& bx, int& by)
{
    return findBestWith<Avx2Rows>(planes, x, y, hint, bx, by);
}

} // namespace

namespace patchsearch {

FindBest avx2Build() { return &findBestAvx2; }

} // namespace patchsearch

#else

namespace patchsearch {

FindBest avx2Build() { return nullptr; }

} // namespace patchsearch

#endif
