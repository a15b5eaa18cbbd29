/*
 * Runs the screen's top bar: the constructor makes the four buttons and the title label, then
 * awakeFromNib adds the two hidden glows and the border and lays everything out once. Layout
 * places buttons in fixed 44-point slots, then fits the title into the room the visible buttons
 * leave. Every change of a button's visibility or x position calls fitTitle again through signals,
 * so showing, hiding or moving a button reflows the title without a layout pass. The title moves
 * between two states: loadingWithTitle hides every button, and resetTitle fades them back in.
 */
#include "MVTopBar.h"

#include <QFontMetricsF>
#include <QGraphicsSceneWheelEvent>

#include "CARadialGradientLayer.h"
#include "kit/Animate.h"
#include "kit/Assets.h"
#include "kit/Screen.h"

namespace {
const QColor kPanel(39, 42, 49);
const QColor kBorder(28, 29, 34);
constexpr double kButtonSide = 44;
constexpr double kGlowShift = 9;
} // namespace

MVTopBar::MVTopBar(QGraphicsItem* parent) : kit::View(parent)
{
    // The stock layout of a bar: back at the left; split, help and save at the right.
    leftButton_ = new kit::Button(this);
    rightButton_ = new kit::Button(this);
    helpButton_ = new kit::Button(this);
    splitButton_ = new kit::Button(this);
    titleLabel_ = new kit::Label(this);
    const double scale = kit::Screen::scale();
    leftButton_->setImage(kit::Assets::image("ic_back", scale));
    rightButton_->setImage(kit::Assets::image("ic_save", scale));
    helpButton_->setImage(kit::Assets::image("ic_help", scale));
    splitButton_->setImage(kit::Assets::image("ic_split", scale));
    titleLabel_->setAlignment(Qt::AlignCenter);
    setSize(QSizeF(kit::Screen::width(), kHeight));
    // layoutSubviews does nothing until awakeFromNib has made border_, which it makes last, so any
    // layout that runs before this point is skipped.
    awakeFromNib();
}

void MVTopBar::awakeFromNib()
{
    setBackgroundColor(kPanel);

    helpGlow_ = new CARadialGradientLayer(this);
    splitGlow_ = new CARadialGradientLayer(this);
    for (CARadialGradientLayer* glow : {helpGlow_, splitGlow_}) {
        // Each glow is a square twice the bar's height (88 by 88 at 44), kept invisible until
        // setFocus raises its opacity.
        glow->setSize(QSizeF(2 * size().height(), 2 * size().height()));
        glow->setOpacity(0);
        glow->setZValue(-1);   // above the bar's background, below every button
    }

    titleLabel_->setFont(kit::Assets::font("NotoSans", 16));
    titleLabel_->setTextColor(Qt::white);
    titleLabel_->setBackgroundColor(kPanel);
    // The title's panel lies under the buttons: a title wider than its room never hides one.
    titleLabel_->setZValue(-0.5);
    // The title makes room for whatever button is shown, hidden or moved, by anyone.
    for (kit::Button* button : {leftButton_.data(), rightButton_.data(), helpButton_.data(), splitButton_.data()}) {
        connect(button, &QGraphicsObject::visibleChanged, this, &MVTopBar::fitTitle);
        connect(button, &QGraphicsObject::xChanged, this, &MVTopBar::fitTitle);
    }

    border_ = new kit::View(this);
    // The hairline takes no clicks, and its z of 1000 keeps it above every other child.
    border_->setUserInteractionEnabled(false);
    border_->setAcceptedMouseButtons(Qt::NoButton);
    border_->setBackgroundColor(kBorder);
    border_->setZValue(1000);
    layoutSubviews();
}

void MVTopBar::layoutSubviews()
{
    if (!border_) return;   // still being built
    const double w = size().width(), h = size().height();
    // Buttons are centred vertically. On a 375-wide bar the slots start at x 0 (left), 331
    // (right), 287 (help) and 243 (split).
    const double top = (h - kButtonSide) / 2;
    if (leftButton_) leftButton_->setFrame(QRectF(0, top, kButtonSide, kButtonSide));
    if (rightButton_) rightButton_->setFrame(QRectF(w - kButtonSide, top, kButtonSide, kButtonSide));
    if (helpButton_) helpButton_->setFrame(QRectF(w - 2 * kButtonSide, top, kButtonSide, kButtonSide));
    if (splitButton_) splitButton_->setFrame(QRectF(w - 3 * kButtonSide, top, kButtonSide, kButtonSide));
    fitTitle();
    // The border is the bottom half point of the bar, and the title's height of h - 0.5 keeps it
    // from covering the border.
    border_->setFrame(QRectF(0, h - 0.5, kit::Screen::width(), 0.5));
    placeGlow(splitGlow_, splitButton_);
    placeGlow(helpGlow_, helpButton_);
}

