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
        const __m256i d0 = _mm256_and_si256(_mm256_sub_epi16(load(p.colour[0] + a), load(p.colour[0] + b)), both);
        const __m256i d1 = _mm256_and_si256(_mm256_sub_epi16(load(p.colour[1] + a), load(p.colour[1] + b)), both);
        const __m256i d2 = _mm256_and_si256(_mm256_sub_epi16(load(p.colour[2] + a), load(p.colour[2] + b)), both);
        const __m256i sum = _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(d0, d0), _mm256_madd_epi16(d1, d1)),
                                             _mm256_madd_epi16(d2, d2));
        __m128i s = _mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
        s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
        s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
        return _mm_cvtsi128_si32(s);
    }
};

bool findBestAvx2(const PatchPlanes& planes, int x, int y, const int hints[][2], int hintCount, int& bx, int& by)
{
    return findBestWith<Avx2Rows>(planes, x, y, hints, hintCount, bx, by);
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
