/*
 * Builds the strip's square buttons. The base class lays out a rounded square and a title sized to
 * fit, and the three subclasses place an icon pair, a swatch or a thumbnail inside the square as
 * its children. Selection swaps the colours of the square and title, and MVStripButton also swaps
 * which icon layer is visible. Touch feedback springs the square's scale about its centre, down to
 * 0.5 on a press and back to 1.0 on release or on a cancel from the strip. Because subclass
 * contents are children of baseCircle, they shrink with it.
 */
#include "MVStripButton.h"

#include "kit/Animate.h"
#include "kit/Assets.h"
#include "kit/Screen.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

const QColor MVStripItemButton::kBaseNormal(241, 242, 242);
const QColor MVStripItemButton::kBaseSelected(39, 42, 49);
const QColor MVStripItemButton::kTitleNormal(0xf1, 0xf2, 0xf2);
const QColor MVStripItemButton::kTitleSelected(0xff, 0xff, 0xff);

namespace {

// Titles are never drawn smaller than a desktop's smallest legible text.
constexpr double kTitleFontSize = 11;

} // namespace

MVStripItemButton::MVStripItemButton(const QString& title, const QSizeF& size, QGraphicsItem* parent)
    : kit::Button(parent), buttonTitle_(title)
{
    setSize(size);
    const double w = size.width(), h = size.height();

    // The square is centred horizontally and rounded to whole points: in a 70-wide button it
    // starts at x = 13, in a 100-wide one at x = 28.
    baseCircle_ = new MVLayer(this);
    // The square stands high enough for a title of two lines to end inside the button.
    baseCircle_->setFrame(QRectF(std::round((w - kBaseSide) * 0.5), 6, kBaseSide, kBaseSide));
    baseCircle_->setBackgroundColor(kBaseNormal);
    baseCircle_->setCornerRadius(kBaseRadius);
    // Scale animations pivot on the square's centre, so the press shrink keeps it centred instead
    // of collapsing toward its top-left corner.
    baseCircle_->setTransformOriginPoint(kBaseSide / 2, kBaseSide / 2);

    // The title on one line under the circle; one too long for the button's width takes two
    // lines (word-wrapped) right under the circle rather than a smaller font.
    titleLabel_ = new kit::Label(this);
    const QFont font = kit::Assets::font("NotoSans", kTitleFontSize);
    const QFontMetricsF metrics(font);
    titleLabel_->setText(title);
    titleLabel_->setFont(font);
    titleLabel_->setTextColor(kTitleNormal);
    // The measured width picks one of three layouts. A title that fits in w - 20 gets 10-point
    // margins, one that fits in w - 2 uses nearly the full width, and anything wider wraps; in a
    // 70-wide button the limits are 50 and 68 points.
    if (metrics.horizontalAdvance(title) <= w - 20) {
        // The one-line frame starts 32 points above the bottom and is 35 tall, so with h = 80 it
        // spans y = 48 to 83.
        titleLabel_->setFrame(QRectF(10, h - 32, w - 20, 35));
        titleLabel_->setAlignment(Qt::AlignCenter);
        titleLabel_->setNumberOfLines(1);
    } else if (metrics.horizontalAdvance(title) <= w - 2) {
        titleLabel_->setFrame(QRectF(1, h - 32, w - 2, 35));
        titleLabel_->setAlignment(Qt::AlignCenter);
        titleLabel_->setNumberOfLines(1);
    } else {
        // Both lines end inside the button (the tab bar lies right under the strip): the
        // label rises into the room the font leaves above its capitals when it must.
        const double lines = std::ceil(2 * metrics.lineSpacing());
        // The top is the square's bottom (6 + 44 = 50) unless two lines would then pass h; a line
        // spacing of 15.6 gives 32, and with h = 80 the top becomes min(50, 48) = 48.
        const double top = std::min(baseCircle_->frame().bottom(), h - lines);
        titleLabel_->setFrame(QRectF(1, top, w - 2, lines));
        titleLabel_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        titleLabel_->setNumberOfLines(2);
    }
}

void MVStripItemButton::setSelected(bool selected)
{
    selected_ = selected;
    // Only the colours change here; MVStripButton's override also swaps its icons, so calls need
    // to go through the virtual setSelected.
    baseCircle_->setBackgroundColor(selected ? kBaseSelected : kBaseNormal);
    titleLabel_->setTextColor(selected ? kTitleSelected : kTitleNormal);
}

