#include "ExportLayerTable.h"

#include "KSPSDWriter.h"
#include "MirovaPSDExport.h"
#include "kit/Dispatch.h"
#include "kit/LogCategories.h"

#include "fbo.h"
#include "gpuworkmark.h"
#include "mirovasystem.h"
#include "platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
using R = LayerRecord;
using S = MirovaSystem::ExportStage;
constexpr std::nullopt_t none = std::nullopt;
} // namespace

// (The four colour-lookup layers' masks are one stage, one a channel.)
const std::vector<LayerRecord> kExportRecords = {
    {"Original", R::Original, -1, none, none, 3, "norm", R::NoLookup, R::Deflate},
    {"Lumetta", R::GroupStart, -1, none, none, 0, nullptr, R::NoLookup, R::Stored},
    {"Bright-3", R::GroupStart, -1, none, none, 0, nullptr, R::NoLookup, R::Stored},
    {"Base", R::Pixels, 0, S::Base, none, 3, "norm", R::NoLookup, R::Deflate},
    {"Clean", R::Pixels, 1, S::Clean, S::CleanMask, 4, "lLit", R::NoLookup, R::Deflate},
    {"Detail", R::Pixels, 2, S::Detail, none, 3, "lLit", R::NoLookup, R::Deflate},
    {"Bright-3", R::GroupEnd, -1, none, none, 0, nullptr, R::NoLookup, R::Stored},
    {"Redness Correction", R::Lookup, 3, S::LookupMasks, none, 1, "norm", R::RednessTable, R::Deflate, 0},
    {"Whiten Teeth", R::Lookup, 4, S::LookupMasks, none, 1, "norm", R::WhitenTable, R::Deflate, 1},
    {"Vibrance", R::Lookup, 5, S::LookupMasks, none, 1, "norm", R::SaturateTable, R::Deflate, 2},
    {"Decolor", R::Lookup, 6, S::LookupMasks, none, 1, "norm", R::DecolorTable, R::Deflate, 3},
    {"Lighten and Darken", R::Pixels, 7, S::LightenDarken, none, 3, "sLit", R::NoLookup, R::Deflate},
    {"Local Color Adjustments", R::Pixels, 8, S::LocalColor, none, 3, "sLit", R::NoLookup, R::Deflate},
    {"Additive", R::Pixels, 9, S::Additive, none, 3, "lddg", R::NoLookup, R::RunLength},
    {"Looks: ", R::Lookup, -1, none, none, 0, nullptr, R::LookTable, R::Stored},
    {"Vignette", R::Pixels, 10, S::Vignette, none, 3, "mul ", R::NoLookup, R::Deflate},
    {"Lumetta", R::GroupEnd, -1, none, none, 0, nullptr, R::NoLookup, R::Stored},
};
const LayerRecord kExportComposite = {"Final", R::Pixels, 11, none, none, 3, "norm", R::NoLookup, R::RunLength};

bool ExportSession::hop(const std::function<void()>& step) const { return kit::dispatchMainSync(step, &abort); }

int ExportSession::bandRows() const
{
    // About 8 MiB of texels a band unless asked otherwise: a few dozen bands at 45
    // megapixels, each a short turn of the GUI thread to read back. A multiple of 64 rows,
    // where the software renderer's tiles start: the finished photo drawn in such bands keeps
    // closest to the one drawn whole (MirovaSystem::renderFinalRows).
    constexpr int kTileRows = 64;
    const int rows = bandRowsAsked > 0 ? bandRowsAsked
                                       : std::max(kTileRows, (8 << 20) / (std::max(1, width) * 4) / kTileRows * kTileRows);
    return std::max(1, std::min(height, rows));
}

Fbo* ExportSession::stageBand(int which)
{
    Fbo*& band = bands_[which];
    if (!band) band = Platform::get()->createFbo(width, bandRows());
    return band;
}

