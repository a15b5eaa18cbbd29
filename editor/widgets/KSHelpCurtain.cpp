/*
 * Builds a red hint band that slides down inside a clipping frame set 44 points below the top of a
 * target view. layoutCurtainWithText builds the content view with its text, picture, close mark
 * and optional button, sizes the curtain to it and starts the slide-in. When the slide-in ends, a
 * 35 s Clock timer is armed, and its firing calls expire. The exits share hiding_ and timer_:
 * hideCurtain and onAction set hiding_ and cancel the timer, so the first exit wins and onDismiss_
 * and onExpire_ each run at most once.
 */
#include "KSHelpCurtain.h"

#include "kit/Animate.h"
#include "kit/Assets.h"
#include "kit/Label.h"
#include "kit/Screen.h"

#include <QFontMetricsF>
#include <QPainter>

namespace {
const QColor kRed(238, 55, 65);

const char* pictureName(int icon)
{
    switch (icon) {
    case 1: return "ic_g_brush";
    case 2: return "ic_g_tapdrag";
    case 3: return "ic_g_tap";
    case 4: return "ic_g_pinch";
    default: return nullptr;   // any other code keeps an empty picture area
    }
}

// A picture centred in its frame at its own point size.
class PictureView : public kit::View {
public:
    PictureView(const QImage& image, QGraphicsItem* parent) : kit::View(parent), image_(image)
    {
        setUserInteractionEnabled(false);
        setAcceptedMouseButtons(Qt::NoButton);
    }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override
    {
        kit::View::paint(painter, option, widget);
        if (image_.isNull()) return;
        // The point size is the pixel size divided by the device pixel ratio. A 120×120-pixel
        // image at ratio 2 draws as 60×60 points, 10 points in from each side of an 80-point
        // frame.
        const QSizeF pointSize = QSizeF(image_.size()) / image_.devicePixelRatio();
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(QRectF(QPointF((size().width() - pointSize.width()) / 2,
                                          (size().height() - pointSize.height()) / 2), pointSize), image_);
    }

private:
    QImage image_;
};
} // namespace

KSHelpCurtain::KSHelpCurtain() : kit::View(nullptr) {}

KSHelpCurtain::~KSHelpCurtain()
{
    // Cancels a pending expiry so the timer does not fire for this curtain once it is destroyed.
    if (timer_) kit::Clock::shared().cancel(timer_);
}

KSHelpCurtain* KSHelpCurtain::showWithText(const QString& text, int icon, QGraphicsItem* targetView)
{
    layoutCurtainWithText(text, targetView, icon);
    return this;
}

KSHelpCurtain* KSHelpCurtain::showWithText(const QString& text, int icon, QGraphicsItem* targetView, Callback action)
{
    action_ = std::move(action);
    layoutCurtainWithText(text, targetView, icon);
    return this;
}

kit::TextStyle KSHelpCurtain::textStyle()
{
    kit::TextStyle style;
    style.font = kit::Assets::font("NotoSans-Bold", 13);
    style.color = Qt::white;
    style.alignment = Qt::AlignLeft;
    style.paragraphSpacing = QFontMetricsF(style.font).lineSpacing() / 2;
    return style;
}

double KSHelpCurtain::textViewHeightForAttributedText(const QString& text, double width)
{
    return kit::TextView::fittingHeight(text, textStyle(), width);
}

void KSHelpCurtain::layoutCurtainWithText(const QString& text, QGraphicsItem* targetView, int icon)
{
    text_ = text;
    // An icon reserves the 80-point picture column at the left; without one, the text starts near
    // the edge. The text frame sits 5 points left of the inset.
    inset_ = icon != 0 ? 80 : 15;
    const double inset = inset_;
    const double targetWidth = targetView ? targetView->boundingRect().width() : kit::Screen::width();
    const double textWidth = textWidthFor(targetWidth);
    // The band's height is the text's height plus 16 points above it (the text's y) and 16 below.
    const double textHeight = textViewHeightForAttributedText(text, textWidth);

    contentView_ = new kit::View(this);
    contentView_->setAcceptedMouseButtons(Qt::NoButton);   // touches on the band go to the curtain
    contentView_->setBackgroundColor(kRed);
    contentView_->setFrame(QRectF(0, 0, targetWidth, textHeight + 32));

    textView_ = new kit::TextView(contentView_);
    textView_->setFrame(QRectF(inset - 5, 16, textWidth, textHeight));
    textView_->setBackgroundColor(kRed);
    textView_->setText(text, textStyle());

    if (icon != 0) {
        const char* name = pictureName(icon);
        // An unknown icon code still gets an empty 80-point picture column, so the text keeps its
        // 80-point inset.
        auto* picture = new PictureView(name ? kit::Assets::image(name, kit::Screen::scale()) : QImage(), contentView_);
        picture->setBackgroundColor(kRed);
        picture->setFrame(QRectF(0, 0, 80, textHeight + 32));
        picture_ = picture;
    }

    auto* closeMark = new kit::Label(contentView_);
    closeMark->setText(QString::fromUtf8("\u2A2F"));
    closeMark->setFont(kit::Assets::font("NotoSans-Bold", 14));
    closeMark->setTextColor(QColor(255, 255, 255, 204));
    closeMark->setAlignment(Qt::AlignCenter);
    // Placed 20 points in from the band's right edge; setBandWidth keeps it there when the width
    // changes.
    closeMark->setFrame(QRectF(targetWidth - 20, 5, 15, 15));
    closeMark_ = closeMark;

    if (action_) {
        const QRectF band = contentView_->frame();
        // The button adds 44 points below the text band, with a hairline along its top edge.
        contentView_->setSize(QSizeF(band.width(), band.height() + kButtonHeight));
        actionButton_ = new kit::Button(contentView_);
        actionButton_->setFrame(QRectF(0, band.height(), band.width(), kButtonHeight));
        actionButton_->setTitle(kit::localized("Show me how"));
        actionButton_->setFont(kit::Assets::font("NotoSans-Bold", 12));
        actionButton_->setTitleColor(QColor(255, 255, 255, 204));
        connect(actionButton_, &kit::Button::touchUpInside, this, &KSHelpCurtain::onAction);
        auto* line = new kit::View(contentView_);
        line->setUserInteractionEnabled(false);
        line->setAcceptedMouseButtons(Qt::NoButton);
        line->setBackgroundColor(QColor(0, 0, 0, 38));
        line->setFrame(QRectF(0, band.height(), band.width(), 0.5));
        line_ = line;
    }

    const QRectF bandFrame = contentView_->frame();
    // The curtain matches the band's frame, moved down below the top bar. Clipping hides the band
    // while it sits above the frame, at minus its own height.
    setFrame(bandFrame.translated(0, kTopBarHeight));
    setClipsToBounds(true);
    setBackgroundColor(Qt::transparent);
    if (targetView) {
        qreal top = 0;
        // The z is found before the curtain joins the view, so the curtain ends up above every
        // current child; with no children it gets 1.
        for (QGraphicsItem* sibling : targetView->childItems()) top = std::max(top, sibling->zValue());
        setParentItem(targetView);
        setZValue(top + 1);
    }

    contentView_->setY(-size().height());
    kit::animateSpring(this, {{contentView_, "y", 0.0}}, 0.9, 0.1, 1.0, 0, [this] {
        // The 35 s lifetime counts from the end of the slide-in, not from this call. timer_ is
        // cleared on firing so later code does not cancel a spent token.
        timer_ = kit::Clock::shared().callAfter(kLifetime, this, [this] {
            timer_ = 0;
            expire();
        });
    });
}

