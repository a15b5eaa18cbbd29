// The folders and files that hold secrets and state: a private folder is used only when it
// is a real folder of the user's that no one else can write to, and is never repaired; a
// private file is 0600, replaces its name whole, and never writes through a link. The
// other user of these cases is simulated by chown to an unused uid (the tests run as root in
// CI; a case that needs it is skipped when chown is not allowed).
#include "AppPaths.h"
#include "PrivateFiles.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr uid_t kOtherUser = 65534;

struct Scratch {
    std::string path;
    Scratch()
    {
        char pattern[] = "/tmp/lumetta-private-test-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~Scratch() { fs::remove_all(path); }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

mode_t modeOf(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::string readAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool canChown() { return ::geteuid() == 0; }

// Leftovers of unfinished writes in a folder.
int partFiles(const std::string& dir)
{
    int n = 0;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().find(".part") != std::string::npos) ++n;
    return n;
}

} // namespace

TEST(PrivateFiles, FoldersAreCheckedAndNeverRepaired)
{
    Scratch scratch;
    const std::string readable = scratch / "readable";
    const std::string writable = scratch / "writable";
    const std::string target = scratch / "target";
    const std::string link = scratch / "link";
    const std::string file = scratch / "file";
    const std::string foreign = scratch / "foreign";
    for (const auto& [dir, mode] : {std::pair{readable, 0755}, {writable, 0777}, {target, 0755}, {foreign, 0700}}) {
        ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(dir.c_str(), mode_t(mode)), 0);
    }
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    std::ofstream(file) << "x";
    const bool haveForeign = canChown() && ::chown(foreign.c_str(), kOtherUser, kOtherUser) == 0;
    // Group-writable: by the user's own private group (as a umask of 002 makes it), and by
    // a group others are in.
    const std::string ownGroup = scratch / "own-group", sharedGroup = scratch / "shared-group";
    for (const std::string& dir : {ownGroup, sharedGroup}) {
        ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(dir.c_str(), 0770), 0);
    }
    const passwd* me = ::getpwuid(::geteuid());
    const group* mine = ::getgrgid(::getegid());
    const bool havePrivateGroup = me && mine && std::string(me->pw_name) == mine->gr_name && !(mine->gr_mem && mine->gr_mem[0]);
    const bool haveSharedGroup = canChown() && ::chown(sharedGroup.c_str(), ::geteuid(), kOtherUser) == 0;

    const struct {
        const char* name;
        std::string dir;
        bool used;
        mode_t modeAfter;         // of the folder (or of what the link points to)
        const char* why;
    } cases[] = {
        {"missing, with missing parents", scratch / "a/b/c", true, 0700, ""},
        {"ours, others may read", readable, true, 0755, ""},
        {"ours, others may write", writable, false, 0777, "can be changed by other users"},
        {"a link to a folder of ours", link, false, 0755, "is a link"},
        {"a file", file, false, 0644, "is not a folder"},
        {"another user's", foreign, false, 0700, "belongs to another user"},
        {"ours, writable by our own private group", ownGroup, true, 0770, ""},
        {"ours, writable by a shared group", sharedGroup, false, 0770, "can be changed by other users"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.dir == foreign && !haveForeign) continue;
        if (c.dir == ownGroup && !havePrivateGroup) continue;
        if (c.dir == sharedGroup && !haveSharedGroup) continue;
        if (c.dir == file) ::chmod(file.c_str(), 0644);
        const privatefiles::PrivateDirectory dir(c.dir);
        EXPECT_EQ(dir.isOpen(), c.used) << dir.error();
        EXPECT_NE(dir.error().find(c.why), std::string::npos) << dir.error();
        const std::string looked = c.dir == link ? target : c.dir;
        EXPECT_EQ(modeOf(looked), c.modeAfter);
    }
    // The parents it made are the user's alone too.
    EXPECT_EQ(modeOf(scratch / "a"), 0700u);
}

