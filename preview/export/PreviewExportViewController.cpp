/*
 * Runs the export-to-Photoshop screen: a dimmed preview, a description, the animated layer graphic
 * and three destination buttons (cloud folder, Dropbox, Creative Cloud). A tap goes through
 * startExportWithType, which first makes sure the chosen service is linked, then slides the
 * controls down; when that animation ends, savePSD has the editor's writeDocument produce the
 * layered document in the private documents folder. documentReady then hands the file to the
 * destination, and finishExport or exportFailedWithReason ends the export or returns the screen to
 * ready. The exporting_ flag allows one export at a time, and callbacks from other threads come
 * back through dispatchMain, guarded by QPointer so that a closed screen ignores them.
 */
#include "PreviewExportViewController.h"
#include "kit/LogCategories.h"

#include "MirovaPSDExport.h"

#include "CloudDriveFolder.h"
#include "CloudFolderChooser.h"
#include "CreativeCloudClient.h"
#include "DropboxClient.h"
#include "DropboxSession.h"
#include "ExportLayerGraphicView.h"
#include "KSDialog.h"
#include "MVLoadingIndicator.h"
#include "MVProgressIndicator.h"
#include "MVTopBar.h"
#include "kit/Animate.h"
#include "kit/Assets.h"
#include "kit/Button.h"
#include "kit/Dispatch.h"
#include "AppPaths.h"
#include "kit/FileProblem.h"
#include "kit/Label.h"
#include "kit/NavigationController.h"
#include "kit/Screen.h"

#include <QDateTime>
#include <QDebug>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QFile>
#include <QFileInfo>

namespace {
const QColor kBackground(28, 29, 34);
const QColor kPanel(39, 42, 49);
const QColor kTitle(248, 248, 248);
constexpr double kButtonHeight = 50;
// The fixed document name for Dropbox and Creative Cloud; the cloud-folder target gets a
// timestamped name instead (see getFilePathForExportType).
const char* const kLumettaPsd = "lumetta.psd";
// The application's own identifier and secret at the creative-cloud service.
const char* const kCreativeCloudClientId = "3e0f6a27c5b94d18e7a2f0b6c1d49e85";
const char* const kCreativeCloudClientSecret = "5c2e81f0-7a4d-4b93-9e06-1f8bd27c4a56";

// When set through setDocumentsDirectory, this folder replaces the layered export's own folder in
// documentsDirectory.
QString g_documentsDirectory;

// What a person reads once an account is linked: its name, so that a wrong one is noticed.
QString linkedText(const QString& service, const QString& account)
{
    // An empty account name gives the shorter sentence without "as".
    return account.isEmpty() ? kit::localized("Linked to %1.").arg(service)
                             : kit::localized("Linked to %1 as %2.").arg(service, account);
}
} // namespace

PreviewExportViewController::PreviewExportViewController(Sources sources, QObject* parent)
    : kit::ViewController(parent), sources_(std::move(sources))
{
}

// Each upload's callbacks are detached or cancelled here before this object disappears, so none
// can reach a deleted screen.
PreviewExportViewController::~PreviewExportViewController()
{
    // Leaving or quitting mid-upload: stop the transfers; their callbacks never reach us.
    if (restClient_) {
        // Disconnecting first means nothing the client emits during its deletion reaches this
        // half-destroyed object.
        restClient_->disconnect(this);
        delete restClient_;
    }
    if (pendingUpload_) CreativeCloudClient::sharedClient()->cancelCreationRequest(pendingUpload_);
    setBackgroundTaskEnabled(false);
    // A document that reached no destination is not left behind in the private folder.
    if (!delivered_ && !savedPSDPath_.isEmpty() && QFile::exists(savedPSDPath_)) {
        if (!QFile::remove(savedPSDPath_))
            qCWarning(lcPreview).noquote() << "Could not remove the undelivered document" << savedPSDPath_;
    }
}

// The override folder is created on every call and returned as is. Otherwise the export library's
// folder is used, and an empty result fills problem (when given) with a message naming the shown
// documents path: the not-private message for kNotPrivate, or a write problem carrying the error
// code.
QString PreviewExportViewController::documentsDirectory(QString* problem)
{
    if (!g_documentsDirectory.isEmpty()) {
        QDir().mkpath(g_documentsDirectory);
        return g_documentsDirectory;
    }
    // The layered export's own folder (made private when missing, refused when not private).
    int error = 0;
    const QString folder = QFile::decodeName(QByteArray::fromStdString(MirovaPSDExport::documentsDirectory(&error)));
    if (folder.isEmpty() && problem) {
        const QString shown = QFile::decodeName(QByteArray::fromStdString(apppaths::documentsDirectory()));
        *problem = error == MirovaPSDExport::kNotPrivate ? kit::notPrivateProblem(shown) : kit::writeProblem(shown, error);
    }
    return folder;
}

