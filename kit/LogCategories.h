#pragma once
// The program's Qt logging categories, one per subsystem: "lumetta.engine",
// "lumetta.editor", "lumetta.photos", "lumetta.preview", "lumetta.export", "lumetta.cloud",
// "lumetta.app", "lumetta.sharing", "lumetta.psd". Each is quiet below warnings unless
// QT_LOGGING_RULES (or a qtlogging.ini) turns more on, e.g.
//   QT_LOGGING_RULES="lumetta.*=true" lumetta        (all levels of every category)
// routeLogToCategories() sends the plain C++ log (base/log/AppLog.h) through them too.

#include "AppLog.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcEngine)
Q_DECLARE_LOGGING_CATEGORY(lcEditor)
Q_DECLARE_LOGGING_CATEGORY(lcPhotos)
Q_DECLARE_LOGGING_CATEGORY(lcPreview)
Q_DECLARE_LOGGING_CATEGORY(lcExport)
Q_DECLARE_LOGGING_CATEGORY(lcCloud)
Q_DECLARE_LOGGING_CATEGORY(lcApp)
Q_DECLARE_LOGGING_CATEGORY(lcSharing)
Q_DECLARE_LOGGING_CATEGORY(lcPsd)

namespace kit {

const QLoggingCategory& logCategory(applog::Area area);
// From now on the plain C++ log goes through the categories.
void routeLogToCategories();

} // namespace kit
