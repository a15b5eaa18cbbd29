/*
 * Runs the photo browser screen: it builds the grid and the top bar, fills cells and headers from
 * model_ (the library's items plus an optional demo section), and turns a tap into an editor push.
 * A selection first fetches the full picture, a library file through the photos manager or a demo
 * through PhotoDemos, then may ask before replacing a stored edit, and finally pushes through
 * editorMaker_. selectionGeneration_ ties each asynchronous answer to the tap that asked for it,
 * so a later tap or a cancelled download makes older answers do nothing. Prompts are shown one at
 * a time, found by their view tags.
 */
#include "PhotosViewController.h"
#include "kit/LogCategories.h"

#include "AlbumPickerPresentation.h"
#include "PhotoOpening.h"
#include "KSDialog.h"
#include "KSPasteboard.h"
#include "MVProgressIndicator.h"
#include "MVTopBar.h"
#include "PhotoCell.h"
#include "RelativeDate.h"
#include "kit/Assets.h"
#include "kit/Clock.h"
#include "kit/Dispatch.h"
#include "kit/NavigationController.h"
#include "kit/Screen.h"
#include "kit/ViewTags.h"

#include <QFileInfo>
#include <cmath>

namespace {
const QColor kBackground(28, 29, 34);

} // namespace

// A null library means the shared one. The model and the demo section receive callbacks that read
// the library, the demo list and the grid only when they are called, not during construction.
PhotosViewController::PhotosViewController(KSPhotoLibrary* library, QObject* parent)
    : kit::ViewController(parent),
      library_(library ? library : &KSPhotoLibrary::shared()),
      model_([this] { return library_->photoLibraryItems(); }),
      demoSection_(model_, [this] { return photoDemos(); }, [this] { reloadGrid(); })
{
    now_ = [] { return QDateTime::currentDateTime(); };
}

PhotosViewController::~PhotosViewController()
{
    // Clears the library's delegate only if it still points here, so a delegate set by someone
    // else is left in place.
    if (library_->delegate() == this) library_->setDelegate(nullptr);
}

PhotoDemos* PhotosViewController::photoDemos()
{
    if (!photoDemos_) {
        // Created lazily on first use and parented to this controller, and this controller becomes
        // its delegate.
        photoDemos_ = new PhotoDemos(this);
        photoDemos_->setDelegate(this);
    }
    return photoDemos_;
}

// --- Life cycle -----------------------------------------------------------------------------

void PhotosViewController::viewDidLoad()
{
    view()->setBackgroundColor(kBackground);
    auto layout = std::make_unique<PhotoGridLayout>();
    // The layout takes the current tile size before the first reload.
    layout->setLargeTiles(largeTiles_);
    grid_ = new kit::CollectionView(std::move(layout), view());
    grid_->setBackgroundColor(kBackground);
    grid_->setDataSource(this);
    // Both reuse identifiers are registered before any reload, so the static_casts in cellForItem
    // and headerForSection always receive these classes.
    grid_->registerReuseIdentifier(PhotoCell::kReuseIdentifier, [] { return new PhotoCell; });
    grid_->registerReuseIdentifier(PhotoSectionCell::kReuseIdentifier, [] { return new PhotoSectionCell; });

    topBar_ = new MVTopBar(view());
    topBar_->titleLabel()->setText(kit::localized("Select photo"));
    // The left button switches between smaller and larger tiles; the right one opens the
    // albums, the one beside it the settings.
    kit::Button* toggle = topBar_->leftButton();
    connect(toggle, &kit::Button::touchUpInside, this, [this] { onToggleGridTap(); });
    kit::Button* albums = topBar_->rightButton();
    albums->setImage(kit::Assets::image("ic_albums", kit::Screen::scale()));
    connect(albums, &kit::Button::touchUpInside, this, [this] { onAlbumsTap(); });
    kit::Button* settings = topBar_->helpButton();
    settings->setImage(kit::Assets::image("ic_settings", kit::Screen::scale()));
    connect(settings, &kit::Button::touchUpInside, this, [this] { onSettingsTap(); });
    topBar_->splitButton()->setVisible(false);

    connect(view(), &kit::View::sizeChanged, this, [this] { layoutScreen(); });
    layoutScreen();

    // The order here matters: the top bar and grid must exist before reloadPhotoLibrary() calls
    // reloadGrid(), and resumeOfferDue_ must be set before checkForSavedSession() checks it.
    demoSection_.setCanInsertSections(true);
    reloadPhotoLibrary();
    resumeOfferDue_ = true;
    checkForSavedSession();

    QPointer<PhotosViewController> self(this);
    exportMessage_ = std::make_unique<ExportCompleteMessage>(view());
    // Pasted images are handed over only while this screen is on top of the navigation stack. The
    // pasted photo is named by its source file, or by the app it came from when there is no path.
    // The open callback checks again that this screen is still on top, since the replace prompt
    // may be answered later. Declining clears the pasteboard.
    pasteboard_ = std::make_unique<PasteboardHandOver>(
        [self] { return self && self->navigationController() && self->navigationController()->topViewController() == self; },
        [self](const QImage& image) {
            const KSPasteboard& pasteboard = KSPasteboard::shared();
            const QString photo = pasteboard.pasteSourcePath().isEmpty()
                                      ? kit::localized("the image from %1").arg(pasteboard.fromApp())
                                      : QFileInfo(pasteboard.pasteSourcePath()).fileName();
            self->openInPlaceOfStoredEdit(
                photo,
                [self, image] {
                    if (!self || !self->isTopScreen()) return;
                    PhotoOpening opening;
                    opening.image = image;
                    self->pushEditor(opening);
                },
                [] { KSPasteboard::shared().clearContents(); });
        });
    demoSettingsObserver_ = kit::ScopedObserver(kit::NotificationCenter::defaultCenter(), "demoSettingsDidUpdate",
                                                nullptr, [self](const kit::Notification&) {
                                                    // The notification is handled on the main thread,
                                                    // and only if the controller still exists.
                                                    kit::dispatchMain([self] {
                                                        if (self) self->demoSettingsUpdated();
                                                    });
                                                });
}

