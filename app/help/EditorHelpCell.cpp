/*
 * Builds and lays out a help card: a still picture, a video area that fades in over it, a title
 * badge, an icon and a description band at the bottom. configure sets the texts and starts the
 * still's background load. The first playVideoWithURL creates a JustPlayer, prepares it and routes
 * its frames through a video sink into an image view. The player's readiness callback starts
 * playback. Its end signal loops the video. prepareForReuse removes the player so the card can
 * take another video.
 */
#include "EditorHelpCell.h"
#include "kit/LogCategories.h"

#include "SettingsLinks.h"
#include "SettingsViewController.h"

#include "kit/Animate.h"
#include "kit/Assets.h"
#include "kit/Dispatch.h"

#include <QFontMetricsF>
#include <QVideoFrame>

namespace {
const QColor kPanel(39, 42, 49);
const QColor kDescription(207, 207, 207);

kit::TextStyle descriptionStyle()
{
    kit::TextStyle style;
    style.font = kit::Assets::font("NotoSans", 13);
    style.color = kDescription;
    style.alignment = Qt::AlignLeft;
    return style;
}
} // namespace

EditorHelpCell::EditorHelpCell(QGraphicsItem* parent) : kit::View(parent)
{
    setBackgroundColor(kPanel);
    setClipsToBounds(true);
    thumbLayer_ = new kit::ImageView(this);
    thumbLayer_->setContentMode(kit::ImageView::ContentMode::AspectFit);
    videoArea_ = new kit::View(this);
    videoArea_->setClipsToBounds(true);
    videoArea_->setOpacity(0);
    videoArea_->setUserInteractionEnabled(false);

    descriptionContainer_ = new kit::View(this);
    descriptionContainer_->setBackgroundColor(kPanel);
    descriptionTextView_ = new kit::TextView(descriptionContainer_);
    descriptionTextView_->setBackgroundColor(kPanel);

    descriptionTitle_ = new kit::Label(this);
    descriptionTitle_->setFont(kit::Assets::font("NotoSans-Bold", 14));
    descriptionTitle_->setTextColor(kPanel);
    descriptionTitle_->setBackgroundColor(Qt::white);
    descriptionTitle_->setAlignment(Qt::AlignCenter);
    descriptionIconView_ = new kit::ImageView(this);
    descriptionIconView_->setContentMode(kit::ImageView::ContentMode::AspectFit);
}

EditorHelpCell::~EditorHelpCell() = default;

void EditorHelpCell::layoutSubviews()
{
    const double w = size().width(), h = size().height();
    // The still and the video area share the space above the bottom band of kBandHeight points.
    thumbLayer_->setFrame(QRectF(0, 0, w, h - kBandHeight));
    videoArea_->setFrame(QRectF(0, 0, w, h - kBandHeight));
    if (video_) video_->setFrame(videoArea_->bounds());
    descriptionIconView_->setFrame(QRectF(w - 50 - 15, 18, 50, 50));
    // Clearing the stored text first defeats setCellDescription's equal-text early return, so the
    // band is measured again for the new width.
    const QString text = cellDescription_;
    cellDescription_.clear();
    setCellDescription(text);
}

void EditorHelpCell::configure(const QString& title, const QString& description, const QImage& icon,
                               const QString& thumbPath)
{
    // The number captured here lets the main-thread step recognise a card that was configured
    // again before its picture arrived.
    const int configuration = ++configuration_;
    setCellDescription(description);
    setCellTitle(title);
    setIcon(icon);
    if (thumbPath.isEmpty()) return;
    QPointer<EditorHelpCell> self(this);
    // Reading and decoding the file happens off the GUI thread. Only the finished QImage is passed
    // back to the main queue. A file that fails to load leaves the old still in place.
    kit::dispatchBackground(kit::QueuePriority::Default, [self, configuration, thumbPath] {
        const QImage image(thumbPath);
        if (image.isNull()) return;
        kit::dispatchMain([self, configuration, image] {
            // A card given another item meanwhile keeps its newer picture.
            if (!self || self->configuration_ != configuration) return;
            self->setThumb(image);
            emit self->thumbLoaded();
        });
    });
}

void EditorHelpCell::setCellTitle(const QString& title)
{
    descriptionTitle_->setText(title);
    const QFontMetricsF metrics(descriptionTitle_->font());
    // Word-wraps the title within the card's width and at most 90 points of height. The badge then
    // adds 25 points of width and 17 of height as padding around the measured text.
    const QRectF measured = metrics.boundingRect(QRectF(0, 0, size().width(), 90), Qt::TextWordWrap, title);
    descriptionTitle_->setFrame(QRectF(18, 24.5, measured.width() + 25, measured.height() + 17));
}

