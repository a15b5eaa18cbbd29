/*
 * Shows one web page under a top bar for the settings screens. viewDidLoad builds the bar and an
 * empty page area. viewDidAppear finds or makes the window's web widget, routes its load events to
 * this controller and loads targetWebsite_. viewWillDisappear detaches the widget again. The load
 * events drive the waiting indicator and failed_, and from these updateWebViewVisibility decides
 * whether the widget shows. The widget is not deleted here: later controllers reuse it, found by
 * its object name in the window.
 */
#include "SettingsBrowserViewController.h"

#include "kit/LogCategories.h"

#include "KSDialog.h"
#include "MVLoadingIndicator.h"
#include "MVTopBar.h"
#include "WebPageModule.h"

#include "kit/Assets.h"
#include "kit/NavigationController.h"
#include "kit/Screen.h"

#include <QCoreApplication>
#include <QDebug>
#include <QGraphicsScene>
#include <QGraphicsView>

#include <unistd.h>

namespace {
const QColor kBackground(28, 29, 34);
const char* const kWebViewName = "settingsWebView";
}

void SettingsBrowserViewController::prepareEnvironment()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // A QTWEBENGINE_DISABLE_SANDBOX already set in the environment is left as it is, even when
    // running as root.
    if (::getuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

SettingsBrowserViewController::SettingsBrowserViewController() = default;

SettingsBrowserViewController::~SettingsBrowserViewController()
{
    // Detaching on destruction stops the load and leaves the widget hidden in the window for the
    // next settings page.
    releaseWebView();
}

void SettingsBrowserViewController::viewDidLoad()
{
    kit::View* root = view();
    root->setBackgroundColor(kBackground);
    auto* topBar = new MVTopBar(root);
    topBar->titleLabel()->setText(kit::localized("Settings"));
    topBar->rightButton()->setVisible(false);
    topBar->helpButton()->setVisible(false);
    topBar->splitButton()->setVisible(false);
    topBar->leftButton()->setImage(kit::Assets::image("ic_back", kit::Screen::scale()));
    QPointer<SettingsBrowserViewController> self(this);
    connect(topBar->leftButton(), &kit::Button::touchUpInside, this, [self] {
        if (self) self->onBackButtonTap();
    });
    mvTopBar_ = topBar;

    pageArea_ = new kit::View(root);
    pageArea_->setBackgroundColor(kBackground);
    // Reruns on every size change, because the web widget belongs to the window rather than the
    // scene and must be moved by hand to follow the page area.
    auto layout = [this, root, topBar] {
        const QSizeF size = root->size();
        topBar->setFrame(QRectF(0, 0, size.width(), MVTopBar::kHeight));
        pageArea_->setFrame(QRectF(0, MVTopBar::kHeight, size.width(), size.height() - MVTopBar::kHeight));
        placeWebView();
    };
    layout();
    connect(root, &kit::View::sizeChanged, this, layout);
}

WebPage* SettingsBrowserViewController::webView() const
{
    // Null when no widget is held, or when the guarded pointer was cleared because the widget was
    // deleted.
    return webView_ ? qobject_cast<WebPage*>(webView_.data()) : nullptr;
}

void SettingsBrowserViewController::makeWebView()
{
    // Waits until the view is in a scene shown by at least one window, because the widget is made
    // inside a window; a widget already held is kept.
    if (webView_ || !view()->scene() || view()->scene()->views().isEmpty()) return;
    QGraphicsView* window = view()->scene()->views().first();
    // One web page per window, made on first use and kept with the window: adding or
    // removing it while the window's GL view animates can bring the window down.
    WebPage* page = nullptr;
    // A widget left behind by an earlier controller is reused, found by name among the window's
    // direct children only.
    if (QWidget* existing = window->findChild<QWidget*>(kWebViewName, Qt::FindDirectChildrenOnly))
        page = qobject_cast<WebPage*>(existing);
    if (!page) {
        const webpagemodule::Loaded& module = webpagemodule::shared();
        // Without the module, the failure is final for this screen: failed_ keeps the page hidden,
        // the dialog explains why, and loadEnded(false) is emitted without any load being tried.
        if (!module.maker) {
            qCWarning(lcApp).noquote() << "The web module could not be loaded:\n" + module.error;
            failed_ = true;
            (new KSDialog)->showWithText(kit::localized(kNoWebModuleText), [] {}, KSDialog::Callback(), view());
            emit loadEnded(false);
            return;
        }
        page = module.maker->makePage(window, kBackground);
        // The name is what lets the next controller find this widget and reuse it.
        page->widget()->setObjectName(kWebViewName);
    }
    webView_ = page->widget();
    // Kept hidden until updateWebViewVisibility decides, so the page from a previous screen does
    // not flash before the new load starts.
    webView_->hide();
    QPointer<SettingsBrowserViewController> self(this);
    // The guarded pointer drops events that arrive after this controller is gone. Stopped only
    // removes the indicator: it does not set failed_ and does not emit loadEnded.
    page->setListener([self](WebPage::Load step, const QString& error) {
        if (!self) return;
        switch (step) {
        case WebPage::Load::Started:
            self->webViewDidStartLoad();
            break;
        case WebPage::Load::Succeeded:
            self->webViewDidFinishLoad();
            break;
        case WebPage::Load::Failed:
            self->didFailLoadWithError(error);
            break;
        case WebPage::Load::Stopped:
            self->showLoadingIndicator(false);
            break;
        }
    });
}

void SettingsBrowserViewController::releaseWebView()
{
    WebPage* page = webView();
    if (!page) return;
    // The listener is cleared before stop(), so no event from stopping, or from any later load,
    // reaches this controller. The widget is only hidden and forgotten, not deleted.
    page->setListener(WebPage::Listener());
    page->stop();
    webView_->hide();
    webView_ = nullptr;
}

void SettingsBrowserViewController::placeWebView()
{
    // Maps the page area's scene rectangle into the coordinates of the first view showing the
    // scene, and sets that as the widget's geometry. Nothing happens until the widget, the page
    // area and a view all exist.
    if (!webView_ || !pageArea_ || !pageArea_->scene() || pageArea_->scene()->views().isEmpty()) return;
    QGraphicsView* window = pageArea_->scene()->views().first();
    webView_->setGeometry(window->mapFromScene(pageArea_->sceneBoundingRect()).boundingRect());
}

void SettingsBrowserViewController::viewWillAppear(bool animated)
{
    kit::ViewController::viewWillAppear(animated);
    // An empty target title keeps the default "Settings" set in viewDidLoad.
    if (!targetTitle_.isEmpty() && mvTopBar_) mvTopBar_->titleLabel()->setText(targetTitle_);
}

void SettingsBrowserViewController::viewDidAppear(bool animated)
{
    kit::ViewController::viewDidAppear(animated);
    onScreen_ = true;
    // The page loads once the screen is in (the web view is not added to the window while
    // it animates).
    makeWebView();
    // The widget is released on each disappearance and load is called on each appearance, so
    // coming back to this screen loads the page again.
    if (WebPage* page = webView()) page->load(targetWebsite_);
    placeWebView();
    updateWebViewVisibility();
}

void SettingsBrowserViewController::updateWebViewVisibility()
{
    // While a load runs, loadingIndicator_ is set and the widget stays hidden, which leaves the
    // indicator (drawn in the scene, under the widget) visible.
    if (webView_) webView_->setVisible(onScreen_ && !loadingIndicator_ && !failed_);
}

void SettingsBrowserViewController::viewWillDisappear(bool animated)
{
    kit::ViewController::viewWillDisappear(animated);
    // onScreen_ is cleared first, so removing the indicator cannot show the widget again just
    // before it is released.
    onScreen_ = false;
    showLoadingIndicator(false);
    releaseWebView();
}

void SettingsBrowserViewController::webViewDidStartLoad()
{
    // A new load clears an earlier failure, so the page can show once this load finishes.
    failed_ = false;
    showLoadingIndicator(true);
}

void SettingsBrowserViewController::webViewDidFinishLoad()
{
    showLoadingIndicator(false);
    emit loadEnded(true);
}

void SettingsBrowserViewController::didFailLoadWithError(const QString& description)
{
    failed_ = true;
    qCWarning(lcApp).noquote() << "The web page could not be loaded:" << description;
    showLoadingIndicator(false);
    // The web engine's own words ("net::ERR_...") are for the log; a person reads a sentence.
    qInfo().noquote() << "Settings page" << targetWebsite_.toString() << "failed:" << description;
    (new KSDialog)->showWithText(kit::localized(kPageFailedText), [] {}, KSDialog::Callback(), view());
    // The failure dialog is drawn in the scene, and the widget stays hidden while failed_ is set,
    // so the dialog is not covered by the page.
    emit loadEnded(false);
}

void SettingsBrowserViewController::showLoadingIndicator(bool show)
{
    // A page can start loading again while the indicator is up (a redirect, a second
    // page): showing keeps the one already there.
    if (show) {
        if (!loadingIndicator_) {
            loadingIndicator_ = new MVLoadingIndicator(view());
            loadingIndicator_->setCenter(view()->bounds().center());
            loadingIndicator_->setZValue(5);
        }
    } else {
        // Hiding always clears the pointer, including when the indicator was already removed.
        if (loadingIndicator_) loadingIndicator_->removeFromSuperview();
        loadingIndicator_ = nullptr;
    }
    // Every change of the indicator decides again whether the widget may show.
    updateWebViewVisibility();
}

void SettingsBrowserViewController::onBackButtonTap()
{
    // Pops to the root of the stack, which is the settings list, not just one level back.
    if (kit::NavigationController* navigation = navigationController()) navigation->popToRootViewController(true);
}

bool SettingsBrowserViewController::goBack()
{
    // Goes through the button's click, so a back press takes the same path as a tap. It returns
    // true, claiming the press, even when there is no bar.
    if (mvTopBar_) mvTopBar_->leftButton()->click();
    return true;
}