void PhotosViewController::layoutScreen()
{
    const QRectF bounds = view()->bounds();
    topBar_->setFrame(QRectF(0, 0, bounds.width(), MVTopBar::kHeight));
    // This bar has at most two buttons a side (the split button is hidden): the title takes
    // the room of the third, centred, so that it shows whole in a narrow window.
    const double button = MVTopBar::kHeight;
    topBar_->titleLabel()->setFrame(
        QRectF(2 * button, 0, std::max(0.0, bounds.width() - 4 * button), MVTopBar::kHeight - 0.5));
    // The grid fills everything under the top bar, with its height clamped at zero.
    grid_->setFrame(QRectF(0, MVTopBar::kHeight, bounds.width(), std::max(0.0, bounds.height() - MVTopBar::kHeight)));
    download_.centreIn(bounds);
}

void PhotosViewController::viewWillAppear(bool)
{
    // Coming back from the editor: the library may have gained the saved photo.
    if (libraryLoaded_ && !library_->photoLibraryItems()) reloadPhotoLibrary();
    // One question at a time: an unanswered resume offer comes back first.
    checkForSavedSession();
    // The resume offer is checked first. When it puts up its prompt, promptShown() then keeps the
    // rate prompt away.
    rateThisAppLogic();
}

void PhotosViewController::viewWillDisappear(bool)
{
    failRateThisApp();
    // Not left behind under the screen that covers this one; asked again on return.
    ResumePrompt::dismiss(view());
}

bool PhotosViewController::promptShown()
{
    // Any one of these five tagged views counts as an open prompt.
    for (int tag : {kRateDialogTag, kUploadDialogTag, kMessageDialogTag, kResumeDialogTag, kReplaceDialogTag})
        if (kit::viewWithTag(view(), tag)) return true;
    return false;
}

bool PhotosViewController::isTopScreen() const
{
    kit::NavigationController* navigation = navigationController();
    // A controller that is not in a navigation controller counts as the top screen.
    return !navigation || navigation->topViewController() == this;
}

void PhotosViewController::rateThisAppLogic()
{
    if (!isTopScreen() || promptShown()) return;
    RatePrompt::showIfDue(view(), kUploadDialogTag);
}

void PhotosViewController::reloadPhotoLibrary()
{
    // The grid is reloaded at once with what the library holds now. The reload that follows
    // reports back through photoLibraryDidReload().
    reloadGrid();
    library_->setDelegate(this);
    library_->reloadWithOptions(kReloadOptions);
}

