#include "tjson.h"
#include "log_capture.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

std::unique_ptr<TJSon> parseText(const std::string& text)
{
    return std::unique_ptr<TJSon>(TJSon::parse(text.c_str(), static_cast<int>(text.size())));
}

// The chain of top-level members (or of a node's children) as "name=value" lines;
// objects and arrays are written as name{...} and name[...].
std::string describe(const TJSon* node)
{
    std::string out;
    for (; node; node = node->next()) {
        if (!out.empty()) out += ' ';
        out += node->name() ? node->name() : "";
        switch (node->kind()) {
        case TJSon::Value: out += std::string("=") + (node->value() ? node->value() : "(null)"); break;
        case TJSon::Object: out += "{" + describe(node->firstChild()) + "}"; break;
        case TJSon::Array: out += "[" + describe(node->firstChild()) + "]"; break;
        default: out += "(empty)"; break;
        }
    }
    return out;
}

std::string tempFile(const char* name, const std::string& contents)
{
    const char* dir = std::getenv("LUMETTA_TEMP_DIR");
    const std::string path = (std::filesystem::path(dir ? dir : "/tmp") / name).string();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
        std::fwrite(contents.data(), 1, contents.size(), f);
        std::fclose(f);
    }
    return path;
}

} // namespace

struct ParseCase {
    const char* text;
    const char* expected;
};

TEST(TJSon, ParsesTheReaderGrammarWithItsQuirks)
{
    const ParseCase cases[] = {
        // Bare and quoted values; a quoted value keeps its spaces.
        {"{\"a\": 1, \"b\": \"x y\"}", "a=1 b=x y"},
        // A bare token ends only at a separator: the brace becomes part of it and the
        // object does not end there.
        {"{\"a\": 1}\n", "a=1}"},
        {"{\"a\": 1}\n, \"b\": 2 }", "a=1} b=2"},
        // Nested objects and arrays; array elements have no names.
        {"{\"o\": {\"x\": \"1\"}, \"l\": [\"p\", \"q\"]}", "o{x=1} l[=p =q]"},
        // Text before the first brace is ignored; so is anything between a name and its ':'.
        {"junk here {\"a\" junk : \"v\"}", "a=v"},
        // A top-level array.
        {"[ 1, 2, 3 ]", "=1 =2 =3"},
        // Bare names.
        {"{ a : b , c : d }", "a=b c=d"},
        // A member without ':' before the end drops the whole list it is in.
        {"{\"a\": \"1\", \"b\" }", ""},
        {"{\"o\": {\"a\": \"1\", \"b\"", "o{}"},
        // An empty quoted value and a token cut off by the end of the text give null text.
        {"{\"a\": \"\", \"b\": \"unterminated}", "a=(null) b=(null)"},
        {"{\"a\": 12", "a=(null)"},
        // No opening bracket at all, and empty lists.
        {"no brackets", ""},
        {"{}", ""},
        {"{\"a\": {}, \"b\": []}", "a{} b[]"},
    };
    for (const ParseCase& c : cases) {
        std::unique_ptr<TJSon> tree = parseText(c.text);
        EXPECT_EQ(describe(tree.get()), c.expected) << "text: " << c.text;
    }
}

TEST(TJSon, ParseStopsAtTheGivenLengthAndAtNul)
{
    const char text[] = "{\"a\": \"1\", \"b\": \"2\"}";
    std::unique_ptr<TJSon> cut(TJSon::parse(text, 8)); // ends inside the first member's value
    EXPECT_EQ(describe(cut.get()), "a=(null)");
    const std::string withNul = std::string("{\"a\": \"1\" }", 11) + std::string(1, '\0') + ", \"b\": \"2\" }";
    std::unique_ptr<TJSon> nul(TJSon::parse(withNul.data(), static_cast<int>(withNul.size())));
    EXPECT_EQ(describe(nul.get()), "a=1");
    EXPECT_EQ(TJSon::parse(nullptr, 5), nullptr);
    EXPECT_EQ(TJSon::parse(text, 0), nullptr);
}

TEST(TJSon, DeepNestingAndLongListsAreSafe)
{
    // Nesting far deeper than any data file stops the parse instead of the program.
    std::string deep(200000, '[');
    std::unique_ptr<TJSon> nested = parseText(deep);
    EXPECT_TRUE(nested);
    // A very long chain of siblings is deleted without deep recursion.
    std::string longList = "[";
    for (int i = 0; i < 300000; ++i) longList += "1,";
    longList += "]";
    std::unique_ptr<TJSon> list = parseText(longList);
    ASSERT_TRUE(list);
    int count = 0;
    for (const TJSon* n = list.get(); n; n = n->next()) ++count;
    EXPECT_EQ(count, 300000);
}

