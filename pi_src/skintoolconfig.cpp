/*
 * Builds the skin tool's control modes from a JSON tree. load or parse replaces the kept tree,
 * then build walks the tabs of "controlModes" and has readMode fill one ControlMode per named
 * mode. Tab, mode and colour-picker names point into the kept tree, so it lives until the next
 * load or the destructor. Mask names become masks through the caller's resolver while the modes
 * are built.
 */
#include "skintoolconfig.h"
#include "AppLog.h"

#include "tjson.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

struct TypeName {
    const char* text;
    int32_t code;
};

// In the order the reader compares them.
const TypeName kTypeNames[] = {
    {"spotheal", SpotHeal},
    {"surfaceheal", SurfaceHeal},
    {"colorpaint", ColorPaint},
    {"surfaceclone", SurfaceClone},
    {"spotclone", SpotClone},
    {"transform_move", TransformMove},
    {"transform_spotmove", TransformSpotMove},
    {"transform_growshrink", TransformGrowShrink},
    {"transform_refine", TransformRefine},
    {"transform_restore", TransformRestore},
    {"huesatpaint", HueSatPaint},
    {"rubheal", RubHeal},
};

bool hasName(const char* name) { return name && *name; }

// A configuration number kept within what the tool can work with: a value that is not
// finite becomes the default, anything else is held to [low, high].
float sane(float value, float fallback, float low, float high)
{
    // Checked before the clamp because a NaN passes through std::max and std::min unchanged. For
    // example, sane(9, 1, 0.05, 4) gives 4.
    if (!std::isfinite(value)) return fallback;
    return std::min(std::max(value, low), high);
}

} // namespace

SkinToolConfig::~SkinToolConfig() { delete tree_; }

int32_t SkinToolConfig::typeFromString(const char* type)
{
    // A null or unmatched string, such as a mode with no "type", gives mask paint.
    if (!type) return MaskPaint;
    for (const TypeName& entry : kTypeNames)
        if (std::strcmp(type, entry.text) == 0) return entry.code;
    return MaskPaint;
}

bool SkinToolConfig::load(const char* path, const MaskResolver& resolveMask)
{
    // A file that cannot be read leaves tree_ null, so build returns false with no modes.
    delete tree_;
    tree_ = TJSon::load(path);
    if (!tree_) LOG_DEBUG(Engine, "SkinToolConfig: cannot read %s; the tool has no control modes\n", path);
    return build(resolveMask);
}

bool SkinToolConfig::parse(const char* text, const MaskResolver& resolveMask)
{
    delete tree_;
    // text must not be null, since strlen reads it.
    tree_ = TJSon::parse(text, int(std::strlen(text)));
    return build(resolveMask);
}

bool SkinToolConfig::build(const MaskResolver& resolveMask)
{
    // Cleared first, so every failing path leaves zero modes and zero tabs.
    modes_.clear();
    tabCount_ = 0;
    TJSon* root = tree_ ? tree_->find("controlModes") : nullptr;
    if (!root || root->kind() != TJSon::Object) {
        if (tree_) LOG_DEBUG(Engine, "SkinToolConfig: no \"controlModes\" object; the tool has no control modes\n");
        return false;
    }

    // An upper bound for the reserve: it also counts unnamed modes, which the second pass skips.
    size_t count = 0;
    for (TJSon* tab = root->firstChild(); tab; tab = tab->next()) {
        if (tab->kind() != TJSon::Object || !hasName(tab->name())) continue;
        count += size_t(tab->childCount());
        ++tabCount_;
    }
    modes_.reserve(count);

    // This counts the same tabs as the first pass (named objects), including tabs whose modes are
    // all skipped.
    int32_t tabIndex = 0;
    for (TJSon* tab = root->firstChild(); tab; tab = tab->next()) {
        if (tab->kind() != TJSon::Object) continue;
        if (!hasName(tab->name())) {
            LOG_DEBUG(Engine, "SkinToolConfig: a tab without a name is skipped\n");
            continue;
        }
        LOG_DEBUG(Engine, "processing controlmodetab[%s]\n", tab->name());
        for (TJSon* node = tab->firstChild(); node; node = node->next()) {
            if (!hasName(node->name())) {
                LOG_DEBUG(Engine, "SkinToolConfig: a mode without a name in tab [%s] is skipped\n", tab->name());
                continue;
            }
            modes_.emplace_back();
            readMode(node, tab->name(), tabIndex, resolveMask, modes_.back());
        }
        ++tabIndex;
    }
    if (modes_.empty()) {
        // With no usable mode, the counted tabs are dropped too, so tabCount() and modeCount()
        // agree on zero.
        tabCount_ = 0;
        LOG_DEBUG(Engine, "SkinToolConfig: \"controlModes\" names no usable mode; the tool has no control modes\n");
        return false;
    }
    tabCount_ = tabIndex;
    return true;
}

