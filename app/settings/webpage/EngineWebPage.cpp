// The program's web module: web pages on Qt WebEngine. Loaded by WebPageModule on the first
// page; the rest of the program does not link the engine.
//
// The engine shares GL contexts with the window; the program sets Qt::AA_ShareOpenGLContexts
// before its QApplication exists (SettingsBrowserViewController::prepareEnvironment), and the
// engine's own start-up runs as this module is loaded.
#include "WebPage.h"

#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace {

class EngineWebPage : public QWebEngineView, public WebPage {
    Q_OBJECT
    Q_INTERFACES(WebPage)
public:
    EngineWebPage(QWidget* parent, const QColor& background) : QWebEngineView(parent)
    {
        page()->setBackgroundColor(background);
        connect(page(), &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
            if (!listener_) return;
            switch (info.status()) {
            case QWebEngineLoadingInfo::LoadStartedStatus:
                listener_(Load::Started, QString());
                break;
            case QWebEngineLoadingInfo::LoadSucceededStatus:
                listener_(Load::Succeeded, QString());
                break;
            case QWebEngineLoadingInfo::LoadFailedStatus:
                listener_(Load::Failed, info.errorString());
                break;
            case QWebEngineLoadingInfo::LoadStoppedStatus:
                listener_(Load::Stopped, QString());
                break;
            }
        });
    }

    QWidget* widget() override { return this; }
    void load(const QUrl& url) override { QWebEngineView::load(url); }
    void stop() override { QWebEngineView::stop(); }
    void setListener(Listener listener) override { listener_ = std::move(listener); }

private:
    Listener listener_;
};

class EngineWebPageMaker : public QObject, public WebPageMaker {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID LumettaWebPageMaker_iid)
    Q_INTERFACES(WebPageMaker)
public:
    WebPage* makePage(QWidget* parent, const QColor& background) override
    {
        auto* page = new EngineWebPage(parent, background);
        page->hide();
        return page;
    }
};

} // namespace

#include "EngineWebPage.moc"
