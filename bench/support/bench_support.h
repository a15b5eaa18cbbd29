#pragma once
// What the benchmark programs share: a GL context for the whole process and the test photo.

#include <string>

namespace bench_support {

// Makes a surfaceless GL context current (once per process) and the platform object.
void ensureGL();

// The shared portrait (512 x 512), or the copy in the source tree when the shared one is
// not there.
std::string portraitPath();

} // namespace bench_support
