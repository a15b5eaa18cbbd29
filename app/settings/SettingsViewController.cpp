/*
 * Builds and runs the settings list. viewDidLoad makes the top bar and a scroll view. buildRows
 * fills settingsArray_ with three sections of shared SettingsData rows, and reloadData makes all
 * the cells again and stacks them by hand in the scroll view's content, recording them in cells_
 * and demoSwitch_. A row's tap calls a member action through a guarded pointer. Most actions open
 * a link: in another application, through the desktop's handler, or in a pushed
 * SettingsBrowserViewController. Opening URLs, checking schemes and checking the web module go
 * through replaceable process-wide function objects. Leaving posts kDemoSettingsDidUpdate once the
 * demo switch has changed.
 */
#include "SettingsViewController.h"
#include "kit/LogCategories.h"

#include "SettingsBrowserViewController.h"
#include "SettingsCells.h"
#include "SettingsLinks.h"
#include "WebPageModule.h"

#include "CloudAccounts.h"
#include "KSDialog.h"
#include "MVTopBar.h"
#include "NotificationCenter.h"
#include "SchemeHandlers.h"
#include "modes/EditorModeController.h"

#include "kit/Assets.h"
#include "kit/NavigationController.h"
#include "kit/ScrollView.h"
#include "kit/UserDefaults.h"
#include "kit/ViewTags.h"

#include <QDebug>
#include <QDesktopServices>
#include <QLocale>
#include <QSysInfo>
#include <QCoreApplication>

#include <sys/utsname.h>

namespace {

// The pitch between rows. Each cell is one point shorter, so the grey background shows as the
// separator.
constexpr double kRowHeight = 55;
constexpr double kAppHeaderHeight = 120;
constexpr double kHeaderHeight = 55;
constexpr double kSectionBottom = 10;
const QColor kBackground(223, 223, 223);

// A function-local static, made on first use and shared by every controller; setUrlOpener replaces
// it for all of them.
SettingsViewController::UrlOpener& urlOpener()
{
    static SettingsViewController::UrlOpener opener = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    return opener;
}

SettingsViewController::SchemeCheck& schemeCheck()
{
    static SettingsViewController::SchemeCheck check = [](const QUrl& url) {
        return scheme_handlers::canOpen(url.scheme() + "://");
    };
    return check;
}

SettingsViewController::WebPagesCheck& webPagesCheck()
{
    // True only when the shared web module loaded and provides a page maker.
    static SettingsViewController::WebPagesCheck check = [] { return webpagemodule::shared().maker != nullptr; };
    return check;
}

} // namespace

SettingsLinks& SettingsLinks::current()
{
    // One set of links for the whole process, so a change to it applies to every later tap.
    static SettingsLinks links;
    return links;
}

kit::NavigationController* SettingsViewController::makeSettingsNavigation(CloudAccounts& accounts)
{
    // The settings list is the root of the stack, which is what the page screen's back button
    // returns to.
    auto* navigation = new kit::NavigationController;
    navigation->pushViewController(new SettingsViewController(accounts), false);
    return navigation;
}

