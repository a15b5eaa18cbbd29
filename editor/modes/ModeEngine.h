#pragma once
// The engine as the editor's controls reach it: the one object that exists, with the
// editor's GL context made current first (the controls call the engine from touches,
// outside the GL view's paints). Null when there is no engine or no context to make current.

#include "mirovasystem.h"

MirovaSystem* modeEngine();

// True when a stored editing session exists ("rawstored.bin" with its flag set), for engines
// that keep one; false for an engine built without its session file.
bool modeEngineHasStoredSession();
