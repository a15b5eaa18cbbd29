#include "FolderPhotoLibrary.h"
#include "AppPaths.h"

#include "FinishedPhotoFile.h"
#include "PhotoMetadata.h"
#include "kit/FileProblem.h"
#include "kit/LogCategories.h"
#include "kit/PartFile.h"
#include "kit/FileNames.h"
#include "kit/UserDefaults.h"
#include "kit/imageformats/HeifFile.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <set>
#include <dirent.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>


namespace {

// Gives the file at `from` the name `to` unless a file has that name: 0, EEXIST, or the
// error. A hard link where the file system has them, else a rename that refuses to
// replace, else the name reserved with an exclusive create and renamed over.
int placeWithoutReplacing(const QString& from, const QString& to)
{
    const QByteArray source = kit::encodeFileName(from), target = kit::encodeFileName(to);
    if (::link(source.constData(), target.constData()) == 0) return 0;
    if (errno == EEXIST) return EEXIST;
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0) return 0;
    if (errno == EEXIST) return EEXIST;
    const int reserved = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (reserved < 0) return errno;
    ::close(reserved);
    if (::rename(source.constData(), target.constData()) == 0) return 0;
    const int error = errno;
    ::unlink(target.constData());
    return error;
}

} // namespace

// Watches every folder of the library on a thread of its own, so that neither listing the
// folders nor handing them to the watcher ever holds the interface: a burst of changes
// reports once, after the watch has taken in any new folders.
class FolderPhotoLibrary::FolderWatch : public QObject {
public:
    FolderWatch(const QString& root, std::function<void()> changed) : root_(root), changed_(std::move(changed)) {}

    // On the watch's thread.
    void start()
    {
        watcher_ = new QFileSystemWatcher(this);
        debounce_ = new QTimer(this);
        debounce_->setSingleShot(true);
        debounce_->setInterval(kDebounceMs);
        connect(watcher_, &QFileSystemWatcher::directoryChanged, debounce_, qOverload<>(&QTimer::start));
        connect(debounce_, &QTimer::timeout, this, [this] {
            refresh();   // new folders join the watch
            changed_();
        });
        refresh();
    }

private:
    // The folders of the library against those watched: sets, so linear in their number.
    void refresh()
    {
        QSet<QString> folders;
        walk(root_, [&folders](const QString& folder) { folders.insert(folder); }, nullptr);
        QStringList gone, added;
        for (const QString& dir : std::as_const(watched_))
            if (!folders.contains(dir)) gone << dir;
        for (const QString& dir : std::as_const(folders))
            if (!watched_.contains(dir)) added << dir;
        if (!gone.isEmpty()) watcher_->removePaths(gone);
        if (!added.isEmpty()) watcher_->addPaths(added);
        watched_ = std::move(folders);
    }

    QString root_;
    std::function<void()> changed_;
    QFileSystemWatcher* watcher_ = nullptr;
    QTimer* debounce_ = nullptr;
    QSet<QString> watched_;
};

FolderPhotoLibrary::FolderPhotoLibrary(const QString& root, QObject* parent)
    : PhotoLibraryBackend(parent), root_(QDir(root.isEmpty() ? defaultRoot() : root).absolutePath())
{
    readers_.setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
    QPointer<FolderPhotoLibrary> self(this);
    watch_ = new FolderWatch(root_, [self] {
        QMetaObject::invokeMethod(self, [self] {
            if (self) emit self->libraryChanged();
        }, Qt::QueuedConnection);
    });
    watch_->moveToThread(&watchThread_);
    watchThread_.setObjectName("folder watch");
    watchThread_.start(QThread::LowPriority);
    QMetaObject::invokeMethod(watch_, [watch = watch_] { watch->start(); }, Qt::QueuedConnection);
}

FolderPhotoLibrary::~FolderPhotoLibrary()
{
    // Ended on its own thread, where its watcher and timer live.
    QMetaObject::invokeMethod(watch_, [watch = watch_] { delete watch; }, Qt::BlockingQueuedConnection);
    watchThread_.quit();
    watchThread_.wait();
}

QString FolderPhotoLibrary::defaultRoot()
{
    const QString env = QString::fromStdString(apppaths::setting("LUMETTA_PICTURES_DIR"));
    if (!env.isEmpty()) return env;
    const QString configured = kit::UserDefaults::standard().objectForKey("photoLibraryFolder").toString();
    if (!configured.isEmpty()) return configured;
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return pictures.isEmpty() ? QDir::home().filePath("Pictures") : pictures;
}

bool FolderPhotoLibrary::isPictureFile(const QString& fileName)
{
    // HEIF pictures as phones and cameras name them; AVIF when its decoder is there.
    static const QStringList extensions = [] {
        QStringList list = {"jpg", "jpeg", "png", "tif", "tiff", "webp", "bmp", "heic", "heif", "hif"};
        if (kit::imageformats::HeifFile::decodesAvif()) list << "avif";
        return list;
    }();
    return extensions.contains(QFileInfo(fileName).suffix().toLower());
}

