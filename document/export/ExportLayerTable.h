#pragma once
// The layered document's records in one table, bottom to top: for each its name, the stage
// that fills it, its kind, channels, blend mode, colour-lookup source and coding.
// The export assembles the document by walking the table; nothing else knows the records.

#include "LXPSDWriter.h"
#include "mirovasystem.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Fbo;
class KSPSDBitmapLayer;

// One record of the document: everything the assembly needs to know of it.
struct LayerRecord {
    enum Kind { Original, GroupStart, GroupEnd, Pixels, Lookup };
    enum Source { NoLookup, RednessTable, WhitenTable, SaturateTable, DecolorTable, LookTable };
    enum Coding { Stored, Deflate, RunLength };
    using Stage = MirovaSystem::ExportStage;

    const char* name;                    // the look's record adds the look's name
    Kind kind;
    int stage;                           // the stage (0-11) that fills it, else -1
    std::optional<Stage> bands;          // that stage, drawn a band of rows at a time
    std::optional<Stage> inverseAlpha;   // a fourth channel: 255 minus this stage
    int channels;                        // 0: the writer's own count
    const char* blend;
    Source lookup;
    Coding coding;
    int fromChannel = 0;                 // the stage's channel that the layer's first takes
};

// The 17 records in document order, bottom to top.
extern const std::vector<LayerRecord> kExportRecords;
// The document's composite: the finished photo.
extern const LayerRecord kExportComposite;

// One export's shared state: the abort flag its hops to the GUI thread watch, the engine it
// started with and where "original.bin" lies.
struct ExportSession {
    explicit ExportSession(const std::atomic<bool>& abort) : abort(abort) {}

    // On the GUI thread and waited for, unless the export is aborted first.
    bool hop(const std::function<void()>& step) const;

    // On the GUI thread: the engine the export started with, its context current.
    MirovaSystem* usableEngine() const;
    // Reports the export's progress: the "PSDExport" notification, and progress.
    void report(float value) const;

    // GUI thread: the two targets the stages and then the composite are drawn into a band of
    // rows at a time, one band drawn while the other is read (the photo's width, bandRows()
    // rows; made at the first bands and kept for the next stages), and letting them go.
    Fbo* stageBand(int which);
    void releaseBands();
    int bandRows() const;

    const std::atomic<bool>& abort;
    std::function<bool()> makeCurrent;
    // GUI thread: the engine of the photo being exported, its context current (null once
    // gone). Unset: the engine instance.
    std::function<MirovaSystem*()> findEngine;
    // The export's progress for whoever asked for it, from any thread (unset: none).
    std::function<void(float)> progress;
    int bandRowsAsked = 0;       // the bands' rows (0: about 8 MiB of texels a band)
    uint64_t engineSerial = 0;   // the engine the export started with (MirovaSystem::serial)
    int width = 0;
    int height = 0;
    std::string originalPath;

private:
    Fbo* bands_[2] = {nullptr, nullptr};
};
using SessionRef = std::shared_ptr<ExportSession>;

// Every colour-lookup profile, by source.
struct LookupProfiles {
    std::vector<uint8_t> bySource[LayerRecord::LookTable + 1];
};

// The records as the writer takes them, bottom to top, each group's end paired with its
// start; every stage record is drawn (on the GUI thread, through the session's hop, a band of
// rows at a time) when the writer reaches it.
LXPSDLayerList assembleExportRecords(const SessionRef& session, const LookupProfiles& profiles,
                                     const std::string& lookName);
// The composite's layer: the finished photo drawn a band of rows at a time into the stages'
// band targets, its first bands while the last layers code, and read back a batch of rows at
// a time as the writer codes them.
std::shared_ptr<KSPSDBitmapLayer> exportComposite(const SessionRef& session);
