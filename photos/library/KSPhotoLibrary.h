#pragma once
// The process-wide model of the person's photo library. It loads the list of pictures in
// the background, newest first, optionally grouped into stacks, publishes it on the GUI
// thread and tells its delegate; it narrows the list to one album; and it saves finished
// photos into a named album with metadata rewritten for an edited picture.
//
// Thread contract: every public operation is called on the GUI thread. The list, the album
// filter and every other field change on the GUI thread only; the backend's scans and
// writes run on worker threads and their results are brought back before anything is
// stored or any callback runs.

#include "PhotoAsset.h"
#include "PhotoImageManager.h"
#include "PhotoLibraryBackend.h"
#include "NotificationCenter.h"

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <memory>

class KSPhotoLibraryDelegate {
public:
    virtual ~KSPhotoLibraryDelegate() = default;
    // On the GUI thread, after each new list was stored in photoLibraryItems.
    virtual void photoLibraryDidReload() = 0;
};

class KSPhotoLibrary : public QObject {
    Q_OBJECT
public:
    // Option bits of reloadWithOptions.
    static constexpr quint64 kStacksOf40 = 1;    // at most 40 photos of one day; wins over kWeekStacks
    static constexpr quint64 kWeekStacks = 2;    // neighbours of the same week number share a stack
    static constexpr quint64 kImagesOnly = 4;
    static constexpr quint64 kVideosOnly = 8;
    static constexpr int kStackSize = 40;
    // The album finished photos go to.
    static constexpr const char* kProductAlbum = PhotoLibraryBackend::kProductAlbum;

    // The one model of the application, over a FolderPhotoLibrary at the default root.
    static KSPhotoLibrary& shared();
    explicit KSPhotoLibrary(std::shared_ptr<PhotoLibraryBackend> backend, QObject* parent = nullptr);
    ~KSPhotoLibrary() override;

    PhotoLibraryBackend& backend() const { return *backend_; }
    PhotoImageManager& photosManager() { return photosManager_; }

    // Starts a reload and returns at once; the list arrives through photoLibraryItems and
    // the delegate. A reload started meanwhile supersedes it: only the last one publishes.
    void reloadWithOptions(quint64 options);
    quint64 savedOptions() const { return savedOptions_; }
    // Whether the list being published (during the delegate's call) is a refresh of the
    // one shown, taken while the window is active: readers keep their place in it.
    bool publishingRefresh() const { return publishingRefresh_; }

    // The published list; null when nothing is loaded or nothing matched.
    PhotoLibraryItemsPtr photoLibraryItems() const { return photoLibraryItems_; }
    void setPhotoLibraryItems(PhotoLibraryItemsPtr items) { photoLibraryItems_ = std::move(items); }

    KSPhotoLibraryDelegate* delegate() const;
    void setDelegate(KSPhotoLibraryDelegate* delegate);   // must also be a QObject (held weakly)

    // The album filter: a null identifier means the whole library. Setting an identifier
    // that differs from the stored one (a stored null differs from anything) reloads.
    QString photoLibraryItemsAlbumFilter() const { return albumFilter_; }
    void setPhotoLibraryItemsAlbumFilter(const QString& name) { albumFilter_ = name; }
    QString photoLibraryItemsAlbumFilterIdentifier() const { return albumFilterIdentifier_; }
    void setPhotoLibraryItemsAlbumFilterIdentifier(const QString& identifier);

    // Splitting an ordered list into stacks: at most 40 each, all of one local day (a
    // section's header names its first photo's day), or one per run of the same week number
    // (the year is not compared).
    static QVector<PhotoStack> splitAssetsToStacks(const QVector<PhotoAsset>& assets);
    static QVector<PhotoStack> splitAssetsToDateStacks(const QVector<PhotoAsset>& assets);
    // The list a fetch publishes for the options; null when it has no asset.
    static PhotoLibraryItemsPtr itemsForOptions(const QVector<PhotoAsset>& assets, quint64 options);

    // Change observation. The application resigning active sets returningFromBackground;
    // the next library change (the backend reports bursts once, debounced) then drops the
    // list and reloads once. While the application is active, a change (a sync client adding
    // photos while the person looks) reloads too, keeping the shown list until the new one
    // is published.
    void willResignActive() { returningFromBackground_ = true; }
    bool returningFromBackground() const { return returningFromBackground_; }
    void photoLibraryDidChange();
    void imageSaved();

    // --- Saving ---------------------------------------------------------------------------
    // assetUrl is the saved file's URL; error is empty on success and says why otherwise.
    using SaveCompletion = std::function<void(const QUrl& assetUrl, const QString& error)>;

    // Writes the pixels as a JPEG into the album (root/album/) with the metadata of the photo
    // they were made from (empty when there is none) rewritten for an edited picture
    // (PhotoMetadata::fixedMetadata: all of it kept, capture date included), named after
    // that photo, then
    // (on success) puts it into the album and reloads with savedOptions. The pixels are read
    // a band at a time on a worker as they are coded. The completion runs exactly once, on
    // the GUI thread, before the album step and the reload.
    void saveImage(const FinishedPhotoFile::Pixels& pixels, const QString& album, const QVariantMap& metadata,
                   SaveCompletion completion);
    void saveImage(const QImage& image, const QString& album, const QVariantMap& metadata, SaveCompletion completion)
    {
        saveImage(FinishedPhotoFile::Pixels::of(image), album, metadata, std::move(completion));
    }
    static QVariantMap getFixedMetadataFromOriginalMetadata(const QVariantMap& original,
                                                            const QSize& savedSize = QSize());
    // Adds the asset to the album of that exact name (creating it). Failures are logged.
    void addAssetURL(const QUrl& assetUrl, const QString& album);
    // The image orientation (0 up .. 7 right mirrored) as its Exif value; 0 outside 0..7.
    static int orientationToExifOrientation(int orientation);

signals:
    void photoLibraryReloaded();

private:
    struct FetchResult {
        PhotoLibraryItemsPtr items;
        bool albumMissing = false;
    };
    static FetchResult fetch(PhotoLibraryBackend& backend, quint64 options, const QString& albumIdentifier);
    void publish(const FetchResult& result, const QString& albumIdentifier, double started, quint64 generation,
                 bool refresh);
    // A reload; a refresh keeps the shown list until the new one is published.
    void startReload(quint64 options, bool refresh);

    std::shared_ptr<PhotoLibraryBackend> backend_;
    PhotoImageManager photosManager_;
    PhotoLibraryItemsPtr photoLibraryItems_;
    quint64 savedOptions_ = 0;
    quint64 reloadGeneration_ = 0;   // counts reloads; a fetch publishes only while its own is the last
    bool returningFromBackground_ = false;
    bool publishingRefresh_ = false;
    QString albumFilter_;
    QString albumFilterIdentifier_;
    KSPhotoLibraryDelegate* delegate_ = nullptr;
    QPointer<QObject> delegateObject_;
    QElapsedTimer clock_;
    kit::ScopedObserver imageSavedObserver_;
};
