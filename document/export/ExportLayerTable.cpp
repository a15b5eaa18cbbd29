#include "ExportLayerTable.h"

#include "KSPSDWriter.h"
#include "MirovaPSDExport.h"
#include "kit/Dispatch.h"
#include "kit/LogCategories.h"

#include "WorkQueue.h"
#include "fbo.h"
#include "gpuworkmark.h"
#include "mirovasystem.h"

#include <cerrno>
#include <chrono>
#include <thread>
#include <cstdio>
#include <functional>
#include <future>
#include <mutex>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
using R = LayerRecord;
// The four colour-lookup layers' masks come from one render, one a channel.
Fbo* lookupMasks(MirovaSystem& e) { return e.renderLookupMasks(); }
} // namespace

const std::vector<LayerRecord> kExportRecords = {
    {"Original", R::Original, -1, nullptr, nullptr, 3, "norm", R::NoLookup, R::Deflate},
    {"Lumetta", R::GroupStart, -1, nullptr, nullptr, 0, nullptr, R::NoLookup, R::Stored},
    {"Bright-3", R::GroupStart, -1, nullptr, nullptr, 0, nullptr, R::NoLookup, R::Stored},
    {"Base", R::Pixels, 0, [](MirovaSystem& e) { return e.renderBaseLayer(); }, nullptr, 3, "norm", R::NoLookup,
     R::Deflate},
    {"Clean", R::Pixels, 1, [](MirovaSystem& e) { return e.renderCleanLayer(); },
     [](MirovaSystem& e) { return e.renderCleanMask(); }, 4, "lLit", R::NoLookup, R::Deflate},
    {"Detail", R::Pixels, 2, [](MirovaSystem& e) { return e.renderDetailLayer(); }, nullptr, 3, "lLit", R::NoLookup,
     R::Deflate},
    {"Bright-3", R::GroupEnd, -1, nullptr, nullptr, 0, nullptr, R::NoLookup, R::Stored},
    {"Redness Correction", R::Lookup, 3, lookupMasks, nullptr, 1, "norm", R::RednessTable, R::Deflate, 0},
    {"Whiten Teeth", R::Lookup, 4, lookupMasks, nullptr, 1, "norm", R::WhitenTable, R::Deflate, 1},
    {"Vibrance", R::Lookup, 5, lookupMasks, nullptr, 1, "norm", R::SaturateTable, R::Deflate, 2},
    {"Decolor", R::Lookup, 6, lookupMasks, nullptr, 1, "norm", R::DecolorTable, R::Deflate, 3},
    {"Lighten and Darken", R::Pixels, 7, [](MirovaSystem& e) { return e.renderLightenDarkenLayer(); }, nullptr, 3,
     "sLit", R::NoLookup, R::Deflate},
    {"Local Color Adjustments", R::Pixels, 8, [](MirovaSystem& e) { return e.renderLocalColorLayer(); }, nullptr, 3,
     "sLit", R::NoLookup, R::Deflate},
    {"Additive", R::Pixels, 9, [](MirovaSystem& e) { return e.renderAdditiveLayer(); }, nullptr, 3, "lddg",
     R::NoLookup, R::RunLength},
    {"Looks: ", R::Lookup, -1, nullptr, nullptr, 0, nullptr, R::LookTable, R::Stored},
    {"Vignette", R::Pixels, 10, [](MirovaSystem& e) { return e.renderVignetteLayer(); }, nullptr, 3, "mul ",
     R::NoLookup, R::Deflate},
    {"Lumetta", R::GroupEnd, -1, nullptr, nullptr, 0, nullptr, R::NoLookup, R::Stored},
};
const LayerRecord kExportComposite = {"Final", R::Pixels, 11, [](MirovaSystem& e) { return e.renderFinal(-1, -1); },
                                     nullptr, 3, "norm", R::NoLookup, R::RunLength};

bool ExportSession::hop(const std::function<void()>& step) const { return kit::dispatchMainSync(step, &abort); }

Fbo* ExportSession::takeKept(Fbo* (*render)(MirovaSystem&))
{
    if (!kept_ || keptRender_ != render) return nullptr;
    Fbo* target = kept_;
    kept_ = nullptr;
    keptRender_ = nullptr;
    return target;
}