void PreviewExportViewController::setDocumentsDirectory(const QString& dir) { g_documentsDirectory = dir; }

QString PreviewExportViewController::getFilePathForExportType(unsigned type)
{
    // Type 0 (cloud folder) gets a name stamped to the second, so repeated exports to the same
    // folder never collide; every other type uses the single shared name.
    const QString name = type == 0
                             ? QStringLiteral("Lumetta %1.psd").arg(QDateTime::currentDateTime().toString("yyyy-MM-dd HH.mm.ss"))
                             : QString::fromLatin1(kLumettaPsd);
    return QDir(documentsDirectory()).filePath(name);
}

double PreviewExportViewController::buttonsTop()
{
    // Three 50-point buttons with a 1-point gap between each need 152 points; on a 667-point view
    // the buttons start at 515, 566 and 617, and the last ends at the bottom edge.
    return view()->size().height() - 3 * kButtonHeight - 2;
}

// Each destination button spans the full view width at the given y, in the screen's panel colour.
kit::Button* PreviewExportViewController::makeDestinationButton(const QString& title, double y)
{
    auto* button = new kit::Button(view());
    button->setFrame(QRectF(0, y, view()->size().width(), kButtonHeight));
    button->setBackgroundColor(kPanel);
    button->setTitleColor(kTitle);
    button->setFont(kit::Assets::font("NotoSans", 14));
    button->setTitle(title);
    return button;
}

