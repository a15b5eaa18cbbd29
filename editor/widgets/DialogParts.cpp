/*
 * Lays out a message panel: a centred text view and a row of "Ok" and/or "Cancel" buttons along
 * the bottom.
 */
#include "DialogParts.h"

#include "kit/Assets.h"

#include <QFontMetricsF>

namespace dialog_parts {

namespace {
const QColor kButtonTitle(51, 51, 51);
const QColor kDivider(229, 229, 229);

// Every panel button is made here with the same font size, white background and dark grey title;
// only the title and font face differ.
kit::Button* makeButton(kit::View* panel, const QString& title, const QString& fontName, const QRectF& frame)
{
    auto* button = new kit::Button(panel);
    button->setFrame(frame);
    button->setTitle(kit::localized(title));
    button->setFont(kit::Assets::font(fontName, 14));
    button->setBackgroundColor(Qt::white);
    button->setTitleColor(kButtonTitle);
    return button;
}
} // namespace

kit::TextStyle textStyle()
{
    kit::TextStyle style;
    style.font = kit::Assets::font("NotoSans", 14);
    style.color = Qt::white;
    style.alignment = Qt::AlignHCenter;
    // The gap between paragraphs is half a line, taken from the font's own line spacing.
    style.paragraphSpacing = QFontMetricsF(style.font).lineSpacing() / 2;
    return style;
}

double textViewHeight(const QString& text, const kit::TextStyle& style, double width)
{
    return kit::TextView::fittingHeight(text, style, width);
}

Parts buildPanel(kit::View* panel, const QString& text, bool withAction, bool withDismiss)
{
    const kit::TextStyle style = textStyle();
    // The text is measured at kTextWidth, so with the 15-point inset on each side it fills the
    // 250-point panel exactly.
    const double height = textViewHeight(text, style, kTextWidth);
    Parts parts;
    // Height is text plus 30 (15 above and 15 below) plus the button row. For example, text 40
    // high gives 40 + 30 + 44 = 114, and the row starts at 70.
    panel->setSize(QSizeF(kPanelWidth, height + 30 + kButtonRowHeight));

    parts.textView = new kit::TextView(panel);
    parts.textView->setFrame(QRectF(kTextInset, kTextInset, kTextWidth, height));
    parts.textView->setText(text, style);

    const double rowTop = panel->size().height() - kButtonRowHeight;
    const double half = kPanelWidth / 2;
    if (withAction) {
        // With both buttons, "Ok" takes the right half (125 to 250) and "Cancel" the left; "Ok"
        // alone spans the full width.
        const QRectF frame = withDismiss ? QRectF(half, rowTop, half, kButtonRowHeight)
                                         : QRectF(0, rowTop, kPanelWidth, kButtonRowHeight);
        parts.actionButton = makeButton(panel, "Ok", "NotoSans-Bold", frame);
    }
    if (withDismiss) {
        parts.dismissButton = makeButton(panel, "Cancel", "NotoSans", QRectF(0, rowTop, half, kButtonRowHeight));
        // The divider is a child of the Cancel button at x = 124 in its coordinates, a one-point
        // line along its right edge. It takes no touches, so taps on that edge still reach Cancel.
        auto* divider = new kit::View(parts.dismissButton);
        divider->setUserInteractionEnabled(false);
        divider->setAcceptedMouseButtons(Qt::NoButton);
        divider->setFrame(QRectF(half - 1, 0, 1, kButtonRowHeight));
        divider->setBackgroundColor(kDivider);
    }
    return parts;
}

} // namespace dialog_parts
