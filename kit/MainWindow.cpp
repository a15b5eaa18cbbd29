#include "kit/MainWindow.h"

#include "kit/LogCategories.h"
#include "kit/NavigationController.h"
#include "kit/Screen.h"
#include "kit/UserDefaults.h"
#include "kit/View.h"

#include "AppPaths.h"
#include "PhotoSideLimit.h"
#include "PrivateFiles.h"
#include "programwarmup.h"

#include <QCloseEvent>
#include <QDropEvent>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>
#include <QKeyEvent>
#include <QNativeGestureEvent>
#include <QOpenGLWidget>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QSurfaceFormat>

#include <cmath>
#include <memory>

namespace kit {

namespace {
const QColor kBackground(28, 29, 34);
constexpr double kShareOfDesktop = 0.8;
constexpr int kLandscapeMinimumWidth = 1100;
}

namespace {
QRect g_partRepainted;   // the viewport part being repainted now, in device pixels
bool g_buildsProgramsAhead = false;
bool g_shaderCacheKept = true;   // the renderer's compiled shaders are kept between draws and starts
} // namespace

void MainWindow::prepareGLEnvironment()
{
    // The engine talks to EGL directly, so Qt must make its contexts through EGL too.
    if (qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION")) qputenv("QT_XCB_GL_INTEGRATION", "xcb_egl");
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGLES);
    format.setVersion(2, 0);
    format.setDepthBufferSize(0);
    format.setStencilBufferSize(8);
    format.setSwapInterval(1);
    QSurfaceFormat::setDefaultFormat(format);
    // The engine's shaders, textures and targets outlive any one window (a window made
    // again, a viewport whose context is re-made): every window's context shares them.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The renderer compiles a shader's machine code at its first draw (most of a second for
    // the largest); its cache keeps that code for every later draw in any context and every
    // later start, in a private folder of ours (code others could replace would run here),
    // else nowhere. A folder chosen by the person (or the cache turned off) is left as it is.
    if (qEnvironmentVariableIsSet("MESA_SHADER_CACHE_DISABLE")) {
        g_shaderCacheKept = false;
    } else if (qEnvironmentVariableIsEmpty("MESA_SHADER_CACHE_DIR")) {
        const std::string cache = apppaths::cacheDirectory();
        std::string why;
        g_shaderCacheKept = !cache.empty() && privatefiles::makePrivateDirectory(cache + "/shaders", &why);
        if (g_shaderCacheKept) {
            qputenv("MESA_SHADER_CACHE_DIR", QFile::encodeName(QString::fromStdString(cache + "/shaders")));
        } else {
            qCWarning(lcEngine, "The compiled shaders are not kept between starts: %s",
                      why.empty() ? "there is no cache folder" : why.c_str());
            qputenv("MESA_SHADER_CACHE_DISABLE", "true");
        }
    }
}

void MainWindow::setBuildsProgramsAhead(bool on) { g_buildsProgramsAhead = on; }

QSize MainWindow::preferredSize(const QRect& available)
{
    if (available.width() < 1 || available.height() < 1) return QSize(1280, 800);
    int width = int(std::lround(available.width() * kShareOfDesktop));
    const int height = int(std::lround(available.height() * kShareOfDesktop));
    if (available.width() > available.height())
        width = std::max(width, std::min(kLandscapeMinimumWidth, available.width()));
    return QSize(std::max(width, std::min(kMinimumWidth, available.width())),
                 std::max(height, std::min(kMinimumHeight, available.height())));
}

void MainWindow::rememberPlacement(UserDefaults* defaults)
{
    placementDefaults_ = defaults;
    const QByteArray saved = defaults ? defaults->objectForKey(kPlacementKey).toByteArray() : QByteArray();
    if (!saved.isEmpty() && restoreGeometry(saved)) return;
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1600, 1000);
    QRect frame(QPoint(), preferredSize(available));
    frame.moveCenter(available.center());
    resize(frame.size());
    move(frame.topLeft());
}

void MainWindow::savePlacement()
{
    if (!placementDefaults_) return;
    placementDefaults_->setObject(kPlacementKey, saveGeometry());
    placementDefaults_->synchronize();
}

void MainWindow::setDocumentName(const QString& name)
{
    setWindowTitle(name.isEmpty() ? QStringLiteral("Lumetta") : QStringLiteral("%1 \u2014 Lumetta").arg(name));
}

MainWindow* MainWindow::containing(const QGraphicsItem* item)
{
    if (!item || !item->scene()) return nullptr;
    for (QGraphicsView* view : item->scene()->views()) {
        if (auto* window = qobject_cast<MainWindow*>(view)) return window;
    }
    return nullptr;
}