void PreviewExportViewController::viewDidLoad()
{
    kit::View* root = view();
    const double width = root->size().width();
    root->setBackgroundColor(kBackground);
    // The service credentials are set here, before any tap can start a sign-in or upload.
    CreativeCloudClient::sharedClient()->setClientId(kCreativeCloudClientId, kCreativeCloudClientSecret, false);

    backgroundImageView_ = new kit::ImageView(root);
    backgroundImageView_->setImage(sources_.previewImage);
    backgroundImageView_->setContentMode(kit::ImageView::ContentMode::AspectFill);
    backgroundImageView_->setBackgroundColor(Qt::transparent);
    backgroundImageView_->setUserInteractionEnabled(false);
    backgroundImageView_->setAcceptedMouseButtons(Qt::NoButton);
    // Covers the whole view, under everything else, and passes clicks through to what lies above
    // it.
    backgroundImageView_->setFrame(root->bounds());
    backgroundImageView_->setOpacity(0.35);

    // The description under the top bar; the destination buttons along the bottom edge,
    // over the lower rows of the layer graphic (which scrolls them clear).
    descriptionLabel_ = new kit::Label(root);
    descriptionLabel_->setFrame(QRectF(20, MVTopBar::kHeight + 16, width - 40, 60));
    descriptionLabel_->setNumberOfLines(0);
    descriptionLabel_->setAlignment(Qt::AlignCenter);
    descriptionLabel_->setFont(kit::Assets::font("NotoSans", 13));
    descriptionLabel_->setTextColor(QColor(200, 201, 206));
    descriptionLabel_->setText(kit::localized(
        "With Lumetta, you can export complete, lossless images with layer data for extended editing in Photoshop."));

    const double top = buttonsTop();
    saveBackgroundFill_ = new kit::View(root);
    // Starts 1 point above the first button and reaches the bottom edge, so the 1-point gaps
    // between buttons show the background colour instead of the graphic beneath.
    saveBackgroundFill_->setFrame(QRectF(0, top - 1, width, root->size().height() - top + 1));
    saveBackgroundFill_->setBackgroundColor(kBackground);
    saveToCloudButton_ = makeDestinationButton(cloudButtonTitle(), top);
    saveToDropboxButton_ = makeDestinationButton(kit::localized("Save to Dropbox"), top + kButtonHeight + 1);
    saveToCreativeCloudButton_ = makeDestinationButton(kit::localized("Save to Creative Cloud"), top + 2 * (kButtonHeight + 1));
    connect(saveToCloudButton_, &kit::Button::touchUpInside, this, [this] { onCloudTap(saveToCloudButton_); });
    connect(saveToDropboxButton_, &kit::Button::touchUpInside, this, [this] { onDroboxTap(saveToDropboxButton_); });
    connect(saveToCreativeCloudButton_, &kit::Button::touchUpInside, this,
            [this] { onCreativeCloudTap(saveToCreativeCloudButton_); });

    mvTopBar_ = new MVTopBar(root);
    mvTopBar_->setFrame(QRectF(0, 0, width, MVTopBar::kHeight));
    mvTopBar_->rightButton()->setVisible(false);
    mvTopBar_->helpButton()->setVisible(false);
    mvTopBar_->splitButton()->setVisible(false);
    mvTopBar_->titleLabel()->setText(kit::localized("Export to Photoshop"));
    // Only the back button is shown: the title may use the rest of the bar.
    mvTopBar_->titleLabel()->setFrame(QRectF(44, 0, width - 88, MVTopBar::kHeight - 0.5));
    connect(mvTopBar_->leftButton(), &kit::Button::touchUpInside, this,
            [this] { onBackButtonTap(mvTopBar_->leftButton()); });

    // Linking replies that fail are said, not swallowed; a link names the account it reached.
    if (DropboxSession* session = DropboxSession::sharedSession()) {
        // From the browser's return until the code has become tokens, the link is pending and
        // the screen says so; the link is only said once it is made.
        connect(session, &DropboxSession::linkExchanging, this, [this] { showLinkPending(1); });
        // Any change of the link state, whether linked or unlinked, ends the pending display.
        connect(session, &DropboxSession::linkedChanged, this, [this](bool) { showLinkPending(0); });
        connect(session, &DropboxSession::linkFailed, this, [this](const QString& reason) {
            showLinkPending(0);
            showDialog(reason, [] {}, nullptr);
        });
        // Without a browser the link is not silent: the address to open, and a button that copies it.
        connect(session, &DropboxSession::linkNeedsBrowser, this, [this](const QUrl& address) {
            const QString text = address.toString(QUrl::FullyEncoded);
            showDialog(kit::localized("No web browser could be opened to link Dropbox. Open this address in a browser:") +
                           "\n\n" + text,
                       [text] { QGuiApplication::clipboard()->setText(text); }, [] {});
            // lastDialog_ is the dialog that showDialog just opened, so only its button text
            // changes.
            lastDialog_->setActionText(kit::localized("Copy address"));
        });
        connect(session, &DropboxSession::linkedAccount, this, [this](const QString& name) {
            showDialog(linkedText("Dropbox", name), [] {}, nullptr);
        });
    }
    // The Creative Cloud sign-in is pending the same way; its answer comes to the sign-in's
    // callbacks.
    if (CreativeCloudClient::hasSharedClient())
        connect(CreativeCloudClient::sharedClient(), &CreativeCloudClient::signInExchanging, this,
                [this] { showLinkPending(2); });
}

void PreviewExportViewController::viewDidAppear(bool)
{
    // addLayerGraphic runs only once, however often the view appears; the graphic is added after
    // layout, so that its position can use the label's final frame.
    addLayerGraphic();
}

// Made lazily, once, with this screen as its parent; the signals are wired once at creation. After
// a 401 failure it is cleared, so the next call builds a new client.
DropboxClient* PreviewExportViewController::restClient()
{
    if (!restClient_) {
        restClient_ = new DropboxClient(DropboxSession::sharedSession(), this);
        connect(restClient_, &DropboxClient::uploadProgress, this,
                [this](double fraction, const QString&, const QString&) { showProgressIndicator(true, fraction); });
        connect(restClient_, &DropboxClient::uploadedFile, this,
                [this](const QString&, const QString&, const QString& storedName) {
                    showProgressIndicator(false, 0);
                    setBackgroundTaskEnabled(false);
                    // The name the service stored the file under goes into the completion
                    // notification.
                    finishExport("Dropbox", storedName);
                });
        connect(restClient_, &DropboxClient::uploadFileFailed, this,
                [this](const QString&, const DropboxError& error) { onDropboxFailed(error); });
    }
    return restClient_;
}

// ---- taps ----

QString PreviewExportViewController::cloudButtonTitle()
{
    // With no folder chosen yet, the generic title is shown; otherwise the "%@" in the localised
    // text becomes the folder's name.
    const QString name = CloudFolderChooser::folderName();
    if (name.isEmpty()) return kit::localized("Save to cloud folder");
    QString title = kit::localized("Save to %@");
    return title.replace("%@", name);
}

