#pragma once
// The photo library on the desktop: a folder. Every picture under the root belongs to the
// library; an album is an immediate subfolder that holds at least one picture (its
// identifier is the folder's relative path). An item's date is its Exif DateTimeOriginal,
// else DateTime, else the file's modification time.
//
// The root is $LUMETTA_PICTURES_DIR, else the user default "photoLibraryFolder", else the
// desktop's Pictures folder.
//
// Scans may run on any thread. A cache keyed by (path, size, modification time) keeps each
// file's date, so a rescan of an unchanged library opens no file. A QFileSystemWatcher over
// the root and its subfolders reports changes, debounced, as libraryChanged on the thread
// that made the object.

#include "PhotoLibraryBackend.h"

#include <QHash>
#include <QThreadPool>
#include <QTimer>
#include <mutex>

class QFileSystemWatcher;

class FolderPhotoLibrary : public PhotoLibraryBackend {
    Q_OBJECT
public:
    static constexpr int kDebounceMs = 300;
    static constexpr int kJpegQuality = 95;

    // An empty root picks the default described above.
    explicit FolderPhotoLibrary(const QString& root = QString(), QObject* parent = nullptr);
    ~FolderPhotoLibrary() override;

    static QString defaultRoot();
    static bool isPictureFile(const QString& fileName);

    QString rootPath() const override { return root_; }
    QVector<PhotoAsset> fetchAssets(const QString& albumIdentifier, bool* albumFound) override;
    QVector<PhotoAlbum> albums() override;
    QVector<PhotoAlbum> albumsOf(const QVector<PhotoAsset>& assets) const override;
    bool writeImage(const QImage& image, const QVariantMap& metadata, const QString& album, QUrl* assetUrl,
                    QString* error) override;
    bool addAssetToAlbum(const QUrl& assetUrl, const QString& album, QString* error) override;

private:
    struct CacheEntry {
        qint64 size = 0;
        qint64 modified = 0;   // the file's time stamp (ms on the file system's clock)
        QDateTime date;
        qint64 dateKey = 0;    // date in ms since the epoch, for sorting
    };
    QVector<PhotoAsset> scan();
    void watchFolders();
    void onFolderChanged();
    static bool safeAlbumName(const QString& album);

    QString root_;
    std::mutex cacheMutex_;
    QHash<QString, CacheEntry> cache_;
    QFileSystemWatcher* watcher_ = nullptr;
    QTimer debounce_;
    QThreadPool readers_;   // reads the dates of new files in parallel
};
