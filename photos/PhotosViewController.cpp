/*
 * The root browser screen builds a top bar and a photo grid, and acts as the grid's data source.
 * It places an optional demo section at index 0, ahead of the library's date sections. A tapped
 * cell has its full image fetched, and then an editor is pushed with it. Library reloads, the demo
 * list fetch and the canInsertSections_ timer work together so that the demo section does not
 * appear immediately after a reload. Notification handlers and asynchronous completions hold a
 * QPointer and return to the main queue before touching the controller. selectionGeneration_ ties
 * each fetch to the tap that started it, so only the latest one pushes.
 */
#include "PhotosViewController.h"
#include "kit/LogCategories.h"

#include "AlbumPickerPresentation.h"
#include "EditorViewController.h"
#include "KSDialog.h"
#include "KSPasteboard.h"
#include "KSRateThisApp.h"
#include "MVProgressIndicator.h"
#include "MVTopBar.h"
#include "PhotoCell.h"
#include "PhotoMetadata.h"
#include "RelativeDate.h"
#include "kit/Animate.h"
#include "kit/Assets.h"
#include "kit/Clock.h"
#include "kit/Dispatch.h"
#include "kit/NavigationController.h"
#include "kit/Screen.h"
#include "kit/UserDefaults.h"
#include "kit/ViewTags.h"
#include "sessionfiles.h"

#include <QDesktopServices>
#include <QFile>
#include <cmath>
#include <cstdio>

namespace {
const QColor kBackground(28, 29, 34);
const char* kHideDemoPhotos = "mvHideDemoPhotos";

} // namespace

// When no library is passed, the shared one is used, so library_ is never null afterwards; every
// later dereference relies on that.
PhotosViewController::PhotosViewController(KSPhotoLibrary* library, QObject* parent)
    : kit::ViewController(parent), library_(library ? library : &KSPhotoLibrary::shared())
{
    // This is the default clock for section headers, which setNowProvider replaces.
    now_ = [] { return QDateTime::currentDateTime(); };
}

PhotosViewController::~PhotosViewController()
{
    // The delegate is cleared only while it still points here, so a library that another object
    // has since taken over keeps its delegate.
    if (library_->delegate() == this) library_->setDelegate(nullptr);
}

PhotoDemos* PhotosViewController::photoDemos()
{
    // PhotoDemos is created on first use and parented to this controller. Until then photoDemos_
    // stays null, and cancelDemoDownloads tests the member directly rather than calling this
    // method, so a cancel never creates it.
    if (!photoDemos_) {
        photoDemos_ = new PhotoDemos(this);
        photoDemos_->setDelegate(this);
    }
    return photoDemos_;
}

// --- Life cycle -----------------------------------------------------------------------------