TEST(TJSon, GettersConvertOnlyWhatTheyShould)
{
    std::unique_ptr<TJSon> tree = parseText(
        "{\"root\": {\"t\": true, \"T\": True, \"one\": 1, \"yes\": yes, \"qt\": \"true\","
        " \"f\": 0.25, \"neg\": -3.5e2, \"obj\": {\"x\": 1 }, \"list\": [1, 2 ] } }");
    ASSERT_TRUE(tree);
    const TJSon* root = tree.get();
    EXPECT_EQ(root->childCount(), 9);
    EXPECT_TRUE(root->getBool("t"));
    EXPECT_TRUE(root->getBool("qt"));
    EXPECT_FALSE(root->getBool("T"));
    EXPECT_FALSE(root->getBool("one"));
    EXPECT_FALSE(root->getBool("yes"));
    EXPECT_FALSE(root->getBool("missing"));
    EXPECT_FALSE(root->getBool("obj"));

    EXPECT_FLOAT_EQ(root->getFloat("f", 9.0f), 0.25f);
    EXPECT_FLOAT_EQ(root->getFloat("neg", 9.0f), -350.0f);
    EXPECT_FLOAT_EQ(root->getFloat("missing", 9.0f), 9.0f);
    EXPECT_FLOAT_EQ(root->getFloat("obj", 9.0f), 9.0f);
    EXPECT_FLOAT_EQ(root->getFloat("yes", 9.0f), 0.0f); // text that is no number reads as 0, as atof does

    EXPECT_STREQ(root->getString("f"), "0.25");
    EXPECT_EQ(root->getString("obj"), nullptr);
    EXPECT_EQ(root->getChild(nullptr), nullptr);
    EXPECT_EQ(root->getChild("list")->kind(), TJSon::Array);
    EXPECT_EQ(root->getChild("list")->childCount(), 2);
    EXPECT_EQ(root->getChild("f")->firstChild(), nullptr);
    EXPECT_EQ(root->getChild("f")->childCount(), 0);
    EXPECT_EQ(root->value(), nullptr);
}

TEST(TJSon, FindWalksFromTheFirstTopLevelMember)
{
    std::unique_ptr<TJSon> tree = parseText(
        "{\"looks\": {\"Warm\": {\"lut\": \"w.bin\"}, \"Cool Blue\": {\"lut\": \"c.bin\"}},"
        " \"other\": {\"x\": \"1\"}}");
    ASSERT_TRUE(tree);
    TJSon* looks = tree->find("looks", false, '/');
    ASSERT_EQ(looks, tree.get());
    TJSon* cool = tree->find("looks/Cool Blue", false, '/');
    ASSERT_TRUE(cool);
    EXPECT_STREQ(cool->name(), "Cool Blue");
    EXPECT_STREQ(tree->find("looks/Warm/lut", false, '/')->value(), "w.bin");
    EXPECT_STREQ(tree->find("Warm/lut", false, '/')->value(), "w.bin"); // relative to the node
    EXPECT_STREQ(tree->find("looks.Warm.lut", false, '.')->value(), "w.bin");
    EXPECT_EQ(tree->find("other", false, '/'), nullptr); // a later top-level member is out of reach
    EXPECT_EQ(tree->find("other/x", false, '/'), nullptr);
    EXPECT_EQ(tree->find("looks/Missing", false, '/'), nullptr);
    EXPECT_EQ(tree->find("looks/Warm/lut/deeper", false, '/'), nullptr);
    EXPECT_EQ(tree->find(nullptr, false, '/'), nullptr);
}

TEST(TJSon, FindCreatesMissingObjects)
{
    std::unique_ptr<TJSon> tree = parseText("{\"root\": {\"a\": \"1\"}}");
    ASSERT_TRUE(tree);
    TJSon* made = tree->find("root/b/c", true, '/');
    ASSERT_TRUE(made);
    EXPECT_STREQ(made->name(), "c");
    EXPECT_EQ(made->kind(), TJSon::Object);
    EXPECT_EQ(describe(tree.get()), "root{a=1 b{c{}}}");
    EXPECT_EQ(tree->find("root/b/c", false, '/'), made);
    EXPECT_EQ(tree->find("root//x", true, '/'), nullptr); // an empty component is never created
}

