#include "PhotoSideLimit.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <atomic>

namespace photoside {

namespace {

std::atomic<int> g_found{0};
std::atomic<int> g_forTesting{0};

} // namespace

int max()
{
    if (const int testing = g_forTesting.load()) return testing;
    const int side = g_found.load();
    return side > 0 ? side : kDefaultMax;
}

void findInCurrentContext()
{
    if (g_found.load() > 0) return;
    // Without a current context the queries leave the values at zero.
    GLint texture = 0;
    GLint viewport[2] = {0, 0};
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    // A render target as large as a texture must also be drawable in one viewport.
    int side = texture;
    if (viewport[0] > 0 && viewport[1] > 0) side = std::min({side, int(viewport[0]), int(viewport[1])});
    if (side <= 0) return;
    int expected = 0;
    g_found.compare_exchange_strong(expected, side);
}

bool found() { return g_found.load() > 0; }

void setMaxForTesting(int side) { g_forTesting.store(std::max(0, side)); }

} // namespace photoside
