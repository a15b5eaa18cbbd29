#pragma once
// The preview of the edited photo, pushed by the editor's save button. From it the person
// opens the photo in another application ("Open in"), saves it into the album ("Save to
// Photoroll"), opens the export screen ("Export to Photoshop") or crops it square ("Share
// to Instagram"). It renders nothing itself: every full-size image and every save is
// asked of the document it shows, which the editor hands it.

#include "HandOff.h"
#include "PreviewExportViewController.h"
#include "KSDialog.h"
#include "MVTopBar.h"
#include "kit/Button.h"
#include "kit/ImageView.h"
#include "kit/ViewController.h"

#include <QImage>
#include <QPointer>
#include <QUrl>

#include <memory>

class PhotoDocument;
class ShareService;

namespace kit {
class ScreenFactory;
}

class PreviewViewController : public kit::ViewController {
    Q_OBJECT
public:
    static constexpr double kPictureTop = 44;
    static constexpr double kPictureHeightLess = 240;
    // The share service hands files to other applications; it must outlive the screen.
    explicit PreviewViewController(ShareService& share, QObject* parent = nullptr);

    // Keeps the picture and builds the picture view beneath the controls.
    void setPreviewImage(const QImage& image);
    QImage previewImage() const { return previewImage_; }
    kit::ImageView* previewView() const { return previewView_; }
    // Where the export screen is made ("previewExportVC" of "Preview"); none: export does nothing.
    void setScreenFactory(const kit::ScreenFactory* factory) { screenFactory_ = factory; }

    // The photo shown (none: nothing to save, open or export).
    void setDocument(std::shared_ptr<PhotoDocument> document) { document_ = std::move(document); }
    PhotoDocument* document() const { return document_.get(); }
    bool prefersStatusBarHidden() const { return true; }

    MVTopBar* mvTopBar() const { return mvTopBar_; }
    kit::Button* openButton() const { return openButton_; }
    kit::Button* saveButton() const { return saveButton_; }
    kit::Button* exportButton() const { return exportButton_; }
    kit::Button* instagramButton() const { return instagramButton_; }
    KSDialog* messageDialog() const { return message_.dialog(); }

    void viewDidAppear(bool animated) override;
    // Rounds the two bottom corners (radius 8) once, except on a tablet.
    void setRoundedViewMask();
    bool hasRoundedViewMask() const;

    void onBackButtonTap(kit::Button* sender);
    // The back (or done) button's press, while it takes input.
    bool goBack() override;
    void onSaveButtonTap(kit::Button* sender);
    void onExportTap();
    void onInstagramTap();
    void onOpeninTap();
    // Writes the image as a JPEG named after the photo, with its metadata, into the hand-off
    // folder (writeHandOffJpeg) and opens it in the desktop's default application for
    // pictures (off the GUI thread for the encoding).
    void presentActivityViewController(const QImage& image);

protected:
    kit::View* loadView() override;
    void viewDidLoad() override;

private:
    // The finished photo at its full size (null without a photo).
    QImage finishedPhoto() const;
    // What the export screen writes and saves: this preview's document.
    PreviewExportViewController::Sources exportSources() const;

    ShareService& share_;
    std::shared_ptr<PhotoDocument> document_;
    const kit::ScreenFactory* screenFactory_ = nullptr;
    QImage previewImage_;
    QPointer<kit::ImageView> previewView_;
    QPointer<MVTopBar> mvTopBar_;
    QPointer<kit::Button> openButton_, saveButton_, exportButton_, instagramButton_;
    MessageSlot message_;
    QUrl savedAlassetURL_;   // set only by a save that hands its asset back
};