void PreviewExportViewController::onCloudTap(kit::Button* sender)
{
    if (exporting_) return;
    // The first time, the person says which folder their sync client keeps.
    if (CloudFolderChooser::folderOrAsk().isEmpty()) return;
    // The title is refreshed because a folder may have just been chosen.
    sender->setTitle(cloudButtonTitle());
    sender->setEnabled(false);
    startExportWithType(0);
}

void PreviewExportViewController::onDroboxTap(kit::Button* sender)
{
    if (exporting_) return;
    sender->setEnabled(false);
    startExportWithType(1);
}

void PreviewExportViewController::onCreativeCloudTap(kit::Button* sender)
{
    if (exporting_) return;
    sender->setEnabled(false);
    startExportWithType(2);
}

// Types are 0 cloud folder, 1 Dropbox, 2 Creative Cloud. For an unlinked service the tap only
// starts linking and re-enables its button, so that the person taps again once the link is made.
void PreviewExportViewController::startExportWithType(unsigned type)
{
    if (exporting_) return;   // one export at a time
    psdExportTarget_ = type;
    DropboxSession* session = DropboxSession::sharedSession();
    if (type == 1 && (!session || !session->isLinked())) {
        saveToDropboxButton_->setEnabled(true);
        // Without a session there is nothing to link, so the tap does nothing beyond re-enabling
        // the button.
        if (session) session->link();
        return;
    }
    CreativeCloudClient* creative = CreativeCloudClient::sharedClient();
    if (type == 2 && !creative->isSignedIn()) {
        saveToCreativeCloudButton_->setEnabled(true);
        QPointer<PreviewExportViewController> self(this);
        // The QPointer lets the sign-in answer arrive after the screen has closed without touching
        // it.
        creative->signIn([self, creative] {
            if (!self) return;
            self->showLinkPending(0);
            self->showDialog(linkedText("Creative Cloud", creative->accountName()), [] {}, nullptr);
        }, [self](const CreativeCloudError& e) {
            if (!self) return;
            self->showLinkPending(0);
            self->showDialog(e.text, [] {}, nullptr);
        });
        return;
    }
    if (!sources_.writeDocument) return;   // no editor: the tapped button stays disabled

    exporting_ = true;
    showProgressIndicator(true, 0);
    mvTopBar_->leftButton()->setVisible(false);
    mvTopBar_->titleLabel()->setText(kit::localized("Creating PSD"));
    // The document is written only once this slide-down animation ends; moveControls calls savePSD
    // from its completion.
    moveControls(true);
}

void PreviewExportViewController::moveControls(bool down)
{
    // Sliding down moves the buttons 150 points, almost their whole 152-point stack, off the
    // bottom, while the fill and the graphic drop 100; sliding back puts every item at its rest
    // position.
    const double buttons = down ? 150 : 0;
    const double rest = down ? 100 : 0;
    const double top = buttonsTop();
    std::vector<kit::PropertyChange> changes = {
        {saveToCloudButton_, "pos", QPointF(0, top + buttons)},
        {saveToDropboxButton_, "pos", QPointF(0, top + kButtonHeight + 1 + buttons)},
        {saveToCreativeCloudButton_, "pos", QPointF(0, top + 2 * (kButtonHeight + 1) + buttons)},
        {saveBackgroundFill_, "pos", QPointF(0, top - 1 + rest)},
    };
    // graphicRestY_ is the graphic's resting y recorded by addLayerGraphic, so the offset is
    // always measured from there and never adds up over repeated moves.
    if (exportGraphic_) changes.push_back({exportGraphic_, "y", graphicRestY_ + rest});
    QPointer<PreviewExportViewController> self(this);
    // Only the downward move continues into writing; the upward one after a failure just restores
    // the controls.
    kit::animate(this, changes, 0.3, 0, QEasingCurve::InOutQuad, [self, down] {
        if (self && down) self->savePSD();
    });
}

// ---- the document ----