TEST(PrivateFiles, AFileReplacesItsNameWholeAndNeverWritesThroughALink)
{
    Scratch scratch;
    const std::string dir = scratch / "config";
    const std::string path = dir + "/tokens.json";
    const std::string elsewhere = scratch / "elsewhere.txt";
    ASSERT_TRUE(privatefiles::makePrivateDirectory(dir));
    std::ofstream(elsewhere) << "someone's file";
    ASSERT_EQ(::symlink(elsewhere.c_str(), path.c_str()), 0);

    // Owner-only whatever the umask.
    const mode_t umask = ::umask(0);
    std::string why;
    EXPECT_TRUE(privatefiles::writePrivateFile(path, std::string("{\"secret\":1}"), &why)) << why;
    ::umask(umask);
    EXPECT_EQ(readAll(elsewhere), "someone's file");
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(readAll(path), "{\"secret\":1}");

    // A write that is given up leaves the old file and no part of the new one.
    {
        privatefiles::PrivateFileWriter writer(path);
        ASSERT_TRUE(writer.isOpen()) << writer.error();
        EXPECT_TRUE(writer.write("half", 4));
    }
    EXPECT_EQ(readAll(path), "{\"secret\":1}");
    EXPECT_EQ(partFiles(dir), 0);

    // In a folder that is not private nothing is written, and the reason is given.
    const std::string open = scratch / "open";
    ASSERT_EQ(::mkdir(open.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    EXPECT_FALSE(privatefiles::writePrivateFile(open + "/tokens.json", std::string("x"), &why));
    EXPECT_NE(why.find("can be changed by other users"), std::string::npos) << why;
    EXPECT_FALSE(fs::exists(open + "/tokens.json"));
    EXPECT_EQ(modeOf(open), 0777u);
}

TEST(AppPaths, TheRuntimeFolderIsNeverANameOthersCanTakeFirst)
{
    Scratch scratch;
    const std::string runtime = scratch / "run";
    const std::string shared = scratch / "shared";
    const std::string foreign = scratch / "foreign";
    ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);   // as /tmp is
    ASSERT_EQ(::mkdir(foreign.c_str(), 0700), 0);
    const bool haveForeign = canChown() && ::chown(foreign.c_str(), kOtherUser, kOtherUser) == 0;
    const std::string cache = scratch / "cache";

    const struct {
        const char* name;
        const char* runtime;
        std::string expected;
    } cases[] = {
        {"the login's runtime folder", runtime.c_str(), runtime + "/lumetta"},
        {"none: the user's own cache", nullptr, cache + "/lumetta/run"},
        {"a relative one", "run", cache + "/lumetta/run"},
        {"a folder all may write to", shared.c_str(), cache + "/lumetta/run"},
        {"another user's", foreign.c_str(), cache + "/lumetta/run"},
    };
    const char* oldRuntime = std::getenv("XDG_RUNTIME_DIR");
    const char* oldCache = std::getenv("XDG_CACHE_HOME");
    const std::string savedRuntime = oldRuntime ? oldRuntime : "", savedCache = oldCache ? oldCache : "";
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.runtime == foreign.c_str() && !haveForeign) continue;
        if (c.runtime) ::setenv("XDG_RUNTIME_DIR", c.runtime, 1);
        else ::unsetenv("XDG_RUNTIME_DIR");
        EXPECT_EQ(apppaths::runtimeDirectory(), c.expected);
    }
    if (oldRuntime) ::setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
    if (oldCache) ::setenv("XDG_CACHE_HOME", savedCache.c_str(), 1);
    else ::unsetenv("XDG_CACHE_HOME");

    // Without HOME the user's home comes from the password database.
    const char* oldHome = std::getenv("HOME");
    const std::string savedHome = oldHome ? oldHome : "";
    ::unsetenv("HOME");
    ::unsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(apppaths::cacheDirectory().rfind("/", 0), 0u) << apppaths::cacheDirectory();
    if (oldHome) ::setenv("HOME", savedHome.c_str(), 1);
    if (oldCache) ::setenv("XDG_CACHE_HOME", savedCache.c_str(), 1);
}
