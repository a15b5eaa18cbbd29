// The session file "rawstored.bin": the whole edit (the pipe's layers and masks, the
// vignette strength and the chosen look), written when the application leaves and read
// back when the user continues. Little-endian, no padding:
//   int32 flag (-1: stored), int32 width, int32 height, the pipe's section,
//   float32 vignette strength, 3000 bytes of look path (NUL-terminated, zero-filled).

#include "mirovasystem.h"

#include "faceeditpipe.h"
#include "lutblender.h"
#include "platform/platform.h"
#include "skintool.h"
#include "tjson.h"
#include "tstream.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

const char* const kSessionFile = "rawstored.bin";
const char* const kStraightLut = "assets/luts/straight.binlut.bin";
const int32_t kStoredFlag = -1;
const int kTrailerBytes = 4 + MirovaSystem::LutPathSize;

std::string sessionPath()
{
    char path[Platform::TempPathSize];
    Platform::get()->getTempPath(path, kSessionFile);
    return path;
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
    std::fprintf(stderr, "MirovaSystem: the stored session cannot be restored (%s); removing it\n", why);
    std::remove(path.c_str());
    return false;
}

} // namespace

bool MirovaSystem::storeInstance()
{
    MirovaSystem* engine = getInstance();
    if (!engine || !engine->pipe_) return false;
    const std::string path = sessionPath();
    const std::string partial = path + ".partial";
    STDFileStream stream(std::fopen(partial.c_str(), "wb"), false);
    if (!stream.isOpen()) {
        std::fprintf(stderr, "MirovaSystem: cannot write %s\n", partial.c_str());
        return false;
    }
    const int32_t header[3] = {kStoredFlag, engine->width_, engine->height_};
    stream.write(header, sizeof header);
    engine->pipe_->writeToStream(stream);
    const float strength = engine->vignetteStrength_;
    stream.write(&strength, 4);
    char lutPath[LutPathSize];
    copyPathField(lutPath, LutPathSize, engine->mainLutPath_);
    stream.write(lutPath, LutPathSize);
    if (!stream.close()) {
        std::fprintf(stderr, "MirovaSystem: writing the session failed (disk full?); the previous one is kept\n");
        std::remove(partial.c_str());
        return false;
    }
    if (std::rename(partial.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "MirovaSystem: cannot put the session in place at %s\n", path.c_str());
        std::remove(partial.c_str());
        return false;
    }
    return true;
}

bool MirovaSystem::hasStoredInstance()
{
    STDFileStream stream(std::fopen(sessionPath().c_str(), "rb"), true);
    int32_t flag = 0;
    return stream.read(&flag, 4) == 4 && flag != 0;
}

bool MirovaSystem::restoreInstance(Listener* listener)
{
    const std::string path = sessionPath();
    STDFileStream file(std::fopen(path.c_str(), "rb"), true);
    if (!file.isOpen()) return false;
    const int64_t length = file.size();
    CountingStream stream(file);
    int32_t flag = 0;
    if (stream.read(&flag, 4) != 4) return false;
    if (flag == 0) {
        puts("MirovaSystem: restoreInstance() - No stored instance, cancelling.. ");
        return false;
    }
    int32_t w = 0, h = 0;
    if (flag != kStoredFlag) return refuse(path, "unknown flag");
    if (stream.read(&w, 4) != 4 || stream.read(&h, 4) != 4) return refuse(path, "the header is cut short");
    if (w < MinPhotoSide || h < MinPhotoSide || w > MaxPhotoSide || h > MaxPhotoSide)
        return refuse(path, "the photo size is out of range");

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

    adoptInstance(new MirovaSystem(w, h, restoredPipe.release(), strength, lutPath, listener));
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
    if (lutPath[0] != '\0') setMainLut(lutPath);
    originalReached_ = true;
    finishConstruction();
    // The vignette eases in from nothing toward the stored strength.
    vignetteStrength_ = strength;
    vignetteForStrength(strength, vignetteTarget_);
}