bool FolderPhotoLibrary::safeAlbumName(const QString& album)
{
    return !album.isEmpty() && !album.contains('/') && !album.startsWith('.') && album.size() <= 255;
}

void FolderPhotoLibrary::walk(const QString& root, const FolderVisitor& folderFound, const PictureVisitor& picture)
{
    // Folder by folder, each listed on its own: one that vanishes or cannot be read mid-walk
    // is skipped and the walk goes on. Links are not followed (a link loop costs nothing),
    // but for the product album's own link at the top; no folder is entered twice.
    struct Folder {
        QByteArray path;
        QString album;   // the album of the pictures under it (empty at the top)
    };
    std::vector<Folder> pending{{kit::encodeFileName(root), QString()}};
    std::set<std::pair<dev_t, ino_t>> entered;
    while (!pending.empty()) {
        const Folder folder = std::move(pending.back());
        pending.pop_back();
        DIR* dir = ::opendir(folder.path.constData());
        if (!dir) continue;
        struct stat self {};
        if (::fstat(::dirfd(dir), &self) != 0 || !entered.insert({self.st_dev, self.st_ino}).second) {
            ::closedir(dir);
            continue;
        }
        const bool top = folder.album.isNull();
        if (folderFound) folderFound(kit::decodeFileName(folder.path));
        while (const dirent* entry = ::readdir(dir)) {
            const char* name = entry->d_name;
            if (name[0] == '.') continue;   // hidden files and folders (a save still being written), . and ..
            struct stat info {};
            if (::fstatat(::dirfd(dir), name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;   // gone meanwhile
            const QString fileName = kit::decodeFileName(name);
            const QByteArray path = folder.path + '/' + name;
            if (S_ISLNK(info.st_mode)) {
                // A link stands for a picture it names; for a folder only as the product album.
                if (::stat(path.constData(), &info) != 0) continue;
                if (S_ISDIR(info.st_mode) && !(top && fileName == QLatin1String(kProductAlbum))) continue;
            }
            if (S_ISDIR(info.st_mode)) {
                pending.push_back({path, top ? fileName : folder.album});
            } else if (picture && S_ISREG(info.st_mode) && isPictureFile(fileName)) {
                const qint64 modified = qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
                picture(kit::decodeFileName(path), top ? QString() : folder.album, qint64(info.st_size), modified);
            }
        }
        ::closedir(dir);
    }
}

QVector<PhotoAsset> FolderPhotoLibrary::scan()
{
    struct Found {
        PhotoAsset asset;
        CacheEntry entry;
        bool cached;
    };
    QVector<Found> found;
    {
        std::lock_guard<std::mutex> lock(cacheMutex_);
        walk(root_, nullptr, [&](const QString& path, const QString& album, qint64 size, qint64 modified) {
            Found f;
            f.asset.path = path;
            f.asset.albumIdentifier = album;
            f.entry.size = size;
            f.entry.modified = modified;
            auto cached = cache_.constFind(path);
            f.cached = cached != cache_.constEnd() && cached->size == size && cached->modified == modified;
            if (f.cached) f.entry = *cached;
            found.push_back(f);
        });
    }
    // Dates of new or changed files, read in parallel (most of a cold scan is this).
    QtConcurrent::blockingMap(&readers_, found, [](Found& f) {
        if (f.cached) return;
        QDateTime date = PhotoMetadata::readDate(f.asset.path);
        if (!date.isValid()) date = QFileInfo(f.asset.path).lastModified();
        f.entry.date = date;
        f.entry.dateKey = date.toMSecsSinceEpoch();
    });

    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        if (a.entry.dateKey != b.entry.dateKey) return a.entry.dateKey > b.entry.dateKey;
        return a.asset.path < b.asset.path;
    });
    QVector<PhotoAsset> assets;
    assets.reserve(found.size());
    QHash<QString, CacheEntry> fresh;
    fresh.reserve(found.size());
    for (Found& f : found) {
        f.asset.creationDate = f.entry.date;
        fresh.insert(f.asset.path, f.entry);
        assets.push_back(f.asset);
    }
    {
        std::lock_guard<std::mutex> lock(cacheMutex_);
        cache_.swap(fresh);   // files that are gone leave the cache
    }
    return assets;
}

QVector<PhotoAsset> FolderPhotoLibrary::fetchAssets(const QString& albumIdentifier, bool* albumFound)
{
    QVector<PhotoAsset> assets = scan();
    if (albumIdentifier.isNull()) {
        if (albumFound) *albumFound = true;
        return assets;
    }
    QVector<PhotoAsset> album;
    for (const PhotoAsset& a : assets)
        if (a.albumIdentifier == albumIdentifier) album.push_back(a);
    if (albumFound) *albumFound = !album.isEmpty();
    return album;
}