void ExportSession::keep(Fbo* target, Fbo* (*render)(MirovaSystem&))
{
    kept_ = target;
    keptRender_ = render;
}

void ExportSession::releaseKept(MirovaSystem& engine)
{
    if (kept_) engine.recycleStageTarget(kept_);
    kept_ = nullptr;
    keptRender_ = nullptr;
}

MirovaSystem* ExportSession::usableEngine() const
{
    MirovaSystem* now = findEngine ? findEngine() : MirovaSystem::getInstance();
    if (!now || now->serial() != engineSerial || now->width() != width || now->height() != height) return nullptr;
    if (makeCurrent && !makeCurrent()) return nullptr;
    return now;
}

void ExportSession::report(float value) const
{
    MirovaPSDExport::postProgressNotification(value);
    if (progress) progress(value);
}

namespace {

// "original.bin", read a band of rows at a time by the channels that code it: neither the
// whole photo nor its planes are held while they code.
class OriginalRows {
public:
    OriginalRows(std::string path, size_t rowBytes, size_t rows, SessionRef session)
        : path_(std::move(path)), rowBytes_(rowBytes), rows_(rows), session_(std::move(session))
    {
    }
    ~OriginalRows()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    OriginalRows(const OriginalRows&) = delete;
    OriginalRows& operator=(const OriginalRows&) = delete;

    // Rows [y0, y0 + rows) into to; false when the file is not the photo's or cannot be read.
    bool read(int64_t y0, int64_t rows, uint8_t* to)
    {
        const int fd = open();
        if (fd < 0 || y0 < 0 || rows < 0 || size_t(y0 + rows) > rows_) return false;
        size_t left = size_t(rows) * rowBytes_;
        off_t at = off_t(size_t(y0) * rowBytes_);
        while (left > 0) {
            const ssize_t got = ::pread(fd, to, left, at);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            to += got;
            at += got;
            left -= size_t(got);
        }
        return true;
    }

private:
    int open()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (opened_) return fd_;
        opened_ = true;
        qCDebug(lcExport, "Original prepare");
        session_->report(0.0f);
        const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return -1;
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || size_t(info.st_size) != rowBytes_ * rows_ ||
            rows_ == 0) {
            ::close(fd);
            qCDebug(lcExport, "MirovaPSDExport: %s could not be read", path_.c_str());
            return -1;
        }
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        fd_ = fd;
        return fd_;
    }

    const std::string path_;
    const size_t rowBytes_;
    const size_t rows_;
    std::mutex mutex_;
    bool opened_ = false;
    int fd_ = -1;
    SessionRef session_;
};

// Reads rows [y0, y0 + rows) of a render target as the GPU gives them: R, G, B, A (the
// CPU mirror of a locked target holds blue first and keeps two more copies of the target).
void readRows(Fbo& target, int y0, int rows, uint8_t* destination) { target.readRowsFromGPU(y0, rows, destination); }

