/*
 * Writes the edited photo as a layered Photoshop document from a worker thread. exportToFile
 * admits one export at a time and refuses the GUI thread. run captures the engine, its size and
 * the look table in one hop to the GUI thread, checks the unedited photo's cache file, and turns
 * every colour lookup into an ICC profile before anything is written. It then builds the layer
 * stack. Each layer is lazy: the writer calls its prepare, which renders that stage on the GUI
 * thread and reads the pixels back, and its release frees them again. abortAll sets a static flag
 * that exportToFile and the session's hops watch.
 */
#include "MirovaPSDExport.h"
#include "kit/LogCategories.h"


#include "AppPaths.h"
#include "sessionfiles.h"

#include "ICCProfileConverter.h"
#include "KSPSDWriter.h"
#include "NotificationCenter.h"
#include "kit/Dispatch.h"

#include "fbo.h"
#include "lutblender.h"
#include "mirovasystem.h"
#include "platform/platform.h"
#include "rgbaimage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// Shared by every export. running_ is claimed by exportToFile so that only one export runs at a
// time.
std::atomic<bool> MirovaPSDExport::running_{false};
// Set by abortAll. From then on exportToFile refuses new exports, and a failed write is reported
// as stopped.
std::atomic<bool> MirovaPSDExport::abort_{false};

namespace {

struct StageInfo {
    const char* name;
    bool adjustment;
};

// Indexed by stage number in the same order as renderStage's switch. Adjustment stages become
// one-channel adjustment layers that run later gives colour lookups.
const StageInfo kStages[MirovaPSDExport::kStageCount] = {
    {"Base", false},
    {"Clean", false},
    {"Detail", false},
    {"Redness Correction", true},
    {"Whiten Teeth", true},
    {"Vibrance", true},
    {"Decolor", true},
    {"Lighten and Darken", false},
    {"Local Color Adjustments", false},
    {"Additive", false},
    {"Vignette", false},
    {"Final", false},
};

// The Final stage also supplies the writer's preview layer.
constexpr int kFinalStage = 11;
constexpr int kCleanStage = 1;
const char* const kWhitenTable = "assets/luts/whiten.png.bin";
const char* const kRednessTable = "assets/luts/remove_red.png.bin";

// The caller owns the returned render target. Numbers outside 0 to 11 give nullptr.
Fbo* renderStage(MirovaSystem& engine, int n)
{
    switch (n) {
    case 0: return engine.renderBaseLayer();
    case 1: return engine.renderCleanLayer();
    case 2: return engine.renderDetailLayer();
    case 3: return engine.renderRednessMask();
    case 4: return engine.renderWhitenMask();
    case 5: return engine.renderVibranceMask();
    case 6: return engine.renderDecolorMask();
    case 7: return engine.renderLightenDarkenLayer();
    case 8: return engine.renderLocalColorLayer();
    case 9: return engine.renderAdditiveLayer();
    case 10: return engine.renderVignetteLayer();
    case 11: return engine.renderFinal(-1, -1);
    default: return nullptr;
    }
}

// "original.bin", mapped read-only for as long as the writer reads it.
class MappedOriginal {
public:
    ~MappedOriginal() { unmap(); }

    // Succeeds only for a regular file whose size equals expected, which must be non-zero. Any
    // earlier mapping is dropped first, so a failed call leaves nothing mapped.
    bool map(const std::string& path, size_t expected)
    {
        unmap();
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        struct stat info {};
        // A zero length is refused, because mmap rejects a zero-length mapping.
        bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && size_t(info.st_size) == expected && expected > 0;
        if (ok) {
            // Closing the descriptor afterwards is fine, because the mapping stays valid until
            // munmap.
            void* bytes = ::mmap(nullptr, expected, PROT_READ, MAP_PRIVATE, fd, 0);
            ok = bytes != MAP_FAILED;
            if (ok) {
                ::madvise(bytes, expected, MADV_SEQUENTIAL);
                bytes_ = static_cast<uint8_t*>(bytes);
                length_ = expected;
            }
        }
        ::close(fd);
        return ok;
    }

    void unmap()
    {
        // Can be called repeatedly: the pointer and length are reset, so the destructor does
        // nothing after a release.
        if (bytes_) ::munmap(bytes_, length_);
        bytes_ = nullptr;
        length_ = 0;
    }

