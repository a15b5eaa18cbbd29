/*
 * Returns the engine singleton, after making the target view's GL context current if that view is
 * the editor's GL view.
 */
#include "ModeEngine.h"

#include "EditorGLView.h"
#include "EditorModeController.h"

MirovaSystem* modeEngine()
{
    MirovaSystem* engine = MirovaSystem::getInstance();
    if (!engine) return nullptr;
    // A target view of any other type, or none, returns the engine without touching a GL context.
    if (auto* gl = dynamic_cast<EditorGLView*>(EditorModeController::shared().targetView())) {
        if (!gl->makeCurrent()) return nullptr;
    }
    return engine;
}

bool modeEngineHasStoredSession()
{
    return MirovaSystem::hasStoredInstance();
}
