#pragma once
// The photo browser, the application's first screen and the root of the navigation stack.
// It shows the library as a grid of date sections (with the demo pictures above it), and
// every editing session starts here: a selected photo is fetched whole (decoded off the GUI
// thread, or downloaded for a demo picture) and the editor is pushed with it; at start it
// offers to resume the stored session; an image handed over by another application opens
// the editor at once.
//
// It wires the grid's model (PhotoGridModel: the sections), the grid (a kit::CollectionView
// with a PhotoGridLayout) and the delegates of the library and the demo list; the demo
// section, the rate prompt, the upload message and the pasteboard hand-over are small
// classes of their own.

#include "BrowserPrompts.h"
#include "DemoDownloadIndicator.h"
#include "DemoSection.h"
#include "DemoImageCache.h"
#include "KSPhotoLibrary.h"
#include "NotificationCenter.h"
#include "PasteboardHandOver.h"
#include "PhotoDemos.h"
#include "PhotoGridLayout.h"
#include "PhotoGridModel.h"
#include "MVProgressIndicator.h"
#include "MVTopBar.h"
#include "kit/CollectionView.h"
#include "kit/ViewController.h"

#include <QDateTime>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

struct PhotoOpening;
class KSDialog;
class MVProgressIndicator;
class MVTopBar;

