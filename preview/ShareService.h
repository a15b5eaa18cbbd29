#pragma once
// Hands finished pictures to other applications of the desktop. The preview's "Open in"
// and the square crop's "Share" go through it; tests give the screens a recording fake.

#include <QString>
#include <QStringList>
#include <functional>

class ShareService {
public:
    virtual ~ShareService() = default;
    // Opens the file in another application for its type. False when none could be
    // started (none there, or the person chose none).
    virtual bool openFile(const QString& path) = 0;
    // Whether an application is registered for the URL scheme.
    virtual bool canOpenScheme(const QString& scheme) = 0;
};

// The desktop's own. A file goes to the default application for its type, unless that is
// this program (it would only open the photo again): then the person chooses among the
// other applications registered for the type (their desktop entries, as the desktop's
// mimeinfo.cache lists them), or the only one is used. A scheme counts as registered when
// "xdg-mime query default x-scheme-handler/<scheme>" names a handler.
class DesktopShareService : public ShareService {
public:
    // Shows the applications' names and answers the index chosen, or -1.
    using Chooser = std::function<int(const QStringList& names)>;

    bool openFile(const QString& path) override;
    bool canOpenScheme(const QString& scheme) override;

    // The chooser; the default asks in a dialog.
    void setChooser(Chooser chooser) { chooser_ = std::move(chooser); }

    static DesktopShareService& shared();

private:
    Chooser chooser_;
};
