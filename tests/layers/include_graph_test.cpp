// The include graph of the program's sources goes down the layers and never back up:
//
//   app/                          the program: makes every screen and wires them
//   editor/  photos/  preview/    the screens (with the pieces below them that they share:
//                                 editor/widgets, photos/library, preview/cloud); they ask
//                                 the engine or the document, never the engine's platform
//   frameworks/                   hand-over and rate-prompt counters
//   document/                     one opened photo, its facts, session and ways out
//   kit/                          the thin layer over Qt
//   pi_src/  Platform/  Support/  the engine, its platform and the writer (plain C++)
//   base/                         plain C++ they share with the interface: paths, log,
//                                 notifications, the largest photo side
//
// Each include written in a source is resolved the way the build does (beside the file,
// else by its path's end among the tree's files) and checked against the rules below.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The plain C++ that the engine and the writer share with the interface.
const std::vector<std::string> kSharedPlainFolders = {"base/"};
// The floor of the engine and the writer.
const std::vector<std::string> kEngineFloor = {"pi_src/", "Platform/", "Support/"};
// The screen areas, and the folders of theirs that lie below every screen.
const std::vector<std::string> kScreenAreas = {"editor/", "photos/", "preview/", "app/"};
const std::vector<std::string> kSharedBelowScreens = {"editor/widgets/", "photos/library/", "preview/cloud/"};
// The folders that are not the program.
const std::set<std::string> kNotProgram = {"build", "tests", "bench", "tools", "cmake", "assets", "scripts", ".git"};

bool startsWithAny(const std::string& path, const std::vector<std::string>& folders)
{
    return std::any_of(folders.begin(), folders.end(), [&](const std::string& f) { return path.rfind(f, 0) == 0; });
}

std::string areaOf(const std::string& path)
{
    for (const std::string& area : kScreenAreas)
        if (path.rfind(area, 0) == 0) return area;
    return std::string();
}

bool isScreen(const std::string& path)
{
    return !areaOf(path).empty() && !startsWithAny(path, kSharedBelowScreens);
}

struct Include {
    std::string from;
    std::string written;
    std::vector<std::string> candidates;   // the files it may name
};

class Tree {
public:
    explicit Tree(const fs::path& root) : root_(root)
    {
        for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
            const std::string relative = fs::relative(it->path(), root).generic_string();
            if (it->is_directory()) {
                if (it.depth() == 0 && (kNotProgram.count(relative) || relative.rfind("build", 0) == 0))
                    it.disable_recursion_pending();
                continue;
            }
            static const std::regex source(R"(\.(h|hpp|c|cc|cpp)$)");
            if (std::regex_search(relative, source)) files_.insert(relative);
        }
    }

    const std::set<std::string>& files() const { return files_; }

    std::vector<Include> includes() const
    {
        static const std::regex quoted(R"(^\s*#\s*include\s*\"([^\"]+)\")");
        std::vector<Include> found;
        for (const std::string& file : files_) {
            std::ifstream in(root_ / file);
            std::string line;
            while (std::getline(in, line)) {
                std::smatch m;
                if (!std::regex_search(line, m, quoted)) continue;
                Include include{file, m[1], {}};
                const std::string beside =
                    (fs::path(file).parent_path() / include.written).lexically_normal().generic_string();
                if (files_.count(beside)) {
                    include.candidates.push_back(beside);
                } else {
                    for (const std::string& candidate : files_)
                        if (candidate == include.written ||
                            (candidate.size() > include.written.size() &&
                             candidate.compare(candidate.size() - include.written.size() - 1, std::string::npos,
                                               "/" + include.written) == 0))
                            include.candidates.push_back(candidate);
                }
                if (!include.candidates.empty()) found.push_back(include);
            }
        }
        return found;
    }

private:
    fs::path root_;
    std::set<std::string> files_;
};

