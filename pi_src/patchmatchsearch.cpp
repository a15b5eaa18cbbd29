#include "patchmatchsearch.h"

#include "patchmatchsearch_impl.h"

namespace {

// Sixteen pixels of a row in plain C++ (the compiler vectorises it for the base instruction set).
struct PortableRows {
    static int32_t sixteen(const PatchPlanes& p, size_t a, size_t b)
    {
        const int16_t *ka = p.known + a, *kb = p.known + b;
        const int16_t *a0 = p.colour[0] + a, *b0 = p.colour[0] + b;
        const int16_t *a1 = p.colour[1] + a, *b1 = p.colour[1] + b;
        const int16_t *a2 = p.colour[2] + a, *b2 = p.colour[2] + b;
        int32_t sum = 0;
        for (int i = 0; i < 16; ++i) {
            const int32_t k = ka[i] & kb[i];   // all ones where both are known
            const int32_t d0 = (a0[i] - b0[i]) & k, d1 = (a1[i] - b1[i]) & k, d2 = (a2[i] - b2[i]) & k;
            sum += d0 * d0 + d1 * d1 + d2 * d2;
        }
        return sum;
    }
};

} // namespace

namespace patchsearch {

bool findBestPortable(const PatchPlanes& planes, int x, int y, const int hints[][2], int hintCount, int& bx, int& by)
{
    return findBestWith<PortableRows>(planes, x, y, hints, hintCount, bx, by);
}

// Built in patchmatchsearch_avx2.cpp; null when that file was built without AVX2.
FindBest avx2Build();

FindBest avx2FindBest()
{
    FindBest search = avx2Build();
#if defined(__x86_64__) || defined(__i386__)
    if (search && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt")) return search;
#endif
    return nullptr;
}

} // namespace patchsearch