void PhotosViewController::viewDidLoad()
{
    view()->setBackgroundColor(kBackground);
    // The grid must exist before layoutScreen and reloadPhotoLibrary below, because both
    // dereference grid_.
    grid_ = new PhotoGridView(view());
    grid_->setBackgroundColor(kBackground);
    grid_->setDataSource(this);
    // Both identifiers must be registered before the first reload, because cellForItem and
    // headerForSection static_cast whatever dequeueReusableView returns.
    grid_->registerReuseIdentifier(PhotoCell::kReuseIdentifier, [] { return new PhotoCell; });
    grid_->registerReuseIdentifier(PhotoSectionCell::kReuseIdentifier, [] { return new PhotoSectionCell; });

    topBar_ = new MVTopBar(view());
    topBar_->titleLabel()->setText(kit::localized("Select photo"));
    // The left button switches between three and two columns; the right one opens the
    // albums, the one beside it the settings.
    kit::Button* toggle = topBar_->leftButton();
    toggle->setImage(kit::Assets::image("ic_grid", kit::Screen::scale()));
    connect(toggle, &kit::Button::touchUpInside, this, [this] { onToggleGridTap(); });
    kit::Button* albums = topBar_->rightButton();
    albums->setImage(kit::Assets::image("ic_albums", kit::Screen::scale()));
    connect(albums, &kit::Button::touchUpInside, this, [this] { onAlbumsTap(); });
    kit::Button* settings = topBar_->helpButton();
    settings->setImage(kit::Assets::image("ic_settings", kit::Screen::scale()));
    connect(settings, &kit::Button::touchUpInside, this, [this] { onSettingsTap(); });
    topBar_->splitButton()->setVisible(false);

    // Every resize lays the screen out again, and the call after it gives the first layout.
    connect(view(), &kit::View::sizeChanged, this, [this] { layoutScreen(); });
    layoutScreen();

    // The first load may insert sections at once; photoLibraryDidReload then closes this window
    // for a while through setCanInsertSectionDelay.
    canInsertSections_ = true;
    // The library reload starts before the resume prompt is offered, so the grid begins filling
    // behind the dialog.
    reloadPhotoLibrary();
    checkForSavedSession();

    // Each handler captures only a weak pointer and re-dispatches to the main queue. A
    // notification that arrives after the controller is gone therefore does nothing.
    QPointer<PhotosViewController> self(this);
    kit::NotificationCenter& center = kit::NotificationCenter::defaultCenter();
    exportObserver_ = kit::ScopedObserver(center, "exportComplete", nullptr, [self](const kit::Notification& n) {
        // The export target and stored name are copied out of the notification before the hop, so
        // the queued block does not read the notification later.
        const QString target = QString::fromStdString(n.text("exportTarget"));
        const QString name = QString::fromStdString(n.text("exportName"));
        kit::dispatchMain([self, target, name] {
            if (self) self->exportComplete(target, name);
        });
    });
    demoSettingsObserver_ =
        kit::ScopedObserver(center, "demoSettingsDidUpdate", nullptr, [self](const kit::Notification&) {
            kit::dispatchMain([self] {
                if (self) self->demoSettingsUpdated();
            });
        });
    pasteboardObserver_ = kit::ScopedObserver(center, KSPasteboard::kUpdateNotification, nullptr,
                                              [self](const kit::Notification&) {
                                                  kit::dispatchMain([self] {
                                                      if (self) self->kestrovaPasteboard();
                                                  });
                                              });
}

void PhotosViewController::layoutScreen()
{
    // The top bar keeps its fixed height, and the grid takes the rest of the view. The grid height
    // is clamped at 0, so a view shorter than the bar gives an empty grid rather than a negative
    // height.
    const QRectF bounds = view()->bounds();
    topBar_->setFrame(QRectF(0, 0, bounds.width(), MVTopBar::kHeight));
    grid_->setFrame(QRectF(0, MVTopBar::kHeight, bounds.width(), std::max(0.0, bounds.height() - MVTopBar::kHeight)));
    // The indicator exists only while a demo download shows progress, so it is recentred only
    // then.
    if (progressIndicator_) progressIndicator_->setCenter(bounds.center());
}

void PhotosViewController::viewWillAppear(bool)
{
    // Coming back from the editor: the library may have gained the saved photo.
    if (libraryLoaded_ && !library_->photoLibraryItems()) reloadPhotoLibrary();
    // The rate prompt is reconsidered on every appearance, including each return from the editor.
    rateThisAppLogic();
}

void PhotosViewController::viewWillDisappear(bool)
{
    // Leaving the screen removes the prompt's view through failRateThisApp.
    failRateThisApp();
}

void PhotosViewController::rateThisAppLogic()
{
    if (!KSRateThisApp::shouldAskRateThisApp()) return;
    // Only one prompt shows at a time: if a tagged rate or upload dialog is already in the view,
    // nothing is added.
    if (kit::viewWithTag(view(), kRateDialogTag) || kit::viewWithTag(view(), kUploadDialogTag)) return;
    auto* dialog = new KSDialog;
    dialog->showWithText(
        kit::localized("if you enjoy using Lumetta, please take a moment to leave us a review, thanks!"),
        [] {
            // The request is recorded as asked before the page is opened.
            KSRateThisApp::asked();
            QDesktopServices::openUrl(QUrl(kRatePageUrl));
        },
        [] { KSRateThisApp::later(); }, view());
    dialog->setActionText(kit::localized("Rate"));
    dialog->setDismissText(kit::localized("Maybe later"));
    // The tag is what lets failRateThisApp and the check above find this dialog later.
    kit::setTag(dialog, kRateDialogTag);
}

