// The browser's sections, from the library's stacks and the demo list, without a grid or a
// scene.
#include "PhotoGridModel.h"

#include <gtest/gtest.h>

namespace {

// Builds a stacked library whose section s holds sizes[s] assets at "/p/s-i.jpg", so a test can
// tell a photo's stack and index from its path; stacks({40, 3}) gives sections of 40 and 3.
PhotoLibraryItemsPtr stacks(const QVector<int>& sizes)
{
    auto items = std::make_shared<PhotoLibraryItems>();
    items->stacked = true;
    for (int s = 0; s < sizes.size(); ++s) {
        PhotoStack stack;
        for (int i = 0; i < sizes[s]; ++i) stack.push_back(PhotoAsset{QString("/p/%1-%2.jpg").arg(s).arg(i)});
        items->sections.push_back(stack);
    }
    return items;
}

// Builds count demo entries, each with "thumb" and "full" URLs numbered by index, so entry 1's
// "full" ends in "f1.jpg".
PhotoGridModel::DemoList demos(int count)
{
    PhotoGridModel::DemoList list;
    for (int i = 0; i < count; ++i)
        list.push_back({{"thumb", QString("http://127.0.0.1/t%1.jpg").arg(i)}, {"full", QString("http://127.0.0.1/f%1.jpg").arg(i)}});
    return list;
}

} // namespace

TEST(PhotoGridModel, SectionsFromTheDemoListAndTheStacks)
{
    using Kind = PhotoGridModel::Item::Kind;
    // An empty optional means no demo list at all, unlike the empty list the "loading" case
    // passes.
    const std::optional<PhotoGridModel::DemoList> none;
    const struct {
        const char* what;
        PhotoLibraryItemsPtr library;
        std::optional<PhotoGridModel::DemoList> demos;
        QVector<int> sections;
        int firstLibrarySection;
    } cases[] = {
        {"nothing yet", nullptr, none, {}, 0},
        {"a library only", stacks({40, 40, 3}), none, {40, 40, 3}, 0},
        {"demo list loading", stacks({40, 3}), PhotoGridModel::DemoList(), {40, 3}, 0},
        {"demos above the library: the first six", stacks({40, 3}), demos(10), {6, 40, 3}, 1},
        {"fewer demos than six", stacks({5}), demos(4), {4, 5}, 1},
        {"no library yet: every demo", nullptr, demos(10), {10}, 1},
        {"an empty library shows the demos' six", stacks({}), demos(10), {6}, 1},
    };
    for (const auto& c : cases) {
        PhotoLibraryItemsPtr library = c.library;
        // The lambda captures the local by reference, so the model sees whatever it holds at the
        // moment it asks.
        PhotoGridModel model([&library] { return library; });
        model.setDemoList(c.demos);
        EXPECT_EQ(model.itemsPerSection(), c.sections) << c.what;
        EXPECT_EQ(model.firstLibrarySection(), c.firstLibrarySection) << c.what;
        // Sections out of range on either side, -1 and one past the end, report no items and a
        // None item.
        EXPECT_EQ(model.itemCount(-1), 0) << c.what;
        EXPECT_EQ(model.itemCount(c.sections.size()), 0) << c.what;
        EXPECT_EQ(model.item(c.sections.size(), 0).kind, Kind::None) << c.what;
        // Section 0 is the demo section, and item 1 there is the second demo.
        if (model.hasDemoSection()) {
            const PhotoGridModel::Item demo = model.item(0, 1);
            EXPECT_EQ(demo.kind, Kind::Demo) << c.what;
            EXPECT_EQ(demo.demo.value("full").toString(), "http://127.0.0.1/f1.jpg") << c.what;
        }
        if (library && !library->sections.isEmpty()) {
            // Checks the second library section when there is one, else the first; for "a library
            // only", firstLibrarySection 0 and sections {40, 40, 3} give section 1, which is stack
            // 1.
            const int s = c.firstLibrarySection + 1 < c.sections.size() ? c.firstLibrarySection + 1 : c.firstLibrarySection;
            const int stack = s - c.firstLibrarySection;
            const PhotoGridModel::Item photo = model.item(s, 2);
            EXPECT_EQ(photo.kind, Kind::Photo) << c.what;
            EXPECT_EQ(photo.asset.path, QString("/p/%1-2.jpg").arg(stack)) << c.what;
            EXPECT_EQ(model.item(s, c.sections[s]).kind, Kind::None) << c.what;   // past the stack
        }
    }
}

TEST(PhotoGridModel, TheLibraryIsReadWhenAsked)
{
    PhotoLibraryItemsPtr library;
    // The library starts null and is reassigned below without telling the model, so each query
    // must call the lambda.
    PhotoGridModel model([&library] { return library; });
    model.setDemoList(demos(8));
    EXPECT_EQ(model.itemsPerSection(), (QVector<int>{8}));
    library = stacks({2});   // a reload published a list
    EXPECT_EQ(model.itemsPerSection(), (QVector<int>{6, 2}));
    model.setDemoList(std::nullopt);   // switched off
    EXPECT_EQ(model.itemsPerSection(), (QVector<int>{2}));
    // With demos off, section 0 is the library's first stack, so item (0, 1) is that stack's
    // second photo.
    EXPECT_EQ(model.item(0, 1).asset.path, "/p/0-1.jpg");
}
