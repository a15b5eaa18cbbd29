// The looks' lookup tables as the build writes them into the bundle (the tests run in
// build/bin, the bundle directory).
#include "tjson.h"
#include "testoutput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using Table = std::vector<uint8_t>;
// 32 x 32 x 32 entries of 4 bytes each.
const size_t TableBytes = 131072;

Table readTable(const std::string& path)
{
    // A missing file reads as an empty table, so the size checks fail instead of indexing into
    // nothing.
    std::ifstream file(path, std::ios::binary);
    return Table(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The looks listed by the bundle's main configuration: (title, table path).
std::vector<std::pair<std::string, std::string>> configuredLooks()
{
    std::vector<std::pair<std::string, std::string>> looks;
    // The configuration is looked up relative to the working directory first, then under the
    // source tree. If either is missing, or it has no looks list, the result is empty.
    std::unique_ptr<TJSon> conf(TJSon::load("assets/main.conf"));
    if (!conf) conf.reset(TJSon::load((std::string(LUMETTA_SOURCE_DIR) + "/assets/main.conf").c_str()));
    TJSon* list = conf ? conf->find("looks", false, '/') : nullptr;
    for (TJSon* look = list ? list->firstChild() : nullptr; look; look = look->next())
        looks.emplace_back(look->name(), look->getString("lut") ? look->getString("lut") : "");
    return looks;
}

const uint8_t* entry(const Table& table, int r, int g, int b)
{
    // Red varies fastest, then green, then blue: r 1, g 2, b 3 is (3 * 1024 + 2 * 32 + 1) * 4 =
    // byte 12548.
    return &table[(size_t(b) * 32 * 32 + size_t(g) * 32 + size_t(r)) * 4];
}

// Trilinear lookup of one colour (0..255 per channel) in a table.
void applyLut(const Table& table, const uint8_t* in, uint8_t* out)
{
    float pos[3], frac[3];
    int lo[3], hi[3];
    for (int c = 0; c < 3; ++c) {
        // 0..255 maps onto grid positions 0..31. For 128 the position is 15.56, so lo 15, hi 16,
        // frac 0.56.
        pos[c] = in[c] * 31.0f / 255.0f;
        // Clamping lo to 30 keeps hi within 31. For 255 the position is 31, so lo 30 with frac 1
        // takes the last entry whole.
        lo[c] = std::min(30, static_cast<int>(pos[c]));
        hi[c] = lo[c] + 1;
        frac[c] = pos[c] - lo[c];
    }
    for (int c = 0; c < 3; ++c) {
        float v = 0;
        for (int corner = 0; corner < 8; ++corner) {
            // Bit 0 of corner picks hi on red, bit 1 on green and bit 2 on blue. The eight weights
            // multiply the matching fractions and sum to 1.
            const int r = corner & 1 ? hi[0] : lo[0], g = corner & 2 ? hi[1] : lo[1], b = corner & 4 ? hi[2] : lo[2];
            const float w = (corner & 1 ? frac[0] : 1 - frac[0]) * (corner & 2 ? frac[1] : 1 - frac[1]) *
                            (corner & 4 ? frac[2] : 1 - frac[2]);
            v += w * entry(table, r, g, b)[c];
        }
        out[c] = static_cast<uint8_t>(std::lround(std::min(255.0f, std::max(0.0f, v))));
    }
    // Alpha passes through untouched.
    out[3] = in[3];
}

} // namespace

TEST(Looks, StraightTableIsTheExactIdentity)
{
    const Table table = readTable("assets/luts/straight.binlut.bin");
    ASSERT_EQ(table.size(), TableBytes);
    // The table read as 1024 rows of 32: x is red, y % 32 green and y / 32 blue, the same order as
    // entry. Grid index i should hold round(i * 255 / 31).
    for (int y = 0; y < 1024; ++y)
        for (int x = 0; x < 32; ++x) {
            const uint8_t* p = &table[(size_t(y) * 32 + size_t(x)) * 4];
            const int expected[4] = {int(std::lround(x * 255.0 / 31)), int(std::lround((y % 32) * 255.0 / 31)),
                                     int(std::lround((y / 32) * 255.0 / 31)), 255};
            for (int c = 0; c < 4; ++c) ASSERT_EQ(p[c], expected[c]) << "pixel " << x << "," << y << " channel " << c;
        }
}

TEST(Looks, EveryConfiguredLookIsAFullSmoothTable)
{
    const auto looks = configuredLooks();
    // At least nine looks, the first being the identity table checked above.
    ASSERT_GE(looks.size(), 9u);
    EXPECT_EQ(looks.front().second, "assets/luts/straight.binlut.bin");
    for (const auto& [title, path] : looks) {
        const Table table = readTable(path);
        ASSERT_EQ(table.size(), TableBytes) << title << ": " << path;
        // No banding or jumps: neighbouring cube entries stay close, and brightness
        // along the grey axis never falls.
        int largestStep = 0;
        for (int b = 0; b < 32; ++b)
            for (int g = 0; g < 32; ++g)
                for (int r = 0; r < 32; ++r) {
                    const uint8_t* p = entry(table, r, g, b);
                    EXPECT_EQ(p[3], 255) << title;
                    for (int c = 0; c < 3; ++c) {
                        if (r < 31) largestStep = std::max(largestStep, std::abs(entry(table, r + 1, g, b)[c] - p[c]));
                        if (g < 31) largestStep = std::max(largestStep, std::abs(entry(table, r, g + 1, b)[c] - p[c]));
                        if (b < 31) largestStep = std::max(largestStep, std::abs(entry(table, r, g, b + 1)[c] - p[c]));
                    }
                }
        EXPECT_LE(largestStep, 20) << title;
        float previous = -1;
        for (int i = 0; i < 32; ++i) {
            const uint8_t* p = entry(table, i, i, i);
            // Rec. 709 luma weights. Going from black to white along the grey diagonal must never
            // get darker.
            const float brightness = 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2];
            EXPECT_GE(brightness, previous) << title << " at grey " << i;
            previous = brightness;
        }
    }
}

