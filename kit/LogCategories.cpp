/*
 * Defines one Qt logging category per area, each quiet below warnings, and connects the program's
 * plain log to them. routeLogToCategories installs two callbacks: wanted answers whether a level
 * is enabled in the area's category, and toCategory hands a line to Qt's message handler under
 * that category's name.
 */
#include "kit/LogCategories.h"

Q_LOGGING_CATEGORY(lcEngine, "lumetta.engine", QtWarningMsg)
Q_LOGGING_CATEGORY(lcEditor, "lumetta.editor", QtWarningMsg)
Q_LOGGING_CATEGORY(lcPhotos, "lumetta.photos", QtWarningMsg)
Q_LOGGING_CATEGORY(lcPreview, "lumetta.preview", QtWarningMsg)
Q_LOGGING_CATEGORY(lcExport, "lumetta.export", QtWarningMsg)
Q_LOGGING_CATEGORY(lcCloud, "lumetta.cloud", QtWarningMsg)
Q_LOGGING_CATEGORY(lcApp, "lumetta.app", QtWarningMsg)
Q_LOGGING_CATEGORY(lcSharing, "lumetta.sharing", QtWarningMsg)
Q_LOGGING_CATEGORY(lcPsd, "lumetta.psd", QtWarningMsg)

namespace kit {

namespace {

bool wanted(applog::Area area, applog::Level level)
{
    const QLoggingCategory& category = logCategory(area);
    switch (level) {
    case applog::Level::Debug: return category.isDebugEnabled();
    case applog::Level::Info: return category.isInfoEnabled();
    case applog::Level::Warning: return category.isWarningEnabled();
    case applog::Level::Critical: return category.isCriticalEnabled();
    }
    // Reached only for a value outside the listed levels, which is then let through.
    return true;
}

void toCategory(applog::Area area, applog::Level level, const char* line)
{
    const QLoggingCategory& category = logCategory(area);
    QMessageLogger logger(nullptr, 0, nullptr, category.categoryName());
    switch (level) {
    // The line is passed as a "%s" argument, so a % in it is printed as it stands and is not read
    // as a format.
    case applog::Level::Debug: logger.debug("%s", line); break;
    case applog::Level::Info: logger.info("%s", line); break;
    case applog::Level::Warning: logger.warning("%s", line); break;
    case applog::Level::Critical: logger.critical("%s", line); break;
    }
}

} // namespace

const QLoggingCategory& logCategory(applog::Area area)
{
    switch (area) {
    case applog::Area::Engine: return lcEngine();
    case applog::Area::Editor: return lcEditor();
    case applog::Area::Photos: return lcPhotos();
    case applog::Area::Preview: return lcPreview();
    case applog::Area::Export: return lcExport();
    case applog::Area::Cloud: return lcCloud();
    case applog::Area::App: return lcApp();
    case applog::Area::Sharing: return lcSharing();
    case applog::Area::Psd: return lcPsd();
    // Count bounds the areas and is not one; it and any unlisted value fall back to the app
    // category.
    case applog::Area::Count: break;
    }
    return lcApp();
}

void routeLogToCategories()
{
    applog::setSink(&toCategory, &wanted);
}

} // namespace kit
