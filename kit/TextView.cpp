/*
 * Lays out text in a fresh QTextDocument whenever it is measured or painted, with no layout kept
 * between calls. fittingHeight and paint share the same layout helper, so the height a caller
 * measures matches what is drawn at that width. setText only stores the text and style and asks
 * for a repaint.
 */
#include "kit/TextView.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <cmath>

namespace kit {

TextView::TextView(QGraphicsItem* parent) : View(parent)
{
    // Touches on the text belong to the view that holds it.
    setUserInteractionEnabled(false);
    // An item that accepts no mouse buttons lets presses pass to the items beneath it.
    setAcceptedMouseButtons(Qt::NoButton);
}

TextView::~TextView() = default;

void TextView::setText(const QString& text, const TextStyle& style)
{
    text_ = text;
    style_ = style;
    // The item's size is unchanged here; callers size it themselves, using fittingHeight.
    update();
}

std::unique_ptr<QTextDocument> TextView::layout(const QString& text, const TextStyle& style, double width)
{
    auto document = std::make_unique<QTextDocument>();
    document->setDocumentMargin(0);
    document->setDefaultFont(style.font);
    // The padding comes off both sides: a width of 100 leaves 90 for the text, and a width under
    // 10 leaves 0.
    document->setTextWidth(std::max(0.0, width - 2 * kLinePadding));
    document->setPlainText(text);
    QTextCursor cursor(document.get());
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        QTextBlockFormat format = block.blockFormat();
        format.setAlignment(style.alignment);
        // Only paragraphs followed by another get spacing, so no space is added below the last
        // one.
        format.setBottomMargin(block.next().isValid() ? style.paragraphSpacing : 0);
        cursor.setPosition(block.position());
        cursor.setBlockFormat(format);
    }
    QTextCharFormat charFormat;
    charFormat.setForeground(style.color);
    cursor.select(QTextCursor::Document);
    cursor.mergeCharFormat(charFormat);
    return document;
}

double TextView::fittingHeight(const QString& text, const TextStyle& style, double width)
{
    const auto document = layout(text, style, width);
    // For example, a layout 41.3 high rounds up to 42, plus the two insets of 8, giving 58.
    return std::ceil(document->size().height()) + kInsetTop + kInsetBottom;
}

void TextView::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    View::paint(painter, option, widget);
    const auto document = layout(text_, style_, size().width());
    painter->save();
    painter->setRenderHint(QPainter::TextAntialiasing);
    // This moves the drawing by the padding and inset that the layout left out.
    painter->translate(kLinePadding, kInsetTop);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, style_.color);
    document->documentLayout()->draw(painter, context);
    painter->restore();
}

} // namespace kit
