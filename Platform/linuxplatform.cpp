#include "linuxplatform.h"
#include "AppLog.h"

#include "AppPaths.h"
#include "PhotoSideLimit.h"
#include "PrivateFiles.h"
#include "sessionfiles.h"

#include "stillimages.h"

#include "gpufence.h"
#include "imagefile.h"
#include "mirroredfbo.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A software renderer keeps each render target's texels in a malloc'd block (a mask is
// 3 MiB, the middle band 12 MiB at 12 megapixels). By default the allocator raises its
// threshold for a block of its own mapping to the largest block freed (up to 32 MiB), so
// after the first large free (a decoded photo, a target) every block below that lands in
// the shared heap, where the holes freed ones leave stay resident. A fixed threshold, set
// as the program starts, gives each block of 1 MiB or more its own mapping, which goes back
// to the system when it is freed. Free memory at the heap's top is kept up to 32 MiB, as the
// moving threshold would keep it: what a frame frees there it takes again the next frame,
// and giving it back each time would cost the frame fresh pages.
const bool kLargeBlocksMapped =
    ::mallopt(M_MMAP_THRESHOLD, 1 << 20) == 1 && ::mallopt(M_TRIM_THRESHOLD, 32 << 20) == 1;

// Creates dir (its parents as needed, itself 0700) or checks, through its descriptor, that
// it is private (base/paths/PrivateFiles.h): a real directory (not a link), owned by this
// user, writable by no one else; nothing is repaired. When it cannot be used, the errno
// that says why (EPERM for a folder that is not private: a link, a file, another user's,
// one others can write to).
bool makePrivateDirectory(const fs::path& dir, int* error, std::string* why)
{
    const privatefiles::PrivateDirectory folder(dir.string());
    if (folder.isOpen()) return true;
    *error = folder.errorNumber() ? folder.errorNumber() : EPERM;
    *why = folder.error();
    return false;
}

// The session folder once it could be used; until then it is looked at again on each
// use, so that a folder made usable (room freed, a disk mounted writable) is taken.
std::mutex g_folderMutex;
std::string g_folder;
int g_folderError = 0;

unsigned randomSeed()
{
    unsigned seed = 0;
    int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        if (::read(fd, &seed, sizeof seed) != static_cast<ssize_t>(sizeof seed)) seed = 0;
        ::close(fd);
    }
    return seed ? seed : static_cast<unsigned>(std::time(nullptr)) ^ static_cast<unsigned>(::getpid());
}

} // namespace

bool checkBundleDirectory()
{
    if (apppaths::bundleDirectory().empty()) {
        LOG_WARNING(Engine, "Could not find the application bundle (a folder with assets/) beside the program "
                             "or in ../share/%s; set LUMETTA_BUNDLE_DIR.\n", apppaths::kFolderName);
        return false;
    }
    return true;
}

Platform* Platform::get()
{
    if (Platform* existing = instance()) return existing;
    std::srand(randomSeed());
    checkBundleDirectory();
    auto* platform = new LinuxPlatform();
    platform->createGLObjects();
    // The context the engine is made in sets the largest photo side.
    photoside::findInCurrentContext();
    return install(platform);
}

LinuxPlatform::LinuxPlatform()
{
    tablet_ = apppaths::setting("LUMETTA_TABLET") == "1";
    watermark_ = apppaths::setting("LUMETTA_WATERMARK") == "1";
}

int LinuxPlatform::getDeviceClass() { return stillimages::deviceClassForModel(stillimages::deviceModelName()); }

bool LinuxPlatform::hasWatermark() { return watermark_; }

bool LinuxPlatform::storeImage(Fbo* target, int orientation, char* metadata)
{
    std::unique_ptr<Fbo> owned(target);
    std::unique_ptr<char, decltype(&std::free)> text(metadata, &std::free);
    if (!owned) return false;
    owned->lockReadOnly();
    RgbaImage view = owned->referWithImage();
    view.flipRB();
    LOG_DEBUG(Engine, "LinuxPlatform storeImage [%d,%d]\n", view.width(), view.height());
    const stillimages::ImageProperties properties =
        stillimages::makeImageProperties(stillimages::exifOrientationForCode(orientation), text.get());
    const std::vector<uint8_t> data = stillimages::encodeImage(view, properties, imageQuality_);
    owned->unlock();
    return !data.empty();
}

std::string LinuxPlatform::documentsDirectory() const
{
    return documentsDirectory_.empty() ? apppaths::documentsDirectory() : documentsDirectory_;
}