void PhotosViewController::failRateThisApp()
{
    // The dynamic_cast skips a tagged object that is not a kit::View, so removeFromSuperview is
    // called only on a view.
    if (auto* rate = dynamic_cast<kit::View*>(kit::viewWithTag(view(), kRateDialogTag))) rate->removeFromSuperview();
}

void PhotosViewController::reloadPhotoLibrary()
{
    // The grid is reloaded before the library, so it drops counts from the old list. The delegate
    // is set before reloadWithOptions, so photoLibraryDidReload reaches this controller.
    grid_->reloadData();
    library_->setDelegate(this);
    library_->reloadWithOptions(kReloadOptions);
}

void PhotosViewController::checkForSavedSession()
{
    // Nothing happens when no session is stored, or when the resume dialog is already showing.
    if (!sessionfiles::hasStoredSession() || kit::viewWithTag(view(), kResumeDialogTag)) return;
    QPointer<PhotosViewController> self(this);
    auto* dialog = new KSDialog;
    dialog->showWithText(
        "Continue editing last photo?",
        [self] {
            // The editor is pushed only while this browser is alone on the stack. If another push
            // happened while the dialog was open, "Continue" does nothing.
            if (!self || !self->navigationController() || self->navigationController()->viewControllers().size() > 1) return;
            self->pushEditor([](EditorViewController* editor) { editor->setLoadSavedSession(true); });
        },
        [] {}, view());
    dialog->setActionText("Continue");
    dialog->setDismissText("Cancel");
    kit::setTag(dialog, kResumeDialogTag);
}

EditorViewController* PhotosViewController::pushEditor(const std::function<void(EditorViewController*)>& prepare)
{
    // The maker may return null, in which case a plain editor is made instead.
    EditorViewController* editor = editorMaker_ ? editorMaker_() : nullptr;
    if (!editor) editor = new EditorViewController;
    // prepare runs synchronously before the push, which is why callers may capture locals by
    // reference.
    prepare(editor);   // the editor opens its photo as it is pushed
    QPointer<PhotosViewController> self(this);
    QPointer<EditorViewController> pushed(editor);
    // A photo the editor cannot open (or a stored session that fails to restore, whose file
    // the engine then removes): back to the browser, which says why.
    connect(editor, &EditorViewController::photoLoadFailed, this, [self, pushed](const QString& message) {
        kit::dispatchMain([self, pushed, message] {
            if (!self || !pushed || !self->navigationController()) return;
            // The stack is popped only if the failing editor is still on top. The message is shown
            // in every case where this controller and the editor still exist.
            if (self->navigationController()->topViewController() == pushed)
                self->navigationController()->popToRootViewController(false);
            self->showMessage(message);
        });
    });
    navigationController()->pushViewController(editor, false);
    // The signal is emitted only after the push, so listeners see the editor already on the stack.
    emit editorPushed(editor);
    return editor;
}

void PhotosViewController::showMessage(const QString& text)
{
    // A message that is already showing is removed first, so at most one tagged message panel
    // exists.
    if (auto* shown = dynamic_cast<kit::View*>(kit::viewWithTag(view(), kMessageDialogTag))) shown->removeFromSuperview();
    auto* dialog = new KSDialog;
    dialog->showWithText(text, [] {}, KSDialog::Callback(), view());
    kit::setTag(dialog, kMessageDialogTag);
}

