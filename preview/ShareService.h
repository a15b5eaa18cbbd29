#pragma once
// Hands finished pictures to other applications of the desktop. The preview's "Open in"
// and the square crop's "Share" go through it; tests give the screens a recording fake.

#include <QString>

class ShareService {
public:
    virtual ~ShareService() = default;
    // Opens the file in the desktop's default application for its type. False when none
    // could be started.
    virtual bool openFile(const QString& path) = 0;
    // Whether an application is registered for the URL scheme.
    virtual bool canOpenScheme(const QString& scheme) = 0;
};

// The desktop's own: QDesktopServices opens files, and a scheme counts as registered when
// "xdg-mime query default x-scheme-handler/<scheme>" names a handler.
class DesktopShareService : public ShareService {
public:
    bool openFile(const QString& path) override;
    bool canOpenScheme(const QString& scheme) override;

    static DesktopShareService& shared();
};
