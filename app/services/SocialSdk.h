#pragma once
// The social-network SDK the application reports to: its launch handler (whose answer is
// the launch result), the URLs no other client takes, and each activation. LocalSocialSdk
// is the Linux stand-in: it talks to no network, records the events it is given and
// answers as the SDK does when it has nothing to do (launch: handled; a URL: not ours).

#include <QString>
#include <QStringList>
#include <QUrl>

class SocialSdk {
public:
    virtual ~SocialSdk() = default;
    virtual bool didFinishLaunching(const QUrl& launchUrl, const QString& sourceApplication) = 0;
    virtual bool openUrl(const QUrl& url, const QString& sourceApplication) = 0;
    virtual void activateApp() = 0;
};

class LocalSocialSdk : public SocialSdk {
public:
    bool didFinishLaunching(const QUrl& launchUrl, const QString& sourceApplication) override;
    bool openUrl(const QUrl& url, const QString& sourceApplication) override;
    void activateApp() override;

    // "launch", "open <url>", "activate", in the order they came.
    const QStringList& events() const { return events_; }

private:
    QStringList events_;
};
