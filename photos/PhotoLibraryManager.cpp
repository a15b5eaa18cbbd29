/*
 * Owns the photo library state for the browser: a dictionary of album name to assets, its display
 * order, the selected album, and the feed split into stacks. Loading asks the backend for all
 * assets, groups them by album, and publishes stacks through the delegate and the
 * photoLibraryReloaded signal. The dictionary is kept until a change after returning from the
 * background, or a saved image, resets it. Album walks and deletions run on a single-thread pool;
 * their results are applied on the GUI thread, and only while the manager still exists.
 */
#include "PhotoLibraryManager.h"
#include "kit/LogCategories.h"

#include "FolderPhotoLibrary.h"
#include "kit/Assets.h"
#include "kit/Dispatch.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <cstdio>

PhotoLibraryManager& PhotoLibraryManager::sharedInstance()
{
    // Created on first use with the folder backend and never destroyed.
    static PhotoLibraryManager* manager = new PhotoLibraryManager(std::make_shared<FolderPhotoLibrary>());
    return *manager;
}

PhotoLibraryManager::PhotoLibraryManager(std::shared_ptr<PhotoLibraryBackend> backend, QObject* parent)
    : QObject(parent), backend_(std::move(backend)), photosTitle_(kit::localized("PHOTOS"))
{
    // One worker thread, so walks and deletions run one at a time in the order started.
    walker_.setMaxThreadCount(1);
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            // Every state other than active counts as resigning.
            if (state != Qt::ApplicationActive) willResignActive();
        });
    }
    connect(backend_.get(), &PhotoLibraryBackend::libraryChanged, this, &PhotoLibraryManager::photoLibraryDidChange);
    QPointer<PhotoLibraryManager> self(this);
    imageSavedObserver_ = kit::ScopedObserver(kit::NotificationCenter::defaultCenter(), "imageSaved", nullptr,
                                              [self](const kit::Notification&) {
                                                  // The handler does its work on the GUI thread and
                                                  // does nothing once the manager is gone.
                                                  kit::dispatchMain([self] {
                                                      if (self) self->shareImageSaved();
                                                  });
                                              });
}

PhotoLibraryManager::~PhotoLibraryManager()
{
    // Drops queued jobs and waits for the running one, so a walk never uses the raw backend
    // pointer after the manager is gone.
    walker_.clear();
    walker_.waitForDone();
}

void PhotoLibraryManager::setDelegate(PhotoLibraryManagerDelegate* delegate)
{
    delegate_ = delegate;
    // Null when the delegate is not also a QObject.
    delegateObject_ = dynamic_cast<QObject*>(delegate);
}

// --- Stacks ---------------------------------------------------------------------------------

void PhotoLibraryManager::splitFeedItemsToStacks(const QVector<PhotoAsset>* items, const StacksCompletion& completion)
{
    // A null list skips the completion entirely.
    if (!items) return;
    if (completion) completion(splitIntoStacks(*items, kStackSize));
}

void PhotoLibraryManager::splitAssetsToDateStacks(const QVector<PhotoAsset>& assets,
                                                  const StacksCompletion& completion) const
{
    // Nothing is split, and the completion is not called, until an album is selected.
    if (selectedAlbum_.isEmpty()) return;
    if (completion) completion(splitIntoWeekStacks(assets, kWeekStackSize));
}

// --- Loading --------------------------------------------------------------------------------

void PhotoLibraryManager::reload()
{
    // The folder store answers like the photo framework: its path is the one taken.
    reloadPhotoKit();
}

void PhotoLibraryManager::reloadPhotoKit()
{
    QElapsedTimer clock;
    clock.start();
    // Runs synchronously on the caller's thread over every asset, with no album filter.
    QVector<PhotoAsset> assets = backend_->fetchAssets(QString(), nullptr);
    splitFeedItemsToStacks(&assets, [this](const QVector<PhotoStack>& stacks) { feedStacks_ = stacks; });
    if (PhotoLibraryManagerDelegate* d = delegate()) d->photoLibraryDidReload();
    emit photoLibraryReloaded();
    qCDebug(lcPhotos, "Photolibrary did reload time: %g s", clock.nsecsElapsed() / 1e9);
}