char* LinuxPlatform::saveShareImage(Fbo* target, char* metadata)
{
    std::free(metadata);
    std::unique_ptr<Fbo> owned(target);
    if (!owned) return nullptr;
    owned->lockReadOnly();
    RgbaImage view = owned->referWithImage();
    view.flipRB();
    stillimages::ImageProperties plain;
    plain.orientation = 0;
    const std::vector<uint8_t> data = stillimages::encodeImage(view, plain, 85);
    owned->unlock();
    const int n = ++shareCounter_;
    LOG_DEBUG(Engine, "save jpeg[%d] size (%d)\n", n, static_cast<int>(data.size()));
    const std::string dir = documentsDirectory();
    std::error_code error;
    if (data.empty() || dir.empty() || (fs::create_directories(dir, error), error)) return nullptr;
    const std::string path = dir + "/nshare_" + std::to_string(n) + ".jpg";
    // Written beside its final name and renamed, so a reader never sees half a picture.
    const std::string partial = path + ".partial";
    std::remove(partial.c_str());
    FILE* file = std::fopen(partial.c_str(), "wbx");
    if (!file) return nullptr;
    const bool written = std::fwrite(data.data(), 1, data.size(), file) == data.size();
    if (std::fclose(file) != 0 || !written || std::rename(partial.c_str(), path.c_str()) != 0) {
        std::remove(partial.c_str());
        return nullptr;
    }
    return ::strdup(path.c_str());
}

bool LinuxPlatform::isTablet() { return tablet_; }

Fbo* LinuxPlatform::createFbo(int w, int h)
{
    Fbo* target = new MirroredFbo(w, h);
    target->create();
    return target;
}

int LinuxPlatform::getOrientation()
{
    // A desktop window is upright (portrait); an override stands in for the device.
    const int code = orientationOverride_ != -1 ? orientationOverride_ : 1;
    switch (code) {
    case 2: return 2;
    case 3: return 0;
    case 4: return 1;
    default: return 3;
    }
}

RgbaImage* LinuxPlatform::loadImage(const char* path)
{
    std::string error;
    const int maxSide = photoside::max();
    RgbaImage* image = loadImageFile(path, maxSide, maxSide, &error);
    if (!image) LOG_WARNING(Engine, "Could not read picture %s: %s\n", path, error.c_str());
    return image;
}

int LinuxPlatform::getScreenScale() { return screenScale_; }

std::string LinuxPlatform::temporaryDirectory(int* error)
{
    fs::path dir = apppaths::sessionDirectory();
    if (dir.empty()) dir = fs::path("/tmp") / ("lumetta-" + std::to_string(::getuid()));
    int failure = 0;
    std::string why;
    const bool usable = makePrivateDirectory(dir, &failure, &why);
    if (error) *error = usable ? 0 : failure;
    if (usable) return dir.string();
    // Never a folder somewhere else: the session stays with the editor until this one can
    // be used, and the editor says so.
    static int told = 0;
    if (told != failure) LOG_WARNING(Engine, "The session folder cannot be used: %s\n", why.c_str());
    told = failure;
    return {};
}

namespace {

class FencedWork final : public GpuWorkMark {
public:
    bool passed() override { return fence_.passed(); }

private:
    GpuFence fence_;
};

} // namespace

std::unique_ptr<GpuWorkMark> LinuxPlatform::markIssuedWork()
{
    return std::make_unique<FencedWork>();
}

void LinuxPlatform::getTempPath(char* buffer, const char* name)
{
    temporaryPath(buffer, name);
}

void LinuxPlatform::temporaryPath(char* buffer, const char* name)
{
    std::string dir;
    {
        std::lock_guard<std::mutex> lock(g_folderMutex);
        if (g_folder.empty()) g_folder = temporaryDirectory(&g_folderError);
        dir = g_folder;
    }
    // Without a usable folder there is no path: nothing is kept on disk.
    if (dir.empty()) buffer[0] = '\0';
    else std::snprintf(buffer, TempPathSize, "%s/%s", dir.c_str(), name);
}

int sessionfiles::folderError()
{
    char buffer[Platform::TempPathSize];
    LinuxPlatform::temporaryPath(buffer, kStoredSession);
    std::lock_guard<std::mutex> lock(g_folderMutex);
    return g_folder.empty() ? g_folderError : 0;
}

void sessionfiles::removeLeftovers()
{
    char buffer[Platform::TempPathSize];
    LinuxPlatform::temporaryPath(buffer, kStoredSession);
    if (!buffer[0]) return;
    const fs::path dir = fs::path(buffer).parent_path();
    const std::string session = std::string(kStoredSession) + ".partial";
    const std::string original = std::string(kOriginalCache) + ".";
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name == session || (name.rfind(original, 0) == 0 && name.size() == original.size() + 6)) {
            LOG_DEBUG(Engine, "Removing the unfinished %s\n", name.c_str());
            fs::remove(entry.path(), ec);
        }
    }
}

std::string sessionfiles::folder()
{
    const std::string configured = apppaths::sessionDirectory();
    return configured.empty() ? "/tmp/lumetta-" + std::to_string(::getuid()) : configured;
}

std::string sessionfiles::path(const char* name)
{
    char buffer[Platform::TempPathSize];
    if (Platform* platform = Platform::instance()) platform->getTempPath(buffer, name);
    else LinuxPlatform::temporaryPath(buffer, name);
    return buffer;
}
