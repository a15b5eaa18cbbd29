#pragma once
// The watermarks' type faces by the names the styles use, and what stands for each on
// this system. Two are free faces shipped in the bundle; the other three are proprietary
// faces that stand in through free families:
//
//   "Montserrat-Regular"  Montserrat          assets/fonts/Montserrat-Regular.ttf
//   "AlexBrush-Regular"   Alex Brush          assets/fonts/AlexBrush-Regular.ttf
//   "Avenir-Light"        Lato Light          assets/fonts/Lato-Light.ttf (Debian's fonts-lato)
//   "Avenir-Medium"       Lato Medium         assets/fonts/Lato-Medium.ttf
//   "Baskerville"         Libre Baskerville   assets/fonts/LibreBaskerville-Regular.ttf
//
// A face whose file is missing or unreadable falls back to the bundle's Noto Sans (and
// that to the system's sans serif), and the log says so once per name: a watermark never
// draws empty boxes.

#include <QFont>
#include <QString>

namespace watermark {

// The font for a style's face name at a size in points. Unknown names fall back as above.
QFont fontNamed(const QString& name, double points);
// The family that stands for a face name (after any fallback).
QString familyFor(const QString& name);

} // namespace watermark