void MVStripItemButton::cancelTouch()
{
    // A cancel reaching a button that is not highlighted is ignored, so the spring-back runs only
    // while a press is showing.
    if (!isHighlighted()) return;
    kit::Button::cancelTouch();
    springBase(1.0);
}

QPainterPath MVStripItemButton::maskWithBounds(const QRectF& rect, double radius)
{
    return roundedPath(rect, radius, MVLayer::AllCorners);
}

void MVStripItemButton::paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*)
{
    // The square, its contents and the title draw themselves.
}

void MVStripItemButton::touchesBegan(const QPointF& pos)
{
    kit::Button::touchesBegan(pos);
    springBase(0.5);
}

void MVStripItemButton::touchesEnded(const QPointF& pos)
{
    // On release the spring-back starts before the base class handles the release and sends its
    // signals.
    springBase(1.0);
    kit::Button::touchesEnded(pos);
}

void MVStripItemButton::springBase(double scale)
{
    // The animation belongs to the button but changes only baseCircle_'s scale, so the title and
    // the button's frame keep their size.
    kit::animateSpring(this, {{baseCircle_, "scale", scale}}, 0.2, 0, 0.8, 0.2);
}

// --- MVStripButton ---------------------------------------------------------------------------

MVStripButton::MVStripButton(const QString& title, const QImage& image, const QImage& selectedImage,
                             QGraphicsItem* parent)
    : MVStripItemButton(title, QSizeF(kit::Screen::isPad() ? kPadWidth : kWidth, kHeight), parent)
{
    layoutButtonWithTitle(image, selectedImage);
}

MVStripButton::MVStripButton(const QString& title, const QImage& image, const QImage& selectedImage,
                             const QRectF& frame, QGraphicsItem* parent)
    : MVStripItemButton(title, frame.size(), parent)
{
    // The frame's size goes to the base constructor, and the button is then moved to the frame's
    // top-left corner.
    setPos(frame.topLeft());
    layoutButtonWithTitle(image, selectedImage);
}

void MVStripButton::layoutButtonWithTitle(const QImage& image, const QImage& selectedImage)
{
    iconNormal_ = new MVLayer(baseCircle());
    // Both icons sit 6 points inside the 44-point square, so a 32-point icon is centred: 6 + 32 +
    // 6 = 44.
    iconNormal_->setFrame(QRectF(6, 6, 32, 32));
    iconNormal_->setImage(image);
    iconSelected_ = new MVLayer(baseCircle());
    iconSelected_->setFrame(QRectF(6, 6, 32, 32));
    iconSelected_->setImage(selectedImage);
    // The button starts unselected with only the normal icon showing, and setSelected keeps
    // exactly one of the pair visible.
    iconSelected_->setVisible(false);
}

void MVStripButton::setSelected(bool selected)
{
    MVStripItemButton::setSelected(selected);
    iconSelected_->setVisible(selected);
    iconNormal_->setVisible(!selected);
}

// --- MVColorButton ---------------------------------------------------------------------------

MVColorButton::MVColorButton(const QString& title, const QColor& color, QGraphicsItem* parent)
    : MVStripItemButton(title, QSizeF(kWidth, kHeight), parent)
{
    swatch_ = new MVLayer(baseCircle());
    // The swatch uses the same 32-point inset as the icons, with a corner radius of its own.
    swatch_->setFrame(QRectF(6, 6, 32, 32));
    swatch_->setBackgroundColor(color);
    swatch_->setCornerRadius(5);
}

// --- MVLookButton ----------------------------------------------------------------------------

MVLookButton::MVLookButton(const QString& title, const QImage& image, QGraphicsItem* parent)
    : MVStripItemButton(title, QSizeF(kWidth, kHeight), parent)
{
    thumbnail_ = new MVLayer(baseCircle());
    // The thumbnail nearly fills the square with a 2-point border (2 + 40 + 2 = 44), and its
    // radius of 9 sits inside the square's 11.
    thumbnail_->setFrame(QRectF(2, 2, 40, 40));
    thumbnail_->setImage(image, true);
    thumbnail_->setCornerRadius(9);
}