// Waits, off the GUI thread, until the GPU has drawn what the GUI thread issued before the
// mark: the GUI thread only looks at the mark now and then and serves its events meanwhile.
// The mark is let go on the GUI thread. False when the export was stopped or the engine went.
bool waitUntilDrawn(const ExportSession& session, std::unique_ptr<GpuWorkMark>& drawn)
{
    bool passed = false, usable = true;
    while (usable && !passed) {
        if (!session.hop([&] {
                usable = session.usableEngine() != nullptr;
                passed = usable && drawn->passed();
                if (passed || !usable) drawn.reset();
            }))
            return false;
        if (!passed && usable) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return passed;
}

// Reads render targets back a few bands of rows at a time, each few in a turn of the GUI
// thread's event loop (the export waits on its own thread between them), and hands each band
// to helper threads, which put it where it goes (split into a layer's planes, the first touch
// of their pages included) while the next bands are read.
class BandReader {
public:
    BandReader() : helpers_(kHelpers) {}

    // Every band of target, in order of rows: use(band's R, G, B, A pixels, first row, rows)
    // runs on a helper; returns when all have run, false when the export was stopped or the
    // engine went meanwhile. The target's drawing is done (waitUntilDrawn).
    bool read(const ExportSession& session, Fbo& target, const std::function<void(const uint8_t*, size_t, size_t)>& use)
    {
        const size_t width = size_t(target.width());
        std::future<void> pending[kSlots];
        int firstRow[kSlots] = {}, rowCount[kSlots] = {};
        for (auto& slot : slots_) slot.resize(width * kBandRows * 4);
        bool usable = true;
        int y0 = 0;
        for (size_t half = 0; usable && y0 < target.height(); half ^= 1) {
            // The helpers are done with this half's bands before they are read into again.
            const size_t from = half * kPerTurn, to = from + kPerTurn;
            for (size_t s = from; s < to; ++s)
                if (pending[s].valid()) pending[s].get();
            size_t read = from;
            const bool hopped = session.hop([&] {
                usable = session.usableEngine() != nullptr;
                for (; usable && read < to && y0 < target.height(); ++read) {
                    firstRow[read] = y0;
                    rowCount[read] = std::min(kBandRows, target.height() - y0);
                    readRows(target, y0, rowCount[read], slots_[read].data());
                    y0 += rowCount[read];
                }
            });
            usable = usable && hopped;
            for (size_t s = from; usable && s < read; ++s) {
                const uint8_t* band = slots_[s].data();
                const size_t first = size_t(firstRow[s]), rows = size_t(rowCount[s]);
                pending[s] = helpers_.enqueue([&use, band, first, rows] { use(band, first, rows); });
            }
        }
        for (auto& task : pending)
            if (task.valid()) task.get();
        return usable;
    }

    // The bands' memory goes until the next read.
    void release()
    {
        for (auto& slot : slots_) {
            slot.clear();
            slot.shrink_to_fit();
        }
    }

private:
    static constexpr int kBandRows = 64;
    // Bands read in one turn of the GUI thread, while the helpers take the other half's.
    static constexpr size_t kPerTurn = 4;
    static constexpr size_t kSlots = 2 * kPerTurn;
    static constexpr int kHelpers = 3;
    WorkQueue helpers_;
    std::vector<uint8_t> slots_[kSlots];
};

// A render target's channels firstChannel onwards into planes (plane c's rows packed, width
// bytes each).
bool readIntoPlanes(const ExportSession& session, BandReader& reader, Fbo& target, int64_t firstChannel,
                    int64_t channels, uint8_t* const* planes)
{
    const size_t width = size_t(target.width());
    return reader.read(session, target, [&](const uint8_t* band, size_t y0, size_t rows) {
        uint8_t* to[KSPSDBitmapLayer::maximumChannels] = {};
        for (int64_t c = 0; c < channels; ++c) to[c] = planes[c] + y0 * width;
        KSPSDBitmapLayer::splitRows(band, width * 4, width, rows, channels, to, firstChannel);
    });
}

// Clean's fourth channel: 255 minus the clean mask.
bool putInvertedMask(const ExportSession& session, BandReader& reader, Fbo& mask, uint8_t* plane)
{
    const size_t width = size_t(mask.width());
    return reader.read(session, mask, [&](const uint8_t* band, size_t y0, size_t rows) {
        uint8_t* to = plane + y0 * width;
        for (size_t i = 0; i < width * rows; ++i) to[i] = uint8_t(255 - band[i * 4]);
    });
}

void setUpLayer(KSPSDBitmapLayer& layer, const LayerRecord& record)
{
    layer.setName(record.name);
    if (record.channels > 0) layer.setNumberOfChannels(record.channels);
    if (record.blend) layer.setBlendMode(record.blend);
    layer.setUseDeflate(record.coding == LayerRecord::Deflate);
    if (record.kind == LayerRecord::Original || record.stage >= 0) {
        layer.setOpacity(1.0f);
        layer.setOffset(LXPoint{0, 0});
    }
}

std::shared_ptr<KSPSDBitmapLayer> lazyOriginal(const LayerRecord& record, const SessionRef& session)
{
    auto layer = std::make_shared<KSPSDBitmapLayer>();
    setUpLayer(*layer, record);
    layer->setProgressReport(session->progress);
    auto rows = std::make_shared<OriginalRows>(session->originalPath, size_t(session->width) * 4,
                                               size_t(session->height), session);
    layer->setRowSource([rows](int64_t y0, int64_t count, uint8_t* to) { return rows->read(y0, count, to); });
    return layer;
}

// Says which stage is being prepared, with the progress it stands for.
void announceStage(KSPSDBitmapLayer& layer, const LayerRecord& stage, const ExportSession& session)
{
    qCDebug(lcExport, "source %u/%u %s", unsigned(stage.stage), unsigned(MirovaPSDExport::kStageCount), stage.name);
    const float progress = float(stage.stage + 1) / 13.0f;
    layer.setHackProgress(progress);
    layer.setHackProgressStep(MirovaPSDExport::kChannelProgressStep);
    layer.setProgressReport(session.progress);
    session.report(progress);
}

// A record whose planes a stage render fills when the writer reaches it: the stage is rendered
// on the GUI thread, and once the GPU has drawn it, read back a few bands of rows a turn of
// the GUI thread's event loop straight into the layer's planes, so no copy of the whole stage
// is held beside them and the interface goes on meanwhile.
void makeLazyPlanes(KSPSDBitmapLayer& layer, const LayerRecord& record, bool keepsRender, const SessionRef& session,
                    const std::shared_ptr<BandReader>& reader)
{
    const LayerRecord* stage = &record;
    layer.setPlaneFill([stage, keepsRender, session, reader](KSPSDBitmapLayer& self, uint8_t* const* planes,
                                                             int64_t channels) {
        announceStage(self, *stage, *session);
        // The targets live on this thread between the GUI thread's turns, and go on it.
        std::unique_ptr<Fbo> target, mask;
        std::unique_ptr<GpuWorkMark> drawn;
        auto renderOnGui = [&](std::unique_ptr<Fbo>& into, Fbo* (*render)(MirovaSystem&), bool mayBeKept) {
            return session->hop([&] {
                MirovaSystem* engine = session->usableEngine();
                if (!engine) return;
                // The render the record before kept, when this record shares it.
                if (mayBeKept) into.reset(session->takeKept(render));
                if (!into) {
                    if (mayBeKept) session->releaseKept(*engine);
                    into.reset(render(*engine));
                }
                if (into) drawn = MirovaSystem::markIssuedWork();
            }) && into && waitUntilDrawn(*session, drawn);
        };
        const int64_t colours = stage->inverseAlpha ? std::min<int64_t>(channels, 3) : channels;
        bool rendered = renderOnGui(target, stage->render, true) &&
                        readIntoPlanes(*session, *reader, *target, stage->fromChannel, colours, planes);
        // The next record reads the same render, or the next stage draws into its target.
        session->hop([&] {
            MirovaSystem* engine = session->usableEngine();
            if (engine && rendered && keepsRender)
                session->keep(target.release(), stage->render);
            else if (engine && target)
                engine->recycleStageTarget(target.release());
            target.reset();
        });
        if (rendered && stage->inverseAlpha && channels > 3) {
            rendered = renderOnGui(mask, stage->inverseAlpha, false) &&
                       putInvertedMask(*session, *reader, *mask, planes[3]);
            session->hop([&] {
                if (MirovaSystem* engine = session->usableEngine(); engine && mask)
                    engine->recycleStageTarget(mask.release());
                mask.reset();
            });
        }
        reader->release();
        if (!rendered) {
            qCDebug(lcExport, "MirovaPSDExport: the stage \"%s\" could not be rendered", stage->name);
            return false;
        }
        return true;
    });
    // While the writer waits for room for this layer, its stage is rendered into the one
    // stage target (which the export keeps anyway), unless a render is kept already; the
    // fill then finds it kept and only reads it back.
    layer.setPrepareAhead([stage, session](KSPSDBitmapLayer&) {
        session->hop([&] {
            MirovaSystem* engine = session->usableEngine();
            if (!engine || session->keepsARender()) return;
            if (Fbo* target = stage->render(*engine)) session->keep(target, stage->render);
        });
    });
}

// The composite: rendered when the writer makes it ready (while the last layers code), then
// read back a batch of rows at a time as the writer codes them, once for each channel; its
// render target goes when the writer is done with it. The finished photo is never held
// whole beside its render target.
void makeCompositeRows(KSPSDBitmapLayer& layer, const LayerRecord& record, const SessionRef& session)
{
    // The render target, touched on the GUI thread only.
    auto target = std::make_shared<Fbo*>(nullptr);
    const LayerRecord* stage = &record;
    layer.setPrepareAhead([stage, session, target](KSPSDBitmapLayer& self) {
        announceStage(self, *stage, *session);
        std::unique_ptr<GpuWorkMark> drawn;
        const bool hopped = session->hop([&] {
            MirovaSystem* engine = session->usableEngine();
            if (!engine || *target) return;
            session->releaseKept(*engine);
            *target = stage->render(*engine);
            if (*target) drawn = MirovaSystem::markIssuedWork();
        });
        // The rows are read once the GPU has drawn them, waited for off the GUI thread.
        if (!hopped || !*target || !waitUntilDrawn(*session, drawn))
            qCDebug(lcExport, "MirovaPSDExport: the stage \"%s\" could not be rendered", stage->name);
    });
    layer.setRowSource([session, target](int64_t y0, int64_t rows, uint8_t* to) {
        bool read = false;
        session->hop([&] {
            Fbo* rendered = *target;
            if (!rendered || !session->usableEngine()) return;
            if (y0 < 0 || rows < 1 || y0 + rows > rendered->height()) return;
            readRows(*rendered, int(y0), int(rows), to);
            read = true;
        });
        return read;
    });
    layer.setLazyRelease([session, target](KSPSDBitmapLayer&, DataRef) {
        // Also when the photo changed meanwhile: the target belongs to the context, not to
        // the engine. A context that is gone took the target's memory with it.
        session->hop([&] {
            if (!*target) return;
            if (!session->makeCurrent || session->makeCurrent()) delete *target;
            *target = nullptr;
        });
        // What the coding workers freed goes too (the allocator would keep it for later).
        ::malloc_trim(0);
    });
}

// The document's records, bottom to top, each group's end paired with its start.
} // namespace