    uint8_t* bytes() const { return bytes_; }
    size_t length() const { return length_; }

private:
    uint8_t* bytes_ = nullptr;
    size_t length_ = 0;
};

// A stage's pixels between its layer's prepare and release: R, G, B, A, rows packed.
struct StagePixels {
    std::vector<uint8_t> bytes;
};

// Reads rows [y0, y0 + rows) of a render target as the GPU gives them: R, G, B, A (the
// CPU mirror of a locked target holds blue first and keeps two more copies of the target).
void readRows(Fbo& target, int y0, int rows, uint8_t* destination) { target.readRowsFromGPU(y0, rows, destination); }

// Clean's fourth byte: 255 minus the clean mask, read a band of rows at a time.
void putInvertedMask(Fbo& mask, std::vector<uint8_t>& pixels)
{
    constexpr int kBand = 128;
    const int width = mask.width();
    // One band of 128 rows. At a width of 4000 this is 4000·128·4 = 2,048,000 bytes instead of the
    // whole mask.
    std::vector<uint8_t> band(size_t(width) * kBand * 4);
    for (int y0 = 0; y0 < mask.height(); y0 += kBand) {
        // The last band is shorter. A height of 300 reads bands of 128, 128 and 44 rows.
        const int rows = std::min(kBand, mask.height() - y0);
        readRows(mask, y0, rows, band.data());
        uint8_t* to = pixels.data() + size_t(y0) * width * 4;
        // Only the mask's first byte of each pixel is used. A mask value of 200 becomes an alpha
        // of 55. pixels must already hold width·height·4 bytes.
        for (size_t i = 0; i < size_t(width) * rows; ++i) to[i * 4 + 3] = uint8_t(255 - band[i * 4]);
    }
}

// An empty answer means the file exists with the expected size. Otherwise it is a phrase that the
// caller appends to its message.
std::string fileState(const std::string& path, size_t expected)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return "is missing";
    if (size_t(info.st_size) != expected)
        return "holds " + std::to_string(info.st_size) + " bytes, not the photo's " + std::to_string(expected);
    return std::string();
}

// Swapping red and blue changes the table in place, so the caller's image is altered too.
std::vector<uint8_t> tableProfile(RgbaImage& table, bool swapRedBlue, const char* description)
{
    if (swapRedBlue) table.flipRB();
    return ICCProfileConverter::convertTLUTCube(32, reinterpret_cast<const uint8_t*>(table.pixels()), description);
}

} // namespace

// One export's shared state: the abort flag its hops to the GUI thread watch, the engine it
// started with and where "original.bin" lies.
struct MirovaPSDExport::Session {
    explicit Session(const std::atomic<bool>& abort) : abort(abort) {}

    // On the GUI thread and waited for, unless the export is aborted first.
    bool hop(const std::function<void()>& step) const { return kit::dispatchMainSync(step, &abort); }

    // On the GUI thread: the engine the export started with, its context current.
    MirovaSystem* usableEngine() const
    {
        MirovaSystem* now = MirovaSystem::getInstance();
        // A different engine instance or a changed size gives nullptr, so a stage is never
        // rendered from another photo. A failed makeCurrent does the same.
        if (!now || now != engine || now->width() != width || now->height() != height) return nullptr;
        if (makeCurrent && !makeCurrent()) return nullptr;
        return now;
    }

    const std::atomic<bool>& abort;
    std::function<bool()> makeCurrent;
    MirovaSystem* engine = nullptr;   // compared, never used off the GUI thread
    int width = 0;
    int height = 0;
    std::string originalPath;
};

void MirovaPSDExport::postProgressNotification(float progress)
{
    // Posts progress as a value from 0 to 1 under the "PSDExport" name.
    kit::NotificationCenter::defaultCenter().post("PSDExport", nullptr, {{"progress", double(progress)}});
}

void MirovaPSDExport::abortAll()
{
    abort_.store(true);
}

std::string MirovaPSDExport::documentsDirectory()
{
    // Empty when the platform gives no folder or the folder cannot be created. Otherwise the
    // folder is restricted to its owner.
    const QString path = QFile::decodeName(QByteArray::fromStdString(apppaths::documentsDirectory()));
    if (path.isEmpty()) return std::string();
    if (!QDir().mkpath(path)) return std::string();
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return QFile::encodeName(path).toStdString();
}

// The engine's live look table, with red and blue swapped just as run swaps them. Empty when there
// is no engine.
std::vector<uint8_t> MirovaPSDExport::currentLutAsIcc()
{
    MirovaSystem* engine = MirovaSystem::getInstance();
    if (!engine) return {};
    RgbaImage table(BinLutWidth, BinLutHeight);
    engine->getLutData(table.pixels());
    return tableProfile(table, true, "here be dragons");
}

