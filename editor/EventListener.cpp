/*
 * Passes the engine's callbacks on to the mode controller: the startup log and the two help
 * prompts are queued with dispatchMain, the eraser state is refreshed at once, and the vignette
 * callback does nothing.
 */
#include "EventListener.h"
#include "kit/LogCategories.h"

#include "modes/EditorModeController.h"

#include "kit/Dispatch.h"

#include <cstdio>

EventListener& EventListener::shared()
{
    // Built on the first call and kept for the rest of the run.
    static EventListener listener;
    return listener;
}

void EventListener::onInitialized()
{
    kit::dispatchMain([] { qCDebug(lcEditor, "ReadyToRock"); });
}

void EventListener::onRingColorPicked()
{
    kit::dispatchMain([] { EditorModeController::shared().showHelpFor(19); });
}

void EventListener::onToolColorPicked()
{
    EditorModeController::shared().refreshEraserState();
}

void EventListener::onVignetteMode(bool) {}

void EventListener::onHealDragged()
{
    kit::dispatchMain([] { EditorModeController::shared().showHelpAgain(4); });
}
