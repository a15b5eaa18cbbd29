#pragma once
// The skin tool's control modes, read from its configuration file ("assets/skintool.json"):
// the root's first member "controlModes" holds the tabs in order, each tab the modes in
// order, each mode an object of quoted values ("type", "masks", "power", "color", ...).

#include "controlmode.h"

#include <cstdint>
#include <functional>
#include <vector>

class DrawableMask;
class TJSon;

class SkinToolConfig {
public:
    // Finds an edit mask by name; null when there is none of that name.
    using MaskResolver = std::function<DrawableMask*(const char* name)>;

    SkinToolConfig() = default;
    ~SkinToolConfig();
    SkinToolConfig(const SkinToolConfig&) = delete;
    SkinToolConfig& operator=(const SkinToolConfig&) = delete;

    // Reads the file; a missing file or one without "controlModes" leaves no modes (false).
    bool load(const char* path, const MaskResolver& resolveMask);
    // The same from text in memory.
    bool parse(const char* text, const MaskResolver& resolveMask);

    // The code of a "type" string (case-sensitive); anything unknown is mask paint.
    static int32_t typeFromString(const char* type);

    int32_t modeCount() const { return int32_t(modes_.size()); }
    int32_t tabCount() const { return tabCount_; }
    ControlMode& mode(int32_t index) { return modes_[size_t(index)]; }
    const ControlMode& mode(int32_t index) const { return modes_[size_t(index)]; }

private:
    bool build(const MaskResolver& resolveMask);
    void readMode(TJSon* node, const char* tabName, int32_t tabIndex, const MaskResolver& resolveMask,
                  ControlMode& mode);

    TJSon* tree_ = nullptr; // keeps the strings the records point to
    std::vector<ControlMode> modes_;
    int32_t tabCount_ = 0;
};