TEST(TJSon, ReadFloatListStoresWhatFitsAndWarnsForTheRest)
{
    float values[3] = {-1, -1, -1};
    std::string printed;
    {
        LogCapture log;
        EXPECT_EQ(TJSon::helper_readFloatList("1, 2 3", values, 2), 2);
        printed = log.text();
    }
    EXPECT_EQ(printed, "WARNING! TJSon::helper_readFloatList: List size too small. Ignoring value.\n");
    EXPECT_FLOAT_EQ(values[0], 1.0f);
    EXPECT_FLOAT_EQ(values[1], 2.0f);
    EXPECT_FLOAT_EQ(values[2], -1.0f);

    float more[4] = {};
    EXPECT_EQ(TJSon::helper_readFloatList(" ,0.5,,-2.25  1e1 ", more, 4), 3);
    EXPECT_FLOAT_EQ(more[0], 0.5f);
    EXPECT_FLOAT_EQ(more[1], -2.25f);
    EXPECT_FLOAT_EQ(more[2], 10.0f);
    EXPECT_EQ(TJSon::helper_readFloatList("", more, 4), 0);
    EXPECT_EQ(TJSon::helper_readFloatList(nullptr, more, 4), 0);
    // A token longer than 31 characters is cut, not overflowed.
    EXPECT_EQ(TJSon::helper_readFloatList("0.1250000000000000000000000000000000000000009 7", more, 4), 2);
    EXPECT_FLOAT_EQ(more[0], 0.125f);
    EXPECT_FLOAT_EQ(more[1], 7.0f);
}

TEST(TJSon, NumbersIgnoreTheProcessLocale)
{
    const char* candidates[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"};
    const char* chosen = nullptr;
    for (const char* name : candidates)
        if (std::setlocale(LC_ALL, name)) {
            chosen = name;
            break;
        }
    if (!chosen) GTEST_SKIP() << "no comma-decimal locale installed";
    std::unique_ptr<TJSon> tree = parseText("{\"root\": {\"f\": 0.75, \"l\": \"0.5 1.5\"}}");
    float list[2] = {};
    const int count = tree ? TJSon::helper_readFloatList(tree->getString("l"), list, 2) : 0;
    const float f = tree ? tree->getFloat("f", 0.0f) : 0.0f;
    std::setlocale(LC_ALL, "C");
    EXPECT_FLOAT_EQ(f, 0.75f) << "locale " << chosen;
    EXPECT_EQ(count, 2);
    EXPECT_FLOAT_EQ(list[0], 0.5f);
    EXPECT_FLOAT_EQ(list[1], 1.5f);
}

TEST(TJSon, LoadReadsFilesAndRefusesMissingOrEmptyOnes)
{
    const std::string path = tempFile("small.json", "{\"a\": \"b\"}");
    std::unique_ptr<TJSon> tree(TJSon::load(path.c_str()));
    EXPECT_EQ(describe(tree.get()), "a=b");
    EXPECT_EQ(TJSon::load(tempFile("empty.json", "").c_str()), nullptr);
    EXPECT_EQ(TJSon::load("/nonexistent/dir/file.json"), nullptr);
    EXPECT_EQ(TJSon::load(nullptr), nullptr);
}

TEST(TJSon, MainConfListsTheLooksInOrder)
{
    const std::string path = std::string(LUMETTA_SOURCE_DIR) + "/assets/main.conf";
    std::unique_ptr<TJSon> conf(TJSon::load(path.c_str()));
    ASSERT_TRUE(conf) << path;
    EXPECT_STREQ(conf->name(), "looks");
    TJSon* looks = conf->find("looks", false, '/');
    ASSERT_TRUE(looks);
    ASSERT_GE(looks->childCount(), 9); // the original and at least eight looks
    const TJSon* first = looks->firstChild();
    EXPECT_STREQ(first->name(), "Original");
    EXPECT_STREQ(first->getString("lut"), "assets/luts/straight.binlut.bin");
    for (const TJSon* look = first; look; look = look->next()) {
        ASSERT_TRUE(look->name());
        const char* lut = look->getString("lut");
        ASSERT_TRUE(lut) << look->name();
        const std::string text(lut);
        EXPECT_EQ(text.rfind("assets/luts/", 0), 0u) << text;
        EXPECT_EQ(text.substr(text.size() - 11), ".binlut.bin") << text;
        EXPECT_EQ(look->childCount(), 1) << look->name();
    }
}