void PhotosViewController::checkForSavedSession()
{
    // Asked once a start, only over this screen and alone.
    if (!resumeOfferDue_ || !isTopScreen() || promptShown()) return;
    QPointer<PhotosViewController> self(this);
    // Either answer clears the offer so it is not asked again. Accepting pushes the stored session
    // only when the browser is the sole controller on the stack.
    const auto answered = [self] {
        if (self) self->resumeOfferDue_ = false;
    };
    const bool stored = ResumePrompt::showIfStored(
        view(),
        [self, answered] {
            answered();
            if (!self || !self->navigationController() || self->navigationController()->viewControllers().size() > 1) return;
            PhotoOpening opening;
            opening.storedSession = true;
            self->pushEditor(opening);
        },
        answered);
    // When nothing is stored, no prompt appears and the offer is dropped for this start.
    if (!stored) resumeOfferDue_ = false;
}

void PhotosViewController::openInPlaceOfStoredEdit(const QString& photo, std::function<void()> open,
                                                   std::function<void()> declined)
{
    // Opening a photo puts it in the stored session's place: an edit kept there is not
    // thrown away without a word. The start's resume offer, when up, gives way to it.
    ResumePrompt::dismiss(view());
    // With no stored edit, no prompt is shown and the photo opens at once.
    if (!ReplaceStoredEditPrompt::showIfStored(view(), photo, open, declined)) open();
}

kit::ViewController* PhotosViewController::pushEditor(PhotoOpening opening, bool animated)
{
    // Cleared before the editorMaker_ check, so the offer is dropped even when no editor can be
    // made.
    resumeOfferDue_ = false;   // another photo replaces the stored session
    if (!editorMaker_) return nullptr;
    QPointer<PhotosViewController> self(this);
    // The failure callback is built before the editor exists, so it reaches the editor through
    // this shared slot, filled once the editor is made. It pops to the browser only if that editor
    // is still on top, and shows the message in any case.
    auto pushed = std::make_shared<QPointer<kit::ViewController>>();
    // A photo the editor cannot open (or a stored session that fails to restore, whose file
    // the engine then removes): back to the browser, which says why.
    opening.failed = [self, pushed](const QString& message) {
        kit::dispatchMain([self, pushed, message] {
            if (!self || !*pushed || !self->navigationController()) return;
            if (self->navigationController()->topViewController() == *pushed)
                self->navigationController()->popToRootViewController(false);
            self->showMessage(message);
        });
    };
    kit::ViewController* editor = editorMaker_(opening);   // the editor opens its photo as it is pushed
    if (!editor) return nullptr;
    *pushed = editor;
    navigationController()->pushViewController(editor, animated);
    emit editorPushed(editor);
    return editor;
}

void PhotosViewController::showMessage(const QString& text)
{
    // Any earlier message dialog is removed first, so at most one is tagged kMessageDialogTag at a
    // time.
    if (auto* shown = dynamic_cast<kit::View*>(kit::viewWithTag(view(), kMessageDialogTag))) shown->removeFromSuperview();
    auto* dialog = new KSDialog;
    dialog->showWithText(text, [] {}, KSDialog::Callback(), view());
    kit::setTag(dialog, kMessageDialogTag);
}

// --- Library and demo list ------------------------------------------------------------------

void PhotosViewController::photoLibraryDidReload()
{
    libraryLoaded_ = true;
    QPointer<PhotosViewController> self(this);
    // A refresh while the person looks keeps the grid where it is.
    const bool refresh = library_->publishingRefresh();
    kit::dispatchMain([self, refresh] {
        if (!self) return;
        self->reloadGrid();
        // The grid skips past the demo section only on a full reload, not on a refresh.
        if (self->hasDemoSection() && !refresh) self->positionPastDemoSection();
    });
    setCanInsertSectionDelay();
    demoPictureArray();
}

// --- Grid data source ----------------------------------------------------------------------

void PhotosViewController::reloadGrid()
{
    // The title names the album the grid shows; the whole library keeps the plain title.
    const bool filtered = !library_->photoLibraryItemsAlbumFilterIdentifier().isNull() &&
                          !library_->photoLibraryItemsAlbumFilter().isEmpty();
    topBar_->titleLabel()->setText(filtered ? library_->photoLibraryItemsAlbumFilter() : kit::localized("Select photo"));
    // An album shows its own photos only; the demo pictures belong to all photos.
    model_.setDemoSectionShown(library_->photoLibraryItemsAlbumFilterIdentifier().isNull());
    // The layout is given the tile size before reloadData(), so prepare() lays out the size the
    // toggle chose.
    static_cast<PhotoGridLayout*>(grid_->layout())->setLargeTiles(largeTiles_);
    // The button shows the size it switches to.
    topBar_->leftButton()->setImage(kit::Assets::image(largeTiles_ ? "ic_grid_fine" : "ic_grid", kit::Screen::scale()));
    grid_->reloadData();
}

