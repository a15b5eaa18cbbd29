#pragma once
// How long ago a date lies, as a section header says it: "Today", "Yesterday", a weekday
// name within the last week, then the date ("12 March", with the year when it is not the
// current one), in the words and order of the locale. `now` is passed in so that tests fix
// it.

#include <QDateTime>
#include <QLocale>
#include <QString>

QString relativeDateText(const QDateTime& date, const QDateTime& now, const QLocale& locale = QLocale());
