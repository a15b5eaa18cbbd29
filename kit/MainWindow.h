#pragma once
// The application's one window: a Graphics View over an OpenGL ES 2.0 viewport that shows
// the root screen at the window's size. A first start opens it at about four fifths of the
// desktop's free area (landscape on a landscape screen); once it remembers itself, it opens
// where and as it was left. It keeps the main screen's size and scale current.

#include <QGraphicsView>
#include <QUrl>
#include <functional>

class QMimeData;

namespace kit {

class UserDefaults;
class View;
class ViewController;

class MainWindow : public QGraphicsView {
    Q_OBJECT
public:
    // useGL false gives a raster viewport (tests of layout that need no GL).
    explicit MainWindow(bool useGL = true, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Sets the OpenGL ES 2.0 default surface format, and keeps the renderer's compiled
    // shaders in a private folder of the program's cache (<cache>/shaders), where every
    // later start finds them (nowhere when that folder cannot be made). Call before the
    // QApplication exists.
    static void prepareGLEnvironment();
    // With on, the first window's GL context, once it shows, starts building the engine's
    // shader programs ahead on workers of their own (pi_src/programwarmup.h) into that
    // cache, so that no tool's first use waits for them; they stop when the application
    // quits. The program turns it on; tests leave it off.
    static void setBuildsProgramsAhead(bool on);

    void setRootViewController(ViewController* root);   // takes ownership
    ViewController* rootViewController() const { return root_; }
    View* rootContainer() const { return container_; }

    // The first start's size in the desktop's available area: about 80 % of it each way,
    // at least 1100 wide on a landscape screen when the screen has the room.
    static QSize preferredSize(const QRect& available);
    // Opens the window as it was left (size, place, maximised) when `defaults` hold it,
    // else at the preferred size centred on the screen; keeps it there when it closes.
    void rememberPlacement(UserDefaults* defaults);
    // The window title names the photo being edited ("" for none).
    void setDocumentName(const QString& name);
    // Asked before the window closes (the close button, Ctrl+Q): false keeps it open (the
    // question's owner asks the person and closes it later). Unset: it closes.
    void setCloseQuestion(std::function<bool()> mayClose) { mayClose_ = std::move(mayClose); }
    // The main window a screen's item is shown in, or none.
    static MainWindow* containing(const QGraphicsItem* item);
    // Repaints only `area` of the viewport (its pixels) at the next repaint, for a view that
    // redraws a part of itself many times a second (a brush's stroke); the rest of the GL
    // viewport keeps what it shows. Any change of an item in the scene, a resize or a new
    // showing repaints the whole viewport as every repaint does otherwise.
    void updateViewportPart(const QRect& area);
    // While a window repaints only parts of its viewport: their bounds in the viewport's
    // device pixels, for drawing done natively; empty during any other paint.
    static QRect partRepaintedNow();
    static constexpr const char* kPlacementKey = "MainWindowPlacement";
    // The smallest window the screens' layouts stay whole in (bars, strips and pull-tabs).
    static constexpr int kMinimumWidth = 300;
    static constexpr int kMinimumHeight = 480;

signals:
    // A trackpad pinch over the window, at a scene position (items route it to touches).
    void nativePinch(Qt::NativeGestureType type, double value, QPointF scenePos);
    // A picture file was dropped on the window (the first one, when several were).
    void imageDropped(const QUrl& file);

protected:
    void resizeEvent(QResizeEvent* event) override;
    // Keys go to the root screen first (it decides for the screen on top).
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // The window takes drops of picture files (by what the file holds, not its name).
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void relayout();
    static QUrl droppedImage(const QMimeData* data);
    void savePlacement();

    // The window's scene, which notes that something in it is to be painted again.
    class Scene : public QGraphicsScene {
    public:
        bool changed = true;

    protected:
        bool event(QEvent* event) override;
    };
    Scene scene_;
    View* container_ = nullptr;
    ViewController* root_ = nullptr;
    UserDefaults* placementDefaults_ = nullptr;
    std::function<bool()> mayClose_;
    // What the next repaint covers: the whole viewport, or only the parts asked for.
    bool wholeViewport_ = true;
    QRect viewportPart_;
};

} // namespace kit
