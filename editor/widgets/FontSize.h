#pragma once
// The largest font size at which a text fits a box.

#include <QFont>
#include <QSizeF>
#include <QString>

namespace FontSize {

// From the font's size down by whole points while the wrapped text is taller than the
// box, not below the minimum.
double fontSizeWithFont(const QString& text, const QFont& font, const QSizeF& box, double minimumFontSize);
// The same without a minimum; then also down until every single word fits the box's width.
double fontSizeWithFont(const QString& text, const QFont& font, const QSizeF& box);

// Where the sizes stop, so a word that can never fit does not shrink the text to nothing.
inline constexpr double kSmallestWordFitSize = 1.0;

} // namespace FontSize
