#include "RelativeDate.h"

#include "kit/Assets.h"

#include <QLocale>

QString relativeDateText(const QDateTime& date, const QDateTime& now)
{
    if (!date.isValid()) return QString();
    const QDate day = date.toLocalTime().date();
    const QDate today = now.toLocalTime().date();
    const qint64 daysAgo = day.daysTo(today);
    const QLocale english(QLocale::English);
    if (daysAgo == 0) return kit::localized("Today");
    if (daysAgo == 1) return kit::localized("Yesterday");
    if (daysAgo > 1 && daysAgo < 7) return kit::localized(english.dayName(day.dayOfWeek(), QLocale::LongFormat));
    if (day.year() == today.year()) return english.toString(day, "d MMMM");
    return english.toString(day, "d MMMM yyyy");   // also dates in the future
}
