#include "KSPhotoLibrary.h"
#include "kit/LogCategories.h"

#include "FolderPhotoLibrary.h"
#include "PhotoMetadata.h"
#include "kit/Dispatch.h"

#include <QGuiApplication>
#include <QDateTime>
#include <cstdio>
#include <limits>

KSPhotoLibrary& KSPhotoLibrary::shared()
{
    // Made on the GUI thread by its first user (the photo browser) and kept for the process.
    static KSPhotoLibrary* library = new KSPhotoLibrary(std::make_shared<FolderPhotoLibrary>());
    return *library;
}

namespace {

// Workers hold the backend while they scan or write; whichever holder lets go last, the
// backend (and its file watcher) is destroyed on the GUI thread, where it lives.
std::shared_ptr<PhotoLibraryBackend> releasedOnGuiThread(std::shared_ptr<PhotoLibraryBackend> backend)
{
    PhotoLibraryBackend* raw = backend.get();
    return std::shared_ptr<PhotoLibraryBackend>(raw, [keep = std::move(backend)](PhotoLibraryBackend*) mutable {
        if (kit::isMainThread()) {
            keep.reset();
            return;
        }
        kit::dispatchMain([keep = std::move(keep)]() mutable { keep.reset(); });
    });
}

} // namespace

KSPhotoLibrary::KSPhotoLibrary(std::shared_ptr<PhotoLibraryBackend> backend, QObject* parent)
    : QObject(parent), backend_(releasedOnGuiThread(std::move(backend)))
{
    clock_.start();
    connect(backend_.get(), &PhotoLibraryBackend::libraryChanged, this, &KSPhotoLibrary::photoLibraryDidChange);
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state != Qt::ApplicationActive) willResignActive();
        });
    }
    QPointer<KSPhotoLibrary> self(this);
    imageSavedObserver_ = kit::ScopedObserver(kit::NotificationCenter::defaultCenter(), "imageSaved", nullptr,
                                              [self](const kit::Notification&) {
                                                  kit::dispatchMain([self] {
                                                      if (self) self->imageSaved();
                                                  });
                                              });
}

KSPhotoLibrary::~KSPhotoLibrary() = default;

KSPhotoLibraryDelegate* KSPhotoLibrary::delegate() const
{
    return delegateObject_ ? delegate_ : nullptr;
}

void KSPhotoLibrary::setDelegate(KSPhotoLibraryDelegate* delegate)
{
    delegate_ = delegate;
    delegateObject_ = dynamic_cast<QObject*>(delegate);
}

// --- Loading --------------------------------------------------------------------------------

QVector<PhotoStack> KSPhotoLibrary::splitAssetsToStacks(const QVector<PhotoAsset>& assets)
{
    return splitIntoDayStacks(assets, kStackSize);
}

QVector<PhotoStack> KSPhotoLibrary::splitAssetsToDateStacks(const QVector<PhotoAsset>& assets)
{
    return splitIntoWeekStacks(assets, std::numeric_limits<int>::max());
}

PhotoLibraryItemsPtr KSPhotoLibrary::itemsForOptions(const QVector<PhotoAsset>& assets, quint64 options)
{
    // The folder library holds pictures only: "videos only" (without "images only") matches nothing.
    if ((options & kVideosOnly) && !(options & kImagesOnly)) return nullptr;
    if (assets.isEmpty()) return nullptr;
    auto items = std::make_shared<PhotoLibraryItems>();
    if (options & kStacksOf40) {
        items->stacked = true;
        items->sections = splitAssetsToStacks(assets);
    } else if (options & kWeekStacks) {
        items->stacked = true;
        items->sections = splitAssetsToDateStacks(assets);
    } else {
        items->sections.push_back(assets);
    }
    return items;
}

KSPhotoLibrary::FetchResult KSPhotoLibrary::fetch(PhotoLibraryBackend& backend, quint64 options,
                                                  const QString& albumIdentifier)
{
    FetchResult result;
    QVector<PhotoAsset> assets;
    if (!albumIdentifier.isNull()) {
        bool found = false;
        assets = backend.fetchAssets(albumIdentifier, &found);
        // An album that is gone or empty: the whole library, and the filter is cleared.
        if (!found) {
            result.albumMissing = true;
            assets = backend.fetchAssets(QString(), nullptr);
        }
    } else {
        assets = backend.fetchAssets(QString(), nullptr);
    }
    result.items = itemsForOptions(assets, options);
    return result;
}

void KSPhotoLibrary::reloadWithOptions(quint64 options)
{
    startReload(options, false);
}

