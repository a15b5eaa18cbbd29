#pragma once
// How long ago a date lies, as a section header says it: "Today", "Yesterday", a weekday
// name within the last week, then the date ("12 March", with the year when it is not the
// current one). `now` is passed in so that tests fix it.

#include <QDateTime>
#include <QString>

QString relativeDateText(const QDateTime& date, const QDateTime& now);