MainWindow::MainWindow(bool useGL, QWidget* parent) : QGraphicsView(parent)
{
    if (useGL) {
        auto* gl = new QOpenGLWidget;
        // Every frame repaints the whole viewport (the container fills it first), so the
        // widget's framebuffer need not be cleared before each paint.
        gl->setUpdateBehavior(QOpenGLWidget::PartialUpdate);
        setViewport(gl);
        // Nor is it filled with the palette's colour at each paint (a scroll area's viewport
        // is): a repaint of a part of the viewport keeps the rest as it was.
        gl->setAutoFillBackground(false);
        // The editor draws in this context: its limits set the largest photo side as soon
        // as the window shows, before any photo is decoded for it.
        auto found = std::make_shared<QMetaObject::Connection>();
        *found = connect(gl, &QOpenGLWidget::frameSwapped, this, [gl, found] {
            QObject::disconnect(*found);
            gl->makeCurrent();
            photoside::findInCurrentContext();
            // Built ahead into the renderer's cache, where the engine's first draws find them.
            if (g_buildsProgramsAhead && g_shaderCacheKept) {
                programwarmup::start();
                // The workers' contexts are on the window system's display, which goes
                // with the application.
                QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                                 [] { programwarmup::stop(); });
            }
        });
    }
    setScene(&scene_);
    setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    // The container below fills the whole viewport with the background colour; a brush of
    // the view's own would fill every pixel once more at each frame.
    setBackgroundBrush(Qt::NoBrush);
    viewport()->setAttribute(Qt::WA_AcceptTouchEvents);
    setWindowTitle("Lumetta");
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setMinimumSize(kMinimumWidth, kMinimumHeight);

    container_ = new View;
    container_->setBackgroundColor(kBackground);
    scene_.addItem(container_);

    const QScreen* screen = QGuiApplication::primaryScreen();
    resize(preferredSize(screen ? screen->availableGeometry() : QRect()));
    relayout();
}

MainWindow::~MainWindow()
{
    savePlacement();
    delete root_;   // the screens' views first, while the scene still exists
    root_ = nullptr;
}

void MainWindow::setRootViewController(ViewController* root)
{
    delete root_;
    root_ = root;
    if (!root_) return;
    root_->setParent(nullptr);
    root_->view()->setParentItem(container_);
    relayout();
}

bool MainWindow::Scene::event(QEvent* event)
{
    // The scene handles every change of its items (an update, a move, an item added or
    // removed, a new scene rectangle) in a call it queues to itself.
    if (event->type() == QEvent::MetaCall) changed = true;
    return QGraphicsScene::event(event);
}

QRect MainWindow::partRepaintedNow() { return g_partRepainted; }

void MainWindow::updateViewportPart(const QRect& area)
{
    if (area.isEmpty()) return;
    viewportPart_ |= area;
    viewport()->update(area);
}

void MainWindow::showEvent(QShowEvent* event)
{
    wholeViewport_ = true;
    QGraphicsView::showEvent(event);
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    wholeViewport_ = true;
    QGraphicsView::resizeEvent(event);
    relayout();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (mayClose_ && !mayClose_()) {
        event->ignore();
        return;
    }
    savePlacement();
    QGraphicsView::closeEvent(event);
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    if (root_ && root_->keyPressed(*event)) {
        event->accept();
        return;
    }
    QGraphicsView::keyPressEvent(event);
}

QUrl MainWindow::droppedImage(const QMimeData* data)
{
    if (!data) return QUrl();
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile() && !QImageReader::imageFormat(url.toLocalFile()).isEmpty()) return url;
    }
    return QUrl();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (droppedImage(event->mimeData()).isEmpty()) return event->ignore();
    event->acceptProposedAction();
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event)
{
    // The screens take no drops of their own: the whole window is the target.
    if (droppedImage(event->mimeData()).isEmpty()) return event->ignore();
    event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    const QUrl file = droppedImage(event->mimeData());
    if (file.isEmpty()) return event->ignore();
    event->acceptProposedAction();
    emit imageDropped(file);
}

bool MainWindow::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        emit nativePinch(gesture->gestureType(), gesture->value(), mapToScene(gesture->position().toPoint()));
        return true;
    }
    if (event->type() == QEvent::Paint) {
        // A GL viewport is always told to paint all of itself; where only parts were asked
        // for, the items are painted within them alone and the rest keeps its pixels.
        const QRect part = viewportPart_ & viewport()->rect();
        const bool whole = wholeViewport_ || scene_.changed || part.isEmpty();
        wholeViewport_ = scene_.changed = false;
        viewportPart_ = QRect();
        QPaintEngine* engine = whole ? nullptr : viewport()->paintEngine();
        if (engine && engine->type() == QPaintEngine::OpenGL2) {
            const qreal ratio = viewport()->devicePixelRatioF();
            const QRect pixels(QPoint(int(std::floor(part.left() * ratio)), int(std::floor(part.top() * ratio))),
                               QPoint(int(std::ceil((part.right() + 1) * ratio)) - 1,
                                      int(std::ceil((part.bottom() + 1) * ratio)) - 1));
            QPaintEvent partial(part);
            engine->setSystemClip(QRegion(pixels));
            g_partRepainted = pixels;
            const bool handled = QGraphicsView::viewportEvent(&partial);
            g_partRepainted = QRect();
            engine->setSystemClip(QRegion());
            return handled;
        }
    }
    return QGraphicsView::viewportEvent(event);
}

void MainWindow::relayout()
{
    const QSizeF size = viewport()->size();
    Screen::set(size, devicePixelRatioF());
    scene_.setSceneRect(QRectF(QPointF(0, 0), size));
    container_->setSize(size);
    if (root_) {
        root_->view()->setFrame(QRectF(QPointF(0, 0), size));
        if (auto* navigation = qobject_cast<NavigationController*>(root_)) navigation->layoutScreens();
    }
}

} // namespace kit