class PhotosViewController : public kit::ViewController,
                             public kit::CollectionDataSource,
                             public KSPhotoLibraryDelegate,
                             public PhotoDemosDelegate {
    Q_OBJECT
public:
    static constexpr int kRateDialogTag = RatePrompt::kTag;
    static constexpr int kUploadDialogTag = ExportCompleteMessage::kTag;
    static constexpr int kMessageDialogTag = 2100;
    static constexpr int kResumeDialogTag = ResumePrompt::kTag;
    static constexpr int kReplaceDialogTag = ReplaceStoredEditPrompt::kTag;
    static constexpr int kDemoItemsShown = PhotoGridModel::kDemoItemsShown;
    static constexpr quint64 kReloadOptions = KSPhotoLibrary::kImagesOnly | KSPhotoLibrary::kStacksOf40;

    // Null library: the shared one.
    explicit PhotosViewController(KSPhotoLibrary* library = nullptr, QObject* parent = nullptr);
    ~PhotosViewController() override;

    // What an item of the grid is.
    using GridItem = PhotoGridModel::Item;
    GridItem getAssetForIndexPath(int section, int item) const { return model_.item(section, item); }
    const PhotoGridModel& gridModel() const { return model_; }
    const PhotoGridLayout& gridLayout() const { return *static_cast<PhotoGridLayout*>(grid_->layout()); }

    kit::CollectionView* photosCollection() const { return grid_; }
    MVTopBar* mvTopBar() const { return topBar_; }
    PhotoDemos* photoDemos();
    MVProgressIndicator* progressIndicator() const { return download_.indicator(); }
    // The larger of the grid's two tile sizes is shown (the top bar's toggle switches).
    bool largeTiles() const { return largeTiles_; }
    // The zoom of the last push into the editor: the tapped cell in this screen's view, the
    // photo fitted to the view's width and centred, and the cell's thumbnail. Set before the
    // push, for the transition that animates it.
    QRectF transitionFrameFrom() const { return transitionFrameFrom_; }
    QRectF transitionFrameTo() const { return transitionFrameTo_; }
    QImage transitionImage() const { return transitionImage_; }
    // The "now" the section headers measure from (tests fix it).
    void setNowProvider(std::function<QDateTime()> now) { now_ = std::move(now); }
    // Makes the editor for a photo this screen opens (the application's navigation makes
    // them); unset, no photo opens.
    using EditorMaker = std::function<kit::ViewController*(const PhotoOpening& opening)>;
    void setEditorMaker(EditorMaker maker) { editorMaker_ = std::move(maker); }
    // Where the editor shows a photo in a view of a size (the zoom into it ends there);
    // unset, the whole view.
    void setEditorPhotoArea(std::function<QRectF(const QSizeF&)> area) { editorPhotoArea_ = std::move(area); }

    // The demo list: none (not loaded, or hidden), empty (loading) or its items. Reading it
    // starts the fetch when it is none and the demo pictures are not switched off.
    const std::optional<PhotoGridModel::DemoList>& demoPictureArray() { return demoSection_.demoList(); }
    bool canInsertSections() const { return demoSection_.canInsertSections(); }
    void setCanInsertSections(bool can) { demoSection_.setCanInsertSections(can); }
    void setCanInsertSectionDelay() { demoSection_.holdInsertions(); }

    void reloadPhotoLibrary();
    // Offers "Continue editing last photo?": once a start, while this screen is on top and
    // shows no other prompt, and only when the stored session holds an edit.
    void checkForSavedSession();
    void onToggleGridTap();
    // Opens the album picker over the stack; nothing while a demo download runs.
    void onAlbumsTap();
    // Asks the application's navigation to present the settings.
    void onSettingsTap();
    void setSettingsPresenter(std::function<void()> presenter) { settingsPresenter_ = std::move(presenter); }
    void cancelDemoDownloads();
    void demoSettingsUpdated() { demoSection_.settingsUpdated(); }
    void exportComplete(const QString& exportTarget, const QString& storedName = QString(),
                        const QString& savedFolder = QString())
    {
        ExportCompleteMessage::show(view(), exportTarget, storedName, savedFolder);
    }
    void kestrovaPasteboard() { pasteboard_->takeImage(); }
    // Positions the grid so that the first library section is at the top.
    void positionPastDemoSection();

    // Shows a message panel over the browser (one at a time).
    void showMessage(const QString& text);

    // kit::CollectionDataSource (the model's sections).
    int numberOfSections(kit::CollectionView*) override { return model_.sectionCount(); }
    int numberOfItemsInSection(kit::CollectionView*, int section) override { return model_.itemCount(section); }
    kit::View* cellForItem(kit::CollectionView* grid, const kit::IndexPath& path) override;
    kit::View* headerForSection(kit::CollectionView* grid, int section) override;
    void didSelectItem(kit::CollectionView* grid, const kit::IndexPath& path) override;
    void willEndDragging(kit::CollectionView* grid, double velocity, double* targetOffset) override;

    // KSPhotoLibraryDelegate and PhotoDemosDelegate.
    void photoLibraryDidReload() override;
    void demoPhotoDownloadProgress(double progress) override;

    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    // The rate prompt: shown when due and no other prompt of this screen is up; leaving the
    // screen removes it without an answer.
    void rateThisAppLogic();
    void failRateThisApp() { RatePrompt::dismiss(view()); }

signals:
    // An editor was pushed from here (tests and the application shell hear it).
    void editorPushed(kit::ViewController* editor);

protected:
    void viewDidLoad() override;

private:
    bool hasDemoSection() const { return model_.hasDemoSection(); }
    double demoRevealLimit() const;
    void finishSelection(quint64 generation, const QImage& image, const QImage& thumbnail, const QRectF& cellFrame,
                         const QString& metadataPath, const QString& error);
    void pushSelection(const QImage& image, const QImage& thumbnail, const QRectF& cellFrame, const QString& metadataPath);
    // Opens a photo (photo: its name) in place of the stored edit: asked first, naming both,
    // when the stored session holds one (open runs on "Open", declined on "Cancel"); at once
    // when it holds none.
    void openInPlaceOfStoredEdit(const QString& photo, std::function<void()> open, std::function<void()> declined);
    // Makes the editor for the opening and pushes it; animated, the grid's zoom into the
    // editor runs.
    kit::ViewController* pushEditor(PhotoOpening opening, bool animated = false);
    // Whether one of this screen's prompts is up; whether no other screen covers this one.
    bool promptShown();
    bool isTopScreen() const;
    void layoutScreen();
    // The grid asks the model again, in the tile size chosen.
    void reloadGrid();

    KSPhotoLibrary* library_;
    PhotoGridModel model_;
    DemoSection demoSection_;
    QPointer<kit::CollectionView> grid_;
    QPointer<MVTopBar> topBar_;
    DemoDownloadIndicator download_{[this] { cancelDemoDownloads(); }};
    PhotoDemos* photoDemos_ = nullptr;
    bool largeTiles_ = false;
    bool libraryLoaded_ = false;
    bool resumeOfferDue_ = false;   // the start's resume offer is not answered yet
    quint64 selectionGeneration_ = 0;
    QRectF transitionFrameFrom_;
    QRectF transitionFrameTo_;
    QImage transitionImage_;
    QString selectionName_;   // the file name of the photo being opened
    std::function<QDateTime()> now_;
    EditorMaker editorMaker_;
    std::function<QRectF(const QSizeF&)> editorPhotoArea_;
    std::function<void()> settingsPresenter_;
    std::unique_ptr<ExportCompleteMessage> exportMessage_;
    std::unique_ptr<PasteboardHandOver> pasteboard_;
    kit::ScopedObserver demoSettingsObserver_;
};
