/*
 * PhotoDocument's work: the metadata is read in the background and a generation counter drops
 * answers that came too late, and the engine is tracked by its serial so that only the one this
 * document installed is used, stored or destroyed. The session is read through a SessionCapture a
 * part at a time. Album saves and layered exports each hold an Outgoing for as long as they run,
 * and they first wait on a timer until the screen's work steps have finished. Album answers are
 * brought back to the main thread; a failed save whose bands changed is started again.
 */
#include "PhotoDocument.h"
#include "FinishedPhotoBands.h"
#include "OriginalCacheWriter.h"

#include "MirovaPSDExport.h"
#include "PhotoMetadata.h"
#include "PhotoPixels.h"

#include "KSRateThisApp.h"
#include "kit/Dispatch.h"
#include "kit/LogCategories.h"

#include "fbo.h"
#include "platform/platform.h"
#include "rgbaimage.h"
#include "sessionfiles.h"

#include <QDataStream>
#include <QFile>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>

#include <algorithm>

// Counts one piece of outgoing work: the count goes up on construction and down exactly once,
// through end() or the destructor. The exchange on ended_ stops a completion that already ran from
// being counted down a second time when its last copy is dropped.
class PhotoDocument::Outgoing {
public:
    explicit Outgoing(std::shared_ptr<std::atomic<int>> count) : count_(std::move(count)) { ++*count_; }
    ~Outgoing() { end(); }
    Outgoing(const Outgoing&) = delete;
    Outgoing& operator=(const Outgoing&) = delete;
    void end()
    {
        if (!ended_.exchange(true)) --*count_;
    }

private:
    std::shared_ptr<std::atomic<int>> count_;
    std::atomic<bool> ended_{false};
};

PhotoDocument::PhotoDocument(QObject* parent) : QObject(parent) {}

PhotoDocument::~PhotoDocument() = default;

// --- The photo's facts ---------------------------------------------------------------------

QSizeF PhotoDocument::size()
{
    // The stored size is refreshed only while this document's engine is reachable; otherwise the
    // last known value is returned.
    if (MirovaSystem* made = engine()) size_ = QSizeF(made->width(), made->height());
    return size_;
}

QByteArray PhotoDocument::colourProfile() const
{
    return metadata_.value(PhotoMetadata::kICCProfile).toByteArray();
}

std::string PhotoDocument::originalPath()
{
    return sessionfiles::originalCachePath();
}

QString PhotoDocument::temporaryPath(const char* name)
{
    return QFile::decodeName(QByteArray::fromStdString(sessionfiles::path(name)));
}

void PhotoDocument::takeSourceMetadata(const QString& path)
{
    sourcePath_ = path;
    metadata_.clear();
    // The generation is bumped even for an empty path, so a read that is still under way for an
    // earlier photo is dropped.
    const quint64 generation = ++metadataGeneration_;
    if (path.isEmpty()) return;
    QPointer<PhotoDocument> self(this);
    kit::dispatchBackground(kit::QueuePriority::Default, [self, path, generation] {
        const QVariantMap metadata = PhotoMetadata::read(path);
        kit::dispatchMain([self, metadata, generation] {
            // The QPointer and the generation are checked on the main thread: the document may be
            // gone, or a newer read may have begun.
            if (self && generation == self->metadataGeneration_) self->metadata_ = metadata;
        });
    });
}

QVariantMap PhotoDocument::resultMetadata(const QSize& size) const
{
    return PhotoMetadata::fixedMetadata(metadata_, size, QDateTime::currentDateTime());
}

// --- The engine and the stored session -------------------------------------------------------

void PhotoDocument::setRenderContext(std::function<bool()> makeCurrent, std::function<void(bool)> pauseDrawing)
{
    makeCurrent_ = std::move(makeCurrent);
    pauseDrawing_ = std::move(pauseDrawing);
}

bool PhotoDocument::renderContextCurrent() const
{
    // When no makeCurrent is set, the current context is taken to be the right one.
    return !makeCurrent_ || makeCurrent_();
}

bool PhotoDocument::afterWorkSteps(std::function<void()> then)
{
    // Returns false when there are no work steps, no engine, or no work to begin, and the caller
    // then goes ahead at once. Otherwise it runs one step and checks again every 4 ms, so then
    // runs from the first check that finds nothing left.
    MirovaSystem* made = runWorkSteps_ ? engine() : nullptr;
    if (!made || !made->beginWork()) return false;
    runWorkSteps_();
    // A timer, not a posted call, so that the event loop serves what came meanwhile.
    QTimer::singleShot(4, Qt::PreciseTimer, this, [this, then = std::move(then)]() mutable {
        if (!afterWorkSteps(then)) then();
    });
    return true;
}

