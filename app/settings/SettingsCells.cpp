/*
 * Draws and drives the pieces of the settings list as scene views. SettingsCell holds a label and
 * a switch that starts hidden, and lays them out from its own size. It turns grey when touched and
 * fades back to white when the touch ends or the list takes it over; it emits selected only for a
 * release inside its bounds. SettingsSwitch paints itself from on_ and flips on a tap. The header
 * views build their labels from fixed fonts and colours; the product header also uses roundedIcon
 * and the application version.
 */
#include "SettingsCells.h"

#include "kit/Animate.h"
#include "kit/Assets.h"

#include <QCoreApplication>
#include <QGraphicsSceneMouseEvent>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <algorithm>

namespace {
const QColor kDarkGrey(85, 85, 85);
const QColor kLightGrey(150, 150, 150);
const QColor kPanel(39, 42, 49);
const QColor kAccent(238, 55, 65);
const QColor kBorder(223, 223, 223);
const QColor kOffTrack(136, 136, 142);
}

// --- Switch --------------------------------------------------------------------------------

SettingsSwitch::SettingsSwitch(QGraphicsItem* parent) : kit::View(parent)
{
    // The size is fixed, and paint draws within bounds().
    setSize(QSizeF(kWidth, kHeight));
}

void SettingsSwitch::setOn(bool on)
{
    on_ = on;
    update();
}

void SettingsSwitch::touchesEnded(const QPointF& point)
{
    // A release outside the switch leaves it unchanged, like a cancelled tap.
    if (!bounds().contains(point)) return;
    setOn(!on_);
    // Only a tap emits valueChanged; a call to setOn from code only repaints.
    emit valueChanged(on_);
}

void SettingsSwitch::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF track = bounds().adjusted(1, 1, -1, -1);
    // Off, the track is a grey that stands out from the white row (3.5 : 1), not an outline.
    painter->setPen(Qt::NoPen);
    painter->setBrush(on_ ? kAccent : kOffTrack);
    painter->drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // With the 51×31 bounds the track is 49×29 from x 1. The knob is 25 points across, 2 points
    // inside the track: its left edge is at x 3 when off and at 50 − 2 − 25 = 23 when on.
    const double d = track.height() - 4;
    const double x = on_ ? track.right() - 2 - d : track.left() + 2;
    painter->setPen(QPen(QColor(0, 0, 0, 60), 0.5));
    painter->setBrush(Qt::white);
    painter->drawEllipse(QRectF(x, track.top() + 2, d, d));
}

// --- Row -----------------------------------------------------------------------------------

SettingsCell::SettingsCell(QGraphicsItem* parent) : kit::View(parent)
{
    setBackgroundColor(Qt::white);
    cellTextLabel_ = new kit::Label(this);
    cellTextLabel_->setFont(kit::Assets::font("NotoSans", 15));
    cellTextLabel_->setTextColor(kDarkGrey);
    cellTextLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The label takes no mouse buttons, so presses fall through to the cell.
    cellTextLabel_->setAcceptedMouseButtons(Qt::NoButton);
    cellSwitch_ = new SettingsSwitch(this);
    cellSwitch_->setVisible(false);
}

void SettingsCell::layoutSubviews()
{
    // Space is left for the switch even when it is hidden. For a 320-point row the label runs from
    // x 15 to 254, and the switch starts at 320 − 15 − 51 = 254, centred vertically.
    cellTextLabel_->setFrame(QRectF(15, 0, size().width() - 30 - SettingsSwitch::kWidth, size().height()));
    cellSwitch_->setPos(size().width() - 15 - SettingsSwitch::kWidth, (size().height() - SettingsSwitch::kHeight) / 2);
}

void SettingsCell::touchesBegan(const QPointF&)
{
    // The highlight stays until touchesEnded or a mouse ungrab starts the fade back to white.
    setBackgroundColor(QColor::fromRgbF(0.92f, 0.92f, 0.92f, 1.0f));
}

void SettingsCell::touchesEnded(const QPointF& point)
{
    unhighlight();
    if (bounds().contains(point)) emit selected();
}

void SettingsCell::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    // The release point arrives in the cell's own coordinates, so the bounds check in touchesEnded
    // works on it directly.
    touchesEnded(event->pos());
}