// Whether `from` may include `to`; otherwise the rule it breaks.
std::string brokenRule(const std::string& from, const std::string& to)
{
    if (startsWithAny(from, kSharedPlainFolders)) {
        if (startsWithAny(to, kSharedPlainFolders)) return std::string();
        return "base/ includes nothing from the program above it";
    }
    if (startsWithAny(from, kEngineFloor)) {
        if (startsWithAny(to, kEngineFloor) || startsWithAny(to, kSharedPlainFolders)) return std::string();
        return "the engine and the writer include nothing above them";
    }
    if (from.rfind("kit/", 0) == 0) {
        if (!areaOf(to).empty() || to.rfind("document/", 0) == 0 || to.rfind("frameworks/", 0) == 0)
            return "kit/ includes nothing from the layers above it";
        return std::string();
    }
    if (from.rfind("document/", 0) == 0 || from.rfind("frameworks/", 0) == 0) {
        if (!areaOf(to).empty()) return "the layers below the screens include no screen area";
        return std::string();
    }
    const std::string area = areaOf(from);
    // The program itself makes every screen; no other area includes a screen not its own,
    // and nothing includes the program.
    if (area == "app/" || area.empty()) return std::string();
    if (areaOf(to) == "app/") return "nothing includes the program";
    if (to.rfind("Platform/", 0) == 0 || to.rfind("pi_src/platform/", 0) == 0)
        return "the screens ask the engine or the document, not the engine's platform";
    if (isScreen(to) && areaOf(to) != area) return "no screen area includes another's screen";
    return std::string();
}

TEST(IncludeGraph, NoIncludeClimbs)
{
    const Tree tree(LUMETTA_SOURCE_DIR);
    ASSERT_GT(tree.files().size(), 300u) << "the tree was not found at " << LUMETTA_SOURCE_DIR;
    std::ostringstream climbs;
    int count = 0;
    for (const Include& include : tree.includes()) {
        // A name several files carry is fine when one of them may be included.
        std::string rule;
        for (const std::string& candidate : include.candidates) {
            rule = brokenRule(include.from, candidate);
            if (rule.empty()) break;
        }
        if (rule.empty()) continue;
        ++count;
        climbs << "  " << include.from << " includes " << include.candidates.front() << ": " << rule << "\n";
    }
    EXPECT_EQ(count, 0) << climbs.str();
}

// The rules themselves, on made-up paths.
TEST(IncludeGraph, RulesName)
{
    struct Case {
        const char* from;
        const char* to;
        bool allowed;
    };
    const Case cases[] = {
        {"pi_src/skintool.cpp", "pi_src/platform/platform.h", true},
        {"pi_src/skintool.cpp", "base/log/AppLog.h", true},
        {"Support/LXPSDWriter/LXPSDWriter.cpp", "base/notify/NotificationCenter.h", true},
        {"pi_src/skintool.cpp", "kit/LogCategories.h", false},
        {"base/paths/AppPaths.cpp", "base/log/AppLog.h", true},
        {"base/paths/AppPaths.cpp", "pi_src/platform/platform.h", false},
        {"Platform/imagefile.cpp", "kit/PhotoDecoder.h", false},
        {"pi_src/mirovasystem.cpp", "document/PhotoDocument.h", false},
        {"kit/PhotoDecoder.cpp", "Platform/imagefile.h", true},
        {"kit/View.cpp", "editor/widgets/KSDialog.h", false},
        {"document/PhotoDocument.cpp", "document/export/MirovaPSDExport.h", true},
        {"document/PhotoDocument.cpp", "photos/library/KSPhotoLibrary.h", false},
        {"editor/EditorViewController.cpp", "document/PhotoDocument.h", true},
        {"editor/EditorViewController.cpp", "editor/widgets/KSDialog.h", true},
        {"editor/EditorViewController.cpp", "preview/export/MirovaPSDExport.h", false},
        {"preview/screen/PreviewViewController.cpp", "editor/EditorViewController.h", false},
        {"preview/screen/PreviewViewController.cpp", "preview/export/PreviewExportViewController.h", true},
        {"photos/grid/PhotosViewController.cpp", "editor/EditorViewController.h", false},
        {"photos/grid/PhotosViewController.cpp", "photos/library/KSPhotoLibrary.h", true},
        {"preview/screen/PreviewViewController.cpp", "app/settings/SettingsViewController.h", false},
        {"app/ScreenWiring.cpp", "editor/EditorViewController.h", true},
        {"editor/EditorViewController.cpp", "pi_src/mirovasystem.h", true},
        {"editor/EditorViewController.cpp", "Platform/gpufence.h", false},
        {"preview/screen/HandOff.cpp", "pi_src/platform/platform.h", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(brokenRule(c.from, c.to).empty(), c.allowed) << c.from << " -> " << c.to;
}

} // namespace