kit::View* PhotosViewController::cellForItem(kit::CollectionView* grid, const kit::IndexPath& path)
{
    auto* cell = static_cast<PhotoCell*>(grid->dequeueReusableView(PhotoCell::kReuseIdentifier));
    // The cell is sized from the layout before it is configured, because pixelSide(), which the
    // thumbnail decodes to, follows the tile's side.
    cell->setSize(grid->layout()->itemFrame(path).size());
    const GridItem entry = model_.item(path.section, path.item);
    if (entry.kind == GridItem::Photo) {
        cell->setName(QFileInfo(entry.asset.path).fileName());
        cell->configurePhotoAsset(entry.asset.path, library_->photosManager());
    } else if (entry.kind == GridItem::Demo) {
        const QString full = entry.demo.value("full").toString();
        // A demo cell is named after its full picture's URL, while its thumbnail comes from the
        // "thumb" URL.
        cell->setName(QUrl(full).fileName());
        cell->configureDemoAsset(entry.demo.value("thumb").toString(), full, DemoImageCache::shared());
    }
    return cell;
}

kit::View* PhotosViewController::headerForSection(kit::CollectionView* grid, int section)
{
    auto* header = static_cast<PhotoSectionCell*>(grid->dequeueReusableView(PhotoSectionCell::kReuseIdentifier));
    // The header text follows the section's first item: a fixed label for the demo section, or
    // that photo's date relative to now_() for a library section.
    const GridItem first = model_.item(section, 0);
    if (first.kind == GridItem::Demo) header->setDateText(kit::localized("Lumetta Demo Pictures"));
    else if (first.kind == GridItem::Photo) header->setDateText(relativeDateText(first.asset.creationDate, now_()));
    else header->setDateText(QString());
    return header;
}

double PhotosViewController::demoRevealLimit() const
{
    // For example, with a demo section of 4 items in 3 columns and a row height r, section 1
    // starts at 44 + 2r and its first cell at 88 + 2r, so the limit is 41 + 2r.
    return gridLayout().itemFrame(1, 0).top() - PhotoGridLayout::kDemoRevealOffset;
}

void PhotosViewController::positionPastDemoSection()
{
    if (gridLayout().sectionCount() < 2 || gridLayout().itemCount(0) < 1) return;
    const double y = demoRevealLimit();
    // The grid jumps past the demos only when the content beyond that offset still fills the view.
    if (grid_->size().height() + y < grid_->contentHeight()) grid_->setContentOffset(y);
}

void PhotosViewController::willEndDragging(kit::CollectionView* grid, double, double* targetOffset)
{
    // Only applies while there is a demo section with library sections after it.
    if (!hasDemoSection() || gridLayout().sectionCount() < 2) return;
    *targetOffset = PhotoGridLayout::clampFling(grid->contentOffset(), *targetOffset, demoRevealLimit());
}

void PhotosViewController::onSettingsTap()
{
    if (settingsPresenter_) settingsPresenter_();
}

void PhotosViewController::onAlbumsTap()
{
    // The album picker stays closed while a download indicator is showing.
    if (download_.indicator() || !navigationController()) return;   // not while a download runs
    presentAlbumPicker(*navigationController(), *library_);
}

void PhotosViewController::onToggleGridTap()
{
    largeTiles_ = !largeTiles_;
    reloadGrid();
}

// --- Selection ------------------------------------------------------------------------------

