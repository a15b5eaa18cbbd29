#pragma once
// One opened photo, below the screens that show it: the editor makes it when it takes a
// photo (or the stored session), the preview and its square crop hold it, and every way
// out of the edit goes through it.
//
// It owns the photo's facts (the file it came from, its name, its size, its metadata and
// the profile that comes with it, the file of the unedited pixels), the life of the engine
// made for it (the engine it installed, and only that one, is stored and destroyed through
// it), the stored session (read through readSession a part at a time, in steps by the
// editor's autosave or at once by storeSession, and written by one writer, sessionfiles) and
// the ways out: the finished photo rendered at a size, saved into the album (whole or as a
// picture made from it), and the layered document. Results, progress and failures go back
// to whoever asked, through the callbacks they gave.
//
// Interface thread only, except where a callback says otherwise. Every engine step runs in
// the render context its screen hands it (setRenderContext): the engine lives in the GL
// context of the editor's view.

#include <QImage>
#include <QObject>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include "FinishedPhotoFile.h"
#include "mirovasystem.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Fbo;
class FinishedPhotoBands;
class RgbaImage;

class PhotoDocument : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kAlbumName = "Lumetta";
    // The photo's metadata beside the stored session, in its folder.
    static constexpr const char* kSessionMetadataFile = "metadata.bin";

    explicit PhotoDocument(QObject* parent = nullptr);
    ~PhotoDocument() override;

    // --- The photo's facts ----------------------------------------------------------------
    // The file the photo was read from (empty: none).
    QString sourcePath() const { return sourcePath_; }
    void setSourcePath(const QString& path) { sourcePath_ = path; }
    // Reads the metadata of the file into metadata() off the interface thread (none for no
    // file); a read that comes back after another began is dropped.
    void takeSourceMetadata(const QString& path);
    // The photo's name for the window title ("" when it has none).
    QString name() const { return name_; }
    void setName(const QString& name) { name_ = name; }
    // The photo's pixel size; while its engine exists, the engine's (stored here too).
    QSizeF size();
    void setSize(const QSizeF& size) { size_ = size; }
    // The photo's metadata (PhotoMetadata's dictionary; empty: none).
    QVariantMap metadata() const { return metadata_; }
    void setMetadata(const QVariantMap& metadata) { metadata_ = metadata; }
    // The ICC profile the metadata names for the photo's pixels (empty: none).
    QByteArray colourProfile() const;
    // The metadata a picture of this size made from the photo is written with: the
    // photo's own, rewritten for an edited picture (PhotoMetadata::fixedMetadata).
    QVariantMap resultMetadata(const QSize& size) const;
    // The file of the unedited photo's pixels ("original.bin"), and whether this photo's
    // is complete on disk.
    static std::string originalPath();
    // A file of the program's private temporary folder, beside the stored session.
    static QString temporaryPath(const char* name);
    bool originalWritten() const { return originalWritten_; }
    void setOriginalWritten(bool written) { originalWritten_ = written; }

    // --- The engine and the stored session ------------------------------------------------
    // Makes the engine's context current (false when it is gone), and stops (true) or
    // restarts (false) the drawing of the screen that shows the engine. Unset: the current
    // context is used and nothing is paused.
    void setRenderContext(std::function<bool()> makeCurrent, std::function<void(bool)> pauseDrawing);
    // Starts the screen's steps of the engine's work after a change (MirovaSystem::workStep)
    // when they are not under way. Set, a save or an export started while they go on waits
    // for them (the same photo, the interface free meanwhile); unset, it finishes the work at once.
    void setWorkSteps(std::function<void()> run) { runWorkSteps_ = std::move(run); }
    // The engine made for this photo while it is the instance, its context current; else null.
    MirovaSystem* engine() const;
    // Makes an engine built for this photo the instance.
    void adoptEngine(MirovaSystem* made);
    // Restores the engine and the photo's metadata from the stored session; false when it
    // could not be restored.
    bool restoreSession(MirovaSystem::Listener* listener);
    // Writes the edit and the photo's metadata between runs, at once, a part at a time (the
    // interface thread waits; never while an autosave's store is under way, whose file it
    // would wait for). False when there is no engine of this photo or the session could not
    // be written.
    bool storeSession();
    // The stored session read a band at a time, so that an autosave never holds the interface
    // up nor the whole session in memory: `begin` starts a new read (and stores the photo's
    // metadata beside the session); each call replaces *part with the next part of the
    // session's bytes, to be written before the next is read; Done (the last part) also gives
    // the edit's serial. Nothing without this photo's engine.
    enum class SessionRead { Nothing, More, Done };
    SessionRead readSession(bool begin, std::vector<uint8_t>* part, uint64_t* serial);
    // The unedited photo's pixels while their file could not be written (a full disk), with
    // what to call once the layered export wrote it after all; null pixels: nothing waits.
    void keepUnwrittenOriginal(std::shared_ptr<RgbaImage> pixels, std::function<void()> written);
    std::shared_ptr<RgbaImage> unwrittenOriginal() const { return unwrittenOriginal_; }
    // Destroys the engine when it is still this photo's.
    void closeEngine();

    // --- The ways out ---------------------------------------------------------------------
    // The photo library's save into a named album with the source photo's metadata: reads the
    // pixels a band at a time on its writer's thread and reports (asset URL, error text; empty
    // on success) exactly once, on any thread.
    using AlbumSaver = std::function<void(const FinishedPhotoFile::Pixels& pixels, const QString& album,
                                          const QVariantMap& metadata,
                                          std::function<void(const QUrl&, const QString&)> done)>;
    void setAlbumSaver(AlbumSaver saver) { albumSaver_ = std::move(saver); }
    bool canSave() const { return bool(albumSaver_); }

    using ImageCompletion = std::function<void(const QImage&)>;
    // (success, asset URL); on the GUI thread.
    using SaveCompletion = std::function<void(bool, const QUrl&)>;
    // The document's path, or none when it could not be written; on the export's worker thread.
    using LayeredCompletion = std::function<void(const std::optional<QString>&)>;
    // The export's progress from 0 to 1, from its worker threads (possibly out of order).
    using Progress = std::function<void(float)>;

    // The largest size of the aspect of size that the engine renders.
    static QSizeF maxSizeForSize(QSizeF size);
    // The finished photo at size (at most the engine's largest); null without an engine.
    QImage renderImage(QSizeF size);
    // The target's pixels as an R, G, B, A image of the size s (redrawn through
    // "assets/shaders/fliprb.glsl" when s differs from the target's size); deletes the target.
    static QImage imageFromTarget(Fbo* target, QSizeF s);
    // The full-size photo into the album "Lumetta"; the completion runs also when no image
    // could be made or nothing can save (NO). A successful save counts towards the rate prompt.
    // The photo is drawn and read a band at a time as the library's writer codes it
    // (FinishedPhotoBands), while the interface goes on: the completion comes from a later
    // turn of the event loop, except when nothing can save or there is no photo (at once). An
    // edit that changes before the last band is read is saved as it is then, from the top.
    void saveToAlbum(const SaveCompletion& completion);
    // Saves a picture made from the photo (the square crop) into the album the same way.
    void saveImageToAlbum(const QImage& image, const SaveCompletion& completion);
    // Runs then on the interface thread once the GPU has done what was issued before drawn
    // (at once when it has), serving the event loop meanwhile; not after the document is gone.
    void whenDrawn(std::shared_ptr<GpuWorkMark> drawn, std::function<void()> then);
    // Why the last save failed, in the person's words ("Pictures/Lumetta is read-only");
    // empty after a save that worked or when no reason is known. Set before the completion runs.
    QString lastSaveFailure() const { return lastSaveFailure_; }
    // The name of the look the edit shows ("None" when none), asked when a layered document
    // is written (unset: "None").
    void setLookNameSource(std::function<std::string()> source) { lookName_ = std::move(source); }
    // Writes the layered document to path on a high-priority worker. Refused (completion with
    // none) while the unedited photo is not yet on disk.
    void writeLayeredDocument(const QString& path, Progress progress, LayeredCompletion completion);
    // Whether an album save or a layered document of this photo is under way: from the call
    // until its completion runs. Whoever reads the edit without hurry (the autosave) waits
    // meanwhile, so that the interface thread serves the save's steps alone.
    bool writingOut() const { return outgoing_->load() > 0; }