void PreviewExportViewController::savePSD()
{
    if (!sources_.writeDocument) return;
    // A document already written by an earlier attempt is reused (the path survives a failed
    // export), so trying another destination skips the rewrite.
    if (savedPSDPath_.isEmpty()) {
        // Nothing is written anywhere else when the documents' folder cannot be used.
        QString problem;
        if (documentsDirectory(&problem).isEmpty()) {
            exportFailedWithReason(kit::keptEditFailure(kit::localized("PSD write failed"), problem), true);
            return;
        }
        const QString path = getFilePathForExportType(psdExportTarget_);
        const QString name = QFileInfo(path).fileName();
        // The flat image is requested at most once per screen. Its URL is kept only when
        // non-empty, and onBackButtonTap uses it to go straight back to the root.
        if (savedAlassetURL_.isEmpty() && sources_.saveFlatImage && !flatImageAsked_) {
            flatImageAsked_ = true;
            QPointer<PreviewExportViewController> self(this);
            sources_.saveFlatImage([self](const QString& url) {
                kit::dispatchMain([self, url] {
                    if (self && !url.isEmpty()) self->savedAlassetURL_ = url;
                }, self);
            });
        }
        QPointer<PreviewExportViewController> self(this);
        // The writer reports from its worker threads. The document's layers are written
        // overlapped, so a channel of one stage can report after the next stage began: the
        // indicator shows the furthest point reached.
        auto furthest = std::make_shared<std::atomic<double>>(0.0);
        // Keeps the largest fraction seen across threads. The compare-exchange loop retries only
        // while the reported value is still larger; for example, with 0.6 stored and 0.4 reported
        // the loop is skipped and 0.6 is shown, so the indicator never moves back.
        auto progress = [self, furthest](double reported) {
            double before = furthest->load();
            while (reported > before && !furthest->compare_exchange_weak(before, reported)) {
            }
            const double shown = std::max(reported, before);
            kit::dispatchMain([self, shown] {
                if (self) self->showProgressIndicator(true, shown);
            });
        };
        // An empty written path leaves savedPSDPath_ empty, and documentReady turns that into the
        // write-failure message.
        sources_.writeDocument(name, path, progress, [self, name](const QString& written) {
            // The writer calls back on its own thread.
            kit::dispatchMain([self, name, written] {
                if (!self) return;
                if (!written.isEmpty()) {
                    self->savedPSDFilename_ = name;
                    self->savedPSDPath_ = written;
                }
                self->documentReady();
            }, self);
        });
        return;
    }
    // The name is switched between the timestamped and shared forms to suit the new target: a
    // shared "lumetta.psd" going to the cloud folder gets a timestamped name, and a timestamped
    // file going to Dropbox or Creative Cloud becomes "lumetta.psd".
    const bool isShared = savedPSDFilename_ == QLatin1String(kLumettaPsd);
    if ((psdExportTarget_ == 0 && isShared) || (psdExportTarget_ != 0 && !isShared)) {
        // Renamed within Documents, never over another file; on failure the old name stays.
        const QString path = getFilePathForExportType(psdExportTarget_);
        if (!QFileInfo::exists(path) && QFile::rename(savedPSDPath_, path)) {
            savedPSDPath_ = path;
            savedPSDFilename_ = QFileInfo(path).fileName();
        }
    }
    documentReady();
}

void PreviewExportViewController::documentReady()
{
    mvTopBar_->leftButton()->setVisible(true);
    mvTopBar_->leftButton()->setEnabled(true);
    // A failed write is explained with the export library's last error code, when it has one; a
    // code of 0 gives a message without a cause.
    if (savedPSDPath_.isEmpty()) {
        const int cause = MirovaPSDExport::lastWriteError();
        const QString why = cause ? kit::writeProblem(documentsDirectory(), cause) : QString();
        exportFailedWithReason(kit::keptEditFailure(kit::localized("PSD write failed"), why), true);
        return;
    }
    switch (psdExportTarget_) {
    case 0:
        mvTopBar_->titleLabel()->setText("Saving PSD");
        saveUsingCloudDrive(savedPSDPath_);
        break;
    case 1:
        mvTopBar_->titleLabel()->setText("Uploading");
        saveUsingDropbox(savedPSDPath_, savedPSDFilename_);
        break;
    // Every type other than 0 and 1, which in practice means 2, goes to Creative Cloud.
    default:
        mvTopBar_->titleLabel()->setText("Uploading");
        saveUsingCreativeCloud(savedPSDPath_, savedPSDFilename_);
        break;
    }
}

// ---- destinations ----

