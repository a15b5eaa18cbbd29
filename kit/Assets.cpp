/*
 * Resolves bundle paths from an override or the located bundle, loads images choosing an @2x file
 * by scale, registers the bundled fonts once, and swaps a single installed translator.
 */
#include "kit/Assets.h"

#include "AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QLocale>
#include <QTranslator>
#include <cmath>
#include <memory>

namespace kit {

namespace {
QString& bundleOverride()
{
    static QString dir;
    return dir;
}

} // namespace

QString Assets::bundleDir()
{
    if (!bundleOverride().isEmpty()) return bundleOverride();
    const std::string found = apppaths::findBundle(QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString());
    // With no bundle, paths stay beside the program (and say so by failing to load).
    return found.empty() ? QCoreApplication::applicationDirPath() : QFile::decodeName(QByteArray::fromStdString(found));
}

void Assets::setBundleDir(const QString& dir)
{
    bundleOverride() = dir;
}

QString Assets::path(const QString& relative)
{
    return QDir(bundleDir()).filePath(relative);
}

QImage Assets::image(const QString& name, double scale)
{
    const QString base = path("assets/images/" + name);
    // A scale of 1.5 takes the 1x file; 2 or more tries the @2x file first and falls back to 1x
    // when it does not load.
    if (scale >= 2.0) {
        QImage hi(base + "@2x.png");
        if (!hi.isNull()) {
            hi.setDevicePixelRatio(2.0);
            return hi;
        }
    }
    QImage image(base + ".png");
    if (!image.isNull()) image.setDevicePixelRatio(1.0);
    return image;
}

bool Assets::loadFonts()
{
    // The lambda runs once per process, so a failed load is remembered and never retried.
    static const bool loaded = [] {
        const int regular = QFontDatabase::addApplicationFont(path("assets/fonts/NotoSans.ttf"));
        const int bold = QFontDatabase::addApplicationFont(path("assets/fonts/NotoSans-Bold.ttf"));
        return regular >= 0 && bold >= 0;
    }();
    return loaded;
}

QFont Assets::font(const QString& name, double points)
{
    loadFonts();
    QFont font("Noto Sans");
    // Points are used as pixels, rounded and kept at least 1: 13.6 becomes 14 and 0.2 becomes 1.
    font.setPixelSize(std::max(1, int(std::lround(points))));
    // Any name ending in -Bold gives bold weight; every other name gives normal.
    font.setWeight(name.endsWith("-Bold") ? QFont::Bold : QFont::Normal);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

QString localized(const QString& english)
{
    return QCoreApplication::translate(kTranslationContext, english.toUtf8().constData());
}

bool installTranslations(const QString& folder, const QLocale& locale)
{
    // The one translator this function installed, kept so a later call can remove and free it.
    static QTranslator* installed = nullptr;
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
        installed = nullptr;
    }
    auto translator = std::make_unique<QTranslator>();
    // A failed load leaves no translator installed, since the earlier one has already been
    // removed.
    if (!translator->load(locale, QStringLiteral("lumetta"), QStringLiteral("_"), folder)) return false;
    installed = translator.release();
    QCoreApplication::installTranslator(installed);
    return true;
}

} // namespace kit
