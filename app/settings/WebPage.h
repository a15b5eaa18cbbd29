#pragma once
// A web page shown inside the window, as the program's web module makes it. The module
// (webpage/) is the only part of the program that links the web engine; it is loaded on the
// first page (WebPageModule), so a run that never opens one never maps the engine.
//
// Both interfaces are plain abstract classes known to Qt by name, so the program reaches
// them with qobject_cast without sharing any symbol with the module.

#include <QColor>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtPlugin>

#include <functional>

class QWidget;

class WebPage {
public:
    enum class Load { Started, Succeeded, Failed, Stopped };
    // Told of each step of a load; `error` is the engine's words on failure.
    using Listener = std::function<void(Load step, const QString& error)>;

    virtual ~WebPage() = default;
    virtual QWidget* widget() = 0;
    virtual void load(const QUrl& url) = 0;
    virtual void stop() = 0;
    // One listener at a time; an empty one stops the telling.
    virtual void setListener(Listener listener) = 0;
};

class WebPageMaker {
public:
    virtual ~WebPageMaker() = default;
    // A hidden page widget, child of `parent`, drawn on `background` until its page paints.
    virtual WebPage* makePage(QWidget* parent, const QColor& background) = 0;
};

#define LumettaWebPage_iid "org.lumetta.WebPage/1"
#define LumettaWebPageMaker_iid "org.lumetta.WebPageMaker/1"
Q_DECLARE_INTERFACE(WebPage, LumettaWebPage_iid)
Q_DECLARE_INTERFACE(WebPageMaker, LumettaWebPageMaker_iid)