void KSPhotoLibrary::startReload(quint64 options, bool refresh)
{
    savedOptions_ = options;
    // With no list shown (a reload that dropped it is under way) there is nothing to keep.
    if (!photoLibraryItems_) refresh = false;
    if (!refresh) photoLibraryItems_.reset();   // readers see no list until the new one is published
    const double started = clock_.elapsed() / 1000.0;
    const QString identifier = albumFilterIdentifier_;
    const quint64 generation = ++reloadGeneration_;
    std::shared_ptr<PhotoLibraryBackend> backend = backend_;
    QPointer<KSPhotoLibrary> self(this);
    kit::dispatchBackground(kit::QueuePriority::High, [self, backend, options, identifier, started, generation, refresh] {
        const FetchResult result = fetch(*backend, options, identifier);
        if (!result.items) qCDebug(lcPhotos, "Photolibrary is empty");
        kit::dispatchMain([self, result, identifier, started, generation, refresh] {
            if (self) self->publish(result, identifier, started, generation, refresh);
        });
    });
}

void KSPhotoLibrary::publish(const FetchResult& result, const QString& albumIdentifier, double started,
                             quint64 generation, bool refresh)
{
    // Fetches run side by side and may finish in any order: only the newest reload's list is
    // shown (an album chosen and then "All photos" at once ends on the whole library).
    if (generation != reloadGeneration_) return;
    // The filter that turned out missing is cleared here, on the GUI thread, unless it was
    // changed meanwhile.
    if (result.albumMissing && albumFilterIdentifier_ == albumIdentifier) {
        albumFilter_.clear();
        albumFilterIdentifier_ = QString();
    }
    setPhotoLibraryItems(result.items);
    qCDebug(lcPhotos, "Photolibrary did reload time: %g s", clock_.elapsed() / 1000.0 - started);
    publishingRefresh_ = refresh;
    if (KSPhotoLibraryDelegate* d = delegate()) d->photoLibraryDidReload();
    emit photoLibraryReloaded();
    publishingRefresh_ = false;
}

void KSPhotoLibrary::setPhotoLibraryItemsAlbumFilterIdentifier(const QString& identifier)
{
    if (!albumFilterIdentifier_.isNull() && albumFilterIdentifier_ == identifier) return;
    albumFilterIdentifier_ = identifier;
    reloadWithOptions(savedOptions_);
}

void KSPhotoLibrary::photoLibraryDidChange()
{
    if (returningFromBackground_) {
        returningFromBackground_ = false;
        photoLibraryItems_.reset();
        reloadWithOptions(savedOptions_);
        return;
    }
    // Active: nothing to refresh before the first list was asked for.
    if (reloadGeneration_ == 0) return;
    startReload(savedOptions_, true);
}

void KSPhotoLibrary::imageSaved()
{
    photoLibraryItems_.reset();
    reloadWithOptions(savedOptions_);
}

// --- Saving ---------------------------------------------------------------------------------

QVariantMap KSPhotoLibrary::getFixedMetadataFromOriginalMetadata(const QVariantMap& original, const QSize& savedSize)
{
    return PhotoMetadata::fixedMetadata(original, savedSize, QDateTime::currentDateTime());
}

int KSPhotoLibrary::orientationToExifOrientation(int orientation)
{
    static const int table[8] = {1, 3, 8, 6, 2, 4, 5, 7};
    return orientation >= 0 && orientation < 8 ? table[orientation] : 0;
}

void KSPhotoLibrary::saveImage(const FinishedPhotoFile::Pixels& pixels, const QString& album,
                               const QVariantMap& metadata, SaveCompletion completion)
{
    std::shared_ptr<PhotoLibraryBackend> backend = backend_;
    QPointer<KSPhotoLibrary> self(this);
    kit::dispatchBackground(kit::QueuePriority::High, [self, backend, pixels, album, metadata, completion] {
        const QVariantMap fixed = getFixedMetadataFromOriginalMetadata(metadata, pixels.size);
        QUrl url;
        QString error;
        if (!backend->writeImage(pixels, fixed, album, &url, &error)) {
            qCDebug(lcPhotos, "KSPhotoLibrary: saving into \"%s\" failed: %s", album.toUtf8().constData(),
                        error.toUtf8().constData());
            if (error.isEmpty()) error = "the photo could not be saved";
        }
        kit::dispatchMain([self, url, error, album, completion] {
            if (completion) completion(error.isEmpty() ? url : QUrl(), error);
            if (!error.isEmpty() || !self) return;
            self->addAssetURL(url, album);
            self->reloadWithOptions(self->savedOptions_);
        });
    });
}

void KSPhotoLibrary::addAssetURL(const QUrl& assetUrl, const QString& album)
{
    QString error;
    if (!backend_->addAssetToAlbum(assetUrl, album, &error))
        qCDebug(lcPhotos, "Could not add asset to album %s (%s)", album.toUtf8().constData(), error.toUtf8().constData());
}