MirovaSystem* PhotoDocument::engine() const
{
    MirovaSystem* instance = MirovaSystem::getInstance();
    // Comparing serials rejects a newer engine, even one at the same address.
    if (!instance || instance->serial() != engineMade_) return nullptr;
    return renderContextCurrent() ? instance : nullptr;
}

void PhotoDocument::adoptEngine(MirovaSystem* made)
{
    MirovaSystem::installInstance(made);
    engineMade_ = made->serial();
}

bool PhotoDocument::restoreSession(MirovaSystem::Listener* listener)
{
    Platform::get();
    if (!MirovaSystem::restoreInstance(listener)) return false;
    engineMade_ = MirovaSystem::getInstance()->serial();
    restoreSessionMetadata();
    return true;
}

bool PhotoDocument::storeSession()
{
    // The same read the autosave makes in steps, all at once, each part written as it is read.
    std::vector<uint8_t> part;
    uint64_t serial = 0;
    // Each part is appended before the next one is read; when the Done part is appended, finish
    // seals the file with the edit's serial. A failed append ends the read and drops the capture.
    SessionRead read = readSession(true, &part, &serial);
    if (read == SessionRead::Nothing) return false;
    sessionfiles::StoredSessionFile file;
    while (file.append(part.data(), part.size()) == 0) {
        if (read == SessionRead::Done) return file.finish(serial) == 0;
        read = readSession(false, &part, &serial);
        if (read == SessionRead::Nothing) return false;
    }
    sessionCapture_.reset();
    return false;
}

PhotoDocument::SessionRead PhotoDocument::readSession(bool begin, std::vector<uint8_t>* part, uint64_t* serial)
{
    part->clear();
    if (!engine()) {
        // Dropping the capture means the next read has to begin again.
        sessionCapture_.reset();
        return SessionRead::Nothing;
    }
    if (begin) {
        // The metadata file is rewritten at each new read, so it matches the session being stored.
        keepSessionMetadata();
        sessionCapture_ = std::make_unique<MirovaSystem::SessionCapture>();
    }
    if (!sessionCapture_ || !sessionCapture_->valid()) return SessionRead::Nothing;
    // A step that returns false has handed over a part but has more to come.
    if (!sessionCapture_->step(part)) return SessionRead::More;
    *serial = sessionCapture_->serial();
    sessionCapture_.reset();
    return SessionRead::Done;
}

void PhotoDocument::keepUnwrittenOriginal(std::shared_ptr<RgbaImage> pixels, std::function<void()> written)
{
    unwrittenOriginal_ = std::move(pixels);
    // The callback is kept only together with pixels; clearing the pixels clears it too.
    originalWrittenLate_ = unwrittenOriginal_ ? std::move(written) : std::function<void()>();
}

void PhotoDocument::closeEngine()
{
    // Any capture is dropped even when the engine belongs to another document, because it cannot
    // be continued after this.
    sessionCapture_.reset();   // a read of this engine's session under way
    if (!MirovaSystem::getInstance() || MirovaSystem::getInstance()->serial() != engineMade_) return;
    // The engine is destroyed even without its context; this is only logged.
    if (!renderContextCurrent()) {
        qCDebug(lcEditor, "PhotoDocument: the GL context is gone; the engine's GL objects go with it");
    }
    MirovaSystem::destroyInstance();
    engineMade_ = 0;
}

void PhotoDocument::keepSessionMetadata()
{
    const QString path = QFile::decodeName(QByteArray::fromStdString(sessionfiles::path(kSessionMetadataFile)));
    if (path.isEmpty()) return;
    // With no metadata, a file left from an earlier photo is removed so that it is not restored
    // with this session.
    if (metadata_.isEmpty()) {
        QFile::remove(path);
        return;
    }
    // QSaveFile writes to a temporary file and commit replaces the old one, so a failed write
    // leaves the previous metadata in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return;
    QDataStream out(&file);
    out << metadata_;
    if (out.status() != QDataStream::Ok || !file.commit())
        qCDebug(lcEditor, "PhotoDocument: the photo's metadata could not be kept with the session");
}