void PhotosViewController::exportComplete(const QString& exportTarget, const QString& storedName)
{
    failRateThisApp();
    // With an empty target, only the rate prompt is removed and no dialog appears.
    if (exportTarget.isEmpty()) return;
    auto* dialog = new KSDialog;
    // The name the destination gave the document, when it chose one (it never replaces one).
    const QString text = storedName.isEmpty()
                             ? kit::localized("PSD uploaded to %@").replace("%@", exportTarget)
                             : kit::localized("PSD uploaded to %1 as \u201c%2\u201d").arg(exportTarget, storedName);
    dialog->showWithText(text, [] {}, KSDialog::Callback(), view());
    kit::setTag(dialog, kUploadDialogTag);
}

void PhotosViewController::kestrovaPasteboard()
{
    const QImage image = KSPasteboard::shared().pasteImage();
    // A pasted image opens the editor only when it is non-null and this screen is on top, so a
    // pasteboard update while the editor is open is ignored.
    if (image.isNull() || !navigationController() || navigationController()->topViewController() != this) return;
    // Capturing the image by reference is valid here because pushEditor calls prepare before it
    // returns.
    pushEditor([&image](EditorViewController* editor) { editor->setSelectedImage(image); });
}

// --- Library and demo list ------------------------------------------------------------------

void PhotosViewController::photoLibraryDidReload()
{
    // This flag lets viewWillAppear reload only after a first load has finished.
    libraryLoaded_ = true;
    QPointer<PhotosViewController> self(this);
    // The grid reload and the scroll past the demo section run on the main queue, after the
    // delegate call has returned.
    kit::dispatchMain([self] {
        if (!self) return;
        self->grid_->reloadData();
        if (self->hasDemoSection()) self->positionPastDemoSection();
    });
    // The insert window closes before demoPictureArray may start a fetch, so a list that arrives
    // quickly waits for the delay.
    setCanInsertSectionDelay();
    // The return value is unused: the call is made only to start the demo fetch.
    demoPictureArray();
}

const std::optional<PhotoDemos::DemoList>& PhotosViewController::demoPictureArray()
{
    // The fetch starts only when the list is none and the demos are not hidden. Setting an empty
    // list first marks the list as loading, so repeated calls start no second fetch, and
    // hasDemoSection stays false meanwhile.
    if (!demoPictureArray_ && !kit::UserDefaults::standard().boolForKey(kHideDemoPhotos)) {
        demoPictureArray_ = PhotoDemos::DemoList();
        QPointer<PhotosViewController> self(this);
        photoDemos()->fetchJsonWithCompletion([self](const PhotoDemos::DemoList& list, bool ok) {
            if (self) self->demoListArrived(list, ok);
        });
    }
    return demoPictureArray_;
}

void PhotosViewController::demoListArrived(const PhotoDemos::DemoList& list, bool ok)
{
    if (!ok) {
        // Resetting to none lets the next demoPictureArray call fetch again.
        demoPictureArray_.reset();   // the next library reload tries again; the section stays away
        return;
    }
    // An empty result leaves the list engaged but empty, so no section shows and later reads start
    // no new fetch. If the list is none, hiding reset it while the fetch was running.
    if (list.isEmpty() || !demoPictureArray_) return;   // nothing to show, or switched off meanwhile
    // Inside the insert window the list is applied at once. Otherwise it is applied once after the
    // delay, whatever canInsertSections_ is by then, provided the demos were not hidden meanwhile.
    if (canInsertSections_) {
        demoPictureArray_ = list;
        grid_->reloadData();
        return;
    }
    QPointer<PhotosViewController> self(this);
    kit::Clock::shared().callAfter(0.5, this, [self, list] {
        if (!self || !self->demoPictureArray_) return;
        self->demoPictureArray_ = list;
        self->grid_->reloadData();
    });
}

void PhotosViewController::setCanInsertSectionDelay()
{
    // If the window is already closed, no second timer starts, so the window reopens at the first
    // timer's time.
    if (!canInsertSections_) return;
    canInsertSections_ = false;
    QPointer<PhotosViewController> self(this);
    kit::Clock::shared().callAfter(0.5, this, [self] {
        if (self) self->canInsertSections_ = true;
    });
}