PhotoLibraryManager::GroupWalk PhotoLibraryManager::walkGroups(PhotoLibraryBackend& backend)
{
    // The groups: the saved photos (every picture, under the root folder's name), then the
    // albums. Each list is newest first already.
    const QVector<PhotoAsset> all = backend.fetchAssets(QString(), nullptr);
    QVector<QPair<QString, QVector<PhotoAsset>>> groups;
    const QString savedPhotos = QFileInfo(backend.rootPath()).fileName();
    // Group 0 is always the whole library under the root folder's name, so it wins any name clash
    // with an album.
    groups.push_back({savedPhotos, all});
    for (const PhotoAlbum& album : backend.albumsOf(all)) {
        QVector<PhotoAsset> assets;
        for (const PhotoAsset& a : all)
            if (a.albumIdentifier == album.identifier) assets.push_back(a);
        groups.push_back({album.name, assets});
    }

    GroupWalk walk;
    for (int i = 0; i < groups.size(); ++i) {
        const auto& [name, assets] = groups[i];
        // Empty groups are skipped. If the whole library is empty, savedPhotosName stays empty.
        if (assets.isEmpty()) continue;
        if (i == 0) {
            walk.savedPhotosName = name;
            qCDebug(lcPhotos, "found camera roll %s", name.toUtf8().constData());
        }
        // A later album with a name already taken is dropped, unlike reloadAssetsFromPhotoLibrary,
        // which merges such albums.
        if (walk.albums.contains(name)) continue;
        qCDebug(lcPhotos, "set assets for %s", name.toUtf8().constData());
        walk.albums.insert(name, assets);
        walk.order.push_back(name);
    }
    return walk;
}

void PhotoLibraryManager::storeAlbums(const GroupWalk& walk)
{
    photoLibrary_ = walk.albums;
    photoLibraryOrder_ = walk.order;
    // The selection changes only when saved photos were found.
    if (!walk.savedPhotosName.isEmpty()) selectedAlbum_ = walk.savedPhotosName;
}

void PhotoLibraryManager::reloadAssetsFromAssetLibary(const DictionaryCompletion& completion)
{
    // A stored dictionary answers at once, without walking the backend again.
    if (photoLibrary_) {
        if (completion) completion(*photoLibrary_);
        return;
    }
    const GroupWalk walk = walkGroups(*backend_);
    // With an empty library nothing is stored and the completion is never called.
    if (walk.albums.isEmpty()) return;
    storeAlbums(walk);
    if (completion) completion(*photoLibrary_);
}

void PhotoLibraryManager::reloadAssetsFromPhotoLibrary(const DictionaryCompletion& completion)
{
    if (photoLibrary_) {
        if (completion) completion(*photoLibrary_);
        return;
    }
    const QVector<PhotoAsset> all = backend_->fetchAssets(QString(), nullptr);
    AlbumDictionary albums;
    QStringList order;
    auto append = [&](const QString& name, const QVector<PhotoAsset>& assets) {
        if (assets.isEmpty()) return;
        if (!albums.contains(name)) order.push_back(name);
        albums[name] += assets;   // albums of one name share an entry
    };
    for (const PhotoAlbum& album : backend_->albumsOf(all)) {
        QVector<PhotoAsset> assets;
        for (const PhotoAsset& a : all)
            if (a.albumIdentifier == album.identifier) assets.push_back(a);
        append(album.name, assets);
    }
    // The smart album of the whole library.
    const QString library = QFileInfo(backend_->rootPath()).fileName();
    append(library, all);
    // The whole-library entry is selected only when there are photos, and it is placed last in the
    // order.
    if (!all.isEmpty()) selectedAlbum_ = library;
    photoLibrary_ = albums;
    photoLibraryOrder_ = order;
    if (completion) completion(*photoLibrary_);
}

