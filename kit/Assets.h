#pragma once
// The application bundle: the folder that holds assets/, beside the executable in a build
// tree or in ../share/lumetta once installed (apppaths::findBundle). Pictures by name with their @2x variants, the
// bundle's fonts, and the string table keyed by the English text.

#include <QFont>
#include <QHash>
#include <QImage>
#include <QLocale>
#include <QString>

namespace kit {

class Assets {
public:
    static QString bundleDir();
    static void setBundleDir(const QString& dir);   // tests; empty restores the default
    static QString path(const QString& relative);   // bundleDir()/relative

    // "ic_g_tap" -> assets/images/ic_g_tap.png, or ic_g_tap@2x.png when the scale is 2 or
    // more and that file exists. The image's device pixel ratio says which was loaded.
    // A null image when neither exists.
    static QImage image(const QString& name, double scale);

    // Loads "NotoSans" and "NotoSans-Bold" from assets/fonts once. False when missing.
    static bool loadFonts();
    // "NotoSans" or "NotoSans-Bold" at a size in points (one point = one logical pixel).
    static QFont font(const QString& name, double points);
};

// User texts are translated by Qt's translators with the English text as the key, in the
// context "Lumetta"; the key itself is the text when no translation has it.
inline constexpr const char* kTranslationContext = "Lumetta";
QString localized(const QString& english);

// Installs the translation of a language (<folder>/lumetta_<language>.qm, the bundle's
// assets/translations), replacing one installed before. False when there is none: the
// English texts stay.
bool installTranslations(const QString& folder, const QLocale& locale);

} // namespace kit
