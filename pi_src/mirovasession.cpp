// The session file "rawstored.bin": the whole edit (the pipe's layers and masks, the
// vignette strength and the chosen look), written when the application leaves and read
// back when the user continues. Little-endian, no padding:
//   int32 flag (-1: stored with an edit, -2: stored, the photo as opened), int32 width, int32 height, the pipe's section,
//   float32 vignette strength, 3000 bytes of look path (NUL-terminated, zero-filled).

#include "mirovasystem.h"
#include "AppLog.h"
#include "AppPaths.h"

#include "sessionfiles.h"

#include "faceeditpipe.h"
#include "fbo.h"
#include "lutblender.h"
#include "platform/platform.h"
#include "screenpyramid.h"
#include "skintool.h"
#include "tjson.h"
#include "tstream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace {

const char* const kStraightLut = "assets/luts/straight.binlut.bin";
const char* const kLookFolder = "assets/luts";
const int32_t kStoredFlag = -1;
const int32_t kStoredUneditedFlag = -2;
const int kTrailerBytes = 4 + MirovaSystem::LutPathSize;

std::string sessionPath()
{
    return sessionfiles::storedSessionPath();
}

// Counts what is read through it, so the reader can check the file's length.
class CountingStream : public TStream {
public:
    explicit CountingStream(TStream& inner) : inner_(inner) {}
    int32_t read(void* buffer, int32_t n) override
    {
        const int32_t got = inner_.read(buffer, n);
        consumed_ += got > 0 ? got : 0;
        return got;
    }
    int32_t write(const void*, int32_t) override { return 0; }
    void writeByte(uint8_t) override {}
    void writeString(const char*) override {}
    int64_t size() override { return inner_.size(); }
    int64_t consumed() const { return consumed_; }

private:
    TStream& inner_;
    int64_t consumed_ = 0;
};

bool refuse(const std::string& path, const char* why)
{
    LOG_WARNING(Engine, "MirovaSystem: the stored session cannot be restored (%s); removing it\n", why);
    std::remove(path.c_str());
    return false;
}

// The file path names once links and ".." are resolved; empty when it does not exist.
std::string resolvedPath(const char* path)
{
    char resolved[PATH_MAX];
    return ::realpath(apppaths::inBundle(path).c_str(), resolved) ? std::string(resolved) : std::string();
}

// A stored look path is used only when it names a file inside the bundle's look folder;
// anything else (an absolute path elsewhere, a way out through "..") gives the first of the
// engine's looks, or the identity table when there are none.
std::string acceptedLookPath(const char* stored, const std::vector<MirovaSystem::Look>& looks)
{
    const std::string folder = resolvedPath(kLookFolder);
    const std::string file = resolvedPath(stored);
    if (!folder.empty() && file.size() > folder.size() + 1 && file.compare(0, folder.size(), folder) == 0 &&
        file[folder.size()] == '/')
        return stored;
    const std::string fallback = looks.empty() || looks[0].lutPath.empty() ? kStraightLut : looks[0].lutPath;
    LOG_WARNING(Engine, "MirovaSystem: the stored look %s is not one of the bundle's looks; using %s\n", stored,
                 fallback.c_str());
    return fallback;
}

} // namespace

