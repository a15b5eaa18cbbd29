#pragma once
// The settings list, in three sections: feedback, rating and the about page; the help
// reset, the demo-picture switch and the unlinking of the cloud accounts (shown only when
// linked as the screen loads); the maker's other applications, web site and social pages.
// It is the root of the settings' own navigation controller, which also holds the web page
// screen it pushes.

#include "CloudAccounts.h"
#include "SettingsData.h"

#include "kit/ViewController.h"

#include <QPointer>
#include <QUrl>
#include <functional>
#include <memory>
#include <vector>

#include "MVTopBar.h"
#include "SettingsCells.h"
#include "kit/ScrollView.h"

namespace kit {
class NavigationController;
}

class SettingsViewController : public kit::ViewController {
    Q_OBJECT
public:
    static constexpr const char* kHideDemoPhotosKey = "mvHideDemoPhotos";
    static constexpr const char* kDemoSettingsDidUpdate = "demoSettingsDidUpdate";
    static constexpr int kRateDialogTag = 1000;
    static constexpr int kResetHelpDialogTag = 1001;

    // The settings' navigation controller with this screen as its root, over these accounts.
    static kit::NavigationController* makeSettingsNavigation(CloudAccounts& accounts);

    // How links leave the application (the person's browser, mail program or the service's
    // application); tests record them instead. Returns false when nothing can open it.
    using UrlOpener = std::function<bool(const QUrl&)>;
    static void setUrlOpener(UrlOpener opener);
    static bool openExternal(const QUrl& url);
    // Whether the desktop has an application for a link's scheme; tests decide.
    using SchemeCheck = std::function<bool(const QUrl&)>;
    static void setSchemeCheck(SchemeCheck check);
    // Whether web pages can be shown inside the program (its web module, a package of its own,
    // loads); without them a page opens in the desktop's browser. Tests decide.
    using WebPagesCheck = std::function<bool()>;
    static void setWebPagesCheck(WebPagesCheck check);
    // What the settings say when no browser could be started for a page.
    static constexpr const char* kNoBrowserText = "No web browser could be started. Open this address in one:\n%1";

    explicit SettingsViewController(CloudAccounts& accounts = CloudAccounts::services());
    ~SettingsViewController() override;

    // Rows per section, as shown.
    const std::vector<std::vector<std::shared_ptr<SettingsData>>>& settingsArray() const { return settingsArray_; }
    bool demoSettingsChanged() const { return demoSettingsChanged_; }
    MVTopBar* mvTopBar() const { return mvTopBar_; }
    kit::ScrollView* settingsCollection() const { return settingsCollection_; }
    // The row's view (for taps), or null.
    kit::View* cellForRow(int section, int row) const;
    SettingsSwitch* demoSwitch() const { return demoSwitch_; }

    void presentBrowserWithURL(const QString& url, const QString& title);
    void sendFeedBackEmail();
    // The feedback mail as a mailto: link (subject "Support", the body's format).
    QUrl feedbackMailUrl() const;
    static QString feedbackBody();
    static QString hardwareString();

    void onSendFeedback() { sendFeedBackEmail(); }
    void onRateThisApp();
    void onAboutThisApp();
    void onResetHelpGuides();
    void onShowDemoPhotos(bool on);
    void onUnlinkCreativeCloud();
    void onUnlinkDropbox();
    void onOtherApps();
    void onWebsite();
    void onInstagram();
    void onFacebook();
    void onTwitter();
    void onVimeo();
    void onDoneButtonTap();
    // The back (or done) button's press, while it takes input.
    bool goBack() override;

    void viewWillDisappear(bool animated) override;

protected:
    void viewDidLoad() override;

private:
    void buildRows();
    void reloadData();
    void removeRow(const std::shared_ptr<SettingsData>& row);
    void openAppOrPage(const QString& appLink, const QString& webPage, const QString& title);

    QPointer<MVTopBar> mvTopBar_;
    CloudAccounts* accounts_;
    QPointer<kit::ScrollView> settingsCollection_;
    std::vector<std::vector<std::shared_ptr<SettingsData>>> settingsArray_;
    std::shared_ptr<SettingsData> logoutCCloud_;
    std::shared_ptr<SettingsData> logoutDropbox_;
    std::vector<std::vector<kit::View*>> cells_;
    QPointer<SettingsSwitch> demoSwitch_;
    bool demoSettingsChanged_ = false;
};