void MVTopBar::fitTitle()
{
    if (!titleLabel_) return;
    const double w = size().width(), h = size().height();
    // The room the shown buttons leave at each side.
    double left = 0, right = 0;
    for (kit::Button* button : {leftButton_.data(), rightButton_.data(), helpButton_.data(), splitButton_.data()}) {
        if (!button || !button->isVisible()) continue;
        const QRectF place = button->frame();
        // A button counts for the left or the right side by where its centre lies. The left margin
        // is its right edge, and the right margin is its distance from the bar's right end.
        if (place.center().x() < w / 2)
            left = std::max(left, place.right());
        else
            right = std::max(right, w - place.left());
    }
    // Centred on the bar when the title fits there, else in all the room between the buttons.
    const double side = std::max(left, right);
    // The label needs the text's advance plus 8 points of slack.
    const double needed = QFontMetricsF(titleLabel_->font()).horizontalAdvance(titleLabel_->text()) + 8;
    // At 375 wide with all buttons shown, left is 44 and right is 132, so a centred title gets 111
    // points at x 132. A wider title gets x 44 and width 199.
    if (w - 2 * side >= needed)
        titleLabel_->setFrame(QRectF(side, 0, w - 2 * side, h - 0.5));
    else
        titleLabel_->setFrame(QRectF(left, 0, std::max(0.0, w - left - right), h - 0.5));
}

void MVTopBar::placeGlow(CARadialGradientLayer* glow, kit::Button* button)
{
    if (!glow || !button) return;
    // The glow sits 9 points right of the button's centre. For the help slot, centre (309, 22)
    // gives glow (318, 22).
    glow->setCenter(button->frame().center() + QPointF(kGlowShift, 0));
}

void MVTopBar::mvModeChangedTo(int mode)
{
    // Any mode outside 0 to 4 leaves the title unchanged.
    switch (mode) {
    case 0:
    case 1: resetTitle(kit::localized("Retouch")); break;
    case 2: resetTitle(kit::localized("Looks")); break;
    case 3: resetTitle(kit::localized("Tones")); break;
    case 4: resetTitle(kit::localized("Reshape")); break;
    default: break;
    }
}

void MVTopBar::loadingWithTitle(const QString& title)
{
    if (titleLabel_) titleLabel_->setText(title);
    // Hiding each button afterwards emits visibleChanged, which calls fitTitle again, so the title
    // ends up spanning the whole bar.
    fitTitle();
    for (kit::Button* button : {leftButton_.data(), rightButton_.data(), helpButton_.data(), splitButton_.data()}) {
        if (button) button->setVisible(false);
    }
}

void MVTopBar::resetTitle(const QString& title)
{
    if (titleLabel_) titleLabel_->setText(title);
    fitTitle();
    // The fade runs only when the left button is hidden, as in the loading state. Otherwise only
    // the title changes.
    if (!leftButton_ || leftButton_->isVisible()) return;
    std::vector<kit::PropertyChange> fades;
    for (kit::Button* button : {leftButton_.data(), rightButton_.data(), helpButton_.data(), splitButton_.data()}) {
        if (!button) continue;
        button->setVisible(true);
        // Each button starts fully transparent so the 0.15 s animation fades it in from nothing.
        button->setOpacity(0);
        fades.push_back({button, "opacity", 1.0});
    }
    kit::animate(this, fades, 0.15, 0, QEasingCurve(QEasingCurve::InOutQuad));
}

void MVTopBar::setShowHelpFocus(bool show)
{
    showHelpFocus_ = show;
    setFocus(helpGlow_, show);
}

void MVTopBar::setShowBeforeAfterFocus(bool show)
{
    showBeforeAfterFocus_ = show;
    setFocus(splitGlow_, show);
}

void MVTopBar::setFocus(CARadialGradientLayer* glow, bool show)
{
    // The origin is set at the glow's centre so scaling to 1.6 grows it evenly around its
    // position, not from its corner.
    glow->setTransformOriginPoint(glow->bounds().center());
    kit::animate(this, {{glow, "scale", show ? 1.6 : 1.0}, {glow, "opacity", show ? 0.5 : 0.0}}, 0.3, 0,
                 QEasingCurve(QEasingCurve::InOutQuad));
}

void MVTopBar::wheelEvent(QGraphicsSceneWheelEvent* event) { event->accept(); }