void PhotoDocument::restoreSessionMetadata()
{
    ++metadataGeneration_;   // a read still under way belongs to another photo
    sourcePath_.clear();
    metadata_.clear();
    QFile file(QFile::decodeName(QByteArray::fromStdString(sessionfiles::path(kSessionMetadataFile))));
    if (!file.open(QIODevice::ReadOnly)) return;
    QDataStream in(&file);
    QVariantMap metadata;
    in >> metadata;
    // A stream that failed to read leaves the metadata empty.
    if (in.status() == QDataStream::Ok) metadata_ = metadata;
}

// --- The ways out: the finished photo, the album and the layered document --------------------

QSizeF PhotoDocument::maxSizeForSize(QSizeF size)
{
    // If m were 4096, a 6000 x 4000 photo would become 4096 x about 2731; smaller sizes pass
    // unchanged.
    const double m = MirovaSystem::maxRenderSide();
    if (size.width() <= m && size.height() <= m) return size;
    // The largest rectangle of the same aspect ratio inside m x m.
    return size.scaled(QSizeF(m, m), Qt::KeepAspectRatio);
}

QImage PhotoDocument::renderImage(QSizeF size)
{
    QImage image;
    if (MirovaSystem* made = engine()) {
        const QSizeF s = maxSizeForSize(size);
        // The size is truncated to whole pixels here.
        std::unique_ptr<RgbaImage> pixels(made->renderFinalImage(int(s.width()), int(s.height())));
        image = qImageFromRgbaImage(std::move(pixels));
    }
    return image;
}

QImage PhotoDocument::imageFromTarget(Fbo* target, QSizeF s)
{
    std::unique_ptr<RgbaImage> pixels(MirovaSystem::takeTargetImage(target, int(s.width()), int(s.height())));
    return qImageFromRgbaImage(std::move(pixels));
}

void PhotoDocument::saveToAlbum(const SaveCompletion& given)
{
    // The Outgoing is made before any waiting, so writingOut() is true while the work steps
    // finish. A deferred call or a retry wraps this completion again and counts one more, and each
    // count ends when its own wrapper runs.
    auto outgoing = std::make_shared<Outgoing>(outgoing_);
    const SaveCompletion completion = [outgoing, given](bool saved, const QUrl& asset) {
        if (given) given(saved, asset);
        outgoing->end();
    };
    MirovaSystem* made = albumSaver_ ? engine() : nullptr;
    // With no saver or no engine, null pixels go down the failure path and the completion runs at
    // once.
    if (!made) {
        saveImageToAlbum(QImage(), completion);
        return;
    }
    // The photo as it is once the work after the last change is done in its steps.
    if (afterWorkSteps([this, completion] { saveToAlbum(completion); })) return;
    QPointer<PhotoDocument> self(this);
    std::shared_ptr<FinishedPhotoBands> bands =
        FinishedPhotoBands::begin([self]() -> MirovaSystem* { return self ? self->engine() : nullptr; });
    // Without bands, null Pixels lead to an immediate failure.
    savePixelsToAlbum(bands ? bands->pixels() : FinishedPhotoFile::Pixels(), completion, bands);
}

void PhotoDocument::whenDrawn(std::shared_ptr<GpuWorkMark> drawn, std::function<void()> then)
{
    // Checks again every millisecond until the GPU mark has passed.
    if (drawn->passed()) {
        then();
        return;
    }
    // A timer, not a posted call, so that the event loop serves what came meanwhile.
    QTimer::singleShot(1, Qt::PreciseTimer, this, [this, drawn, then = std::move(then)]() mutable {
        whenDrawn(std::move(drawn), std::move(then));
    });
}

void PhotoDocument::saveImageToAlbum(const QImage& image, const SaveCompletion& completion)
{
    savePixelsToAlbum(FinishedPhotoFile::Pixels::of(image), completion, nullptr);
}

