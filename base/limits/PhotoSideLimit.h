#pragma once
// The largest side of a photo the program edits, shows and saves, in one place. It is the GL
// maximum texture size (and viewport side, when that is smaller) of the context the editor
// draws in, found once, the first time a current context is asked; before that, a default
// that desktop drivers give. Every path that decodes a photo for the editor reduces it to
// this side, the engine refuses a larger one and renders no larger result, and the
// watermark picker reads its pictures no larger. Plain C++ (no Qt); safe on any thread.

namespace photoside {

// Until a GL context has answered (Mesa's software renderer gives this too).
constexpr int kDefaultMax = 16384;

// The largest side: the one found, else the default; a test's own limit wins over both.
int max();

// Asks the current GL context for its limits, once: later calls do nothing. Call with the
// editor's context current (the engine's platform does when it is made, the window when it
// first draws); without a current context nothing is found and a later call asks again.
void findInCurrentContext();

// Whether a context has answered.
bool found();

// For tests: a smaller limit for what follows (0: back to the found one or the default).
void setMaxForTesting(int side);

} // namespace photoside
