/*
 * Keeps each brush tool's size as a scale in the user defaults, under one map from tool name to
 * scale. scaleFor reads that map and falls back to defaultScale, store rewrites the whole map, and
 * applyTo gives every mode of the skin tool its kept scale. step works out a lower bound from the
 * present photo radius, moves the scale through stepped, sets it on the engine and stores it.
 */
#include "BrushSizes.h"

#include "kit/UserDefaults.h"

#include "mirovasystem.h"
#include "skintool.h"

#include <QVariantMap>
#include <algorithm>
#include <cmath>

double BrushSizes::defaultScale()
{
    // 1.15^-7 is about 0.376.
    return std::pow(kStep, -7.0);
}

double BrushSizes::scaleFor(const QString& tool)
{
    const QVariantMap sizes = kit::UserDefaults::standard().objectForKey(kDefaultsKey).toMap();
    bool ok = false;
    const double scale = sizes.value(tool).toDouble(&ok);
    // Missing, non-numeric, non-finite or out-of-range entries all give the default.
    if (!ok || !std::isfinite(scale) || scale < MirovaSystem::kSmallestBrushScale || scale > 1.0) return defaultScale();
    return scale;
}

void BrushSizes::store(const QString& tool, double scale)
{
    kit::UserDefaults& defaults = kit::UserDefaults::standard();
    QVariantMap sizes = defaults.objectForKey(kDefaultsKey).toMap();
    sizes.insert(tool, scale);
    defaults.setObject(kDefaultsKey, sizes);
}

double BrushSizes::stepped(double scale, int steps, double lowest)
{
    lowest = std::clamp(lowest, double(MirovaSystem::kSmallestBrushScale), 1.0);
    const double moved = scale * std::pow(kStep, double(steps));
    // With scale 0.1 and lowest 0.2, a press of [ keeps 0.1 rather than raising it to 0.2.
    if (steps < 0) return scale <= lowest ? scale : std::max(moved, lowest);
    return std::min(moved, 1.0);
}

void BrushSizes::applyTo(MirovaSystem& engine)
{
    SkinTool* tool = engine.skinTool();
    if (!tool) return;
    for (int32_t i = 0; i < tool->modeCount(); ++i) {
        const char* name = tool->mode(i).name;
        if (name) engine.setBrushScale(name, float(scaleFor(QString::fromUtf8(name))));
    }
}

bool BrushSizes::step(MirovaSystem& engine, int steps)
{
    SkinTool* tool = engine.skinTool();
    if (!engine.brushChosen() || !tool || !tool->currentMode || !tool->currentMode->name) return false;
    const double scale = engine.brushScale();
    // The photo radius grows with the scale: the scale at which it is the smallest allowed.
    const double radius = engine.toolBrushRadius();
    // With radius 10 at scale 0.5, lowest is 2 × 0.5 / 10 = 0.1; a zero radius makes lowest 1, so
    // [ changes nothing.
    const double lowest = radius > 0 ? kSmallestPhotoRadius * scale / radius : 1.0;
    const double next = stepped(scale, steps, lowest);
    engine.setBrushScale(tool->currentMode->name, float(next));
    // Stores what the engine holds after the set, not `next`.
    store(QString::fromUtf8(tool->currentMode->name), engine.brushScale());
    return true;
}
