#include "RelativeDate.h"

#include "kit/Assets.h"

#include <QRegularExpression>

namespace {

// The locale's long date without the weekday, and without the year when asked: "d MMMM"
// (English), "d. MMMM" (German), "MMMM d" (American English).
QString dayAndMonthFormat(const QLocale& locale, bool withYear)
{
    QString format = locale.dateFormat(QLocale::LongFormat);
    format.remove(QRegularExpression(QStringLiteral("d{4}[,.]?\\s*")));
    if (!withYear) format.remove(QRegularExpression(QStringLiteral("[,.]?\\s*y+\\.?")));
    return format.trimmed();
}

} // namespace

QString relativeDateText(const QDateTime& date, const QDateTime& now, const QLocale& locale)
{
    if (!date.isValid()) return QString();
    const QDate day = date.toLocalTime().date();
    const QDate today = now.toLocalTime().date();
    const qint64 daysAgo = day.daysTo(today);
    if (daysAgo == 0) return kit::localized("Today");
    if (daysAgo == 1) return kit::localized("Yesterday");
    if (daysAgo > 1 && daysAgo < 7) return locale.standaloneDayName(day.dayOfWeek(), QLocale::LongFormat);
    // Also dates in the future.
    return locale.toString(day, dayAndMonthFormat(locale, day.year() != today.year()));
}
