/*
 * Resolves the engine and delegate through the controller when the context has one, and through
 * the engine singleton otherwise.
 */
#include "ModeContext.h"

#include "EditorModeController.h"

MirovaSystem* ModeContext::engine() const
{
    return controller_ ? controller_->engine() : MirovaSystem::getInstance();
}

// This ignores the controller and always asks the engine class directly.
bool ModeContext::hasStoredSession() const
{
    return MirovaSystem::hasStoredInstance();
}

MVModeControllerDelegate* ModeContext::delegate() const
{
    return controller_ ? controller_->delegate() : nullptr;
}
