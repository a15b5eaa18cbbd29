#pragma once
// Each brush tool's size as the [ and ] keys set it: a scale of the engine's standard brush
// (a share of the view's shorter side, so zooming still changes the brush on the photo),
// stepped evenly by kStep a press and kept per tool name in the user defaults, so that a
// tool has its size again on the next photo and the next run.

#include <QString>

class MirovaSystem;

class BrushSizes {
public:
    // A press of ] multiplies the size by this, a press of [ divides by it.
    static constexpr double kStep = 1.15;
    // The smallest brush the keys make, as a radius in photo pixels.
    static constexpr double kSmallestPhotoRadius = 2.0;
    // The user defaults' key of the map from tool name to scale.
    static constexpr const char* kDefaultsKey = "brushSizes";

    // The size a tool starts with: seven steps below the standard brush (about a fourteenth
    // of the view's shorter side for the skin brushes; the standard one was made for a
    // fingertip on a phone and covers an eye and a brow at fit on a desktop screen).
    static double defaultScale();
    // The tool's kept scale, else the default (also for a stored value that is no scale).
    static double scaleFor(const QString& tool);
    static void store(const QString& tool, double scale);
    // `scale` moved by `steps` presses (negative: smaller), never above 1 nor below `lowest`
    // (a scale already below `lowest` is not made smaller).
    static double stepped(double scale, int steps, double lowest);

    // Gives every tool of the engine its kept size.
    static void applyTo(MirovaSystem& engine);
    // Steps the chosen tool's size and keeps it; false when no brush is chosen (nothing
    // changes). The smallest is kSmallestPhotoRadius on the photo at the present zoom.
    static bool step(MirovaSystem& engine, int steps);
};
