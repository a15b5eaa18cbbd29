/*
 * Draws a decorative card of layer rows, sized from the screen and pinned to its bottom. The rows
 * are built once into a content view inside a clipping scroll view. Wheel and drag both call
 * setContentOffset, which clamps the offset and moves the content. contentSize_ is the content's
 * height, and both the clamp and the bottom padding depend on it.
 */
#include "ExportLayerGraphicView.h"

#include "kit/Assets.h"
#include "kit/Label.h"
#include "kit/Screen.h"

#include <QGraphicsDropShadowEffect>
#include <QGraphicsSceneWheelEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>

namespace {
// Listed bottom stage first. The default constructor reverses the list, so "vignette" becomes the
// top row.
const QStringList kStageLayers = {"base", "clean", "detail", "colors", "redness", "whiten", "local adjustments",
                                   "lighten and darken", "vibrance", "desaturation", "looks", "vignette"};

// Capitalises each space-separated word: "local adjustments" → "Local Adjustments". Empty words
// from double spaces stay empty.
QString capitalisedWords(const QString& text)
{
    QStringList words = text.split(' ');
    for (QString& w : words)
        if (!w.isEmpty()) w[0] = w[0].toUpper();
    return words.join(' ');
}
} // namespace

ExportLayerGraphicView::ExportLayerGraphicView()
    : ExportLayerGraphicView([] {
          QStringList reversed;
          for (auto it = kStageLayers.rbegin(); it != kStageLayers.rend(); ++it) reversed << *it;
          return reversed;
      }())
{
}

ExportLayerGraphicView::ExportLayerGraphicView(const QStringList& names) : names_(names)
{
    const double screenWidth = kit::Screen::width();
    const double screenHeight = kit::Screen::height();
    // The card keeps 20 points free on each side and sits at the bottom of the screen.
    layerWidth_ = screenWidth - 40;
    // A screen at least 667 tall shows 9 rows, a shorter one 8.
    const double height = (screenHeight >= 667 ? 9 : 8) * kLayerHeight;
    setFrame(QRectF(screenWidth / 2 - layerWidth_ / 2, screenHeight - height, layerWidth_, height));

    layerScroll_ = new kit::View(this);
    layerScroll_->setFrame(bounds());
    layerScroll_->setClipsToBounds(true);
    layerScroll_->setUserInteractionEnabled(false);   // drags reach the card, which scrolls
    content_ = new kit::View(layerScroll_);
    // Starts at one row height per name. buildGraphic then adds the folder rows and padding.
    contentSize_ = QSizeF(size().width(), names_.size() * kLayerHeight);
    content_->setSize(contentSize_);
    buildGraphic();
}

void ExportLayerGraphicView::buildGraphic()
{
    setBackgroundColor(Qt::transparent);   // the rounded card is painted below
    auto* shadow = new QGraphicsDropShadowEffect;
    shadow->setOffset(0, -10);
    shadow->setBlurRadius(12);
    shadow->setColor(QColor(0, 0, 0, int(0.2 * 255)));
    setGraphicsEffect(shadow);

    // r is the extra height added by the folder rows placed so far.
    double r = 0;
    const double w = layerWidth_;
    for (int i = 0; i < names_.size(); ++i) {
        // Two group rows are inserted, before rows 2 and 9. With row height H, row 2's group sits
        // at 2H and the row itself at 3H; row 9's group sits at 10H and the row at 11H.
        const QString folder = i == 2 ? QStringLiteral("Adjustments group") : i == 9 ? QStringLiteral("Bright-3 group") : QString();
        if (!folder.isEmpty()) {
            kit::View* row = folderSlotWithFrame(QRectF(0, r + i * kLayerHeight, w, kLayerHeight), folder);
            row->setBackgroundColor(evenColor);
            r += kLayerHeight;
        }
        // Every row from index 2 on is indented 20 points and drawn with the mask square.
        const bool indented = i >= 2;
        const QRectF frame = indented ? QRectF(20, r + i * kLayerHeight, w - 20, kLayerHeight)
                                      : QRectF(0, r + i * kLayerHeight, w, kLayerHeight);
        kit::View* row = layerSlotWithFrame(frame, names_[i], indented);
        row->setBackgroundColor(i % 2 ? unevenColor : evenColor);
    }
    // With 12 names the content becomes 14H + 110: twelve rows, two group rows and 110 points of
    // padding.
    contentSize_.setHeight(contentSize_.height() + r + 110);
    content_->setSize(contentSize_);
}

