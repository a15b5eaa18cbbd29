#pragma once
// What the mode controller hands each control it makes: the way to the engine and the
// way back to the controller and its delegate. Controls keep their context and ask it each
// time; they never look the controller up or search the scene for a GL context.
//
// The engine comes through the controller's engine access: the editor screen sets one that
// makes its GL context current first (the controls call the engine from touches, outside
// the GL view's paints) and answers null when there is no engine or no context.

#include "mirovasystem.h"

#include <functional>

class EditorModeController;
class MVModeControllerDelegate;

class ModeContext {
public:
    // A context with no controller: the engine is MirovaSystem::getInstance as it stands.
    ModeContext() = default;
    explicit ModeContext(EditorModeController* controller) : controller_(controller) {}

    // The engine, ready to be called; null without one.
    MirovaSystem* engine() const;
    // True when a stored editing session exists ("rawstored.bin" with its flag set).
    bool hasStoredSession() const;
    // The controller that made the control (null in a context of its own).
    EditorModeController* controller() const { return controller_; }
    // The controller's delegate, the editor screen; null when there is none.
    MVModeControllerDelegate* delegate() const;

private:
    EditorModeController* controller_ = nullptr;
};
