#pragma once
// An older model of the photo library, kept beside KSPhotoLibrary and used by no screen:
// it exists only once someone asks for sharedInstance. It lists the library's pictures in
// stacks for one delegate, with two paths over the store:
//
// - reloadPhotoKit: every picture, newest first, in stacks of at most 41, stored and told
//   on the calling thread.
// - reloadAssetLibrary: every album read into photoLibrary (album name to its pictures,
//   newest first), and the stacks of the album named selectedAlbum published on the GUI
//   thread. The first group is the whole library under the root folder's name (the saved
//   photos), then one group per album; a group whose name was seen before is not stored
//   again. A loaded photoLibrary is reused until a change or "imageSaved" drops it.
//
// Week stacks (splitAssetsToDateStacks) break where the week number changes (the year is
// not compared) and when a stack already holds 61.

#include "PhotoAsset.h"
#include "PhotoImageManager.h"
#include "PhotoLibraryBackend.h"
#include "NotificationCenter.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QThreadPool>
#include <functional>
#include <memory>
#include <optional>

class PhotoLibraryManagerDelegate {
public:
    virtual ~PhotoLibraryManagerDelegate() = default;
    virtual void photoLibraryDidReload() = 0;
};

class PhotoLibraryManager : public QObject {
    Q_OBJECT
public:
    static constexpr int kStackSize = 41;
    static constexpr int kWeekStackSize = 61;

    using AlbumDictionary = QHash<QString, QVector<PhotoAsset>>;
    using StacksCompletion = std::function<void(const QVector<PhotoStack>&)>;
    using DictionaryCompletion = std::function<void(const AlbumDictionary&)>;

    // The one manager, over a FolderPhotoLibrary at the default root, made on first call.
    static PhotoLibraryManager& sharedInstance();
    explicit PhotoLibraryManager(std::shared_ptr<PhotoLibraryBackend> backend, QObject* parent = nullptr);
    ~PhotoLibraryManager() override;

    PhotoLibraryManagerDelegate* delegate() const { return delegateObject_ ? delegate_ : nullptr; }
    void setDelegate(PhotoLibraryManagerDelegate* delegate);   // must also be a QObject (held weakly)

    const std::optional<AlbumDictionary>& photoLibrary() const { return photoLibrary_; }
    QString selectedAlbum() const { return selectedAlbum_; }
    void setSelectedAlbum(const QString& album) { selectedAlbum_ = album; }
    const QStringList& albumKeys() const { return albumKeys_; }
    PhotoImageManager& photosManager() { return photosManager_; }
    const QVector<PhotoAsset>& feedItemsSorted() const { return feedItemsSorted_; }
    const QVector<PhotoStack>& feedStacks() const { return feedStacks_; }
    QString photosTitle() const { return photosTitle_; }
    bool returningFromBackground() const { return returningFromBackground_; }

    void reload();
    void reloadPhotoKit();
    void reloadAssetLibrary();
    // The album dictionary of the asset-library path: the cached one at once, else a new
    // walk of the groups; the completion is not called when no group holds a picture.
    void reloadAssetsFromAssetLibary(const DictionaryCompletion& completion);
    // The album dictionary of the photo-framework path: every album with pictures under its
    // name (albums of one name share an entry); the whole library under the root folder's
    // name becomes selectedAlbum.
    void reloadAssetsFromPhotoLibrary(const DictionaryCompletion& completion);

    // Stacks of at most 41; a missing input calls nothing.
    static void splitFeedItemsToStacks(const QVector<PhotoAsset>* items, const StacksCompletion& completion);
    // Week stacks, also broken at 61; only while selectedAlbum is set.
    void splitAssetsToDateStacks(const QVector<PhotoAsset>& assets, const StacksCompletion& completion) const;

    // Deleting: the pictures of the library that can be removed (files under its root in a
    // folder the user may change) go to the desktop's trash, where they can be restored.
    // When none can, the alert says "Can't delete this photo" and the completion is not
    // called; otherwise the completion runs on the GUI thread with an empty error or the
    // reason the move failed.
    using DeleteCompletion = std::function<void(const QString& error)>;
    using Alert = std::function<void(const QString& message, const QString& button)>;
    void deleteAssets(const QVector<PhotoAsset>& assets, DeleteCompletion completion);
    // Where the alert goes (the screen that shows one); by default it is logged.
    void setAlert(Alert alert) { alert_ = std::move(alert); }

    void photoLibraryDidChange();
    void shareImageSaved();
    void willResignActive() { returningFromBackground_ = true; }

signals:
    // After each list was stored in feedStacks and the delegate told.
    void photoLibraryReloaded();

private:
    // One walk of the asset-library groups: the dictionary, its names in the order seen, and
    // the saved-photos group's name.
    struct GroupWalk {
        AlbumDictionary albums;
        QStringList order;
        QString savedPhotosName;
    };
    static GroupWalk walkGroups(PhotoLibraryBackend& backend);
    void storeAlbums(const GroupWalk& walk);
    void publish(const QVector<PhotoStack>& stacks);

    std::shared_ptr<PhotoLibraryBackend> backend_;
    PhotoLibraryManagerDelegate* delegate_ = nullptr;
    QPointer<QObject> delegateObject_;
    std::optional<AlbumDictionary> photoLibrary_;
    QStringList photoLibraryOrder_;   // photoLibrary's names in the order they were seen
    QString selectedAlbum_;
    QStringList albumKeys_;
    PhotoImageManager photosManager_;
    QVector<PhotoAsset> feedItemsSorted_;
    QVector<PhotoStack> feedStacks_;
    QString photosTitle_;
    bool returningFromBackground_ = false;
    kit::ScopedObserver imageSavedObserver_;
    QThreadPool walker_;   // the asset-library walks and deletions; waited for on destruction
    Alert alert_;
};