LXPSDLayerList assembleExportRecords(const SessionRef& session, const LookupProfiles& profiles,
                                     const std::string& lookName)
{
    LXPSDLayerList records;
    std::vector<std::shared_ptr<LXPSDGroupOpeningLayer>> open;
    // Whether the next record that renders reads the same render as this one.
    auto sharedWithNext = [](size_t i) {
        for (size_t j = i + 1; j < kExportRecords.size(); ++j)
            if (kExportRecords[j].render) return kExportRecords[j].render == kExportRecords[i].render;
        return false;
    };
    auto reader = std::make_shared<BandReader>();
    for (size_t i = 0; i < kExportRecords.size(); ++i) {
        const LayerRecord& record = kExportRecords[i];
        switch (record.kind) {
        case LayerRecord::GroupStart:
            open.push_back(std::make_shared<LXPSDGroupOpeningLayer>(record.name, 1.0f, true));
            records.push_back(open.back());
            break;
        case LayerRecord::GroupEnd: {
            auto end = std::make_shared<LXPSDGroupClosingLayer>();
            end->setGroupOpeningLayer(open.back());
            open.pop_back();
            records.push_back(end);
            break;
        }
        case LayerRecord::Original: records.push_back(lazyOriginal(record, session)); break;
        case LayerRecord::Pixels:
        case LayerRecord::Lookup: {
            std::shared_ptr<KSPSDBitmapLayer> layer;
            if (record.kind == LayerRecord::Lookup) {
                auto lookup = std::make_shared<LXPSDAdjustmentLayer>();
                lookup->setColorLookup(profiles.bySource[record.lookup]);
                layer = lookup;
            } else {
                layer = std::make_shared<KSPSDBitmapLayer>();
            }
            setUpLayer(*layer, record);
            if (record.lookup == LayerRecord::LookTable) layer->setName(record.name + lookName);
            if (record.render) makeLazyPlanes(*layer, record, sharedWithNext(i), session, reader);
            records.push_back(layer);
            break;
        }
        }
    }
    return records;
}


std::shared_ptr<KSPSDBitmapLayer> exportComposite(const SessionRef& session)
{
    auto composite = std::make_shared<KSPSDBitmapLayer>();
    setUpLayer(*composite, kExportComposite);
    makeCompositeRows(*composite, kExportComposite, session);
    return composite;
}