kit::View* ExportLayerGraphicView::folderSlotWithFrame(const QRectF& frame, const QString& name)
{
    auto* row = new kit::View(content_);
    row->setFrame(frame);
    auto* label = new kit::Label(row);
    label->setFrame(QRectF(10, 0, frame.width() - 10, frame.height()));
    label->setText(name);
    label->setFont(kit::Assets::font("NotoSans-Bold", 14));
    label->setTextColor(Qt::white);
    return row;
}

kit::View* ExportLayerGraphicView::layerSlotWithFrame(const QRectF& frame, const QString& name, bool mask)
{
    auto* row = new kit::View(content_);
    row->setFrame(frame);
    // A 9-point margin on top and bottom gives a square thumbnail of H − 18.
    const double side = frame.height() - 18;
    auto* thumbnail = new kit::View(row);
    thumbnail->setFrame(QRectF(9, 9, side, side));
    thumbnail->setBackgroundColor(QColor(238, 55, 65));
    thumbnail->setClipsToBounds(true);
    if (mask) {
        auto* maskSquare = new kit::View(row);
        // The mask square is shifted 5 right and 5 up from the thumbnail, so the two overlap.
        maskSquare->setFrame(QRectF(9 + 5, 9 - 5, side, side));
        QColor purple(164, 116, 249);
        purple.setAlphaF(0.8);
        maskSquare->setBackgroundColor(purple);
        maskSquare->setOpacity(0.5);
    }
    auto* label = new kit::Label(row);
    // The label starts at H + 5, which is 14 points past the thumbnail's right edge at H − 9.
    const double x = frame.height() + 5;
    label->setFrame(QRectF(x, 0, frame.width() - x, frame.height()));
    label->setText(capitalisedWords(name));
    label->setFont(kit::Assets::font("NotoSans", 13));
    label->setTextColor(textColor);
    return row;
}

void ExportLayerGraphicView::addContentBottomPadding(double padding)
{
    // Also resets the content's width to the card's current width.
    contentSize_ = QSizeF(bounds().width(), contentSize_.height() + padding);
    content_->setSize(contentSize_);
}

void ExportLayerGraphicView::setContentOffset(double y)
{
    // The offset is clamped to [0, content − view]. With content 1000 and view 450, −20 becomes 0
    // and 700 becomes 550. Content shorter than the view is held at 0.
    offset_ = qBound(0.0, y, qMax(0.0, contentSize_.height() - size().height()));
    content_->setPos(0, -offset_);
}

QColor ExportLayerGraphicView::randomColor() const
{
    auto* random = QRandomGenerator::global();
    // Hue falls in [0, 255/256]. Saturation and brightness fall in [0.5, 0.5 + 127/256].
    const double hue = (random->generate() & 255) / 256.0;
    const double saturation = 0.5 + (random->generate() & 127) / 256.0;
    const double brightness = 0.5 + (random->generate() & 127) / 256.0;
    return QColor::fromHsvF(hue, saturation, brightness);
}

void ExportLayerGraphicView::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(bounds(), 5, 5);
    painter->fillPath(card, evenColor);
    // The card behind the rows, with its 2-point border.
    painter->setPen(QPen(evenColor, 2));
    painter->drawPath(card);
}

void ExportLayerGraphicView::wheelEvent(QGraphicsSceneWheelEvent* event)
{
    // A delta of 120 scrolls 30 points. A positive delta lowers the offset and shows rows nearer
    // the top.
    setContentOffset(offset_ - event->delta() / 4.0);
    event->accept();
}

void ExportLayerGraphicView::touchesBegan(const QPointF& pos)
{
    // The drag is measured from where it started, not from the previous move.
    dragStartY_ = pos.y();
    dragStartOffset_ = offset_;
}

// Dragging up by 40 points raises the offset by 40 from its value at the start of the drag.
void ExportLayerGraphicView::touchesMoved(const QPointF& pos) { setContentOffset(dragStartOffset_ + dragStartY_ - pos.y()); }