namespace {

// Collects what is written through it in memory.
class MemoryWriteStream : public TStream {
public:
    explicit MemoryWriteStream(std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    int32_t read(void*, int32_t) override { return 0; }
    int32_t write(const void* data, int32_t n) override
    {
        if (n <= 0) return 0;
        const auto* p = static_cast<const uint8_t*>(data);
        bytes_.insert(bytes_.end(), p, p + n);
        return n;
    }
    void writeByte(uint8_t byte) override { bytes_.push_back(byte); }
    void writeString(const char* text) override { write(text, int32_t(std::strlen(text))); }
    int64_t size() override { return int64_t(bytes_.size()); }

private:
    std::vector<uint8_t>& bytes_;
};

std::mutex g_storeMutex;
uint64_t g_storedSerial = 0;   // the serial of the session last put in place (g_storeMutex)
// Handed out as each capture completes, without waiting for a write under way.
std::atomic<uint64_t> g_nextSerial{0};

} // namespace

MirovaSystem::SessionCapture::SessionCapture()
{
    MirovaSystem* engine = getInstance();
    if (!engine || !engine->pipe_) return;
    // The session holds every stroke made: one whose end is still on the worker is applied.
    engine->finishPendingWork();
    // A reset's bands are stored whole.
    engine->pipe_->finishRebuild();
    engine_ = engine;
    const auto raw = [](const void* data, size_t n) {
        const auto* p = static_cast<const uint8_t*>(data);
        return std::vector<uint8_t>(p, p + n);
    };
    const int32_t header[3] = {engine->edited_ ? kStoredFlag : kStoredUneditedFlag, engine->width_, engine->height_};
    pieces_.emplace_back(nullptr, raw(header, sizeof header));
    for (const FaceEditPipe::StoredPiece& piece : engine->pipe_->storedPieces())
        pieces_.emplace_back(piece.target, piece.target ? std::vector<uint8_t>() : raw(piece.size, sizeof piece.size));
    const float strength = engine->vignetteStrength_;
    pieces_.emplace_back(nullptr, raw(&strength, 4));
    char lutPath[LutPathSize];
    copyPathField(lutPath, LutPathSize, engine->mainLutPath_);
    pieces_.emplace_back(nullptr, raw(lutPath, LutPathSize));
}

int64_t MirovaSystem::SessionCapture::size() const
{
    return engine_ ? 12 + FaceEditPipe::storedSize(engine_->width_, engine_->height_) + kTrailerBytes : 0;
}

bool MirovaSystem::SessionCapture::step(std::vector<uint8_t>* part)
{
    MemoryWriteStream stream(*part);
    // Bytes as they are cost nothing: taken with the band that follows them.
    while (piece_ < pieces_.size()) {
        auto& [target, raw] = pieces_[piece_];
        if (!target) {
            stream.write(raw.data(), int32_t(raw.size()));
            ++piece_;
            continue;
        }
        // Room for this step's bytes at once (the band, and the bytes as they are up to the next
        // record), so that a part holds no more memory than its length.
        const int y = std::max(row_, 0);
        const int rows = std::min(Fbo::rowsPerBand(target->width(), target->height()), target->height() - y);
        size_t ahead = (row_ < 0 ? 8 : 0) + size_t(rows) * size_t(target->width()) * 4;
        if (y + rows >= target->height())
            for (size_t next = piece_ + 1; next < pieces_.size() && !pieces_[next].first; ++next)
                ahead += pieces_[next].second.size();
        part->reserve(part->size() + ahead);
        if (row_ < 0) {
            target->writeRecordSize(stream);
            row_ = 0;
        }
        // The band is read from the GPU straight into the part.
        const size_t at = part->size();
        part->resize(at + size_t(rows) * size_t(target->width()) * 4);
        row_ = target->readRecordRows(row_, part->data() + at);
        if (row_ >= target->height()) {
            ++piece_;
            row_ = -1;
        }
        if (piece_ < pieces_.size()) return false;
    }
    if (!serial_) serial_ = ++g_nextSerial;
    return true;
}

bool MirovaSystem::captureInstance(std::vector<uint8_t>* bytes, uint64_t* serial)
{
    SessionCapture capture;
    if (!capture.valid()) return false;
    bytes->clear();
    bytes->reserve(size_t(capture.size()));
    while (!capture.step(bytes)) {}
    *serial = capture.serial();
    return true;
}

namespace {

// Tests only: while the file LUMETTA_TEST_HOLD_STORE names is there, a store waits with its
// new file written beside the stored one, before renaming it, so that a test ends the
// program with a store under way whatever the machine's load. The variable is read once;
// without it nothing waits.
void holdStoreForTests()
{
    static const std::string hold = apppaths::setting("LUMETTA_TEST_HOLD_STORE");
    while (!hold.empty() && ::access(hold.c_str(), F_OK) == 0) ::usleep(10000);
}

// One StoredSessionFile open at a time (they share the name of the new file).
std::mutex g_fileMutex;
std::condition_variable g_fileClosed;
bool g_fileOpen = false;

} // namespace

sessionfiles::StoredSessionFile::StoredSessionFile()
{
    {
        std::unique_lock<std::mutex> lock(g_fileMutex);
        g_fileClosed.wait(lock, [] { return !g_fileOpen; });
        g_fileOpen = true;
    }
    path_ = sessionPath();
    if (path_.empty()) {
        error_ = folderError() ? folderError() : ENOENT;
        return;
    }
    partial_ = path_ + ".partial";
    // A fresh file, never one (or a link) that is already there.
    std::remove(partial_.c_str());
    fd_ = ::open(partial_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        error_ = errno;
        LOG_WARNING(Engine, "MirovaSystem: cannot write %s: %s\n", partial_.c_str(), std::strerror(error_));
    }
}

sessionfiles::StoredSessionFile::~StoredSessionFile()
{
    if (fd_ >= 0) ::close(fd_);
    if (!finished_ && !partial_.empty()) std::remove(partial_.c_str());
    {
        std::lock_guard<std::mutex> lock(g_fileMutex);
        g_fileOpen = false;
    }
    g_fileClosed.notify_one();
}

int sessionfiles::StoredSessionFile::fail(int error)
{
    LOG_WARNING(Engine, "MirovaSystem: the session was not stored (%s); the previous one is kept\n",
                std::strerror(error));
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    std::remove(partial_.c_str());
    error_ = error;
    return error;
}

int sessionfiles::StoredSessionFile::append(const uint8_t* data, size_t size)
{
    if (error_ || finished_) return error_;
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd_, data + done, size - done);
        if (n > 0) done += size_t(n);
        else if (n < 0 && errno != EINTR) return fail(errno);
        else if (n == 0) return fail(EIO);
    }
    return 0;
}