void PreviewExportViewController::saveUsingCloudDrive(const QString& path)
{
    QPointer<PreviewExportViewController> self(this);
    // The folder is looked up asynchronously; the answer arrives in the callback, and an empty
    // result carries the problem text to show.
    CloudDriveFolder::rootDirectory([self, path](const QString& documents, const QString& problem) {
        if (!self) return;
        if (documents.isEmpty()) {
            // Only the cloud button is re-enabled here; exportFailedWithReason re-enables all
            // three as well.
            self->saveToCloudButton_->setEnabled(true);
            QString reason = kit::localized("The cloud folder %@ could not be used");
            reason.replace("%@", CloudDriveFolder::configuredRoot());
            self->exportFailedWithReason(kit::keptEditFailure(reason, problem), true);
            return;
        }
        const QString destination = QDir(documents).filePath(QFileInfo(path).fileName());
        // A move across file systems copies: off the main thread.
        kit::dispatchBackground(kit::QueuePriority::Default, [self, path, destination] {
            QString error;
            const bool moved = CloudDriveFolder::moveIntoFolder(path, destination, &error);
            kit::dispatchMain([self, moved, error, destination] {
                if (!self) return;
                if (moved)
                    self->finishExport(CloudFolderChooser::folderName().toStdString().c_str(), QString(),
                                       QFileInfo(destination).absolutePath());
                else
                    self->exportFailedWithReason(
                        kit::keptEditFailure(kit::localized("The PSD could not be saved to the cloud folder"), error), true);
            }, self);
        });
    }, this);
}

void PreviewExportViewController::saveUsingDropbox(const QString& path, const QString& filename)
{
    setBackgroundTaskEnabled(true);
    showProgressIndicator(true, 0);
    // The file is uploaded to the root of the account; onBackButtonTap cancels it by the same
    // "/"-prefixed name.
    restClient()->uploadFile(filename, "/", QString(), path);
}

void PreviewExportViewController::onDropboxFailed(const DropboxError& error)
{
    exportFailedWithReason(error.text, true);
    setBackgroundTaskEnabled(false);
    // A 401 answer means the link is no longer accepted.
    if (error.code == 401) {
        // The link is gone: forget it, so that the next tap links again.
        if (restClient_) {
            restClient_->disconnect(this);
            // deleteLater because this runs inside the client's own failure signal; deleting it
            // immediately would pull it out from under its emitter.
            restClient_->deleteLater();
            restClient_ = nullptr;
        }
        if (DropboxSession* session = DropboxSession::sharedSession()) session->unlinkAll();
    }
}

void PreviewExportViewController::saveUsingCreativeCloud(const QString& path, const QString& filename)
{
    setBackgroundTaskEnabled(true);
    showProgressIndicator(true, 0);
    CreativeCloudClient* client = CreativeCloudClient::sharedClient();
    QPointer<PreviewExportViewController> self(this);
    // The file is created in the account's root folder; an empty href means the root could not be
    // fetched, and rootError says why.
    client->rootFolder(0, 1, [self, client, path, filename](const CreativeCloudFolder& root, const CreativeCloudError& rootError) {
        if (!self) return;
        if (root.href.isEmpty()) {
            self->setBackgroundTaskEnabled(false);
            self->exportFailedWithReason(rootError.text, true);
            return;
        }
        CreativeCloudUploadCallbacks callbacks;
        callbacks.progress = [self](double f) {
            if (self) self->showProgressIndicator(true, f);
        };
        callbacks.completion = [self] {
            if (!self) return;
            self->setBackgroundTaskEnabled(false);
            // Each ending of the upload (completion, cancellation or error) clears pendingUpload_,
            // so onBackButtonTap and the destructor never cancel a finished request.
            self->pendingUpload_ = nullptr;
            self->finishExport("Creative Cloud");
        };
        callbacks.cancellation = [self] {
            if (!self) return;
            self->setBackgroundTaskEnabled(false);
            self->pendingUpload_ = nullptr;
        };
        callbacks.error = [self](const CreativeCloudError& e) {
            if (!self) return;
            self->setBackgroundTaskEnabled(false);
            self->pendingUpload_ = nullptr;
            self->exportFailedWithReason(e.text, true);
        };
        // The request handle is kept so that the back button and the destructor can cancel it.
        self->pendingUpload_ = client->createFile(filename, root, path, "image/photoshop", 1, std::move(callbacks));
    });
}