void EditorHelpCell::setCellDescription(const QString& description)
{
    // Returns early when the text is unchanged, so repeated configuration with the same
    // description does no layout.
    if (description == cellDescription_) return;
    cellDescription_ = description;
    const double w = size().width();
    // 15 points of margin on each side. For example, a 345-point card gives 315 points for text.
    // If that text fits in 40 points, the band is 70 tall and starts at y 356 on a 426-point card.
    const double textWidth = w - 30;
    const double h = kit::TextView::fittingHeight(description, descriptionStyle(), textWidth);
    descriptionContainer_->setFrame(QRectF(0, size().height() - (h + 30), w, h + 30));
    descriptionTextView_->setFrame(QRectF(15, 13.5, textWidth, h));
    descriptionTextView_->setText(description, descriptionStyle());
}

void EditorHelpCell::setIcon(const QImage& icon)
{
    descriptionIconView_->setImage(icon);
}

void EditorHelpCell::setThumb(const QImage& thumb)
{
    thumbLayer_->setImage(thumb);
}

JustPlayer* EditorHelpCell::player()
{
    // The player is created on first use and then lives until prepareForReuse deletes it.
    if (!player_) {
        player_ = new JustPlayer(this);
        QPointer<EditorHelpCell> self(this);
        // The QPointer guard means a callback that arrives after the card is gone does nothing.
        // Once ready, playback starts and the video area fades from 0 to 1 over 0.23 s.
        player_->blkPlayerItemReady = [self](JustPlayer::ItemStatus status) {
            if (!self || !self->player_) return;
            if (status == JustPlayer::ItemStatus::ReadyToPlay) {
                self->player_->play();
                kit::animate(self->videoArea_, {{self->videoArea_, "opacity", 1.0}}, 0.23, 0,
                             QEasingCurve(QEasingCurve::InOutQuad));
            } else {
                qCInfo(lcApp).noquote() << QString("player item status is %1").arg(int(status));
            }
        };
        connect(player_, &JustPlayer::itemDidReachEnd, this, &EditorHelpCell::playerItemDidReachEnd);
    }
    return player_;
}

kit::ImageView* EditorHelpCell::videoPlayerLayer()
{
    if (!video_) {
        video_ = new kit::ImageView(videoArea_);
        video_->setContentMode(kit::ImageView::ContentMode::AspectFit);
        video_->setFrame(videoArea_->bounds());
        videoSink_ = new QVideoSink(this);
        QPointer<kit::ImageView> view(video_);
        connect(videoSink_, &QVideoSink::videoFrameChanged, this, [view](const QVideoFrame& frame) {
            // Every valid frame is copied into a QImage and shown as the view's picture.
            if (view && frame.isValid()) view->setImage(frame.toImage());
        });
    }
    return video_;
}

void EditorHelpCell::playVideoWithURL(const QUrl& url)
{
    if (url.isEmpty()) return;   // no video: the still stays
    // Two URLs count as the same video when only their file names match, even if their folders
    // differ.
    if (!playerUrl_.isEmpty() && playerUrl_.fileName() == url.fileName()) return;   // already playing
    playerUrl_ = url;
    JustPlayer* justPlayer = player();
    // prepareForAVAsset replaces the player's media player, and setVideoOutput does nothing
    // without one. So the sink is attached after preparing, and again after each new preparation.
    justPlayer->prepareForAVAsset(url);
    videoPlayerLayer();
    justPlayer->setVideoOutput(videoSink_);
}

void EditorHelpCell::playerItemDidReachEnd()
{
    // Loop: back to the start at once, also after a stall or a failure to play to the end.
    if (!player_ || !player_->player()) return;
    player_->player()->setPosition(0);
    // A failed item is still moved back to the start but is not played again.
    if (player_->status() == JustPlayer::ItemStatus::ReadyToPlay) player_->player()->play();
}

void EditorHelpCell::prepareForReuse()
{
    // Opacity goes back to 0 so the next video fades in again. The card's own player and
    // playerUrl_ are cleared, so even the same file starts afresh. The frame view and sink are
    // kept for reuse.
    videoArea_->setOpacity(0);
    delete player_;
    player_ = nullptr;
    playerUrl_.clear();
}

EditorHelpMoreCell::EditorHelpMoreCell(QGraphicsItem* parent) : kit::View(parent)
{
    moreButton_ = new kit::Button(this);
    moreButton_->setTitle(kit::localized("Watch more videos on Vimeo"));
    moreButton_->setFont(kit::Assets::font("NotoSans-Bold", 14));
    moreButton_->setBackgroundColor(Qt::white);
    moreButton_->setTitleColor(QColor(51, 51, 51));
    connect(moreButton_, &kit::Button::touchUpInside, this, &EditorHelpMoreCell::moreButtonTap);
}

void EditorHelpMoreCell::layoutSubviews()
{
    // The button fills the whole cell.
    moreButton_->setFrame(bounds());
}

void EditorHelpMoreCell::moreButtonTap()
{
    // Opens the video-channel link from the current settings links, through the same route the
    // settings screen uses for links.
    SettingsViewController::openExternal(QUrl(SettingsLinks::current().vimeoChannel));
}
