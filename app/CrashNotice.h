#pragma once
// The start after a crash says so over the first screen and offers the report: "Show
// report" opens the newest one (the desktop's text viewer), "Close" leaves it. Either way
// the reports are set aside ("seen-crash-...txt" in the same folder), so the next start does
// not say it again; they are kept on this computer, never sent anywhere.

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class KSDialog;
class QGraphicsItem;

class CrashNotice {
public:
    static constexpr int kTag = 2500;
    using Opener = std::function<void(const QUrl&)>;

    // Shows the notice over screen when reports waited (oldest first); null when none did.
    // The opener defaults to the desktop's (QDesktopServices).
    static KSDialog* showIfReports(const QStringList& reports, QGraphicsItem* screen, Opener opener = {});
    // The report's name once set aside.
    static QString seenPath(const QString& report);

    CrashNotice() = delete;
};