int sessionfiles::StoredSessionFile::finish(uint64_t serial)
{
    if (error_ || finished_) return error_;
    {
        // Never an older capture over a newer one.
        std::lock_guard<std::mutex> lock(g_storeMutex);
        if (serial <= g_storedSerial) {
            ::close(fd_);
            fd_ = -1;
            std::remove(partial_.c_str());
            finished_ = true;
            return 0;
        }
    }
    // On disk before it replaces the previous session: a power cut leaves one or the other.
    if (::fsync(fd_) != 0) return fail(errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return fail(errno);
    holdStoreForTests();
    if (std::rename(partial_.c_str(), path_.c_str()) != 0) return fail(errno);
    finished_ = true;
    std::lock_guard<std::mutex> lock(g_storeMutex);
    g_storedSerial = serial;
    return 0;
}

int sessionfiles::writeStoredSession(const std::vector<uint8_t>& bytes, uint64_t serial)
{
    StoredSessionFile file;
    const int error = file.append(bytes.data(), bytes.size());
    return error ? error : file.finish(serial);
}

bool MirovaSystem::storeInstance()
{
    // Each band written as it is read: the session is never whole in memory.
    SessionCapture capture;
    if (!capture.valid()) return false;
    sessionfiles::StoredSessionFile file;
    std::vector<uint8_t> part;
    for (bool done = false; !done;) {
        part.clear();
        done = capture.step(&part);
        if (file.append(part.data(), part.size()) != 0) return false;
    }
    return file.finish(capture.serial()) == 0;
}

bool MirovaSystem::hasStoredInstance()
{
    return sessionfiles::hasStoredSession();
}

namespace {

// The stored session's flag; 0 when there is no file. A file too short to hold even the flag
// is damaged: it goes, so that nothing offers it.
int32_t storedFlag()
{
    const std::string path = sessionPath();
    STDFileStream stream(openRegularFile(path.c_str()), true);
    int32_t flag = 0;
    if (stream.isOpen() && stream.read(&flag, 4) != 4) {
        refuse(path, "the file is too short");
        return 0;
    }
    return flag;
}

} // namespace

bool sessionfiles::hasStoredSession()
{
    return storedFlag() != 0;
}

bool sessionfiles::hasStoredEdit()
{
    return storedFlag() == kStoredFlag;
}

bool MirovaSystem::restoreInstance(Listener* listener)
{
    const std::string path = sessionPath();
    STDFileStream file(openRegularFile(path.c_str()), true);
    if (!file.isOpen()) return false;
    const int64_t length = file.size();
    CountingStream stream(file);
    int32_t flag = 0;
    if (stream.read(&flag, 4) != 4) return refuse(path, "the file is too short");
    if (flag == 0) {
        LOG_DEBUG(Engine, "%s", "MirovaSystem: restoreInstance() - No stored instance, cancelling.. ");
        return false;
    }
    int32_t w = 0, h = 0;
    if (flag != kStoredFlag && flag != kStoredUneditedFlag) return refuse(path, "unknown flag");
    if (stream.read(&w, 4) != 4 || stream.read(&h, 4) != 4) return refuse(path, "the header is cut short");
    if (w < MinPhotoSide || h < MinPhotoSide || w > maxRenderSide() || h > maxRenderSide())
        return refuse(path, "the photo size is out of range");

    // The photo's size fixes every record's size: a file of any other length is refused
    // before anything is allocated.
    if (length != 12 + FaceEditPipe::storedSize(w, h) + kTrailerBytes)
        return refuse(path, "the file's length does not match the photo's size");

    Platform::get();
    std::unique_ptr<FaceEditPipe> restoredPipe(FaceEditPipe::fromStream(stream, w, h));
    if (!restoredPipe) return refuse(path, "a layer record is damaged or cut short");
    if (length - stream.consumed() != kTrailerBytes) return refuse(path, "the file's length does not match its layers");

    float strength = 0.5f;
    char lutPath[LutPathSize];
    if (stream.read(&strength, 4) != 4 || stream.read(lutPath, LutPathSize) != LutPathSize)
        return refuse(path, "the trailer is cut short");
    lutPath[LutPathSize - 1] = '\0';
    if (!std::isfinite(strength)) strength = 0.5f;
    strength = std::fmin(std::fmax(strength, 0.0f), 1.0f);

    MirovaSystem* engine = new MirovaSystem(w, h, restoredPipe.release(), strength, lutPath, listener);
    engine->edited_ = flag == kStoredFlag;
    adoptInstance(engine);
    return true;
}

MirovaSystem::MirovaSystem(int w, int h, FaceEditPipe* restoredPipe, float strength, const char* lutPath,
                           Listener* listener)
    : listener_(listener)
{
    for (int i = 0; i < 3; ++i) vignetteTarget_[i] = vignetteCurrent_[i] = 0;
    vignetteCenterTarget_[0] = vignetteCenterTarget_[1] = vignetteCenterCurrent_[0] = vignetteCenterCurrent_[1] = 0;
    config_ = TJSon::load("assets/main.conf");
    width_ = w;
    height_ = h;
    pipe_ = restoredPipe;
    lutBlender_ = new LutBlender(kStraightLut, kStraightLut);
    setUpViewAndTools();
    vignetteStrength_ = 0;
    vignetteForStrength(0, vignetteTarget_);
    if (lutPath[0] != '\0') setMainLut(acceptedLookPath(lutPath, looks_).c_str());
    originalReached_ = true;
    // The residual is kept against the photo's untouched bands, made again from the photo.
    loadOriginal();
    if (originalTexture_) {
        FaceEditPipe untouched(w, h, originalTexture_);
        keepResidual(originalTexture_, untouched);
        releaseOriginal();
    }
    finishConstruction();
    // The vignette eases in from nothing toward the stored strength.
    vignetteStrength_ = strength;
    vignetteForStrength(strength, vignetteTarget_);
}
