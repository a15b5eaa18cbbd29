#pragma once
// The export screen: writes the layered document of the current photo once and hands it to
// one of three destinations, the cloud folder (0), Dropbox (1) or Creative Cloud (2).
//
// A tap links or signs in first when needed (the cloud folder is asked for once), has the photo's document write the document into the
// Documents folder (its writer reports the progress), then moves it into the cloud folder or
// uploads it, with progress and cancellation through back. Success pops to the root screen
// and posts "exportComplete" (object: this screen; "exportTarget": the cloud folder's
// name, "Dropbox" or "Creative Cloud"; "exportName": the name Dropbox stored it under). Failure returns the screen to ready and keeps the
// document, so the next destination reuses it, renamed between "lumetta.psd" (the two
// clouds) and "Lumetta yyyy-MM-dd HH.mm.ss.psd" (the cloud folder) as needed.
//
// The screen is given, when it is made, what it needs of the screens before it:
//   writeDocument  the editor's document writer: writes the layered document to the path
//                  and calls back (on any thread) with the path, or an empty string on
//                  failure. Null when there is no editor: a tap then does nothing more.
//   saveFlatImage  the album save of the flat photo, calling back with the asset's URL
//                  (or an empty one); asked at most once per screen, never awaited.
//   previewImage   the preview's picture, shown behind the screen.
// One export runs at a time; a second tap while one runs is refused.
#include "NotificationCenter.h"
#include "kit/ViewController.h"

#include <QImage>
#include <QPointer>
#include <atomic>
#include <QString>
#include <functional>

#include "CreativeCloudClient.h"
#include "DropboxClient.h"
#include "ExportLayerGraphicView.h"
#include "KSDialog.h"
#include "MVLoadingIndicator.h"
#include "MVProgressIndicator.h"
#include "MVTopBar.h"
#include "kit/Button.h"
#include "kit/ImageView.h"
#include "kit/Label.h"

class PreviewExportViewController : public kit::ViewController {
    Q_OBJECT
public:
    // Writes the layered document to path, telling progress (0 to 1, from any thread) and
    // then the path written (empty: none, from any thread).
    using DocumentWriter = std::function<void(const QString& filename, const QString& path,
                                              std::function<void(double progress)> progress,
                                              std::function<void(const QString& writtenPath)> completion)>;
    using FlatImageSaver = std::function<void(std::function<void(const QString& assetUrl)> completion)>;

    struct Sources {
        DocumentWriter writeDocument;
        FlatImageSaver saveFlatImage;
        QImage previewImage;
    };

    explicit PreviewExportViewController(Sources sources, QObject* parent = nullptr);
    // What the screen that opens it hands over, before it is shown.
    void setSources(Sources sources) { sources_ = std::move(sources); }
    ~PreviewExportViewController() override;   // running uploads are cancelled quietly

    // The folder the documents are written to, made when missing (default: the application's
    // Documents folder in the user's data directory).
    // Empty, with *problem in the person's words, when the folder cannot be used.
    static QString documentsDirectory(QString* problem = nullptr);
    static void setDocumentsDirectory(const QString& dir);

    void setSavedAssetURL(const QString& url) { savedAlassetURL_ = url; }
    QString savedAssetURL() const { return savedAlassetURL_; }
    QString savedPSDPath() const { return savedPSDPath_; }
    QString savedPSDFilename() const { return savedPSDFilename_; }
    unsigned psdExportTarget() const { return psdExportTarget_; }
    bool isExporting() const { return exporting_; }
    bool hasBackgroundTask() const { return bgUploadTask_ != 0; }