void PhotosViewController::demoSettingsUpdated()
{
    // When the demos are hidden, the list is dropped and the grid reloaded, but only if a list
    // existed. When they are shown, the fetch starts if there is no list.
    if (kit::UserDefaults::standard().boolForKey(kHideDemoPhotos)) {
        if (demoPictureArray_) {
            demoPictureArray_.reset();
            grid_->reloadData();
        }
        return;
    }
    demoPictureArray();
}

bool PhotosViewController::hasDemoSection() const
{
    // An empty list, which means loading, counts as no section.
    return demoPictureArray_ && !demoPictureArray_->isEmpty();
}

// --- Grid data source ----------------------------------------------------------------------

int PhotosViewController::numberOfSections(PhotoGridView*)
{
    const PhotoLibraryItemsPtr items = library_->photoLibraryItems();
    // For example, three library stacks plus a demo list with items give four sections.
    return (items ? items->sections.size() : 0) + (hasDemoSection() ? 1 : 0);
}

int PhotosViewController::numberOfItemsInSection(PhotoGridView*, int section)
{
    const PhotoLibraryItemsPtr items = library_->photoLibraryItems();
    if (hasDemoSection()) {
        // The demo section shows at most kDemoItemsShown items once the library list exists, and
        // all of them before that. With ten demos and a loaded library, it shows six.
        if (section == 0) return items ? std::min<int>(kDemoItemsShown, demoPictureArray_->size()) : demoPictureArray_->size();
        --section;
    }
    // After the shift past the demo section, an index beyond the library's stacks yields zero
    // items.
    return items && section < items->sections.size() ? items->sections[section].size() : 0;
}

int PhotosViewController::numberOfColumns(PhotoGridView*)
{
    // The column count depends on the device type and on the smallGrid_ toggle.
    return PhotoGridLayout::columnsFor(kit::Screen::isPad(), smallGrid_);
}

PhotosViewController::GridItem PhotosViewController::getAssetForIndexPath(int section, int item) const
{
    GridItem result;
    if (hasDemoSection()) {
        if (section == 0) {
            // An index outside the whole demo list, or outside the stack, returns a None entry
            // rather than failing.
            if (item >= 0 && item < demoPictureArray_->size()) {
                result.kind = GridItem::Demo;
                result.demo = demoPictureArray_->at(item);
            }
            return result;
        }
        --section;
    }
    const PhotoLibraryItemsPtr items = library_->photoLibraryItems();
    if (!items || section < 0 || section >= items->sections.size()) return result;
    const PhotoStack& stack = items->sections[section];
    if (item < 0 || item >= stack.size()) return result;
    result.kind = GridItem::Photo;
    result.asset = stack[item];
    return result;
}

kit::View* PhotosViewController::cellForItem(PhotoGridView* grid, int section, int item)
{
    // Each cell is sized from the layout's frame before it is configured.
    auto* cell = static_cast<PhotoCell*>(grid->dequeueReusableView(PhotoCell::kReuseIdentifier));
    cell->setSize(grid->layout().itemFrame(section, item).size());
    const GridItem entry = getAssetForIndexPath(section, item);
    if (entry.kind == GridItem::Photo) cell->configurePhotoAsset(entry.asset.path, library_->photosManager());
    else if (entry.kind == GridItem::Demo) cell->configureDemoAsset(entry.demo.value("thumb").toString(), DemoImageCache::shared());
    return cell;
}

kit::View* PhotosViewController::headerForSection(PhotoGridView* grid, int section)
{
    auto* header = static_cast<PhotoSectionCell*>(grid->dequeueReusableView(PhotoSectionCell::kReuseIdentifier));
    // The header text is taken from the section's first item. An empty section yields None and a
    // blank header.
    const GridItem first = getAssetForIndexPath(section, 0);
    if (first.kind == GridItem::Demo) header->setDateText(kit::localized("Lumetta Demo Pictures"));
    else if (first.kind == GridItem::Photo) header->setDateText(relativeDateText(first.asset.creationDate, now_()));
    else header->setDateText(QString());
    return header;
}