std::vector<uint8_t> MirovaPSDExport::loadLutasIcc(const std::string& path, const std::string& description)
{
    // A table that cannot be loaded gives an empty vector, which run treats as a failure.
    std::unique_ptr<RgbaImage> table(loadLutImage(path.c_str()));
    if (!table) return {};
    return tableProfile(*table, false, description.c_str());
}

// A three-channel layer read straight from the mapped cache file. Its prepare posts progress 0 and
// returns nullptr when the file cannot be mapped.
std::shared_ptr<KSPSDBitmapLayer> MirovaPSDExport::lazyOriginal(const std::shared_ptr<Session>& session)
{
    auto layer = std::make_shared<KSPSDBitmapLayer>();
    layer->setName("Original");
    layer->setNumberOfChannels(3);
    layer->setOpacity(1.0f);
    layer->setOffset(LXPoint{0, 0});
    auto mapping = std::make_shared<MappedOriginal>();
    layer->setLazyPrepare([session, mapping](KSPSDBitmapLayer&) -> DataRef {
        qCDebug(lcExport, "Original prepare");
        postProgressNotification(0.0f);
        // For example, a 4000×3000 photo expects 48,000,000 bytes.
        const size_t expected = size_t(session->width) * size_t(session->height) * 4;
        if (!mapping->map(session->originalPath, expected)) {
            qCDebug(lcExport, "MirovaPSDExport: %s could not be read", session->originalPath.c_str());
            return nullptr;
        }
        // The view points into the mapping, so the mapping must live until release, which is why
        // release unmaps it.
        return DataBuffer::view(mapping->bytes(), mapping->length());
    });
    // The mapping goes as soon as the writer has split the pixels into channels.
    layer->setLazyRelease([mapping](KSPSDBitmapLayer&, DataRef) { mapping->unmap(); });
    return layer;
}

std::shared_ptr<KSPSDBitmapLayer> MirovaPSDExport::lazyFboLayer(int n, const std::shared_ptr<Session>& session)
{
    std::shared_ptr<KSPSDBitmapLayer> layer;
    // Adjustment stages (Redness, Whiten, Vibrance, Decolor) get an adjustment layer with one
    // channel; the others get three.
    if (kStages[n].adjustment) {
        layer = std::make_shared<LXPSDAdjustmentLayer>();
        layer->setNumberOfChannels(1);
    } else {
        layer = std::make_shared<KSPSDBitmapLayer>();
        layer->setNumberOfChannels(3);
    }
    layer->setName(kStages[n].name);
    layer->setOpacity(1.0f);
    layer->setOffset(LXPoint{0, 0});

    // Shared between the prepare and release closures, so the pixels outlive prepare until release
    // runs.
    auto holder = std::make_shared<StagePixels>();
    layer->setLazyPrepare([n, session, holder](KSPSDBitmapLayer& self) -> DataRef {
        qCDebug(lcExport, "source %u/%u %s", unsigned(n), unsigned(kStageCount), kStages[n].name);
        // Stage n reports (n + 1) / 13. Base gives about 0.077 and Final gives 12/13, about 0.92.
        const float progress = float(n + 1) / 13.0f;
        self.setHackProgress(progress);
        self.setHackProgressStep(kChannelProgressStep);
        postProgressNotification(progress);

        // On the GUI thread: render, read back, and release the render target at once.
        holder->bytes.assign(size_t(session->width) * size_t(session->height) * 4, 0);
        bool rendered = false;
        const bool hopped = session->hop([&] {
            MirovaSystem* engine = session->usableEngine();
            if (!engine) return;
            std::unique_ptr<Fbo> target(renderStage(*engine, n));
            if (!target) return;
            readRows(*target, 0, target->height(), holder->bytes.data());
            // The stage's target is freed before the clean mask is rendered, so the two targets
            // are never alive together.
            target.reset();
            // Only Clean carries a fourth byte worth keeping: its inverted mask, which run matches
            // by giving Clean four channels.
            if (n == kCleanStage) {
                std::unique_ptr<Fbo> mask(engine->renderCleanMask());
                if (!mask) return;
                putInvertedMask(*mask, holder->bytes);
            }
            rendered = true;
        });
        // Either the hop was stopped, or the engine changed or a render failed. The buffer's
        // memory is released, and nullptr tells the writer there are no pixels.
        if (!hopped || !rendered) {
            qCDebug(lcExport, "MirovaPSDExport: the stage \"%s\" could not be rendered", kStages[n].name);
            holder->bytes = std::vector<uint8_t>();
            return nullptr;
        }
        // The pitch is given as the width in pixels.
        self.setPitch(uint64_t(session->width));
        return DataBuffer::view(holder->bytes.data(), holder->bytes.size());
    });
    // The pixels go as soon as the writer has split them into channels, and so does
    // what the channel workers freed (the allocator would keep it for later).
    layer->setLazyRelease([holder](KSPSDBitmapLayer&, DataRef) {
        // Assigning a fresh vector gives the capacity back, which clear would keep.
        holder->bytes = std::vector<uint8_t>();
        ::malloc_trim(0);
    });
    return layer;
}