void ExportSession::releaseBands()
{
    // A context that is gone took the targets' memory with it.
    const bool current = !makeCurrent || makeCurrent();
    for (Fbo*& band : bands_) {
        if (band && current) delete band;
        band = nullptr;
    }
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

// Draws a stage a band of rows at a time into the export's two band targets: a turn of the
// GUI thread reads the two bands once the GPU has drawn both (looked at without waiting; the
// export waits on its own thread between turns; a read would wait for every drawing issued
// before it) and starts the drawing of the next two, which the GPU draws while this thread
// hands the two read on: use(R, G, B, A rows, first row, rows) takes each band, in order.
// No photo-size target is held. Every band shows the same edit: when the edit changed
// meanwhile, the stage is drawn again from its first band (the last try takes the edit as it
// finds it). False when the export was stopped or the engine went.
bool drawInBands(ExportSession& session, LayerRecord::Stage stage,
                 const std::function<void(const uint8_t*, size_t, size_t)>& use)
{
    constexpr int kTries = 3;
    const int height = session.height, bandRows = session.bandRows();
    const int bands = (height + bandRows - 1) / bandRows;
    std::vector<uint8_t> rows[2];
    for (auto& band : rows) band.resize(size_t(session.width) * size_t(bandRows) * 4);
    for (int attempt = 1; attempt <= kTries; ++attempt) {
        std::unique_ptr<GpuWorkMark> drawn[2];   // the band drawing into each target
        uint64_t edits = 0;
        bool usable = false, changed = false;
        // Bands first and first + 1 (those there are), one a target.
        auto drawPair = [&](MirovaSystem& engine, int first) {
            for (int band = first; band < std::min(bands, first + 2); ++band) {
                engine.drawStageRows(stage, *session.stageBand(band % 2), band * bandRows);
                drawn[band % 2] = MirovaSystem::markIssuedWork();
            }
        };
        if (!session.hop([&] {
                MirovaSystem* engine = session.usableEngine();
                if (!(usable = engine != nullptr)) return;
                edits = engine->editCount();
                drawPair(*engine, 0);
            }) ||
            !usable)
            return false;
        for (int first = 0; first < bands && !changed; first += 2) {
            const int pair = std::min(bands - first, 2);
            bool read = false;
            while (!read && !changed) {
                if (!session.hop([&] {
                        MirovaSystem* engine = session.usableEngine();
                        if (!(usable = engine != nullptr)) return;
                        if (attempt < kTries && engine->editCount() != edits) {
                            changed = true;
                            for (auto& mark : drawn) mark.reset();
                            return;
                        }
                        for (auto& mark : drawn)
                            if (mark && !mark->passed()) return;
                        for (int k = 0; k < pair; ++k) {
                            const int top = (first + k) * bandRows;
                            drawn[k].reset();
                            readRows(*session.stageBand(k), 0, std::min(bandRows, height - top), rows[k].data());
                        }
                        read = true;
                        drawPair(*engine, first + 2);
                    }) ||
                    !usable)
                    return false;
                if (!read && !changed) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            for (int k = 0; k < pair && !changed; ++k) {
                const int top = (first + k) * bandRows;
                use(rows[k].data(), size_t(top), size_t(std::min(bandRows, height - top)));
            }
        }
        if (!changed) return true;
        qCDebug(lcExport, "MirovaPSDExport: the edit changed while a stage was drawn; drawn again");
    }
    return false;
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

// A record whose planes its stage fills when the writer reaches it: the stage is drawn a band
// of rows at a time and each band put straight into the layer's planes, so neither a
// photo-size stage target nor a copy of the whole stage is held beside them, and the
// interface goes on between the bands. The channels code each band as it arrives and give
// its pages back: the planes hold only the rows not yet coded.
void makeLazyPlanes(KSPSDBitmapLayer& layer, const LayerRecord& record, const SessionRef& session)
{
    const LayerRecord* stage = &record;
    layer.setPlaneFill([stage, session](KSPSDBitmapLayer& self, uint8_t* const* planes, int64_t channels) {
        announceStage(self, *stage, *session);
        const size_t width = size_t(session->width);
        const int64_t colours = stage->inverseAlpha ? std::min<int64_t>(channels, 3) : channels;
        // Each band's rows are coded while the next bands are drawn; a stage drawn again from
        // its first band (the edit changed) is coded again from its first row.
        bool drawn = drawInBands(*session, *stage->bands, [&](const uint8_t* band, size_t y0, size_t rows) {
            if (y0 == 0) self.planeRowsFilled(0, colours, 0);
            uint8_t* to[KSPSDBitmapLayer::maximumChannels] = {};
            for (int64_t c = 0; c < colours; ++c) to[c] = planes[c] + y0 * width;
            KSPSDBitmapLayer::splitRows(band, width * 4, width, rows, colours, to, stage->fromChannel);
            self.planeRowsFilled(0, colours, int64_t(y0 + rows));
        });
        // Clean's fourth channel: 255 minus the clean mask.
        if (drawn && stage->inverseAlpha && channels > 3)
            drawn = drawInBands(*session, *stage->inverseAlpha, [&](const uint8_t* band, size_t y0, size_t rows) {
                if (y0 == 0) self.planeRowsFilled(3, 1, 0);
                uint8_t* to = planes[3] + y0 * width;
                for (size_t i = 0; i < width * rows; ++i) to[i] = uint8_t(255 - band[i * 4]);
                self.planeRowsFilled(3, 1, int64_t(y0 + rows));
            });
        if (!drawn) qCDebug(lcExport, "MirovaPSDExport: the stage \"%s\" could not be rendered", stage->name);
        return drawn;
    });
}

// The finished photo as the writer reads it for the composite, a batch of rows after the
// other from the top: drawn a band of rows at a time into the export's two band targets (the
// stages are all drawn by then), one band drawn while the other is read. A turn of the GUI
// thread reads the rows asked for from a band the GPU has drawn (looked at without waiting;
// the writer waits on its own thread between turns) and, once a band is read to its end,
// starts drawing the band after the next into its target. Neither a photo-size target nor
// the whole photo is ever held. Every band shows the edit the first was drawn from: when the
// edit changes meanwhile (or the engine goes) the rows cannot be had, and the export fails.
class CompositeBands {
public:
    explicit CompositeBands(SessionRef session) : session_(std::move(session)) {}

    // Draws the first two bands.
    void begin()
    {
        session_->hop([&] {
            MirovaSystem* engine = session_->usableEngine();
            if (!engine) return;
            edits_ = engine->editCount();
            for (int band = 0; band < 2; ++band) draw(*engine, band);
            begun_ = true;
        });
    }

    // Rows [y0, y0 + rows) into to (R, G, B, A); they come in order from the top.
    bool read(int64_t y0, int64_t rows, uint8_t* to)
    {
        const int height = session_->height, bandRows = session_->bandRows();
        const size_t rowBytes = size_t(session_->width) * 4;
        if (!begun_ || y0 < 0 || rows < 1 || y0 + rows > height) return false;
        int64_t y = y0;
        while (y < y0 + rows) {
            const int band = int(y / bandRows), top = band * bandRows;
            const int64_t end = std::min<int64_t>({y0 + rows, int64_t(top) + bandRows, height});
            bool usable = true, read = false;
            if (!session_->hop([&] {
                    MirovaSystem* engine = session_->usableEngine();
                    usable = engine && engine->editCount() == edits_ && drawnTop_[band % 2] == top;
                    if (!usable || !drawn_[band % 2]->passed()) return;
                    readRows(*session_->stageBand(band % 2), int(y - top), int(end - y), to + size_t(y - y0) * rowBytes);
                    read = true;
                    // Read to its end: the band after the next goes into its target.
                    if (end == std::min(top + bandRows, height)) draw(*engine, band + 2);
                }) ||
                !usable)
                return false;
            if (read) y = end;
            else std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    // Lets the marks go (the targets go with the session's bands).
    void end()
    {
        session_->hop([&] {
            for (auto& mark : drawn_) mark.reset();
        });
    }

private:
    // GUI thread: band into its target, when the photo has it.
    void draw(MirovaSystem& engine, int band)
    {
        const int top = band * session_->bandRows();
        Fbo& target = *session_->stageBand(band % 2);
        drawnTop_[band % 2] = -1;
        drawn_[band % 2].reset();
        if (top >= session_->height) return;
        engine.drawFinalRows(target, top);
        drawnTop_[band % 2] = top;
        drawn_[band % 2] = MirovaSystem::markIssuedWork();
    }

    const SessionRef session_;
    bool begun_ = false;
    uint64_t edits_ = 0;
    // GUI thread only: each target's band (its first row, -1: none) and the mark of its drawing.
    int drawnTop_[2] = {-1, -1};
    std::unique_ptr<GpuWorkMark> drawn_[2];
};

// The composite: its first bands drawn when the writer makes it ready (while the last layers
// code), then drawn and read a batch of rows at a time as the writer codes them; the band
// targets go when the writer is done with it.
void makeCompositeRows(KSPSDBitmapLayer& layer, const LayerRecord& record, const SessionRef& session)
{
    auto bands = std::make_shared<CompositeBands>(session);
    const LayerRecord* stage = &record;
    layer.setPrepareAhead([stage, session, bands](KSPSDBitmapLayer& self) {
        announceStage(self, *stage, *session);
        bands->begin();
    });
    layer.setRowSource([bands](int64_t y0, int64_t rows, uint8_t* to) {
        const bool read = bands->read(y0, rows, to);
        if (!read) qCDebug(lcExport, "MirovaPSDExport: the finished photo could not be drawn (the edit changed, or the engine went)");
        return read;
    });
    layer.setLazyRelease([session, bands](KSPSDBitmapLayer&, DataRef) {
        // Also when the photo changed meanwhile: the targets belong to the context, not to
        // the engine. A context that is gone took their memory with it.
        bands->end();
        session->hop([&] { session->releaseBands(); });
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
            if (record.bands) makeLazyPlanes(*layer, record, session);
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
