#pragma once
// The album picker: a list whose first row, "All photos", stands for the whole library and
// whose other rows are the library's albums that hold pictures, each with a cover. Choosing
// a row sets the library's album filter (the grid reloads when it changes) and closes the
// picker; the back button of the bar over the list (and Escape) closes it keeping the
// album shown. The highlighted row follows the library's filter, so reopening the picker shows
// the album chosen last; a filter naming an album that is gone or empty is cleared.
//
// Row 0 is "All photos"; row n (from 1) is element n - 1 of albumNames, albumCovers,
// albumIdentifiers and albumCounts, which always have the same length and order. Every row
// says how many photos it holds.
//
// Everything runs on the GUI thread; covers are decoded on the library's image manager and
// shown only while their cell still waits for them.

#include "MVTopBar.h"
#include "PhotoAlbumCell.h"
#include "PhotoAsset.h"
#include "kit/CollectionView.h"
#include "kit/ViewController.h"

#include <QPointer>
#include <QStringList>
#include <functional>

class KSPhotoLibrary;

class PhotoAlbumsViewController : public kit::ViewController, public kit::CollectionDataSource {
    Q_OBJECT
public:
    static constexpr int kCoverSize = 100;   // pixels of a cover request
    static constexpr double kRowHeight = 64;

    // Null library: the shared one.
    explicit PhotoAlbumsViewController(KSPhotoLibrary* library = nullptr, QObject* parent = nullptr);

    kit::CollectionView* albumTable() const { return albumTable_; }
    // The bar over the list; its left button closes the picker.
    MVTopBar* closeBar() const { return closeBar_; }
    // The cell of a row on screen (none when the row is not).
    PhotoAlbumCell* albumCell(int row) const;
    const QStringList& albumNames() const { return albumNames_; }
    const QVector<PhotoAsset>& albumCovers() const { return albumCovers_; }
    const QStringList& albumIdentifiers() const { return albumIdentifiers_; }
    const QVector<int>& albumCounts() const { return albumCounts_; }
    // The photos of the whole library ("All photos").
    int allPhotosCount() const { return allPhotosCount_; }
    qint64 selectedIndex() const { return selectedIndex_; }

    // Rebuilds the album list and the highlighted row, then reloads the table.
    void loadAlbums();
    // Highlights the row and applies it to the library's filter.
    void setSelectedIndex(qint64 row);
    // The newest picture of the list the library has published (of its first stack when
    // stacked); none when there is no list.
    PhotoAsset getAssetForAllPhotos() const;

    // What closing the picker does; set by whoever presented it.
    void setDismissHandler(std::function<void()> dismiss) { dismiss_ = std::move(dismiss); }
    // Closes the picker keeping the album shown; while it is still sliding in, nothing (as a
    // screen on its way in is past asking).
    bool goBack() override;

    // kit::CollectionDataSource: one row an album, after "All photos".
    int numberOfItemsInSection(kit::CollectionView* table, int section) override;
    kit::View* cellForItem(kit::CollectionView* table, const kit::IndexPath& path) override;
    void didSelectItem(kit::CollectionView* table, const kit::IndexPath& path) override;

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool) override { appeared_ = true; }
    // The library's store changed while the picker is up.
    void photoLibraryDidChange();

protected:
    void viewDidLoad() override;

private:
    void requestCover(PhotoAlbumCell* cell, const QString& path);

    KSPhotoLibrary* library_;
    QPointer<kit::CollectionView> albumTable_;
    QPointer<MVTopBar> closeBar_;
    QStringList albumNames_;
    QVector<PhotoAsset> albumCovers_;
    QStringList albumIdentifiers_;
    QVector<int> albumCounts_;
    int allPhotosCount_ = 0;
    PhotoAsset newestAsset_;   // the cover of "All photos"; empty path when there is none
    qint64 selectedIndex_ = 0;
    std::function<void()> dismiss_;
    bool appeared_ = false;
};