double KSHelpCurtain::textWidthFor(double targetWidth) const
{
    const double largestArea = kit::Screen::isPad() ? 650 : 414;
    const double screenWidth = kit::Screen::width();
    // The text width follows the target's difference from the screen width, plus the screen width
    // capped at 414 points (650 when kit::Screen::isPad() holds), minus the inset and 10. It never
    // goes below 40. A 375-point screen and target with inset 15 give 325; a 1024-point pad screen
    // and target with an icon give 650 − 80 − 10 = 560.
    return std::max(40.0, targetWidth - screenWidth + std::min(screenWidth, largestArea) - inset_ - 10);
}

void KSHelpCurtain::setBandWidth(double width)
{
    // Does nothing before the curtain has been laid out. The position is kept; only the sizes and
    // the close mark's x follow the new width.
    if (!contentView_) return;
    const double textWidth = textWidthFor(width);
    const double textHeight = textViewHeightForAttributedText(text_, textWidth);
    const double band = textHeight + 32;
    const double height = band + (actionButton_ ? kButtonHeight : 0);
    textView_->setFrame(QRectF(inset_ - 5, 16, textWidth, textHeight));
    if (picture_) picture_->setFrame(QRectF(0, 0, 80, band));
    closeMark_->setX(width - 20);
    if (actionButton_) actionButton_->setFrame(QRectF(0, band, width, kButtonHeight));
    if (line_) line_->setFrame(QRectF(0, band, width, 0.5));
    contentView_->setSize(QSizeF(width, height));
    setSize(QSizeF(width, height));
}

void KSHelpCurtain::expire()
{
    if (hiding_) return;
    hideCurtain();
    // onExpire_ is moved out before it runs, so it runs at most once. The hiding_ check above
    // keeps an expiry that comes after a dismissal from calling it.
    if (Callback expired = std::move(onExpire_)) expired();
}

void KSHelpCurtain::hideCurtain()
{
    if (hiding_) return;
    hiding_ = true;
    if (timer_) {
        kit::Clock::shared().cancel(timer_);
        timer_ = 0;
    }
    // Slides the band up by the curtain's height from where it is now, then removes the curtain if
    // it still has a parent.
    kit::animateSpring(this, {{contentView_, "y", contentView_->y() - size().height()}}, 0.6, 0, 1.0, 0, [this] {
        if (parentItem()) removeFromSuperview();
    });
}

void KSHelpCurtain::onAction()
{
    if (!action_) return;
    // The dismiss callback also runs for the button, then is cleared. A moved-from std::function
    // is not guaranteed to be empty, hence the nullptr below.
    if (Callback dismissed = std::move(onDismiss_)) dismissed();
    onDismiss_ = nullptr;
    // Set directly rather than through hideCurtain: the curtain is removed at once without sliding
    // up, and hiding_ stops a later hideCurtain or expire from acting.
    hiding_ = true;
    if (timer_) {
        kit::Clock::shared().cancel(timer_);
        timer_ = 0;
    }
    Callback action = action_;   // the curtain goes before the action runs
    removeFromSuperview();
    action();
}

void KSHelpCurtain::touchesEnded(const QPointF&)
{
    // A release that reaches the curtain dismisses it; the content view passes its touches on to
    // the curtain.
    dismiss();
}

void KSHelpCurtain::dismiss()
{
    // Same run-once pattern as onAction. A second tap finds onDismiss_ empty and hideCurtain
    // already hiding.
    if (Callback dismissed = std::move(onDismiss_)) dismissed();
    onDismiss_ = nullptr;
    hideCurtain();
}