void PhotosViewController::didSelectItem(kit::CollectionView* grid, const kit::IndexPath& path)
{
    const GridItem entry = model_.item(path.section, path.item);
    if (entry.kind == GridItem::None) return;
    if (!navigationController() || navigationController()->viewControllers().size() > 1) return;
    // The zoom into the editor starts from the tile, not its caption.
    const QRectF item = grid->frameForItem(path).translated(grid->pos());
    const QRectF cellFrame(item.topLeft(), QSizeF(item.width(), item.width()));
    QImage thumbnail;
    // The thumbnail is empty when the cell is off screen or its picture has not arrived yet.
    if (auto* cell = dynamic_cast<PhotoCell*>(grid->visibleCell(path))) thumbnail = cell->image();
    cancelDemoDownloads();
    // Each tap takes a new generation, so any earlier fetch still under way is ignored when its
    // answer arrives.
    const quint64 generation = ++selectionGeneration_;
    QPointer<PhotosViewController> self(this);
    if (entry.kind == GridItem::Demo) {
        selectionName_ = QUrl(entry.demo.value("full").toString()).fileName();
        photoDemos()->fetchImageUrl(QUrl(entry.demo.value("full").toString()),
                                    [self, generation, thumbnail, cellFrame](const QImage& image, const QString& error) {
                                        if (self)
                                            self->finishSelection(generation, image, thumbnail, cellFrame, QString(), error);
                                    });
        return;
    }
    const QString file = entry.asset.path;
    selectionName_ = QFileInfo(file).fileName();
    library_->photosManager().requestFullImage(
        file, this, [self, generation, thumbnail, cellFrame, file](const PhotoImageManager::FullImage& full) {
            if (self) self->finishSelection(generation, full.image, thumbnail, cellFrame, file, full.error);
        });
}

void PhotosViewController::finishSelection(quint64 generation, const QImage& image, const QImage& thumbnail,
                                           const QRectF& cellFrame, const QString& metadataPath, const QString& error)
{
    if (generation != selectionGeneration_) return;   // another tap came since
    // Dismisses the download indicator once the answer arrives.
    cancelDemoDownloads();
    if (!error.isEmpty() || image.isNull()) {
        // A null image without an error message still gets a generic message.
        showMessage(error.isEmpty() ? kit::localized("This photo could not be opened.") : error);
        return;
    }
    if (!navigationController() || navigationController()->viewControllers().size() > 1) return;
    QPointer<PhotosViewController> self(this);
    const QString name = selectionName_;
    openInPlaceOfStoredEdit(
        name.isEmpty() ? kit::localized("this photo") : name,
        [self, generation, image, thumbnail, cellFrame, metadataPath, name] {
            // Checked again inside the callback because the replace prompt may be answered after
            // another tap or after the navigation stack has changed.
            if (!self || generation != self->selectionGeneration_ || !self->navigationController() ||
                self->navigationController()->viewControllers().size() > 1)
                return;
            // Restores the name captured when this answer arrived, which pushSelection() then
            // reads.
            self->selectionName_ = name;
            self->pushSelection(image, thumbnail, cellFrame, metadataPath);
        },
        [] {});
}

void PhotosViewController::pushSelection(const QImage& image, const QImage& thumbnail, const QRectF& cellFrame,
                                         const QString& metadataPath)
{
    // The zoom ends on the photo fitted into the editor's photo area, centred.
    const QRectF area = editorPhotoArea_ ? editorPhotoArea_(view()->size()) : QRectF(QPointF(), view()->size());
    const QSizeF fitted = QSizeF(image.size()).scaled(area.size(), Qt::KeepAspectRatio);
    // For example, a 4000×3000 photo in a 375×500 area fits as 375×281.25 and sits 109.375 points
    // below the area's top.
    const QRectF frameTo(area.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
    transitionFrameFrom_ = cellFrame;
    transitionFrameTo_ = frameTo;
    transitionImage_ = thumbnail;

    PhotoOpening opening;
    opening.image = image;
    opening.name = selectionName_;
    // A cell whose thumbnail has not arrived yet still opens its photo.
    opening.thumbnail = thumbnail.isNull() ? image.scaled(256, 256, Qt::KeepAspectRatio) : thumbnail;
    opening.size = QSizeF(image.size());
    opening.previewFrame = frameTo;
    // The editor reads the photo's metadata from its file (demo pictures have none).
    opening.sourcePath = metadataPath;
    pushEditor(opening, true);
}

void PhotosViewController::demoPhotoDownloadProgress(double progress)
{
    qCDebug(lcPhotos, "progress %f", progress);
    download_.setProgress(view(), progress);
}

void PhotosViewController::cancelDemoDownloads()
{
    if (photoDemos_ && photoDemos_->isDownloading()) {
        photoDemos_->cancelDownload();
        // The generation is bumped only when a download was actually running. The indicator is
        // dismissed in every case.
        ++selectionGeneration_;   // the cancelled download never pushes
    }
    download_.dismiss();
}
