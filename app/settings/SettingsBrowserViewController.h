#pragma once
// The settings' in-app web page: a top bar with the page's title and a back button that
// returns to the list, and the page itself (the web module's, loaded on the first page)
// with the waiting indicator while it loads and a dialog with the reason when it fails.
//
// The page is the window's one web view, laid over the window where the screen's page
// area is on screen. It starts loading once the screen has come in, shows once the page
// has loaded (the indicator and the failure dialog are drawn in the scene, under it), and
// hides as the screen goes.

#include "kit/ViewController.h"

#include <QPointer>
#include <QString>
#include <QUrl>

#include "MVLoadingIndicator.h"
#include "MVTopBar.h"
#include "WebPage.h"

class SettingsBrowserViewController : public kit::ViewController {
    Q_OBJECT
public:
    // Before the QApplication exists: contexts shared with the web engine, and its sandbox
    // switched off where it cannot run (as root, which CI is).
    static void prepareEnvironment();

    SettingsBrowserViewController();
    ~SettingsBrowserViewController() override;

    QString targetTitle() const { return targetTitle_; }
    void setTargetTitle(const QString& title) { targetTitle_ = title; }
    QUrl targetWebsite() const { return targetWebsite_; }
    void setTargetWebsite(const QUrl& url) { targetWebsite_ = url; }

    MVTopBar* mvTopBar() const { return mvTopBar_; }
    // The window's web page while this screen uses it (null before it has come in, or when
    // the web module could not be loaded).
    WebPage* webView() const;
    MVLoadingIndicator* loadingIndicator() const { return loadingIndicator_; }

    // The web view's load events.
    void webViewDidStartLoad();
    void webViewDidFinishLoad();
    void didFailLoadWithError(const QString& description);
    void showLoadingIndicator(bool show);
    void onBackButtonTap();
    // What a page that could not be loaded says.
    static constexpr const char* kPageFailedText =
        "The page could not be loaded. Check the internet connection and try again.";
    // What the screen says when the program's web module cannot be loaded.
    static constexpr const char* kNoWebModuleText =
        "Web pages cannot be shown: a part of Lumetta is missing. Reinstalling it should help.";
    // The back (or done) button's press, while it takes input.
    bool goBack() override;

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

signals:
    // A load ended (ok false on failure), for tests and the frame of the page.
    void loadEnded(bool ok);

protected:
    void viewDidLoad() override;

private:
    void makeWebView();
    void placeWebView();
    void updateWebViewVisibility();
    void releaseWebView();

    QPointer<MVTopBar> mvTopBar_;
    kit::View* pageArea_ = nullptr;
    QPointer<QWidget> webView_;   // the window's one web page, while this screen uses it
    QPointer<MVLoadingIndicator> loadingIndicator_;
    QString targetTitle_;
    QUrl targetWebsite_;
    bool onScreen_ = false;
    bool failed_ = false;
};
