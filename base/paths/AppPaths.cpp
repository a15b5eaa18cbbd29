#include "AppPaths.h"

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace apppaths {

namespace {

// $HOME, else the home the password database gives the user; "" when neither is there.
std::string homeDirectory()
{
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && *entry->pw_dir == '/')
        return entry->pw_dir;
    return {};
}

// $variable when it is an absolute path, else $HOME/fallback; "" when neither is there.
std::string baseDirectory(const char* variable, const char* fallback)
{
    if (const char* value = std::getenv(variable); value && *value == '/') return value;
    const std::string home = homeDirectory();
    return home.empty() ? home : (fs::path(home) / fallback).string();
}

std::string ours(const std::string& base)
{
    return base.empty() ? std::string() : (fs::path(base) / kFolderName).string();
}

bool holdsAssets(const fs::path& dir)
{
    std::error_code ec;
    return fs::is_directory(dir / "assets", ec);
}

} // namespace

std::string setting(const char* name)
{
    assert(std::strncmp(name, "LUMETTA_", 8) == 0);
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string configDirectory() { return ours(baseDirectory("XDG_CONFIG_HOME", ".config")); }
std::string dataDirectory() { return ours(baseDirectory("XDG_DATA_HOME", ".local/share")); }
std::string stateDirectory() { return ours(baseDirectory("XDG_STATE_HOME", ".local/state")); }
std::string cacheDirectory() { return ours(baseDirectory("XDG_CACHE_HOME", ".cache")); }

std::string runtimeDirectory()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    if (runtime && *runtime == '/' && ::lstat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & (S_IWGRP | S_IWOTH)) == 0)
        return ours(runtime);
    const std::string cache = cacheDirectory();
    return cache.empty() ? cache : (fs::path(cache) / "run").string();
}

std::string settingsFile()
{
    const std::string config = configDirectory();
    return config.empty() ? config : (fs::path(config) / (std::string(kFolderName) + ".conf")).string();
}

std::string documentsDirectory()
{
    const std::string data = dataDirectory();
    return data.empty() ? data : (fs::path(data) / "Documents").string();
}

std::string sessionDirectory()
{
    const std::string configured = setting("LUMETTA_TEMP_DIR");
    if (!configured.empty()) return configured;
    const std::string state = stateDirectory();
    return state.empty() ? state : (fs::path(state) / "session").string();
}

std::string findBundle(const std::string& executableDirectory, std::vector<std::string>* tried)
{
    std::vector<fs::path> candidates;
    const std::string configured = setting("LUMETTA_BUNDLE_DIR");
    if (!configured.empty()) {
        candidates.emplace_back(configured);
    } else {
        candidates.emplace_back(executableDirectory);
        candidates.push_back((fs::path(executableDirectory) / ".." / "share" / kFolderName).lexically_normal());
    }
    for (const fs::path& dir : candidates) {
        if (holdsAssets(dir)) return dir.string();
        if (tried) tried->push_back(dir.string());
    }
    return {};
}

namespace {

std::mutex& bundleLock()
{
    static std::mutex lock;
    return lock;
}

std::optional<std::string>& bundleSetting()
{
    static std::optional<std::string> bundle;
    return bundle;
}

} // namespace

std::string bundleDirectory()
{
    std::lock_guard<std::mutex> hold(bundleLock());
    std::optional<std::string>& bundle = bundleSetting();
    if (!bundle) {
        std::error_code ec;
        const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
        const std::string found = findBundle(ec ? std::string() : exe.parent_path().string());
        bundle = found.empty() ? std::string() : fs::absolute(found, ec).lexically_normal().string();
    }
    return *bundle;
}

void setBundleDirectory(const std::string& dir)
{
    std::error_code ec;
    const std::string absolute = dir.empty() ? std::string() : fs::absolute(dir, ec).lexically_normal().string();
    std::lock_guard<std::mutex> hold(bundleLock());
    if (absolute.empty()) bundleSetting().reset();   // looked for again
    else bundleSetting() = absolute;
}

std::string inBundle(const std::string& path)
{
    if (path.compare(0, 7, "assets/") != 0) return path;
    const std::string bundle = bundleDirectory();
    return bundle.empty() ? path : (fs::path(bundle) / path).string();
}

} // namespace apppaths