bool SettingsCell::sceneEvent(QEvent* event)
{
    // The list took the touch over to scroll: a cancelled touch.
    if (event->type() == QEvent::UngrabMouse) unhighlight();
    return kit::View::sceneEvent(event);
}

void SettingsCell::unhighlight()
{
    // A cell that is already white needs no fade.
    if (backgroundColor() == QColor(Qt::white)) return;
    auto* fade = new QVariantAnimation(this);
    fade->setStartValue(backgroundColor());
    fade->setEndValue(QColor(Qt::white));
    fade->setDuration(320);
    connect(fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setBackgroundColor(v.value<QColor>()); });
    // The animation belongs to the cell and deletes itself when it stops. Each step sets the
    // cell's background colour.
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

// The product's icon: the start picture in a square with corners rounded by 15 points
// and a 1-point border, drawn at twice its 70-point size.
QImage roundedIcon()
{
    // When the picture cannot be read, the icon is only the border on a transparent square.
    const QImage picture(kit::Assets::path("assets/start_picture.jpg"));
    QImage icon(140, 140, QImage::Format_ARGB32_Premultiplied);
    icon.setDevicePixelRatio(2);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // At device pixel ratio 2, the half-point offset and 69-point side keep the 1-point border
    // inside the 70-point square.
    const QRectF square(0.5, 0.5, 69, 69);
    QPainterPath path;
    path.addRoundedRect(square, 15, 15);
    painter.setClipPath(path);
    if (!picture.isNull()) {
        const int side = std::min(picture.width(), picture.height());
        // Crops a square centred across but taken from the top. A 400×300 picture uses x 50 to 350
        // and every row; a 300×400 picture uses rows 0 to 300.
        painter.drawImage(square, picture, QRectF((picture.width() - side) / 2.0, 0, side, side));
    }
    painter.setClipping(false);
    painter.setPen(QPen(kBorder, 1));
    painter.drawPath(path);
    return icon;
}

// --- Headers -------------------------------------------------------------------------------

SettingsHeaderCell::SettingsHeaderCell(QGraphicsItem* parent) : kit::View(parent) {}

kit::Label* SettingsHeaderCell::sectionHeaderTitle()
{
    // Every read sets the background again. The label's frame is taken from the size at the first
    // read, so the header needs its frame before this is called.
    setBackgroundColor(kPanel);
    if (!title_) {
        title_ = new kit::Label(this);
        title_->setFrame(QRectF(15, 0, size().width() - 30, size().height()));
        title_->setFont(kit::Assets::font("NotoSans-Bold", 13));
        title_->setTextColor(Qt::white);
        title_->setBackgroundColor(kPanel);
        title_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
    return title_;
}

SettingsAppCell::SettingsAppCell(QGraphicsItem* parent) : kit::View(parent)
{
    setBackgroundColor(QColor(245, 245, 245));
    appIconImageView_ = new kit::ImageView(this);
    appIconImageView_->setImage(roundedIcon());
    appTitleLabel_ = new kit::Label(this);
    appTitleLabel_->setFont(kit::Assets::font("NotoSans", 20));
    appTitleLabel_->setTextColor(kDarkGrey);
    appTitleLabel_->setText("Lumetta");
    appVersionLabel_ = new kit::Label(this);
    appVersionLabel_->setFont(kit::Assets::font("NotoSans", 12));
    appVersionLabel_->setTextColor(kLightGrey);
    const QString version = QCoreApplication::applicationVersion();
    QString text = kit::localized("Version %@ (Build %@)");
    // Each pass replaces the first %@ still left. Both the version and the build get the
    // application version; a translation with fewer placeholders has fewer of them replaced.
    for (const QString& field : {version, version}) {
        const int at = text.indexOf("%@");
        if (at >= 0) text.replace(at, 2, field);
    }
    appVersionLabel_->setText(text);
}

void SettingsAppCell::layoutSubviews()
{
    const double h = size().height();
    // For a 120-point header the icon sits at y 25, the title runs from y 30 to 60 and the version
    // from 62 to 82. Text starts 15 points right of the icon's edge at x 90.
    appIconImageView_->setFrame(QRectF(20, (h - 70) / 2, 70, 70));
    appTitleLabel_->setFrame(QRectF(105, h / 2 - 30, size().width() - 120, 30));
    appVersionLabel_->setFrame(QRectF(105, h / 2 + 2, size().width() - 120, 20));
}
