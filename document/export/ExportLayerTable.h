#pragma once
// The layered document's records in one table, bottom to top: for each its name, the stage
// render that fills it, its kind, channels, blend mode, colour-lookup source and coding.
// The export assembles the document by walking the table; nothing else knows the records.

#include "LXPSDWriter.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class Fbo;
class KSPSDBitmapLayer;
class MirovaSystem;

// One record of the document: everything the assembly needs to know of it.
struct LayerRecord {
    enum Kind { Original, GroupStart, GroupEnd, Pixels, Lookup };
    enum Source { NoLookup, RednessTable, WhitenTable, SaturateTable, DecolorTable, LookTable };
    enum Coding { Stored, Deflate, RunLength };

    const char* name;                    // the look's record adds the look's name
    Kind kind;
    int stage;                           // the stage render (0-11) that fills it, else -1
    Fbo* (*render)(MirovaSystem&);       // that render
    Fbo* (*inverseAlpha)(MirovaSystem&); // a fourth channel: 255 minus this render
    int channels;                        // 0: the writer's own count
    const char* blend;
    Source lookup;
    Coding coding;
    int fromChannel = 0;                 // the render's channel that the layer's first takes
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

    // GUI thread: a render that records in a row share, kept for the next of them (renders
    // of several layers at once, one a channel); at most one is kept. takeKept hands it over
    // when it is render's; keep keeps it; releaseKept gives it back to the engine.
    Fbo* takeKept(Fbo* (*render)(MirovaSystem&));
    void keep(Fbo* target, Fbo* (*render)(MirovaSystem&));
    void releaseKept(MirovaSystem& engine);
    bool keepsARender() const { return kept_ != nullptr; }

    const std::atomic<bool>& abort;
    std::function<bool()> makeCurrent;
    // GUI thread: the engine of the photo being exported, its context current (null once
    // gone). Unset: the engine instance.
    std::function<MirovaSystem*()> findEngine;
    // The export's progress for whoever asked for it, from any thread (unset: none).
    std::function<void(float)> progress;
    uint64_t engineSerial = 0;   // the engine the export started with (MirovaSystem::serial)
    int width = 0;
    int height = 0;
    std::string originalPath;

private:
    Fbo* kept_ = nullptr;
    Fbo* (*keptRender_)(MirovaSystem&) = nullptr;
};
using SessionRef = std::shared_ptr<ExportSession>;

// Every colour-lookup profile, by source.
struct LookupProfiles {
    std::vector<uint8_t> bySource[LayerRecord::LookTable + 1];
};

// The records as the writer takes them, bottom to top, each group's end paired with its
// start; every stage record renders (on the GUI thread, through the session's hop) when the
// writer reaches it.
LXPSDLayerList assembleExportRecords(const SessionRef& session, const LookupProfiles& profiles,
                                     const std::string& lookName);
// The composite's layer, rendered the same way.
std::shared_ptr<KSPSDBitmapLayer> exportComposite(const SessionRef& session);
