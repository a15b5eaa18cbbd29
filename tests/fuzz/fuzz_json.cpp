// The JSON reader and the skin tool's configuration built from it, on any bytes.
#include "skintoolconfig.h"
#include "tjson.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::unique_ptr<TJSon> tree(TJSon::parse(text.c_str(), int(text.size())));
    if (tree) {
        tree->find("looks");
        tree->find("controlModes/Skin/Clean");
    }
    // Any mask name resolves to the same stand-in: only the addresses matter to the reader.
    static char stand_in;
    SkinToolConfig config;
    config.parse(text.c_str(), [](const char*) { return reinterpret_cast<DrawableMask*>(&stand_in); });
    return 0;
}