void PreviewExportViewController::finishExport(const char* target, const QString& storedName, const QString& savedFolder)
{
    exporting_ = false;
    delivered_ = true;
    showProgressIndicator(false, 0);
    const void* sender = this;
    // The screen pops to the root before the notification is posted, so listeners see the finished
    // navigation.
    if (kit::NavigationController* navigation = navigationController()) navigation->popToRootViewController(true);
    // exportName and exportFolder are added only when non-empty: Dropbox passes the stored name
    // and the cloud folder passes its folder path.
    kit::NotificationUserInfo info{{"exportTarget", std::string(target)}};
    if (!storedName.isEmpty()) info["exportName"] = storedName.toStdString();
    if (!savedFolder.isEmpty()) info["exportFolder"] = savedFolder.toStdString();
    kit::NotificationCenter::defaultCenter().post("exportComplete", sender, info);
    emit exportEnded(true);
}

// ---- back to ready ----

void PreviewExportViewController::exportFailedWithReason(const QString& reason, bool showError)
{
    // The reason a person reads goes to the log as well.
    qCWarning(lcPreview).noquote() << "Export to Photoshop ended:" << reason;
    exporting_ = false;
    setBackgroundTaskEnabled(false);
    // Both indicators are removed, so the screen is left with neither spinner nor progress.
    showLoadingIndicator(false);
    if (progressIndicator_) {
        progressIndicator_->removeFromSuperview();
        progressIndicator_ = nullptr;
    }
    mvTopBar_->titleLabel()->setText(kit::localized("Export to Photoshop"));
    mvTopBar_->leftButton()->setVisible(true);
    mvTopBar_->leftButton()->setEnabled(true);
    for (kit::Button* b : {saveToCloudButton_.data(), saveToDropboxButton_.data(), saveToCreativeCloudButton_.data()})
        b->setEnabled(true);
    // Slides the controls back up; unlike the downward move, this one does not start a write.
    moveControls(false);
    // A cancellation by the person passes false, so no dialog repeats what they chose.
    if (showError) showDialog(reason, [] {}, nullptr);
    emit exportEnded(false);
}

void PreviewExportViewController::onBackButtonTap(kit::Button* sender)
{
    QPointer<kit::Button> button(sender);
    QPointer<PreviewExportViewController> self(this);
    // Only a client that exists can have uploads running; none is made just to ask.
    if (restClient_ && restClient_->requestCount() > 0) {
        sender->setEnabled(false);
        showDialog(kit::localized("Stop uploading to Dropbox?"),
                   [self, button] {
                       if (!self) return;
                       self->restClient()->cancelFileUpload("/" + self->savedPSDFilename_);
                       self->exportFailedWithReason(kit::localized("Upload cancelled"), false);
                       if (button) button->setEnabled(true);
                   },
                   [button] {
                       if (button) button->setEnabled(true);
                   });
        return;
    }
    sender->setEnabled(false);
    // An open Creative Cloud upload request is confirmed the same way before anything else
    // happens.
    if (pendingUpload_) {
        showDialog(kit::localized("Stop uploading to Creative Cloud?"),
                   [self, button] {
                       if (!self) return;
                       if (self->pendingUpload_) CreativeCloudClient::sharedClient()->cancelCreationRequest(self->pendingUpload_);
                       self->exportFailedWithReason(kit::localized("Upload cancelled"), false);
                       if (button) button->setEnabled(true);
                   },
                   [button] {
                       if (button) button->setEnabled(true);
                   });
        return;
    }
    kit::NavigationController* navigation = navigationController();
    if (!navigation) return;
    // Once the flat image has been saved, the screen goes back to the root instead of the previous
    // screen.
    if (!savedAlassetURL_.isEmpty()) navigation->popToRootViewController(true);
    else navigation->popViewController(true);
}

// ---- indicators ----

void PreviewExportViewController::showProgressIndicator(bool show, double progress)
{
    QPointer<PreviewExportViewController> self(this);
    kit::dispatchMain([self, show, progress] {
        if (!self || !self->isViewLoaded()) return;
        if (show) {
            if (!self->progressIndicator_) {
                // The progress and loading indicators are never shown together: creating the
                // progress indicator hides the spinner.
                self->showLoadingIndicator(false);
                auto* indicator = new MVProgressIndicator(self->view());
                indicator->setCenter(self->view()->bounds().center());
                // A z-value of 10 puts the indicator above the buttons, the graphic and the top
                // bar.
                indicator->setZValue(10);
                self->progressIndicator_ = indicator;
            }
            self->progressIndicator_->setProgress(progress);
        } else if (self->progressIndicator_) {
            self->progressIndicator_->removeFromSuperview();
            self->progressIndicator_ = nullptr;
        }
    }, this);
}

