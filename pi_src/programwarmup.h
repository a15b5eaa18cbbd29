#pragma once
// The shader programs of the engine built ahead, on worker threads with GL contexts of their
// own, so that no tool's first use waits for them on the interface thread.
//
// The renderer compiles a program's machine code at its first draw, once for each set of
// states it is drawn with (the target's format, the blending, each texture's filtering,
// wrapping and whether its sides are powers of two, and whether the target has a depth and
// stencil buffer): for the largest programs that is most of a second. It keeps what it
// compiled in its on-disk shader cache (the program keeps it in its own cache folder),
// which every context on the display reads. The workers draw each program once, into a
// small target of their own, with the states the engine draws it with (the list in
// programwarmup.cpp, the tools' programs first); the engine's own first draw then finds
// the code in the cache. The first worker decodes the pictures the engine uploads when it
// is made before that (Platform::keepDecoded). Nothing the engine draws depends on the
// workers: a program still being built ahead is built by the engine's first draw, as it
// would be without them, to the same code, and a picture not yet decoded is decoded there.

namespace programwarmup {

// Starts the workers, once per process, with the engine's context current (its display and
// configuration make theirs). Returns at once; does nothing when they were started before.
void start();
// Waits for the workers to finish (at once when none were started); true when every program
// was drawn.
bool wait();
// Stops the workers after the program each is drawing and waits for them: before the GL
// display goes away (what is left is built at its first draw).
void stop();
// How many programs the list holds, and how many the workers drew so far.
int programCount();
int programsDrawn();

} // namespace programwarmup
