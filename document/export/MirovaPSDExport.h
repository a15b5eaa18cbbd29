#pragma once
// Writes the current editing session as a layered document: 17 layers in two nested
// groups, plus the finished photo as the document's composite.
//
//   1 "Original"                     the unedited photo ("original.bin")
//   2 group "Lumetta" opens
//   3 group "Bright-3" opens
//   4 "Base"                         stage 0, the blurred low band
//   5 "Clean"                        stage 1, 4 channels: the fourth is 255 - the clean mask
//   6 "Detail"                       stage 2
//   7 closes "Bright-3"
//   8-11 "Redness Correction", "Whiten Teeth", "Vibrance", "Decolor"
//                                    stages 3-6: colour-lookup adjustment layers with a mask
//                                    (the four masks are one render, one a channel)
//  12 "Lighten and Darken"           stage 7
//  13 "Local Color Adjustments"      stage 8
//  14 "Additive"                     stage 9 (run-length; every other layer is deflated)
//  15 "Looks: <look name>"           the current look as a colour-lookup adjustment layer
//  16 "Vignette"                     stage 10
//  17 closes "Lumetta"
//  composite: "Final"                stage 11, the finished photo
//
// Threads. exportToFile runs on a worker thread and never on the GUI thread: every GL step
// (the look table, each stage render) hops to the GUI thread and waits for it there
// (kit::dispatchMainSync with the export's abort flag; the records and their renders are in
// ExportLayerTable). The GUI thread never waits for the export:
// abortAll (called when the application quits) makes every later hop give up, and the
// export then ends with a failure.
//
// Pixels. A stage is drawn on the GUI thread when the writer reaches its layer, a band of
// rows at a time into two band-size targets (about 8 MiB of texels each): two bands are
// read back once the GPU has drawn them (the export waits on its own thread between turns
// of the GUI thread) and the next two drawn while the two read go straight into the layer's
// channel planes (R, G, B, A, the order the writer takes channels in: channel k from byte
// k); a band's pixels are exactly those rows of the stage drawn whole
// (assets/shaders/lib/stagecoord.glsl). Clean's mask is drawn the same way into its fourth
// plane. "Original" is read from "original.bin" a band of rows at a time by each channel as
// it codes it. The composite, the finished photo, is drawn the same way into the same two
// band targets, its first bands while the last layers code, and read back a batch of rows at
// a time as the writer codes them (once, for all its channels: the writer puts the later
// channels aside in the document's file until the first is written), never held in memory;
// each band is the finished photo's rows as the album save draws them
// (MirovaSystem::renderFinalRows). So the export holds no photo-size target, only the bands,
// the planes of the layers coding and the coded channels not yet written; the GUI thread
// waits for no compression. The look's and the
// engine's tables, blue first, are swapped before they become profiles; the stored tables
// are red first already.
//
// Progress is posted as "PSDExport" {"progress": value}, and given to the environment's
// progress callback, from the export thread and the channel workers: 0.0 when "Original" is read (and after each of its channels),
// (n + 1) / 13 when stage n is prepared, plus 1/52 after each compressed channel of it,
// 12/13 for the composite, and 1.0 at the end whatever the outcome.
//
// Before anything is written the export checks what it needs: the engine, an
// "original.bin" of exactly width x height x 4 bytes, the two bundle lookup tables and
// non-empty profiles for every lookup. Any missing piece fails the export with a clear
// error; the writer is never handed a layer without pixels. Any file already at the path
// is removed first, and the writer puts the document in place only when it is complete,
// so a failed export leaves no document behind.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class MirovaSystem;

// What the export needs from the screen that starts it.
struct MirovaPSDExportEnvironment {
    // Makes the engine's GL context current; runs on the GUI thread before each GL step.
    // False when the context is gone. Unset: the current context is used.
    std::function<bool()> makeCurrent;
    // GUI thread: the engine of the photo to export, its context current; null when it is
    // gone. Unset: the engine instance.
    std::function<MirovaSystem*()> engine;
    // The progress from 0 to 1 as it is posted (see above), for whoever asked for the
    // document; from the export thread and the channel workers. Unset: none.
    std::function<void(float)> progress;
    // The look as the look strip names it ("None" when no look is chosen).
    std::string lookName = "None";
    // The rows of each band the stages are drawn in; 0: about 8 MiB of texels a band.
    int bandRows = 0;
    // Stops (true) and restarts (false) the editor's drawing around the stage renders, on
    // the GUI thread, so that no frame competes with them. Unset: nothing is paused.
    std::function<void(bool)> pauseDrawing;
    // The photo's metadata for the document's image resources (empty: none): the EXIF data
    // as a TIFF structure, the IPTC datasets and the XMP packet.
    std::vector<uint8_t> exif, iptc, xmp;
};

class MirovaPSDExport {
public:
    using Environment = MirovaPSDExportEnvironment;

    static constexpr int kStageCount = 12;
    static constexpr float kChannelProgressStep = 0.01923077f;   // 1/52

    // Writes the document to path. False, with the reason in *error, when the export was
    // refused (another export is running, something it needs is missing) or failed.
    // Must not run on the GUI thread.
    static bool exportToFile(const std::string& path, const Environment& environment = {},
                             std::string* error = nullptr);
    // The application is quitting: a running export gives up at its next step, and no
    // export starts from now on.
    static void abortAll();
    static bool isRunning() { return running_.load(); }

    // The private folder where documents are written (apppaths::documentsDirectory()),
    // created 0700 when missing, else checked through its descriptor to be the user's alone
    // (base/paths/PrivateFiles.h). Empty when it cannot be made (*error: the system's error
    // number) or is not private (*error: kNotPrivate). Never the person's own Documents
    // folder: the writer replaces any file at its path.
    static constexpr int kNotPrivate = -1;
    static std::string documentsDirectory(int* error = nullptr);

    // The system's error number (ENOSPC, EROFS...) of the last export whose document could
    // not be written into its folder, 0 when the last export failed otherwise or worked.
    static int lastWriteError() { return lastWriteError_.load(); }
    // What a writer of the document tells of its failure (the export's own do it themselves).
    static void noteWriteError(int error) { lastWriteError_.store(error); }
    // The part files writes cut short left in the documents folder (the program was
    // killed); removes those no running writer holds and says how many went.
    static int removeLeftovers();

    // The current look's table as a profile. GUI thread only (it renders with GL).
    static std::vector<uint8_t> currentLutAsIcc();
    // The profile of a stored table; empty when the file is missing or short.
    static std::vector<uint8_t> loadLutasIcc(const std::string& path, const std::string& description);
    // Posts "PSDExport" {"progress": progress} on the calling thread.
    static void postProgressNotification(float progress);

private:
    static bool run(const std::string& path, const Environment& environment, std::string* error);

    static std::atomic<bool> running_;
    static std::atomic<bool> abort_;
    static std::atomic<int> lastWriteError_;
};