// Refuses the GUI thread, because run's hops wait for the GUI thread.
bool MirovaPSDExport::exportToFile(const std::string& path, const Environment& environment, std::string* error)
{
    if (kit::isMainThread()) {
        if (error) *error = "The layered export must not run on the GUI thread";
        qCDebug(lcExport, "MirovaPSDExport: %s", "The layered export must not run on the GUI thread");
        return false;
    }
    bool expected = false;
    // Only one caller can move running_ from false to true; any concurrent call fails here.
    if (!running_.compare_exchange_strong(expected, true)) {
        if (error) *error = "Another layered export is running";
        qCDebug(lcExport, "MirovaPSDExport: %s", "Another layered export is running");
        return false;
    }
    // Checked after running_ has been claimed, so the claim must be released before returning.
    if (abort_.load()) {
        running_.store(false);
        if (error) *error = "The application is quitting";
        return false;
    }
    std::string reason;
    const bool written = run(path, environment, &reason);
    if (!written) qCDebug(lcExport, "MirovaPSDExport: %s", reason.c_str());
    // Posted on success and on failure alike, before running_ is released.
    postProgressNotification(1.0f);
    running_.store(false);
    // On success reason was never set, so error comes back empty.
    if (error) *error = reason;
    return written;
}

bool MirovaPSDExport::run(const std::string& path, const Environment& environment, std::string* error)
{
    // Writes through error without a check. exportToFile always passes a valid pointer.
    auto fail = [error](const std::string& reason) {
        *error = reason;
        return false;
    };
    // Shared with every lazy layer's closures, which may run for as long as the writer holds them.
    auto session = std::make_shared<Session>(abort_);
    session->makeCurrent = environment.makeCurrent;

    // A failed export must not leave an earlier document at the path looking like its result.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail("Could not replace " + path);
    // The folder must be both writable and searchable, or the document cannot be created in it.
    const std::string folder = QFileInfo(QString::fromStdString(path)).absolutePath().toStdString();
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return fail("Cannot write into the folder " + folder);

    // The engine, its size, the look table and where the unedited photo lies.
    RgbaImage lookTable(BinLutWidth, BinLutHeight);
    bool engineFound = false;
    // One hop captures the engine, its size, the cache path and the look table together, so they
    // all describe the same photo.
    const bool hopped = session->hop([&] {
        MirovaSystem* engine = MirovaSystem::getInstance();
        if (!engine || (session->makeCurrent && !session->makeCurrent())) return;
        session->engine = engine;
        session->width = engine->width();
        session->height = engine->height();
        session->originalPath = sessionfiles::originalCachePath();
        engine->getLutData(lookTable.pixels());
        engineFound = true;
    });
    // A stopped hop and a missing engine are told apart, so the message says why nothing was
    // written.
    if (!hopped) return fail("The export was stopped");
    if (!engineFound) return fail("There is no photo to export");

    // For example, 4000×3000 pixels give 48,000,000 bytes, which the cache file must match
    // exactly.
    const size_t photoBytes = size_t(session->width) * size_t(session->height) * 4;
    const std::string originalProblem = fileState(session->originalPath, photoBytes);
    if (!originalProblem.empty()) return fail(std::string("The unedited photo (") + sessionfiles::kOriginalCache + ") " + originalProblem);

    // Every lookup profile, made before anything is written.
    const std::vector<uint8_t> lookProfile = tableProfile(lookTable, true, "here be dragons");
    std::unique_ptr<RgbaImage> saturate(MirovaSystem::createSaturateLut());
    std::unique_ptr<RgbaImage> decolor(MirovaSystem::createDecolorLut());
    const std::vector<uint8_t> vibranceProfile = tableProfile(*saturate, true, "Saturate");
    const std::vector<uint8_t> decolorProfile = tableProfile(*decolor, true, "Decolor");
    // The generated tables are freed as soon as their profiles exist.
    saturate.reset();
    decolor.reset();
    const std::vector<uint8_t> whitenProfile = loadLutasIcc(kWhitenTable, "Whiten Teeth");
    if (whitenProfile.empty()) return fail(std::string("The lookup table ") + kWhitenTable + " is missing or short");
    const std::vector<uint8_t> rednessProfile = loadLutasIcc(kRednessTable, "Redness");
    if (rednessProfile.empty()) return fail(std::string("The lookup table ") + kRednessTable + " is missing or short");
    // Checked only after the loaded tables, so a missing asset file is named first.
    if (lookProfile.empty() || vibranceProfile.empty() || decolorProfile.empty())
        return fail("A colour lookup could not be made into a profile");

    // The document and its layers, bottom to top.
    const LXSize size{double(session->width), double(session->height)};
    KSPSDWriter writer(size, 300.0f, 1);
    // The preview is rendered from the Final stage and is not in the layer list.
    writer.setPreviewLayer(lazyFboLayer(kFinalStage, session));

    auto original = lazyOriginal(session);
    auto lumetta = std::make_shared<LXPSDGroupOpeningLayer>("Lumetta", 1.0f, true);
    auto bright = std::make_shared<LXPSDGroupOpeningLayer>("Bright-3", 1.0f, true);
    auto base = lazyFboLayer(0, session);
    auto clean = lazyFboLayer(1, session);
    auto detail = lazyFboLayer(2, session);
    auto closeBright = std::make_shared<LXPSDGroupClosingLayer>();
    auto redness = lazyFboLayer(3, session);
    auto whiten = lazyFboLayer(4, session);
    auto vibrance = lazyFboLayer(5, session);
    auto decolorLayer = lazyFboLayer(6, session);
    auto lighten = lazyFboLayer(7, session);
    auto localColor = lazyFboLayer(8, session);
    auto additive = lazyFboLayer(9, session);
    auto look = std::make_shared<LXPSDAdjustmentLayer>();
    auto vignette = lazyFboLayer(10, session);
    auto closeLumetta = std::make_shared<LXPSDGroupClosingLayer>();
    // Bottom to top: Original, then the Lumetta group, which holds the Bright-3 group (Base,
    // Clean, Detail) followed by the corrections, the look and the vignette.
    writer.layers() = {original, lumetta,      bright, base,       clean,    detail,   closeBright,
                       redness,  whiten,       vibrance, decolorLayer, lighten, localColor, additive,
                       look,     vignette,     closeLumetta};

    // Each closing layer is told which opening layer it ends.
    closeBright->setGroupOpeningLayer(bright);
    closeLumetta->setGroupOpeningLayer(lumetta);
    clean->setBlendMode("lLit");
    // Four channels, so the inverted clean mask in the fourth byte is written as well.
    clean->setNumberOfChannels(4);
    detail->setBlendMode("lLit");
    lighten->setBlendMode("sLit");
    localColor->setBlendMode("sLit");
    additive->setBlendMode("lddg");
    vignette->setBlendMode("mul ");
    writer.setHasTransparentLayers(true);

    look->setName("Looks: " + environment.lookName);
    look->setColorLookup(lookProfile);
    // The cast holds because stages 3 to 6 were created as adjustment layers in lazyFboLayer.
    std::static_pointer_cast<LXPSDAdjustmentLayer>(vibrance)->setColorLookup(vibranceProfile);
    std::static_pointer_cast<LXPSDAdjustmentLayer>(decolorLayer)->setColorLookup(decolorProfile);
    std::static_pointer_cast<LXPSDAdjustmentLayer>(whiten)->setColorLookup(whitenProfile);
    std::static_pointer_cast<LXPSDAdjustmentLayer>(redness)->setColorLookup(rednessProfile);

    // Additive, the look and the group markers are written without deflate.
    for (const auto& layer : {original, base, detail, clean, lighten, vignette, localColor, redness, whiten,
                              vibrance, decolorLayer})
        layer->setUseDeflate(true);
    // Every layer, groups and lookups included, takes the document's size here.
    for (const auto& layer : writer.layers()) layer->setDocumentSize(writer.documentSize());
    writer.setColorProfile(2);

    LXPSDError writeError;
    // A write that fails after abortAll is reported as stopped, not as a write error.
    if (!writer.writeToFile(path, &writeError)) {
        if (abort_.load()) return fail("The export was stopped");
        return fail("The document could not be written (" + writeError.message + ")");
    }
    return true;
}
