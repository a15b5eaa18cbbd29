#pragma once
// The photo library on the desktop: a folder. Every picture under the root belongs to the
// library; an album is an immediate subfolder that holds at least one picture (its
// identifier is the folder's relative path). An item's date is its Exif DateTimeOriginal,
// else DateTime, else the file's modification time.
//
// The root is $LUMETTA_PICTURES_DIR, else the user default "photoLibraryFolder", else the
// desktop's Pictures folder.
//
// The walk skips what it cannot read (a folder that vanishes mid-scan) and goes on. Links
// are not followed, except a link that is the product album itself ("Lumetta" at the top,
// for a person who keeps their saved photos elsewhere); no folder is entered twice, so a
// link loop ends there.
//
// Scans may run on any thread. A cache keyed by (path, size, modification time) keeps each
// file's date, so a rescan of an unchanged library opens no file. A QFileSystemWatcher over
// the root and its subfolders, on a thread of its own (listing and watching 15,000 folders
// never holds the interface), reports changes, debounced, as libraryChanged on the thread
// that made the object.

#include "PhotoLibraryBackend.h"

#include <QHash>
#include <QThreadPool>
#include <QThread>
#include <functional>
#include <mutex>


class FolderPhotoLibrary : public PhotoLibraryBackend {
    Q_OBJECT
public:
    static constexpr int kDebounceMs = 300;

    // An empty root picks the default described above.
    explicit FolderPhotoLibrary(const QString& root = QString(), QObject* parent = nullptr);
    ~FolderPhotoLibrary() override;

    static QString defaultRoot();
    static bool isPictureFile(const QString& fileName);

    QString rootPath() const override { return root_; }
    QVector<PhotoAsset> fetchAssets(const QString& albumIdentifier, bool* albumFound) override;
    QVector<PhotoAlbum> albums() override;
    QVector<PhotoAlbum> albumsOf(const QVector<PhotoAsset>& assets) const override;
    bool writeImage(const FinishedPhotoFile::Pixels& pixels, const QVariantMap& metadata, const QString& album,
                    QUrl* assetUrl, QString* error) override;
    bool addAssetToAlbum(const QUrl& assetUrl, const QString& album, QString* error) override;
    int removeLeftovers(const QString& album) override;
    // The name a photo has while it is being saved: ".lumetta-saving-XXXXXX.jpg".
    static constexpr const char* kSavingPrefix = ".lumetta-saving-";
    static constexpr const char* kSavingSuffix = ".jpg";

    // The thread the folders are watched on (never the one that made the object).
    const QThread* watchThread() const { return &watchThread_; }

private:
    struct CacheEntry {
        qint64 size = 0;
        qint64 modified = 0;   // the file's time stamp (ms on the file system's clock)
        QDateTime date;
        qint64 dateKey = 0;    // date in ms since the epoch, for sorting
    };
    class FolderWatch;
    using FolderVisitor = std::function<void(const QString& folder)>;
    using PictureVisitor = std::function<void(const QString& path, const QString& album, qint64 size, qint64 modified)>;

    QVector<PhotoAsset> scan();
    // Visits every folder and picture file under the root (either visitor may be empty);
    // modified is the file's time stamp in ms.
    static void walk(const QString& root, const FolderVisitor& folder, const PictureVisitor& picture);
    static bool safeAlbumName(const QString& album);

    QString root_;
    std::mutex cacheMutex_;
    QHash<QString, CacheEntry> cache_;
    QThreadPool readers_;   // reads the dates of new files in parallel
    QThread watchThread_;
    FolderWatch* watch_ = nullptr;   // lives on watchThread_
};