double PhotosViewController::demoRevealLimit() const
{
    // The limit is the top of the first library item, in section 1 when a demo section exists,
    // raised by the reveal offset.
    return grid_->layout().itemFrame(1, 0).top() - PhotoGridLayout::kDemoRevealOffset;
}

void PhotosViewController::positionPastDemoSection()
{
    // At least two sections and one item in section 0 are needed, because demoRevealLimit reads
    // the frame of item 0 in section 1.
    if (grid_->layout().sectionCount() < 2 || grid_->layout().itemCount(0) < 1) return;
    const double y = demoRevealLimit();
    // The grid scrolls only if the content still fills it at that offset. With a grid height of
    // 600 and y of 300, content of 1000 scrolls (900 < 1000), while content of 800 stays put.
    if (grid_->size().height() + y < grid_->contentHeight()) grid_->setContentOffset(y);
}

void PhotosViewController::willEndDragging(PhotoGridView* grid, double, double* targetOffset)
{
    // The fling target is clamped around the reveal limit, but only while a demo section is
    // present.
    if (!hasDemoSection() || grid->layout().sectionCount() < 2) return;
    *targetOffset = PhotoGridLayout::clampFling(grid->contentOffset(), *targetOffset, demoRevealLimit());
}

void PhotosViewController::onSettingsTap()
{
    if (settingsPresenter_) settingsPresenter_();
}

void PhotosViewController::onAlbumsTap()
{
    // progressIndicator_ exists only while a demo download runs, so albums are blocked for that
    // time.
    if (progressIndicator_ || !navigationController()) return;   // not while a download runs
    presentAlbumPicker(*navigationController(), *library_);
}

void PhotosViewController::onToggleGridTap()
{
    smallGrid_ = !smallGrid_;
    // The reload makes the grid ask numberOfColumns again.
    grid_->reloadData();
}

// --- Selection ------------------------------------------------------------------------------

void PhotosViewController::didSelectItem(PhotoGridView* grid, int section, int item)
{
    const GridItem entry = getAssetForIndexPath(section, item);
    if (entry.kind == GridItem::None) return;
    // Taps on an empty index, or taps made while an editor is already pushed, are ignored.
    if (!navigationController() || navigationController()->viewControllers().size() > 1) return;
    // The cell's frame is moved by the grid's position into this controller's view coordinates,
    // which the transition uses.
    const QRectF cellFrame = grid->frameForItem(section, item).translated(grid->pos());
    QImage thumbnail;
    // The thumbnail comes from the visible cell if there is one, and is null otherwise.
    if (auto* cell = dynamic_cast<PhotoCell*>(grid->visibleCell(section, item))) thumbnail = cell->image();
    // A running demo download is cancelled first; that bumps the generation, and this tap then
    // takes a newer one.
    cancelDemoDownloads();
    const quint64 generation = ++selectionGeneration_;
    QPointer<PhotosViewController> self(this);
    if (entry.kind == GridItem::Demo) {
        // The demo's "full" URL is downloaded, and progress arrives through
        // demoPhotoDownloadProgress.
        photoDemos()->fetchImageUrl(QUrl(entry.demo.value("full").toString()),
                                    [self, generation, thumbnail, cellFrame](const QImage& image, const QString& error) {
                                        if (self) self->finishSelection(generation, image, thumbnail, cellFrame, QString(), error);
                                    });
        return;
    }
    const QString path = entry.asset.path;
    // The path is kept so that finishSelection can read the photo's metadata.
    library_->photosManager().requestFullImage(
        path, this, [self, generation, thumbnail, cellFrame, path](const PhotoImageManager::FullImage& full) {
            if (self) self->finishSelection(generation, full.image, thumbnail, cellFrame, path, full.error);
        });
}

