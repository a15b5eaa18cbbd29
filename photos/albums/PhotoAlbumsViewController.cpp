/*
 * Builds the picker's rows from one library fetch and serves them to the collection view,
 * requesting a cover thumbnail for each cell. It writes the chosen row back to the library's album
 * filter and then calls the dismiss handler. loadAlbums fills the four parallel album lists and
 * the "All photos" data, then derives the highlighted row from the filter. cellForItem only reads
 * those lists, and a library change reruns loadAlbums.
 */
#include "PhotoAlbumsViewController.h"
#include "kit/LogCategories.h"

#include "AlbumsTransition.h"
#include "KSPhotoLibrary.h"
#include "MVTopBar.h"
#include "kit/Assets.h"
#include "kit/Dispatch.h"

#include <QHash>
#include <cstdio>

namespace {
const QColor kBackground(28, 29, 34);
}

PhotoAlbumsViewController::PhotoAlbumsViewController(KSPhotoLibrary* library, QObject* parent)
    : kit::ViewController(parent), library_(library ? library : &KSPhotoLibrary::shared())
{
}

void PhotoAlbumsViewController::viewDidLoad()
{
    view()->setBackgroundColor(kBackground);
    albumTable_ = new kit::CollectionView(std::make_unique<kit::ListLayout>(kRowHeight), view());
    albumTable_->setBackgroundColor(kBackground);
    albumTable_->setDataSource(this);
    albumTable_->registerReuseIdentifier(PhotoAlbumCell::kReuseIdentifier, [] { return new PhotoAlbumCell; });
    // The bar's back button closes the picker keeping the album shown, as Escape does.
    closeBar_ = new MVTopBar(view());
    closeBar_->titleLabel()->setText(QString());
    for (kit::Button* unused : {closeBar_->rightButton(), closeBar_->helpButton(), closeBar_->splitButton()})
        unused->setVisible(false);
    connect(closeBar_->leftButton(), &kit::Button::touchUpInside, this, [this] { goBack(); });
    auto layout = [this] {
        // The bar and the list take the part the presenting screen leaves uncovered.
        const QRectF bounds = view()->bounds();
        // The width matches the strip the presenting screen leaves after its slide: a 1000 wide
        // view gives 900 for both the bar and the list.
        const double shown = bounds.width() * AlbumsTransition::kSlide;
        closeBar_->setFrame(QRectF(0, 0, shown, MVTopBar::kHeight));
        albumTable_->setFrame(
            QRectF(0, MVTopBar::kHeight, shown, std::max(0.0, bounds.height() - MVTopBar::kHeight)));
    };
    connect(view(), &kit::View::sizeChanged, this, layout);
    layout();
    // Lives as long as the picker: the connection goes with it.
    connect(&library_->backend(), &PhotoLibraryBackend::libraryChanged, this,
            &PhotoAlbumsViewController::photoLibraryDidChange);
}

void PhotoAlbumsViewController::viewWillAppear(bool)
{
    loadAlbums();
}

void PhotoAlbumsViewController::photoLibraryDidChange()
{
    qCDebug(lcPhotos, "photoLibraryDidChange");
    loadAlbums();
}

void PhotoAlbumsViewController::loadAlbums()
{
    albumNames_.clear();
    albumCovers_.clear();
    albumIdentifiers_.clear();
    albumCounts_.clear();

    // One walk of the library (its date cache makes it one stat a file) gives the albums,
    // every album's newest picture as its cover and the newest of all for "All photos".
    PhotoLibraryBackend& backend = library_->backend();
    // Assets with no album identifier join no album but still count towards "All photos".
    const QVector<PhotoAsset> assets = backend.fetchAssets(QString(), nullptr);
    QHash<QString, PhotoAsset> newestOfAlbum;
    // The first asset met for each album is kept, so an album's cover is whichever of its assets
    // the fetch lists first.
    for (const PhotoAsset& asset : assets)
        if (!asset.albumIdentifier.isEmpty() && !newestOfAlbum.contains(asset.albumIdentifier))
            newestOfAlbum.insert(asset.albumIdentifier, asset);
    newestAsset_ = assets.isEmpty() ? PhotoAsset() : assets.first();
    allPhotosCount_ = int(assets.size());

    for (const PhotoAlbum& album : backend.albumsOf(assets)) {
        auto cover = newestOfAlbum.constFind(album.identifier);
        // Albums with no photos, or none of whose assets was in this fetch, get no row. Skipping
        // them in all four lists keeps the lists the same length.
        if (album.count < 1 || cover == newestOfAlbum.constEnd()) continue;
        qCDebug(lcPhotos, "album title %s", album.name.toUtf8().constData());
        albumCovers_.push_back(*cover);
        albumNames_.push_back(album.name);
        albumIdentifiers_.push_back(album.identifier);
        albumCounts_.push_back(album.count);
    }

    const QString filter = library_->photoLibraryItemsAlbumFilterIdentifier();
    if (!filter.isNull()) {
        const int at = albumIdentifiers_.indexOf(filter);
        // Rows are shifted by one for "All photos", so a filter matching albumIdentifiers_[2]
        // highlights row 3. No match gives row 0, which clears the filter that is still set.
        setSelectedIndex(at >= 0 ? at + 1 : 0);   // an album that is gone: the whole library
    } else {
        selectedIndex_ = 0;   // the library cleared a filter that went stale
    }
    if (albumTable_) albumTable_->reloadData();
}