void PhotoLibraryManager::reloadAssetLibrary()
{
    albumKeys_.clear();
    std::optional<GroupWalk> cached;
    // A stored dictionary skips the walk; fresh is then false, so storeAlbums() is not called
    // again and the selection stays as it was.
    if (photoLibrary_) cached = GroupWalk{*photoLibrary_, photoLibraryOrder_, QString()};
    PhotoLibraryBackend* backend = backend_.get();   // the manager waits for its walks before it goes
    QPointer<PhotoLibraryManager> self(this);
    // The walk runs on the manager's worker; everything is stored on the GUI thread.
    walker_.start([self, backend, cached] {
        const GroupWalk walk = cached ? *cached : walkGroups(*backend);
        kit::dispatchMain([self, walk, fresh = !cached] {
            if (!self) return;
            if (walk.albums.isEmpty()) {
                qCDebug(lcPhotos, "Photolibrary is empty");
                return;
            }
            if (fresh) self->storeAlbums(walk);
            // albumKeys_ was cleared when the call started, so each call leaves one copy of the
            // order.
            self->albumKeys_ += walk.order;
            if (!self->photoLibrary_->contains(self->selectedAlbum_)) return;
            self->feedItemsSorted_ = self->photoLibrary_->value(self->selectedAlbum_);
            // The completion runs synchronously inside this call, so capturing by reference is
            // sound here.
            splitFeedItemsToStacks(&self->feedItemsSorted_, [&](const QVector<PhotoStack>& stacks) {
                if (stacks.isEmpty()) return;
                qCDebug(lcPhotos, "Done %lu", static_cast<unsigned long>(stacks.size()));
                self->publish(stacks);
            });
        });
    });
}

void PhotoLibraryManager::publish(const QVector<PhotoStack>& stacks)
{
    feedStacks_ = stacks;
    if (PhotoLibraryManagerDelegate* d = delegate()) d->photoLibraryDidReload();
    emit photoLibraryReloaded();
}

// --- Deleting -------------------------------------------------------------------------------

void PhotoLibraryManager::deleteAssets(const QVector<PhotoAsset>& assets, DeleteCompletion completion)
{
    // Canonical paths resolve symlinks and "..". Requiring the prefix root + "/" keeps out
    // siblings such as "/photos2" when the root is "/photos".
    const QString root = QFileInfo(backend_->rootPath()).canonicalFilePath();
    QStringList deletable;
    for (const PhotoAsset& asset : assets) {
        const QFileInfo file(asset.path);
        const QString path = file.canonicalFilePath();
        if (root.isEmpty() || path.isEmpty() || !file.isFile() || !path.startsWith(root + '/')) continue;
        // Moving a file to the trash needs a writable parent folder.
        if (!QFileInfo(file.absolutePath()).isWritable()) continue;
        deletable << path;
    }
    // When nothing qualifies, the person is told and the completion is not called.
    if (deletable.isEmpty()) {
        const QString message = kit::localized("Can't delete this photo");
        if (alert_) alert_(message, kit::localized("Ok"));
        else qCDebug(lcPhotos, "%s", message.toUtf8().constData());
        return;
    }
    QPointer<PhotoLibraryManager> self(this);
    walker_.start([self, deletable, completion = std::move(completion)] {
        QStringList failed;
        for (const QString& path : deletable)
            if (!QFile::moveToTrash(path)) failed << QFileInfo(path).fileName();
        const QString error = failed.isEmpty() ? QString() : "could not move to the trash: " + failed.join(", ");
        if (!error.isEmpty()) qCDebug(lcPhotos, "error deleting assets %s", error.toUtf8().constData());
        kit::dispatchMain([self, error, completion] {
            if (self && completion) completion(error);
        });
    });
}

// --- Changes --------------------------------------------------------------------------------

void PhotoLibraryManager::photoLibraryDidChange()
{
    // Only the first change after returning from the background reloads; that change clears the
    // flag, so later changes are ignored.
    if (!returningFromBackground_) return;
    returningFromBackground_ = false;
    // Dropping the dictionary makes the next album load walk the backend again.
    photoLibrary_.reset();
    reload();
}

void PhotoLibraryManager::shareImageSaved()
{
    // A saved image always discards the stored albums and reloads the feed.
    photoLibrary_.reset();
    reload();
}