void PhotoDocument::savePixelsToAlbum(const FinishedPhotoFile::Pixels& pixels, const SaveCompletion& completion,
                                      std::shared_ptr<FinishedPhotoBands> bands)
{
    if (pixels.isNull() || !albumSaver_) {
        qCDebug(lcEditor, "PhotoDocument: %s", pixels.isNull() ? "no image to save" : "no photo library to save into");
        // No reason is known for this failure, so any earlier one is cleared.
        lastSaveFailure_.clear();
        if (completion) completion(false, QUrl());
        return;
    }
    // The library reports on its own schedule; the answer is brought to the GUI thread.
    QPointer<PhotoDocument> self(this);
    // bands is captured, so it stays alive until the library answers and can be asked whether it
    // changed.
    albumSaver_(pixels, kAlbumName, metadata_, [self, completion, bands](const QUrl& asset, const QString& error) {
        kit::dispatchMain([self, completion, bands, asset, error] {
            const bool saved = error.isEmpty();
            // The edit changed while its bands were read (nothing was left in the album):
            // the photo is saved again as it is now.
            if (!saved && bands && bands->changed() && self && self->engine()) {
                qCDebug(lcEditor, "PhotoDocument: the edit changed while it was saved; saving it again");
                self->saveToAlbum(completion);
                return;
            }
            if (!saved) qCDebug(lcEditor, "PhotoDocument: saving failed: %s", qPrintable(error));
            if (self) self->lastSaveFailure_ = error;
            if (completion) completion(saved, asset);
            // Only successful saves count towards the rate prompt.
            if (saved) KSRateThisApp::incrementSaves();
        });
    });
}

void PhotoDocument::writeLayeredDocument(const QString& path, Progress progress, LayeredCompletion given)
{
    // The same counting and deferral as in saveToAlbum.
    auto outgoing = std::make_shared<Outgoing>(outgoing_);
    LayeredCompletion completion = [outgoing, given](const std::optional<QString>& written) {
        if (given) given(written);
        outgoing->end();
    };
    // The document of the photo as it is once the work after the last change is done in its
    // steps: the export's renders would otherwise finish it at once.
    if (afterWorkSteps([this, path, progress, completion] { writeLayeredDocument(path, progress, completion); }))
        return;
    MirovaPSDExport::Environment environment;
    // The document carries the photo's metadata as a saved photo of its size does.
    if (MirovaSystem* made = engine()) {
        // The metadata is the one a saved photo of the engine's full size would carry.
        const QVariantMap metadata = resultMetadata(QSize(made->width(), made->height()));
        auto bytes = [&metadata](const char* key) {
            const QByteArray block = metadata.value(key).toByteArray();
            return std::vector<uint8_t>(block.begin(), block.end());
        };
        environment.exif = bytes(PhotoMetadata::kExifBlock);
        environment.iptc = bytes(PhotoMetadata::kIPTCBlock);
        environment.xmp = bytes(PhotoMetadata::kXMPPacket);
    }
    // The export renders with this photo's engine while it lives.
    QPointer<PhotoDocument> self(this);
    environment.engine = [self]() -> MirovaSystem* { return self ? self->engine() : nullptr; };
    environment.makeCurrent = makeCurrent_;
    environment.pauseDrawing = pauseDrawing_;
    if (lookName_) environment.lookName = lookName_();
    environment.progress = std::move(progress);
    // The unedited photo's file of this engine must be complete: the export reads it. One
    // that could not be written yet (a full disk) is tried once more first.
    std::shared_ptr<RgbaImage> unwritten = originalWritten_ ? nullptr : unwrittenOriginal_;
    // When not ready, the worker reports the default error and the completion gets none.
    const bool ready = engine() && (originalWritten_ || unwritten);
    const std::string target = QFile::encodeName(path).toStdString();
    kit::dispatchBackground(kit::QueuePriority::High, [self, ready, unwritten, environment, target, path, completion] {
        std::string error = "the unedited photo is not written yet";
        if (ready && unwritten) {
            int code = 0;
            std::string part;
            const std::string original = originalPath();
            // The temporary file is committed right away, since the export reads the original file
            // next.
            const bool kept = writeOriginalCachePart(*unwritten, original, &part, &error, &code) &&
                              commitOriginalCache(part, original, &error, &code);
            if (!kept) {
                qCWarning(lcEditor, "The layered document needs the unedited photo, which cannot be written: %s",
                          error.c_str());
                if (completion) completion(std::nullopt);
                return;
            }
            // Back on the main thread, comparing pointers makes sure these are still the pixels
            // that were waiting, not a newer photo's.
            kit::dispatchMain([self, unwritten] {
                // Still the pixels waiting (not a newer photo's): the file is there now.
                if (!self || self->unwrittenOriginal_ != unwritten) return;
                self->unwrittenOriginal_.reset();
                // Moving the callback out makes it run at most once.
                if (auto written = std::move(self->originalWrittenLate_)) written();
            });
        }
        // The completion runs here, on the worker thread.
        const bool written = ready && MirovaPSDExport::exportToFile(target, environment, &error);
        if (!written) qCDebug(lcEditor, "There was an error writing the PSD (%s)", error.c_str());
        if (completion) completion(written ? std::optional<QString>(path) : std::nullopt);
    });
}
