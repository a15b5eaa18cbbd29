/*
 * Maps the face names the styles use to font families that can be loaded here. Each name is
 * resolved at most once: its file is added to the font database and checked for the expected
 * family, and the outcome is cached, fallback included. fontNamed and familyFor both go through
 * that cache, so a missing face logs a single warning. The cache is static and guarded by a mutex,
 * so concurrent first uses load a file only once.
 */
#include "WatermarkFonts.h"
#include "kit/LogCategories.h"

#include "kit/Assets.h"

#include <QFontDatabase>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <cmath>
#include <cstdio>

namespace watermark {

namespace {

struct Face {
    const char* name;
    const char* file;     // inside assets/fonts
    const char* family;   // the family the file provides
    QFont::Weight weight;
};

// Each name appears once, so the lookup in resolve finds at most one entry.
const Face kFaces[] = {
    {"Montserrat-Regular", "Montserrat-Regular.ttf", "Montserrat", QFont::Normal},
    {"AlexBrush-Regular", "AlexBrush-Regular.ttf", "Alex Brush", QFont::Normal},
    {"Avenir-Light", "Lato-Light.ttf", "Lato", QFont::Light},
    {"Avenir-Medium", "Lato-Medium.ttf", "Lato", QFont::Medium},
    {"Baskerville", "LibreBaskerville-Regular.ttf", "Libre Baskerville", QFont::Normal},
};

struct Resolved {
    QString family;
    QFont::Weight weight = QFont::Normal;
};

QString fallbackFamily()
{
    // The bundled Noto Sans is used only when the bundle's fonts load; otherwise the system's
    // general font family is used.
    return kit::Assets::loadFonts() ? QStringLiteral("Noto Sans") : QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

// Loads the face's file once and remembers what it resolved to.
Resolved resolve(const QString& name)
{
    // Function statics are initialised once; the mutex then serialises lookups and the one-time
    // font registration.
    static QMutex mutex;
    static QHash<QString, Resolved> resolved;
    QMutexLocker lock(&mutex);
    const auto found = resolved.constFind(name);
    if (found != resolved.constEnd()) return *found;

    // The fallback is computed before the lookup, so both unknown names and failed loads end with
    // it.
    Resolved result{fallbackFamily(), QFont::Normal};
    const Face* face = nullptr;
    for (const Face& f : kFaces)
        if (name == QLatin1String(f.name)) face = &f;
    if (!face) {
        qCWarning(lcPreview, "Watermark font \"%s\" is unknown: using %s", qPrintable(name), qPrintable(result.family));
    } else {
        const QString path = kit::Assets::path(QStringLiteral("assets/fonts/") + face->file);
        const int id = QFontDatabase::addApplicationFont(path);
        // addApplicationFont returns -1 on failure, and a file that loads but does not provide the
        // expected family also falls back.
        if (id >= 0 && QFontDatabase::applicationFontFamilies(id).contains(QLatin1String(face->family))) {
            result = {QString::fromLatin1(face->family), face->weight};
        } else {
            qCWarning(lcPreview, "Watermark font \"%s\" could not be loaded from %s: using %s", face->name,
                         qPrintable(path), qPrintable(result.family));
        }
    }
    // Failures are cached too, so a later call for the same name neither retries the load nor logs
    // again.
    resolved.insert(name, result);
    return result;
}

} // namespace

QFont fontNamed(const QString& name, double points)
{
    const Resolved face = resolve(name);
    QFont font(face.family);
    font.setWeight(face.weight);
    // One point is one logical pixel on every screen of ours.
    font.setPixelSize(std::max(1, int(std::lround(points))));
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

QString familyFor(const QString& name) { return resolve(name).family; }

} // namespace watermark