private:
    // The photo's metadata is stored beside the stored session (kSessionMetadataFile) each
    // time the edit is, so that an edit continued after a restart is saved with it too.
    void keepSessionMetadata();
    void restoreSessionMetadata();
    bool renderContextCurrent() const;
    // Hands the pixels to the album saver; bands: the finished photo's, when they are.
    void savePixelsToAlbum(const FinishedPhotoFile::Pixels& pixels, const SaveCompletion& completion,
                           std::shared_ptr<FinishedPhotoBands> bands);
    // When the engine's work after a change goes on in the screen's steps: then runs once it
    // is done (serving the events meanwhile; not after the document is gone), and true. False,
    // with then not run, when there is nothing to wait for.
    bool afterWorkSteps(std::function<void()> then);
    // One save or export under way, counted in outgoing_ until it ends (its completion ran, or
    // every copy of it was dropped unrun), on whichever thread.
    class Outgoing;

    QString sourcePath_;
    QString name_;
    QSizeF size_;
    QVariantMap metadata_;
    quint64 metadataGeneration_ = 0;   // a read that comes back after another began is dropped
    bool originalWritten_ = false;
    std::shared_ptr<RgbaImage> unwrittenOriginal_;
    std::function<void()> originalWrittenLate_;
    std::unique_ptr<MirovaSystem::SessionCapture> sessionCapture_;
    // The serial of the engine this photo made: a document on its way out must not store
    // or destroy the engine of a newer one, even one made at the same address.
    uint64_t engineMade_ = 0;
    std::function<bool()> makeCurrent_;
    std::function<void(bool)> pauseDrawing_;
    std::function<void()> runWorkSteps_;
    AlbumSaver albumSaver_;
    QString lastSaveFailure_;
    std::function<std::string()> lookName_;
    std::shared_ptr<std::atomic<int>> outgoing_ = std::make_shared<std::atomic<int>>(0);
};
