/*
 * Draws text in a label: every setter stores its value and asks for a repaint, and paint draws the
 * background through View::paint, then the text within the bounds.
 */
#include "kit/Label.h"

#include <QFontMetricsF>
#include <QPainter>

namespace kit {

Label::Label(QGraphicsItem* parent) : View(parent)
{
    // A label never takes touches: they reach whatever lies below it.
    setUserInteractionEnabled(false);
    setAcceptedMouseButtons(Qt::NoButton);
}

void Label::setText(const QString& text) { text_ = text; update(); }
void Label::setFont(const QFont& font) { font_ = font; update(); }
void Label::setTextColor(const QColor& color) { color_ = color; update(); }
void Label::setAlignment(Qt::Alignment alignment) { alignment_ = alignment; update(); }
void Label::setNumberOfLines(int lines) { lines_ = lines; update(); }

void Label::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    View::paint(painter, option, widget);
    painter->setRenderHint(QPainter::TextAntialiasing);
    painter->setFont(font_);
    painter->setPen(color_);
    int flags = int(alignment_);
    // Any count other than 1 only turns on word wrapping; the count itself limits no lines here.
    if (lines_ != 1) flags |= Qt::TextWordWrap;
    QString shown = text_;
    // One line is cut at the right with an ellipsis to the label's width.
    if (lines_ == 1) shown = QFontMetricsF(font_).elidedText(text_, Qt::ElideRight, size().width());
    painter->drawText(bounds(), flags, shown);
}

} // namespace kit
