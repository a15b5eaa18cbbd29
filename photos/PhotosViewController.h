#pragma once
// The photo browser, the application's first screen and the root of the navigation stack.
// It shows the library as a grid of date sections (with the demo pictures above it), and
// every editing session starts here: a selected photo is fetched whole (decoded off the GUI
// thread, or downloaded for a demo picture) and the editor is pushed with it; at start it
// offers to resume the stored session; an image handed over by another application opens
// the editor at once.
//
// Grid sections, with L the library's list and D the demo list: when D has items, section
// 0 is the demo section (all of D while L is none, else its first 6); then one section per
// stack of L.

#include "DemoImageCache.h"
#include "KSPhotoLibrary.h"
#include "NotificationCenter.h"
#include "PhotoDemos.h"
#include "PhotoGridView.h"
#include "MVProgressIndicator.h"
#include "MVTopBar.h"
#include "kit/ViewController.h"

#include <QDateTime>
#include <QPointer>
#include <functional>
#include <optional>

class EditorViewController;
class KSDialog;
class MVProgressIndicator;
class MVTopBar;

class PhotosViewController : public kit::ViewController,
                             public PhotoGridDataSource,
                             public KSPhotoLibraryDelegate,
                             public PhotoDemosDelegate {
    Q_OBJECT
public:
    static constexpr int kRateDialogTag = 1500;
    static constexpr int kUploadDialogTag = 2000;
    static constexpr int kMessageDialogTag = 2100;
    static constexpr int kResumeDialogTag = 2200;
    static constexpr int kDemoItemsShown = 6;
    static constexpr quint64 kReloadOptions = KSPhotoLibrary::kImagesOnly | KSPhotoLibrary::kStacksOf40;

    // Null library: the shared one.
    explicit PhotosViewController(KSPhotoLibrary* library = nullptr, QObject* parent = nullptr);
    ~PhotosViewController() override;

    // What an item of the grid is.
    struct GridItem {
        enum Kind { None, Demo, Photo } kind = None;
        QVariantMap demo;   // "thumb" and "full"
        PhotoAsset asset;
    };
    GridItem getAssetForIndexPath(int section, int item) const;

    PhotoGridView* photosCollection() const { return grid_; }
    MVTopBar* mvTopBar() const { return topBar_; }
    PhotoDemos* photoDemos();
    MVProgressIndicator* progressIndicator() const { return progressIndicator_; }
    bool smallGrid() const { return smallGrid_; }
    // The zoom of the last push into the editor: the tapped cell in this screen's view, the
    // photo fitted to the view's width and centred, and the cell's thumbnail. Set before the
    // push, for the transition that animates it.
    QRectF transitionFrameFrom() const { return transitionFrameFrom_; }
    QRectF transitionFrameTo() const { return transitionFrameTo_; }
    QImage transitionImage() const { return transitionImage_; }
    // The "now" the section headers measure from (tests fix it).
    void setNowProvider(std::function<QDateTime()> now) { now_ = std::move(now); }
    // Makes the editors this screen opens (the application's navigation makes them); unset,
    // a plain editor is made.
    void setEditorMaker(std::function<EditorViewController*()> maker) { editorMaker_ = std::move(maker); }

    // The demo list: none (not loaded, or hidden), empty (loading) or its items. Reading it
    // starts the fetch when it is none and the demo pictures are not switched off.
    const std::optional<PhotoDemos::DemoList>& demoPictureArray();
    bool canInsertSections() const { return canInsertSections_; }
    void setCanInsertSections(bool can) { canInsertSections_ = can; }
    void setCanInsertSectionDelay();

    void reloadPhotoLibrary();
    void checkForSavedSession();
    void onToggleGridTap();
    // Opens the album picker over the stack; nothing while a demo download runs.
    void onAlbumsTap();
    // Asks the application's navigation to present the settings.
    void onSettingsTap();
    void setSettingsPresenter(std::function<void()> presenter) { settingsPresenter_ = std::move(presenter); }
    void cancelDemoDownloads();
    void demoSettingsUpdated();
    void exportComplete(const QString& exportTarget, const QString& storedName = QString());
    void kestrovaPasteboard();
    // Positions the grid so that the first library section is at the top.
    void positionPastDemoSection();

    // Shows a message panel over the browser (one at a time).
    void showMessage(const QString& text);

    // PhotoGridDataSource.
    int numberOfSections(PhotoGridView* grid) override;
    int numberOfItemsInSection(PhotoGridView* grid, int section) override;
    int numberOfColumns(PhotoGridView* grid) override;
    kit::View* cellForItem(PhotoGridView* grid, int section, int item) override;
    kit::View* headerForSection(PhotoGridView* grid, int section) override;
    void didSelectItem(PhotoGridView* grid, int section, int item) override;
    void willEndDragging(PhotoGridView* grid, double velocity, double* targetOffset) override;

    // KSPhotoLibraryDelegate and PhotoDemosDelegate.
    void photoLibraryDidReload() override;
    void demoPhotoDownloadProgress(double progress) override;

    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    // The rate prompt: shown when due and no other prompt of this screen is up; leaving the
    // screen removes it without an answer.
    void rateThisAppLogic();
    void failRateThisApp();
    // Where "Rate" takes the person.
    static constexpr const char* kRatePageUrl = "https://lumetta.app/rate";

signals:
    // An editor was pushed from here (tests and the application shell hear it).
    void editorPushed(EditorViewController* editor);

protected:
    void viewDidLoad() override;

private:
    bool hasDemoSection() const;
    double demoRevealLimit() const;
    void demoListArrived(const PhotoDemos::DemoList& list, bool ok);
    void finishSelection(quint64 generation, const QImage& image, const QImage& thumbnail, const QRectF& cellFrame,
                         const QString& metadataPath, const QString& error);
    // Makes the editor, lets `prepare` give it its photo, and pushes it without animation.
    EditorViewController* pushEditor(const std::function<void(EditorViewController*)>& prepare);
    void layoutScreen();

    KSPhotoLibrary* library_;
    QPointer<PhotoGridView> grid_;
    QPointer<MVTopBar> topBar_;
    QPointer<MVProgressIndicator> progressIndicator_;
    PhotoDemos* photoDemos_ = nullptr;
    std::optional<PhotoDemos::DemoList> demoPictureArray_;
    bool smallGrid_ = false;
    bool canInsertSections_ = false;
    bool libraryLoaded_ = false;
    quint64 selectionGeneration_ = 0;
    QRectF transitionFrameFrom_;
    QRectF transitionFrameTo_;
    QImage transitionImage_;
    std::function<QDateTime()> now_;
    std::function<EditorViewController*()> editorMaker_;
    std::function<void()> settingsPresenter_;
    kit::ScopedObserver exportObserver_;
    kit::ScopedObserver demoSettingsObserver_;
    kit::ScopedObserver pasteboardObserver_;
};