TEST(Looks, PortraitThroughEachLook)
{
    std::string pixels;
    int width = 0, height = 0;
    ASSERT_TRUE(testing_support::readPng(testing_support::portraitPath(), pixels, width, height));
    const std::string dir = testing_support::outputDir("looks");
    const auto looks = configuredLooks();

    // One picture per look, and a contact sheet of all of them at half size.
    const int cell = width / 2, columns = 5, rows = int(looks.size() + columns - 1) / columns;
    std::vector<uint8_t> sheet(size_t(cell) * columns * size_t(cell) * rows * 4, 0);
    for (size_t i = 0; i < looks.size(); ++i) {
        const Table table = readTable(looks[i].second);
        ASSERT_EQ(table.size(), TableBytes) << looks[i].first;
        std::vector<uint8_t> graded(pixels.size());
        for (size_t p = 0; p < pixels.size(); p += 4)
            applyLut(table, reinterpret_cast<const uint8_t*>(pixels.data()) + p, graded.data() + p);
        // Lookup rounding may move each byte by at most one level through the identity table.
        if (i == 0) { // the original look changes nothing beyond rounding
            for (size_t p = 0; p < pixels.size(); ++p)
                ASSERT_LE(std::abs(int(graded[p]) - int(uint8_t(pixels[p]))), 1) << "byte " << p;
        }
        std::string name = looks[i].first;
        // Anything but letters and digits becomes an underscore, so the title is usable as a file
        // name.
        std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        EXPECT_TRUE(testing_support::writePng(dir + "/" + std::to_string(i) + "-" + name + ".png", graded.data(), width,
                                              height, width * 4));
        const int ox = int(i % columns) * cell, oy = int(i / columns) * cell;
        for (int y = 0; y < cell; ++y)
            for (int x = 0; x < cell; ++x)
                for (int c = 0; c < 4; ++c) {
                    int sum = 0;
                    for (int k = 0; k < 4; ++k)
                        sum += graded[(size_t(2 * y + k / 2) * width + size_t(2 * x + k % 2)) * 4 + c];
                    sheet[(size_t(oy + y) * cell * columns + size_t(ox + x)) * 4 + c] = uint8_t((sum + 2) / 4);
                }
    }
    EXPECT_TRUE(testing_support::writePng(dir + "/all-looks.png", sheet.data(), cell * columns, cell * rows,
                                          cell * columns * 4));
}