QVector<PhotoAlbum> FolderPhotoLibrary::albums()
{
    return albumsOf(scan());
}

QVector<PhotoAlbum> FolderPhotoLibrary::albumsOf(const QVector<PhotoAsset>& assets) const
{
    // One album per folder, in the order of its newest picture, named by the folder.
    QVector<PhotoAlbum> result;
    for (const PhotoAsset& a : assets) {
        if (a.albumIdentifier.isEmpty()) continue;
        auto it = std::find_if(result.begin(), result.end(),
                               [&](const PhotoAlbum& album) { return album.identifier == a.albumIdentifier; });
        if (it == result.end()) result.push_back(PhotoAlbum{a.albumIdentifier, a.albumIdentifier, 1});
        else it->count++;
    }
    return result;
}

bool FolderPhotoLibrary::writeImage(const FinishedPhotoFile::Pixels& pixels, const QVariantMap& metadata,
                                    const QString& album, QUrl* assetUrl, QString* error)
{
    auto fail = [error](const QString& why) {
        if (error) *error = why;
        return false;
    };
    if (pixels.isNull()) return fail("there is no image to save");
    if (!safeAlbumName(album)) return fail("the album name is not usable as a folder: " + album);
    const QString folder = QDir(root_).filePath(album);
    // What failed is said in the person's words; the details go to the log.
    auto failWriting = [&fail, &folder](int cause, const QString& detail) {
        qCDebug(lcPhotos).noquote() << "FolderPhotoLibrary: saving into" << folder << "failed:" << detail;
        return fail(kit::writeProblem(folder, cause ? cause : EIO));
    };
    if (const int made = kit::makeFolder(folder)) return failWriting(made, "cannot create the folder");

    // Tagged and encoded as the pixels come, under a hidden name of our own, which the scan
    // skips and the next start removes should the program die before it is whole.
    kit::PartFile part(folder, kSavingPrefix, kSavingSuffix);
    if (!part.isOpen()) return failWriting(part.error(), "cannot create a file");
    QString writeError;
    errno = 0;
    if (!FinishedPhotoFile::writeJpeg(pixels, metadata, part.file(), &writeError)) return failWriting(errno, writeError);
    // A photo in the person's own folder: readable as their other pictures usually are
    // (the part file was made private), writable by them alone.
    ::chmod(kit::encodeFileName(part.path()).constData(), 0644);

    // A new name that no file has: the finished file is never put over another.
    const QString stem =
        FinishedPhotoFile::stem(metadata.value(PhotoMetadata::kSourceName).toString(), QDateTime::currentDateTime());
    for (int n = 1; n < 10000; ++n) {
        const QString name = folder + "/" + FinishedPhotoFile::fileName(stem, n);
        const int result = placeWithoutReplacing(part.path(), name);
        if (result == 0) {
            if (assetUrl) *assetUrl = QUrl::fromLocalFile(name);
            return true;   // a part name left behind goes with `part`
        }
        if (result != EEXIST) return failWriting(result, "cannot name the saved photo " + name);
    }
    return fail("no free file name in " + folder);
}

int FolderPhotoLibrary::removeLeftovers(const QString& album)
{
    const QString folder = QDir(root_).filePath(album);
    // The part files of this program, and those of its earlier versions (".saving-XXXXXX.jpg").
    return kit::removeLeftovers(folder, kit::PartFile::namePattern(kSavingPrefix, kSavingSuffix)) +
           kit::removeLeftovers(folder, kit::PartFile::namePattern(".saving-", ".jpg"));
}

bool FolderPhotoLibrary::addAssetToAlbum(const QUrl& assetUrl, const QString& album, QString* error)
{
    const QString path = assetUrl.toLocalFile();
    if (!safeAlbumName(album) || !QFileInfo(path).isFile()) {
        if (error) *error = "no such asset or album";
        return false;
    }
    const QString folder = QDir(root_).filePath(album);
    if (QDir(QFileInfo(path).absolutePath()) == QDir(folder)) return true;   // already in it
    if (!QDir().mkpath(folder)) {
        if (error) *error = "cannot create the folder " + folder;
        return false;
    }
    // A picture joins another album as a link (no second copy of its bytes) when it can.
    const QString target = QDir(folder).filePath(QFileInfo(path).fileName());
    if (QFileInfo::exists(target)) return true;
    if (::link(kit::encodeFileName(path).constData(), kit::encodeFileName(target).constData()) == 0) return true;
    if (QFile::copy(path, target)) return true;
    if (error) *error = "cannot add " + path + " to " + folder;
    return false;
}
