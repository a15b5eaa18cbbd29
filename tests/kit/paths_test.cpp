// Where the program keeps things: one folder name under each of the user's base folders,
// the stored session in the state folder, the documents in the data folder, and the
// bundle beside the program or in ../share/lumetta.
#include "AppPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <unistd.h>
#include <string>

namespace fs = std::filesystem;

namespace {

// Sets variables for one scope (nullptr unsets) and puts the old values back.
using Values = std::map<std::string, const char*>;

class Environment {
public:
    explicit Environment(const Values& values)
    {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
            if (value) ::setenv(name.c_str(), value, 1);
            else ::unsetenv(name.c_str());
        }
    }
    ~Environment()
    {
        for (const auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

} // namespace

TEST(AppPaths, OneFolderNameUnderEachBaseFolder)
{
    const struct {
        const char* name;
        std::map<std::string, const char*> environment;
        std::string config, data, state, cache;
    } cases[] = {
        {"the user's own",
         {{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/x/config"}, {"XDG_DATA_HOME", "/x/data"},
          {"XDG_STATE_HOME", "/x/state"}, {"XDG_CACHE_HOME", "/x/cache"}},
         "/x/config/lumetta", "/x/data/lumetta", "/x/state/lumetta", "/x/cache/lumetta"},
        {"the defaults under HOME",
         {{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", nullptr}, {"XDG_DATA_HOME", nullptr}, {"XDG_STATE_HOME", nullptr},
          {"XDG_CACHE_HOME", nullptr}},
         "/home/u/.config/lumetta", "/home/u/.local/share/lumetta", "/home/u/.local/state/lumetta",
         "/home/u/.cache/lumetta"},
        {"relative paths are not taken",
         {{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", ""}, {"XDG_STATE_HOME", "./s"},
          {"XDG_CACHE_HOME", "c"}},
         "/home/u/.config/lumetta", "/home/u/.local/share/lumetta", "/home/u/.local/state/lumetta",
         "/home/u/.cache/lumetta"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Environment environment(c.environment);
        EXPECT_EQ(apppaths::configDirectory(), c.config);
        EXPECT_EQ(apppaths::dataDirectory(), c.data);
        EXPECT_EQ(apppaths::stateDirectory(), c.state);
        EXPECT_EQ(apppaths::cacheDirectory(), c.cache);
        // Documents without a doubled name; the session where it survives logout.
        EXPECT_EQ(apppaths::documentsDirectory(), c.data + "/Documents");
        Environment noOverride(Values{{"LUMETTA_TEMP_DIR", nullptr}});
        EXPECT_EQ(apppaths::sessionDirectory(), c.state + "/session");
    }
    Environment configured(Values{{"LUMETTA_TEMP_DIR", "/tmp/elsewhere"}});
    EXPECT_EQ(apppaths::sessionDirectory(), "/tmp/elsewhere");
    EXPECT_EQ(apppaths::setting("LUMETTA_TEMP_DIR"), "/tmp/elsewhere");
}

TEST(AppPaths, TheBundleBesideTheProgramOrInShare)
{
    const fs::path root = fs::temp_directory_path() / ("lumetta-paths-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "build/bin/assets");
    fs::create_directories(root / "usr/bin");
    fs::create_directories(root / "usr/share/lumetta/assets");
    fs::create_directories(root / "bare/bin");
    Environment noOverride(Values{{"LUMETTA_BUNDLE_DIR", nullptr}});

    EXPECT_EQ(apppaths::findBundle((root / "build/bin").string()), (root / "build/bin").string());
    EXPECT_EQ(apppaths::findBundle((root / "usr/bin").string()), (root / "usr/share/lumetta").string());

    std::vector<std::string> tried;
    EXPECT_EQ(apppaths::findBundle((root / "bare/bin").string(), &tried), "");
    EXPECT_EQ(tried, (std::vector<std::string>{(root / "bare/bin").string(), (root / "bare/share/lumetta").string()}));

    Environment configured(Values{{"LUMETTA_BUNDLE_DIR", (root / "usr/share/lumetta").c_str()}});
    EXPECT_EQ(apppaths::findBundle((root / "build/bin").string()), (root / "usr/share/lumetta").string());
    fs::remove_all(root);
}

// Bundle paths ("assets/...") are read from the bundle, whatever the working directory;
// every other path is left as it is.
TEST(AppPaths, BundlePathsAreReadFromTheBundle)
{
    const std::string bundle = (fs::temp_directory_path() / "lumetta-bundle-test").string();
    apppaths::setBundleDirectory(bundle);
    EXPECT_EQ(apppaths::bundleDirectory(), bundle);
    const struct {
        const char* path;
        std::string expected;
    } cases[] = {
        {"assets/main.conf", bundle + "/assets/main.conf"},
        {"assets/shaders/halve.glsl", bundle + "/assets/shaders/halve.glsl"},
        {"/home/u/assets/photo.jpg", "/home/u/assets/photo.jpg"},   // absolute
        {"photo.jpg", "photo.jpg"},                                 // the person's, from where they started
        {"assetsx/photo.jpg", "assetsx/photo.jpg"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(apppaths::inBundle(c.path), c.expected) << c.path;

    // Unset again: the bundle beside this test program (build/bin), found without the
    // working directory.
    apppaths::setBundleDirectory("");
    const std::string found = apppaths::bundleDirectory();
    ASSERT_FALSE(found.empty());
    EXPECT_TRUE(fs::is_directory(fs::path(found) / "assets"));
    const fs::path start = fs::current_path();
    fs::current_path(fs::temp_directory_path());
    EXPECT_TRUE(fs::exists(apppaths::inBundle("assets/main.conf")));
    fs::current_path(start);
}