void SkinToolConfig::readMode(TJSon* node, const char* tabName, int32_t tabIndex, const MaskResolver& resolveMask,
                              ControlMode& m)
{
    m.tabName = tabName;
    m.tabIndex = tabIndex;
    m.name = node->name();
    m.type = typeFromString(node->getString("type"));

    if (TJSon* picker = node->getChild("colorPicker")) m.colorPickerFile = picker->getString("file");
    m.paintsColor = m.type == ColorPaint || m.type == HueSatPaint;

    if (const char* match = node->getString("staticMatch")) {
        m.hasStaticMatch = true;
        // Three numbers on the 0..255 scale; a non-finite one becomes 0.
        TJSon::helper_readFloatList(match, m.staticMatch, 3);
        for (float& v : m.staticMatch) v = sane(v, 0.0f, 0.0f, 255.0f);
    }
    m.sizemul = sane(node->getFloat("sizemul", 1.0f), 1.0f, 0.05f, 4.0f);
    m.halfcenter = node->getBool("halfcenter");
    m.power = sane(node->getFloat("power", 0.05f), 0.05f, -4.0f, 4.0f);
    m.colorMatchExp = sane(node->getFloat("colorMatchExp", -2.0f), -2.0f, -16.0f, 16.0f);
    m.colorMatchCont = sane(node->getFloat("colorMatchCont", -2.0f), -2.0f, -16.0f, 16.0f);
    m.colorMatchLight = sane(node->getFloat("colorMatchLight", 1.0f), 1.0f, 0.0f, 1.0f);

    if (const char* color = node->getString("color")) {
        // Text colours are 0..255 and records keep 0..1. The current colour, scaled up, is each
        // component's starting value and its fallback when non-finite. For example, "255 128 0
        // 300" becomes 1, about 0.502, 0, 1.
        float c[4] = {m.color[0] * 255.0f, m.color[1] * 255.0f, m.color[2] * 255.0f, m.color[3] * 255.0f};
        TJSon::helper_readFloatList(color, c, 4);
        for (int i = 0; i < 4; ++i) m.color[i] = sane(c[i], m.color[i] * 255.0f, 0.0f, 255.0f) / 255.0f;
    }

    // Only mask paint reads "masks". The other types keep an empty list.
    if (m.type != MaskPaint) return;
    TJSon* masks = node->getChild("masks");
    const int listed = masks ? masks->childCount() : 0;
    // Returns before maskCount is set from the list.
    if (listed <= 0) {
        LOG_DEBUG(Engine, "FATAL ERROR! controlMode[%s] has <1 affecting masks...System will crash at some point.\n",
                    m.name);
        return;
    }
    // Names the pipe does not know are reported and left out: the mode paints the others.
    for (TJSon* entry = masks->firstChild(); entry; entry = entry->next()) {
        const char* maskName = entry->value();
        // A null name or a null resolver counts as an unknown mask.
        DrawableMask* mask = maskName && resolveMask ? resolveMask(maskName) : nullptr;
        if (!mask) {
            LOG_DEBUG(Engine, "ERROR! controlMode[%s] Cannot connect editMask[%s]\n", m.name, maskName ? maskName : "");
            continue;
        }
        m.masks.push_back(mask);
    }
    // Counts only the masks that resolved. onStroke ignores a mask-paint mode whose count is zero.
    m.maskCount = int32_t(m.masks.size());
}