    MVTopBar* mvTopBar() const { return mvTopBar_; }
    kit::Button* saveToCloudButton() const { return saveToCloudButton_; }
    kit::Button* saveToDropboxButton() const { return saveToDropboxButton_; }
    kit::Button* saveToCreativeCloudButton() const { return saveToCreativeCloudButton_; }
    kit::View* saveBackgroundFill() const { return saveBackgroundFill_; }
    kit::Label* descriptionLabel() const { return descriptionLabel_; }
    kit::ImageView* backgroundImageView() const { return backgroundImageView_; }
    ExportLayerGraphicView* exportGraphic() const { return exportGraphic_; }
    MVProgressIndicator* progressIndicator() const { return progressIndicator_; }
    MVLoadingIndicator* loadingIndicator() const { return loadingIndicator_; }
    KSDialog* lastDialog() const { return lastDialog_; }
    DropboxClient* restClient();
    CreativeCloudUpload* pendingCreativeCloudUpload() const { return pendingUpload_; }

    // Tap actions.
    void onCloudTap(kit::Button* sender);
    // "Save to" and the cloud folder's name, or "Save to cloud folder" before one is chosen.
    static QString cloudButtonTitle();
    void onDroboxTap(kit::Button* sender);
    void onCreativeCloudTap(kit::Button* sender);
    void onBackButtonTap(kit::Button* sender);
    // The back (or done) button's press, while it takes input.
    bool goBack() override;

    void startExportWithType(unsigned type);
    // Documents folder + the destination's file name (dated now for the cloud folder).
    static QString getFilePathForExportType(unsigned type);
    void exportFailedWithReason(const QString& reason, bool showError);
    void showProgressIndicator(bool show, double progress);
    void showLoadingIndicator(bool show);
    // A link or sign-in whose code is being exchanged for tokens, from the browser's return
    // to its answer: the loading indicator, the title naming the service ("Linking Dropbox",
    // "Linking Creative Cloud") and that service's button held until it is made or has
    // failed. type: 1 Dropbox, 2 Creative Cloud, 0 none pending.
    void showLinkPending(unsigned type);
    void setBackgroundTaskEnabled(bool enabled);

    void viewDidAppear(bool animated) override;

signals:
    // The export in progress reached its destination (true), or failed or was cancelled.
    void exportEnded(bool delivered);

protected:
    void viewDidLoad() override;

private:
    void savePSD();
    void documentReady();
    void saveUsingCloudDrive(const QString& path);
    void saveUsingDropbox(const QString& path, const QString& filename);
    void saveUsingCreativeCloud(const QString& path, const QString& filename);
    void addLayerGraphic();
    void moveControls(bool down);
    // storedName: the name the destination gave the document, when it chose one.
    // `savedFolder`: the folder of this computer the document was written into (none for
    // an online service).
    void finishExport(const char* target, const QString& storedName = QString(), const QString& savedFolder = QString());
    void showDialog(const QString& text, std::function<void()> action, std::function<void()> dismiss);
    kit::Button* makeDestinationButton(const QString& title, double y);
    double buttonsTop();
    void onDropboxFailed(const DropboxError& error);

    Sources sources_;
    QPointer<MVTopBar> mvTopBar_;
    QPointer<kit::Button> saveToCloudButton_, saveToDropboxButton_, saveToCreativeCloudButton_;
    QPointer<kit::View> saveBackgroundFill_;
    QPointer<kit::ImageView> backgroundImageView_;
    QPointer<kit::Label> descriptionLabel_;
    ExportLayerGraphicView* exportGraphic_ = nullptr;
    QPointer<MVProgressIndicator> progressIndicator_;
    QPointer<MVLoadingIndicator> loadingIndicator_;
    QPointer<KSDialog> lastDialog_;

    unsigned psdExportTarget_ = 0;
    QString savedAlassetURL_;
    QString savedPSDPath_;
    QString savedPSDFilename_;
    QPointer<DropboxClient> restClient_;
    QPointer<CreativeCloudUpload> pendingUpload_;
    unsigned bgUploadTask_ = 0;
    bool exporting_ = false;
    unsigned linkPending_ = 0;   // the destination whose link is pending, 0: none
    bool delivered_ = false;   // the document reached a destination
    bool flatImageAsked_ = false;
    bool graphicAdded_ = false;
    double graphicRestY_ = 0;
};
