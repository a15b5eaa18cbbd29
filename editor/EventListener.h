#pragma once
// The interface side's one listener for the engine's callbacks. The engine calls it on
// the main thread; two of its answers wait for a later turn of the main queue.

#include "mirovasystem.h"

class EventListener : public MirovaSystem::Listener {
public:
    // The one instance, for the whole run.
    static EventListener& shared();

    void onInitialized() override;       // logs "ReadyToRock"
    void onRingColorPicked() override;   // the help "Brush to colorize" (key 19)
    void onToolColorPicked() override;   // the eraser toggle follows the tool's power
    void onVignetteMode(bool on) override;
    void onHealDragged() override;       // the heal's help again: click the spot
};