void SettingsViewController::setUrlOpener(UrlOpener opener)
{
    // An empty function brings back the default instead of installing a call that would fail.
    urlOpener() = opener ? std::move(opener) : [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

void SettingsViewController::setWebPagesCheck(WebPagesCheck check)
{
    webPagesCheck() = check ? std::move(check) : [] { return webpagemodule::shared().maker != nullptr; };
}

bool SettingsViewController::openExternal(const QUrl& url)
{
    return urlOpener()(url);
}

void SettingsViewController::setSchemeCheck(SchemeCheck check)
{
    schemeCheck() = check ? std::move(check) : [](const QUrl& url) { return scheme_handlers::canOpen(url.scheme() + "://"); };
}

// Only the address of accounts is kept, so the accounts object must outlive this controller.
SettingsViewController::SettingsViewController(CloudAccounts& accounts) : accounts_(&accounts) {}
SettingsViewController::~SettingsViewController() = default;

// --- Loading -------------------------------------------------------------------------------

void SettingsViewController::viewDidLoad()
{
    kit::View* root = view();
    root->setBackgroundColor(kBackground);

    auto* topBar = new MVTopBar(root);
    topBar->titleLabel()->setText(kit::localized("Settings"));
    topBar->leftButton()->setVisible(false);
    topBar->helpButton()->setVisible(false);
    topBar->splitButton()->setVisible(false);
    // The image is cleared so that the right button shows only the "Done" title.
    topBar->rightButton()->setImage(QImage());
    topBar->rightButton()->setTitle(kit::localized("Done"));
    topBar->rightButton()->setFont(kit::Assets::font("NotoSans", 14));
    topBar->rightButton()->setTitleColor(Qt::white);
    QPointer<SettingsViewController> self(this);
    connect(topBar->rightButton(), &kit::Button::touchUpInside, this, [self] {
        if (self) self->onDoneButtonTap();
    });
    mvTopBar_ = topBar;

    auto* list = new kit::ScrollView(root);
    list->setBackgroundColor(kBackground);
    settingsCollection_ = list;

    auto layout = [root, topBar, list] {
        const QSizeF size = root->size();
        topBar->setFrame(QRectF(0, 0, size.width(), MVTopBar::kHeight));
        list->setFrame(QRectF(0, MVTopBar::kHeight, size.width(), size.height() - MVTopBar::kHeight));
    };
    layout();
    // A new size rebuilds the cells too, because reloadData sizes each cell to the width of the
    // list.
    connect(root, &kit::View::sizeChanged, this, [this, layout] {
        layout();
        reloadData();
    });

    // buildRows must come first: reloadData only reads settingsArray_.
    buildRows();
    reloadData();
}

void SettingsViewController::buildRows()
{
    QPointer<SettingsViewController> self(this);
    // Each action holds a guarded pointer, so a tap after the controller is gone does nothing.
    auto row = [self](const char* title, void (SettingsViewController::*action)()) {
        return std::make_shared<SettingsData>(kit::localized(title), [self, action] {
            if (self) (self.data()->*action)();
        });
    };
    std::vector<std::shared_ptr<SettingsData>> first = {
        row("Send feedback", &SettingsViewController::onSendFeedback),
        row("Rate this app", &SettingsViewController::onRateThisApp),
        row("About this app", &SettingsViewController::onAboutThisApp),
    };
    // The demo row has no action of its own; its switch carries the state.
    auto demo = std::make_shared<SettingsData>(kit::localized("Lumetta Demo Pictures"), std::function<void()>());
    demo->showSwitch = true;
    // Both unlink rows are kept in members even when they are not listed, so the unlink handlers
    // can later remove the exact object that was shown.
    logoutCCloud_ = row("Unlink Creative Cloud", &SettingsViewController::onUnlinkCreativeCloud);
    logoutDropbox_ = row("Unlink Dropbox", &SettingsViewController::onUnlinkDropbox);
    std::vector<std::shared_ptr<SettingsData>> second = {row("Reset help guides", &SettingsViewController::onResetHelpGuides),
                                                         demo};
    // The unlink rows depend on the account state at the moment the list is built. An account
    // linked later gets a row only when buildRows runs again.
    if (accounts_->creativeCloudIsSignedIn()) second.push_back(logoutCCloud_);
    if (accounts_->dropboxIsLinked()) second.push_back(logoutDropbox_);
    std::vector<std::shared_ptr<SettingsData>> third = {
        row("Our other apps", &SettingsViewController::onOtherApps), row("Our website", &SettingsViewController::onWebsite),
        row("Instagram", &SettingsViewController::onInstagram),      row("Facebook", &SettingsViewController::onFacebook),
        row("Twitter", &SettingsViewController::onTwitter),          row("Vimeo", &SettingsViewController::onVimeo),
    };
    // Section 0 gets the product header and sections 1 and 2 get titled headers; reloadData and
    // removeRow depend on this order.
    settingsArray_ = {first, second, third};
}

void SettingsViewController::reloadData()
{
    kit::ScrollView* list = settingsCollection_;
    if (!list) return;
    // The list is small: every cell is made again.
    for (QGraphicsItem* child : list->contentView()->childItems()) {
        // Each child that is a graphics object is removed as a view before every cell is made
        // again.
        if (auto* object = child->toGraphicsObject()) static_cast<kit::View*>(object)->removeFromSuperview();
    }
    // cells_ and demoSwitch_ are reset, so neither keeps a pointer to a removed cell.
    cells_.assign(settingsArray_.size(), {});
    demoSwitch_ = nullptr;
    const double width = list->size().width();
    // With no account linked: section 0 ends at 121 + 3 × 55 + 10 = 296, section 1 at 296 + 55 + 2
    // × 55 + 10 = 471, and section 2 at 471 + 55 + 6 × 55 + 10 = 866, which becomes the content
    // height.
    double y = 0;
    for (size_t section = 0; section < settingsArray_.size(); ++section) {
        if (section == 0) {
            auto* header = new SettingsAppCell(list->contentView());
            header->setFrame(QRectF(0, y, width, kAppHeaderHeight));
            y += kAppHeaderHeight + 1;   // the first section's top inset
        } else {
            auto* header = new SettingsHeaderCell(list->contentView());
            header->setFrame(QRectF(0, y, width, kHeaderHeight));
            header->sectionHeaderTitle()->setText(kit::localized(section == 1 ? "App settings" : "Kestrova Social"));
            y += kHeaderHeight;
        }
        for (const std::shared_ptr<SettingsData>& data : settingsArray_[section]) {
            auto* cell = new SettingsCell(list->contentView());
            cell->setFrame(QRectF(0, y, width, kRowHeight - 1));   // a 1-point gap shows as the separator
            cell->cellTextLabel()->setText(data->title);
            cell->cellSwitch()->setVisible(data->showSwitch);
            if (data->showSwitch) {
                // The switch shows the opposite of the stored flag, since the flag records hiding
                // and the switch records showing.
                cell->cellSwitch()->setOn(!kit::UserDefaults::standard().boolForKey(kHideDemoPhotosKey));
                connect(cell->cellSwitch(), &SettingsSwitch::valueChanged, this, &SettingsViewController::onShowDemoPhotos);
                // If several rows showed a switch, demoSwitch_ would hold the last one; buildRows
                // makes only one.
                demoSwitch_ = cell->cellSwitch();
            }
            // The connection does not keep the row alive; once the row's last owner lets it go, a
            // tap is ignored. A row with an empty action is ignored as well.
            std::weak_ptr<SettingsData> weak = data;
            connect(cell, &SettingsCell::selected, this, [weak] {
                if (auto row = weak.lock(); row && row->action) row->action();
            });
            cells_[section].push_back(cell);
            y += kRowHeight;
        }
        y += kSectionBottom;
    }
    list->setContentHeight(y);
}

kit::View* SettingsViewController::cellForRow(int section, int row) const
{
    // Indices out of range give null instead of failing.
    if (section < 0 || size_t(section) >= cells_.size() || row < 0 || size_t(row) >= cells_[section].size()) return nullptr;
    return cells_[section][row];
}

void SettingsViewController::removeRow(const std::shared_ptr<SettingsData>& row)
{
    // Only section 1 holds rows that can be removed. A row is matched by pointer identity, so it
    // must be the same object that buildRows stored.
    if (settingsArray_.size() < 2) return;
    std::vector<std::shared_ptr<SettingsData>>& section = settingsArray_[1];
    auto it = std::find(section.begin(), section.end(), row);
    if (it == section.end()) return;   // already gone (a second confirmation)
    section.erase(it);
    reloadData();
}

// --- Leaving -------------------------------------------------------------------------------

void SettingsViewController::viewWillDisappear(bool animated)
{
    kit::ViewController::viewWillDisappear(animated);
    // Posted when the switch has been changed at any time since this controller was made, even if
    // it was flipped back.
    if (demoSettingsChanged_) kit::NotificationCenter::defaultCenter().post(kDemoSettingsDidUpdate, this);
}

void SettingsViewController::onDoneButtonTap()
{
    // Disabling the button keeps a second tap from dismissing twice while the animation runs.
    if (mvTopBar_) mvTopBar_->rightButton()->setEnabled(false);
    dismissViewController(true);
}

// --- Rows ----------------------------------------------------------------------------------

void SettingsViewController::presentBrowserWithURL(const QString& url, const QString& title)
{
    kit::NavigationController* navigation = navigationController();
    // Without a navigation stack there is nowhere to push the page, so the tap does nothing.
    if (!navigation) return;
    if (!webPagesCheck()()) {
        // Without the web pages' package the page opens in the desktop's browser; when none
        // can be started, the address is shown to be opened by hand.
        qCInfo(lcApp) << "web pages are not shown inside the program; opening" << url << "in the browser";
        if (!openExternal(QUrl(url)))
            (new KSDialog)->showWithText(kit::localized(kNoBrowserText).arg(url), [] {}, KSDialog::Callback(), view());
        return;
    }
    auto* browser = new SettingsBrowserViewController;
    browser->setTargetWebsite(QUrl(url));
    browser->setTargetTitle(title);
    navigation->pushViewController(browser, true);
}

QString SettingsViewController::hardwareString()
{
    struct utsname name {};
    // When uname fails, the hardware field is left empty.
    if (::uname(&name) != 0) return QString();
    return QString::fromUtf8(name.machine);
}

QString SettingsViewController::feedbackBody()
{
    const QLocale locale;
    const QStringList languages = QLocale::system().uiLanguages();
    // Uses the names of the default locale's language and territory, such as "German (Germany)".
    // The Language field is the system's first UI language, or empty if there is none.
    const QString country = QLocale::languageToString(locale.language()) + " (" +
                            QLocale::territoryToString(locale.territory()) + ")";
    const QString version = QCoreApplication::applicationVersion();
    // Nine %@ placeholders are filled in order by nine fields. Both the build and the version get
    // the application version.
    const QString format = "%@\n\n\n\n\n\n\n\n\n\n\n__\nApp name: %@\n App build: %@\n App version %@\n Hardware: %@\n"
                           " System version: %@\n System name: %@\n Country: %@\n Language: %@\n";
    const QStringList fields = {kit::localized("Please describe your problem or suggestion below"),
                                QCoreApplication::applicationName(),
                                version,
                                version,
                                hardwareString(),
                                QSysInfo::productVersion(),
                                QSysInfo::productType(),
                                country,
                                languages.isEmpty() ? QString() : languages.first()};
    QString body;
    int field = 0;
    // Fields are added to body, never to format, so a "%@" inside a field is copied as written. A
    // placeholder without a matching field would get an empty string from value().
    for (int i = 0; i < format.size(); ++i) {
        if (format.mid(i, 2) == "%@") {
            body += fields.value(field++);
            ++i;
        } else {
            body += format[i];
        }
    }
    return body;
}

QUrl SettingsViewController::feedbackMailUrl() const
{
    QUrl url;
    url.setScheme("mailto");
    url.setPath(SettingsLinks::current().supportAddress);
    // The subject and body are percent-encoded here, so the body's line feeds and spaces reach the
    // mail program as encoded text in the query.
    const QByteArray query = "subject=" + QUrl::toPercentEncoding(kit::localized("Support")) +
                             "&body=" + QUrl::toPercentEncoding(feedbackBody());
    url.setQuery(QString::fromLatin1(query));
    return url;
}

void SettingsViewController::sendFeedBackEmail()
{
    // A desktop without a mail application still "opens" a mailto address: nothing
    // happens. Without a handler the address is given to write to by hand.
    const QUrl mail = feedbackMailUrl();
    // The handler check runs first, and openExternal is tried only when it passes. Either one
    // failing falls back to the dialog that gives the address.
    if (schemeCheck()(mail) && openExternal(mail)) return;
    QString text = kit::localized("This device is unable to send email. Write to us at %@");
    text.replace("%@", SettingsLinks::current().supportAddress);
    (new KSDialog)->showWithText(text, [] {}, KSDialog::Callback(), view());
}

void SettingsViewController::onRateThisApp()
{
    // The tag keeps a second tap from stacking another rating dialog while one is still showing.
    if (kit::viewWithTag(view(), kRateDialogTag)) return;
    QPointer<SettingsViewController> self(this);
    KSDialog* dialog = (new KSDialog)->showWithText(
        kit::localized("Please rate our app or tell us what to improve!"),
        [] { openExternal(QUrl(SettingsLinks::current().ratingPage())); },
        [self] {
            if (self) self->onSendFeedback();
        },
        view());
    // The action button opens the rating page; the dismiss button runs onSendFeedback.
    dialog->setActionText(kit::localized("Love it!"));
    dialog->setDismissText(kit::localized("Feedback"));
    kit::setTag(dialog, kRateDialogTag);
}

void SettingsViewController::onAboutThisApp()
{
    presentBrowserWithURL(SettingsLinks::current().aboutPage(), "Lumetta");
}

void SettingsViewController::onResetHelpGuides()
{
    if (kit::viewWithTag(view(), kResetHelpDialogTag)) return;
    KSDialog* dialog = (new KSDialog)->showWithText(
        kit::localized("Reset help guides?"), [] { EditorModeController::shared().resetHelpKeys(); },
        [] { qCInfo(lcApp) << "do nothing"; }, view());
    kit::setTag(dialog, kResetHelpDialogTag);
}

void SettingsViewController::onShowDemoPhotos(bool on)
{
    kit::UserDefaults& defaults = kit::UserDefaults::standard();
    // Saved inverted and written at once; the list is told on disappearance through
    // demoSettingsChanged_.
    defaults.setBool(kHideDemoPhotosKey, !on);
    defaults.synchronize();
    demoSettingsChanged_ = true;
}

void SettingsViewController::onUnlinkDropbox()
{
    QPointer<SettingsViewController> self(this);
    // The row is captured by value, so the confirmation removes the very row that was shown.
    std::shared_ptr<SettingsData> row = logoutDropbox_;
    (new KSDialog)->showWithText(
        "Logout from Dropbox?",
        [self, row] {
            if (!self) return;
            // The accounts are unlinked first. removeRow ignores a row that is already gone, so a
            // second confirmation only unlinks again.
            self->accounts_->dropboxUnlinkAll();
            self->removeRow(row);
        },
        [] { qCInfo(lcApp) << "do nothing"; }, view());
}

void SettingsViewController::onUnlinkCreativeCloud()
{
    QPointer<SettingsViewController> self(this);
    std::shared_ptr<SettingsData> row = logoutCCloud_;
    (new KSDialog)->showWithText(
        "Logout from Creative Cloud?",
        [self, row] {
            if (!self) return;
            // The row goes only once sign-out calls back, and only if this controller still exists
            // by then.
            self->accounts_->creativeCloudSignOut([self, row] {
                if (self) self->removeRow(row);
            });
        },
        [] { qCInfo(lcApp) << "do nothing"; }, view());
}

void SettingsViewController::onOtherApps()
{
    // Other apps always open outside the program, never in the in-app page.
    openExternal(QUrl(SettingsLinks::current().otherAppsPage()));
}

void SettingsViewController::onWebsite()
{
    presentBrowserWithURL(SettingsLinks::current().makerSite, "Kestrova");
}

void SettingsViewController::openAppOrPage(const QString& appLink, const QString& webPage, const QString& title)
{
    const QUrl app(appLink);
    // The application link is tried only when its scheme has a handler. If there is none, or
    // opening fails, the web page opens instead.
    if (schemeCheck()(app) && openExternal(app)) return;
    presentBrowserWithURL(webPage, title);
}

void SettingsViewController::onInstagram()
{
    const SettingsLinks& links = SettingsLinks::current();
    openAppOrPage(links.instagramApp, links.instagramWeb, kit::localized("Instagram"));
}

void SettingsViewController::onFacebook()
{
    const SettingsLinks& links = SettingsLinks::current();
    openAppOrPage(links.facebookApp, links.facebookWeb, kit::localized("Facebook"));
}

void SettingsViewController::onTwitter()
{
    const SettingsLinks& links = SettingsLinks::current();
    openAppOrPage(links.twitterApp, links.twitterWeb, kit::localized("Twitter"));
}

void SettingsViewController::onVimeo()
{
    // The video channel goes straight to the page, with no application link tried first.
    presentBrowserWithURL(SettingsLinks::current().vimeoChannel, kit::localized("Vimeo"));
}

bool SettingsViewController::goBack()
{
    // Clicking Done takes the same path as a tap: the button is disabled and the list is
    // dismissed.
    if (mvTopBar_) mvTopBar_->rightButton()->click();
    return true;
}
