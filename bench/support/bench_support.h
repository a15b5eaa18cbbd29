#pragma once
// What the benchmark programs share: a GL context for the whole process, the test photo,
// temporary files and a main that keeps the engine's own lines out of the report.

#include <string>

namespace bench_support {

// Makes a surfaceless GL context current (once per process) and the platform object.
void ensureGL();

// The shared portrait (512 x 512), or the copy in the source tree when the shared one is
// not there.
std::string portraitPath();

// A file of that name in the platform's temporary directory.
std::string tempPath(const std::string& name);

// Runs the benchmarks named on the command line with their report on standard error, and
// standard output (where the engine prints a line per step) dropped. The exit status.
int runQuietly(int argc, char** argv);

} // namespace bench_support
