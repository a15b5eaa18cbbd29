#pragma once
// The store behind KSPhotoLibrary: where pictures are listed from and written to. The
// desktop's store is a folder (FolderPhotoLibrary); the model needs nothing more than this.
//
// Thread contract: fetchAssets, albums, writeImage and addAssetToAlbum may run on any
// thread, several at once. libraryChanged is emitted on the thread that owns the object
// (the GUI thread).

#include "FinishedPhotoFile.h"
#include "PhotoAsset.h"

#include <QImage>
#include <QObject>
#include <QVariantMap>

class PhotoLibraryBackend : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The product's album, where edited photos are saved.
    static constexpr const char* kProductAlbum = "Lumetta";

    virtual QString rootPath() const = 0;

    // Every picture, newest first. With an album identifier only that album's pictures;
    // *albumFound (when given) says whether the album exists and holds any.
    virtual QVector<PhotoAsset> fetchAssets(const QString& albumIdentifier, bool* albumFound) = 0;
    virtual QVector<PhotoAlbum> albums() = 0;
    // The albums among a listing of every picture (as fetchAssets gives it): what albums()
    // answers for that listing, without a second walk of the store.
    virtual QVector<PhotoAlbum> albumsOf(const QVector<PhotoAsset>& assets) const = 0;

    // Writes the pixels as a new JPEG into the album (created when missing) with exactly
    // the given metadata, named after the photo it came from (FinishedPhotoFile), reading
    // them a band at a time on this thread. The new file never replaces another. False,
    // with the reason, on any failure (nothing is left behind then). The reason is in the
    // person's words ("Pictures/Lumetta is read-only").
    virtual bool writeImage(const FinishedPhotoFile::Pixels& pixels, const QVariantMap& metadata, const QString& album,
                            QUrl* assetUrl, QString* error) = 0;
    // Puts the asset into the named album (creating it); nothing to do when it is there.
    virtual bool addAssetToAlbum(const QUrl& assetUrl, const QString& album, QString* error) = 0;
    // Removes what a save cut short (the program killed) left in the album; how many went.
    virtual int removeLeftovers(const QString& /*album*/) { return 0; }

signals:
    // The store changed (debounced).
    void libraryChanged();
};