void PhotosViewController::finishSelection(quint64 generation, const QImage& image, const QImage& thumbnail,
                                           const QRectF& cellFrame, const QString& metadataPath, const QString& error)
{
    // A stale result is dropped here: a later tap or a cancel has bumped the generation.
    if (generation != selectionGeneration_) return;   // another tap came since
    // This hides the progress indicator once the demo download has finished.
    cancelDemoDownloads();
    if (!error.isEmpty() || image.isNull()) {
        // The fetcher's own error text is shown when it has one, and a generic text otherwise.
        showMessage(error.isEmpty() ? kit::localized("This photo could not be opened.") : error);
        return;
    }
    // The stack is checked again, because it may have changed while the image was loading.
    if (!navigationController() || navigationController()->viewControllers().size() > 1) return;
    // The height of the photo fitted into the screen, centred vertically.
    const QRectF bounds = view()->bounds();
    // For example, a 4000×3000 image in 400×800 bounds scales to 400×300, so h is 300 and y is
    // round(500)/2 = 250.
    const double h = QSizeF(image.size()).scaled(bounds.size(), Qt::KeepAspectRatio).height();
    const QRectF frameTo(0, std::round(bounds.height() - h) / 2, bounds.width(), h);
    // These values are set before the push so that the transition can read them.
    transitionFrameFrom_ = cellFrame;
    transitionFrameTo_ = frameTo;
    transitionImage_ = thumbnail;

    EditorViewController* editor = pushEditor([&](EditorViewController* editor) {
        editor->setSelectedImage(image);
        // A cell whose thumbnail has not arrived yet still opens its photo.
        editor->setSelectedImageThumbnail(thumbnail.isNull() ? image.scaled(256, 256, Qt::KeepAspectRatio) : thumbnail);
        editor->setSelectedImageSize(QSizeF(image.size()));
        editor->setSelectedPreviewFrame(frameTo);
    });
    if (metadataPath.isEmpty()) return;   // demo pictures have no metadata
    QPointer<EditorViewController> target(editor);
    QPointer<PhotosViewController> self(this);
    // The metadata is read on a background queue. It is applied on the main queue only if it is
    // non-empty and the same editor is still on top.
    kit::dispatchBackground(kit::QueuePriority::Default, [self, target, metadataPath] {
        const QVariantMap metadata = PhotoMetadata::read(metadataPath);
        kit::dispatchMain([self, target, metadata] {
            if (!self || !target || metadata.isEmpty() || !self->navigationController()) return;
            if (self->navigationController()->topViewController() == target) target->setSelectedMetadata(metadata);
        });
    });
}

void PhotosViewController::demoPhotoDownloadProgress(double progress)
{
    qCDebug(lcPhotos, "progress %f", progress);
    // The indicator is made on the first progress callback and sits above the grid. Its button
    // cancels the download.
    if (!progressIndicator_) {
        progressIndicator_ = new MVProgressIndicator(view());
        progressIndicator_->setCenter(view()->bounds().center());
        progressIndicator_->setZValue(2000);
        connect(progressIndicator_->button(), &kit::Button::touchUpInside, this, [this] { cancelDemoDownloads(); });
    }
    progressIndicator_->setProgress(progress);
}

void PhotosViewController::cancelDemoDownloads()
{
    // Cancelling bumps the generation, so a completion that still arrives is dropped by
    // finishSelection.
    if (photoDemos_ && photoDemos_->isDownloading()) {
        photoDemos_->cancelDownload();
        ++selectionGeneration_;   // the cancelled download never pushes
    }
    if (!progressIndicator_) return;
    QPointer<MVProgressIndicator> indicator = progressIndicator_;
    // The member is cleared at once, so onAlbumsTap and layoutScreen treat the download as over
    // while the indicator animates out. The view is removed after the spring ends, if it still
    // exists.
    progressIndicator_ = nullptr;
    kit::animateSpring(indicator, {{indicator, "scale", 0.3}, {indicator, "opacity", 0.0}}, 0.4, 0, 0.7, 0, [indicator] {
        if (indicator) indicator->removeFromSuperview();
    });
}