void PhotoAlbumsViewController::setSelectedIndex(qint64 row)
{
    selectedIndex_ = row;
    // A row beyond the album list is stored but changes no filter.
    if (row >= 1 && row <= albumNames_.size()) {
        const QString& name = albumNames_[int(row - 1)];
        const QString& identifier = albumIdentifiers_[int(row - 1)];
        library_->setPhotoLibraryItemsAlbumFilter(name);
        library_->setPhotoLibraryItemsAlbumFilterIdentifier(identifier);   // reloads when it differs
        qCDebug(lcPhotos, "Selected album %s", name.toUtf8().constData());
        qCDebug(lcPhotos, "Selected album id %s", identifier.toUtf8().constData());
    } else if (row == 0 && !library_->photoLibraryItemsAlbumFilterIdentifier().isNull()) {
        // Row 0 touches the library only when a filter is set, so choosing "All photos" twice does
        // not reset it again.
        library_->setPhotoLibraryItemsAlbumFilter(QString());
        library_->setPhotoLibraryItemsAlbumFilterIdentifier(QString());   // the whole library again
    }
}

PhotoAsset PhotoAlbumsViewController::getAssetForAllPhotos() const
{
    PhotoLibraryItemsPtr items = library_->photoLibraryItems();
    // No list, no sections or an empty first section each yield a default asset.
    if (!items || items->sections.isEmpty() || items->sections.first().isEmpty()) return PhotoAsset();
    return items->sections.first().first();
}

PhotoAlbumCell* PhotoAlbumsViewController::albumCell(int row) const
{
    return albumTable_ ? static_cast<PhotoAlbumCell*>(albumTable_->visibleCell({0, row})) : nullptr;
}

int PhotoAlbumsViewController::numberOfItemsInSection(kit::CollectionView*, int)
{
    // One row per album plus "All photos": three albums give four rows.
    return int(albumNames_.size()) + 1;
}

kit::View* PhotoAlbumsViewController::cellForItem(kit::CollectionView* table, const kit::IndexPath& path)
{
    const int row = path.item;
    auto* cell = static_cast<PhotoAlbumCell*>(table->dequeueReusableView(PhotoAlbumCell::kReuseIdentifier));
    // Raising the tag first makes any cover still on its way for this cell's previous row fail the
    // check in requestCover. For example, tag 4 becomes 5 and a late answer for 4 is dropped.
    cell->nextTag();
    cell->setAlbumPreview(QImage());   // never the cover of the cell's last row
    // The table leaves the highlight alone once it has the cell: set here, it never shows the
    // highlight of the cell's last row.
    cell->setSelected(row == selectedIndex_);

    if (row >= 1 && row <= albumNames_.size()) {
        cell->albumName()->setText(albumNames_[row - 1]);
        cell->albumCount()->setText(PhotoAlbumCell::countText(albumCounts_[row - 1]));
        requestCover(cell, albumCovers_[row - 1].path);
    } else {
        cell->albumName()->setText(kit::localized("All photos"));
        cell->albumCount()->setText(PhotoAlbumCell::countText(allPhotosCount_));
        if (!newestAsset_.path.isEmpty()) requestCover(cell, newestAsset_.path);
    }
    return cell;
}

void PhotoAlbumsViewController::requestCover(PhotoAlbumCell* cell, const QString& path)
{
    const int request = cell->tag();
    std::shared_ptr<std::atomic<int>> tag = cell->tagCounter();
    QPointer<PhotoAlbumCell> guard(cell);
    // The first lambda reads only the shared counter, so decoding can stop once the cell moved on.
    // The second checks that the cell still exists and still waits for this number, and it ignores
    // a failed decode.
    library_->photosManager().requestThumbnail(
        path, kCoverSize, cell, [tag, request] { return tag->load() == request; },
        [guard, request](const QImage& image) {
            if (guard && guard->tag() == request && !image.isNull()) guard->setAlbumPreview(image);
        });
}

void PhotoAlbumsViewController::didSelectItem(kit::CollectionView* table, const kit::IndexPath& path)
{
    setSelectedIndex(path.item);
    // Highlights the tapped cell at once. A row scrolled out of view has no cell and gets its
    // highlight when cellForItem next builds it.
    if (PhotoAlbumCell* chosen = albumCell(path.item)) chosen->setSelected(true);
    QPointer<kit::CollectionView> guard(table);
    const qint64 selected = selectedIndex_;
    // Other visible cells lose their highlight through kit::dispatchMain. The table pointer is
    // guarded and the row is copied, so the queued work needs nothing else from this object.
    kit::dispatchMain([guard, selected] {
        if (!guard) return;
        for (const auto& [visible, cell] : guard->visibleCells())
            if (visible.item != selected) static_cast<PhotoAlbumCell*>(cell)->setSelected(false);
    });
    if (dismiss_) dismiss_();
}

bool PhotoAlbumsViewController::goBack()
{
    // Always reports the back action as handled, even when it closed nothing because the picker
    // has not finished appearing or no handler is set.
    if (appeared_ && dismiss_) dismiss_();
    return true;
}