// type is 0 for none, 1 for Dropbox and 2 for Creative Cloud, indexing buttons below. Nothing
// changes during an export or when the type is already shown; otherwise the previously pending
// button is re-enabled before the new one is disabled.
void PreviewExportViewController::showLinkPending(unsigned type)
{
    if (exporting_ || type == linkPending_) return;
    kit::Button* buttons[] = {nullptr, saveToDropboxButton_, saveToCreativeCloudButton_};
    if (buttons[linkPending_]) buttons[linkPending_]->setEnabled(true);
    linkPending_ = type;
    showLoadingIndicator(type != 0);
    if (buttons[type]) buttons[type]->setEnabled(false);
    const char* service = type == 1 ? "Dropbox" : "Creative Cloud";
    // With type 0 the title goes back to the screen's normal title.
    mvTopBar_->titleLabel()->setText(type ? kit::localized("Linking %1").arg(service) : kit::localized("Export to Photoshop"));
}

// Showing the spinner removes any progress indicator first; repeated calls with the same value do
// nothing.
void PreviewExportViewController::showLoadingIndicator(bool show)
{
    if (show && !loadingIndicator_) {
        if (progressIndicator_) {
            progressIndicator_->removeFromSuperview();
            progressIndicator_ = nullptr;
        }
        auto* indicator = new MVLoadingIndicator(view());
        indicator->setCenter(view()->bounds().center());
        indicator->setZValue(10);
        loadingIndicator_ = indicator;
    } else if (!show && loadingIndicator_) {
        loadingIndicator_->removeFromSuperview();
        loadingIndicator_ = nullptr;
    }
}

void PreviewExportViewController::setBackgroundTaskEnabled(bool enabled)
{
    // The desktop keeps a running upload going whether or not the window is in front; the
    // task only marks the stretch an upload covers.
    static unsigned nextTask = 1;
    // Each enable gets a new non-zero number from the shared counter; 0 means no upload is marked.
    if (enabled) bgUploadTask_ = nextTask++;
    else bgUploadTask_ = 0;
}

void PreviewExportViewController::showDialog(const QString& text, std::function<void()> action, std::function<void()> dismiss)
{
    auto* dialog = new KSDialog;
    // Kept so that a caller can adjust the dialog it just opened, as the browser-address dialog
    // does with its button text.
    lastDialog_ = dialog;
    dialog->showWithText(text, std::move(action), std::move(dismiss), view());
}

// ---- the layer graphic ----

void PreviewExportViewController::addLayerGraphic()
{
    // Guards against a second graphic when the view appears again.
    if (graphicAdded_) return;
    graphicAdded_ = true;
    exportGraphic_ = new ExportLayerGraphicView;
    exportGraphic_->setParentItem(view());
    const QList<QGraphicsItem*> children = view()->childItems();
    // Among the children viewDidLoad creates, the third is the bottom fill, so the graphic sits
    // above the preview and the label but beneath the fill, the buttons and the top bar.
    if (children.size() > 2) exportGraphic_->stackBefore(children[2]);

    const double free = kit::Screen::height() - exportGraphic_->size().height();
    // Room kept above the graphic: the label's top and height plus a 50-point margin. If, say,
    // only 120 points are free and 180 are needed, the graphic moves 60 down and its content gets
    // 60 more points, so that its last rows can still scroll clear of the buttons.
    const double needed = descriptionLabel_->size().height() + 50 + descriptionLabel_->frame().top();
    if (free < needed) {
        exportGraphic_->setY(exportGraphic_->y() + (needed - free));
        exportGraphic_->addContentBottomPadding(needed - free);
    }
    graphicRestY_ = exportGraphic_->y();
    exportGraphic_->setY(graphicRestY_ + exportGraphic_->size().height());   // starts below the bottom edge
    // Springs up from the off-screen start to the rest position recorded above.
    kit::animateSpring(this, {{exportGraphic_, "y", graphicRestY_}}, 0.75, 0, 1.0, 0);
}

bool PreviewExportViewController::goBack()
{
    // Goes through the back button, so a running upload is still confirmed before leaving; the
    // request counts as handled either way.
    if (mvTopBar_) mvTopBar_->leftButton()->click();
    return true;
}
