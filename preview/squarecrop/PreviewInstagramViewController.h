#pragma once
// The square crop: the edited photo in a square as large as the screen's shorter side, on
// a white, black or blurred background. Pinch (Ctrl + wheel, or a trackpad pinch) scales
// it, a drag pans it, a double click toggles between filling and fitting the square, and
// scale and place snap near the fill and fit scales and the centre (SquareCrop). "Share"
// renders the square at screen resolution and hands it to Instagram when an application
// is registered for its URL scheme.

#include "SquareCrop.h"

#include "HandOff.h"
#include "KSDialog.h"
#include "MVTopBar.h"
#include "kit/Button.h"
#include "kit/ViewController.h"

#include <QImage>
#include <QPointer>

#include <memory>

class PhotoDocument;
class ShareService;


class PreviewInstagramViewController : public kit::ViewController {
    Q_OBJECT
public:
    static constexpr const char* kHandOffFileName = "instagram.igo";
    static constexpr double kBlurRadius = 35;

    explicit PreviewInstagramViewController(ShareService& share, QObject* parent = nullptr);

    // The photo the square is cut from: the square is saved into its album.
    void setDocument(std::shared_ptr<PhotoDocument> document) { document_ = std::move(document); }
    void setImageToCrop(const QImage& image) { imageToCrop_ = image; }
    void setImageToCropThumb(const QImage& image) { imageToCropThumb_ = image; }
    QImage imageToCrop() const { return imageToCrop_; }
    QImage imageToCropThumb() const { return imageToCropThumb_; }

    double lastScale() const { return lastScale_; }
    double currentScale() const { return currentScale_; }
    QPointF centerOffset() const { return centerOffset_; }
    unsigned currentBackround() const { return currentBackround_; }
    bool blurBackroundCreated() const { return blurBackroundCreated_; }
    MVTopBar* mvTopBar() const { return mvTopBar_; }
    kit::Button* backgroundButton() const { return backgroundButton_; }
    kit::Button* shareButton() const { return shareButton_; }
    KSDialog* messageDialog() const { return message_.dialog(); }

    // The square, the photo in it, and the dimmed guide that takes the gestures.
    kit::View* cropRectangle();
    kit::View* cropImageLayer();
    kit::View* cropMaskGuide();
    SquareCrop crop() const;
    // Where the square stands in a screen of this size: the largest square centred in the
    // area between the top bar and the share bar, kept below a help band that reaches down
    // to bandBottom (smaller, or lower, only as far as the band needs).
    static QRectF squareFrame(const QSizeF& screen, double bandBottom = 0);
    // The bottom of the help band while one is shown and not leaving (0 without one).
    double helpBandBottom();

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    void onBackButtonTap(kit::Button* sender);
    // Saves the square into the album through the document, and says where it went.
    void saveSquareToAlbum(const QImage& image);
    // The back (or done) button's press, while it takes input.
    bool goBack() override;
    void onBackgroundButtonTap();
    void onShareButtonTap();
    void setCurrentBackround(unsigned background);

    // Gestures: a pinch's scale since it began (1 at the start), a pan's step in points,
    // a double tap.
    enum class GesturePhase { Began, Changed, Ended };
    void onPinchGesture(GesturePhase phase, double gestureScale);
    void onPanGesture(QPointF translation);
    void onDoubleTapGesture();

    void setCropImageScale(double scale, QPointF offset, bool animated);
    // The square as shown, at the screen's scale (side x scale pixels).
    QImage getImageFromCrop();
    // Writes "instagram.igo" atomically and opens it; says so when it cannot.
    void shareToInstagram(const QImage& image);

protected:
    kit::View* loadView() override;
    void viewDidLoad() override;

private:
    // Places the bars, the buttons, the square, its photo and the guide for the screen's size.
    void layoutForSize();

    ShareService& share_;
    std::shared_ptr<PhotoDocument> document_;
    QImage imageToCrop_;
    QImage imageToCropThumb_;
    double lastScale_ = 1.0;
    double currentScale_ = 1.0;
    QPointF centerOffset_;
    unsigned currentBackround_ = 0;
    bool blurBackroundCreated_ = false;
    bool blurring_ = false;
    QPointer<MVTopBar> mvTopBar_;
    QPointer<kit::Button> backgroundButton_, shareButton_;
    QPointer<kit::View> cropRectangle_, cropBackground_, cropImageLayer_, cropMaskGuide_;
    MessageSlot message_;
    bool pinchConnected_ = false;
};
