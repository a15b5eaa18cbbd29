/*
 * Runs the application's navigation stack. It builds screens through a ScreenFactory and wires
 * each new editor's help requests back to itself. When the view loads, it pushes the root screen
 * and, on the first launch or with a pasted image waiting, queues an editor push. It answers the
 * base controller's transition and presentation queries with an editor transition, a preview-side
 * transition or the kept help transition. It also routes window keys to whichever dialog, help
 * curtain or top screen is in front. The transition frames and image are stored by setters and
 * copied into an EditorTransition only when an editor is pushed.
 */
#include "MVNavigationViewController.h"

#include "EditorTransition.h"
#include "HelpTransition.h"

#include "EditorViewController.h"
#include "KSDialog.h"
#include "KSHelpCurtain.h"
#include "KSPasteboard.h"
#include "sessionfiles.h"
#include "kit/UserDefaults.h"

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QKeyEvent>
#include <QPointer>

namespace {

// Hands the navigation controller's kept help transition to one presentation or dismissal.
class KeptTransition : public kit::Transition {
public:
    // Forwards to the controller's single HelpTransition, so the snapshot and blur it makes on
    // presentation are still there for the dismissal.
    explicit KeptTransition(kit::Transition* kept) : kept_(kept) {}
    double duration() const override { return kept_->duration(); }
    void animate(kit::TransitionContext& context) override { kept_->animate(context); }

private:
    kit::Transition* kept_;
};

// Compares the exact meta-object class name, so subclasses do not match; a null object gives
// false.
bool isClass(const QObject* object, const char* name)
{
    return object && qstrcmp(object->metaObject()->className(), name) == 0;
}

bool isPreviewSide(const QObject* screen)
{
    return isClass(screen, "PreviewViewController") || isClass(screen, "PreviewInstagramViewController") ||
           isClass(screen, "PreviewExportViewController");
}

// The open dialog or help curtain drawn highest in the window, or null.
QGraphicsObject* topPanel(const kit::View* root)
{
    if (!root || !root->scene()) return nullptr;
    // Items come in descending stacking order, so the first visible dialog that is not closing, or
    // curtain that is not hiding, is the front one; closing ones are passed over.
    for (QGraphicsItem* item : root->scene()->items(Qt::DescendingOrder)) {
        if (!item->isVisible()) continue;
        QGraphicsObject* object = item->toGraphicsObject();
        if (auto* dialog = qobject_cast<KSDialog*>(object); dialog && !dialog->isClosing()) return dialog;
        if (auto* curtain = qobject_cast<KSHelpCurtain*>(object); curtain && !curtain->isHiding()) return curtain;
    }
    return nullptr;
}

} // namespace

MVNavigationViewController::MVNavigationViewController(kit::ViewController* root, QObject* parent)
    : kit::NavigationController(parent), root_(root)
{
    registerOwnScreens();
    // The base controller asks these providers on each operation; a null result means its own
    // default animation.
    setTransitionProvider([this](kit::NavigationOperation operation, kit::ViewController* from,
                                 kit::ViewController* to) { return animationControllerForOperation(operation, from, to); });
    setPresentationProvider([this](bool presenting, kit::ViewController* screen) {
        return animationControllerForPresentation(presenting, screen);
    });
}

MVNavigationViewController::~MVNavigationViewController() = default;

void MVNavigationViewController::registerOwnScreens()
{
    // Only the editor is registered here; any other identifier depends on what other owners
    // register with screenFactory().
    factory_.registerScreen("Main", "editorVC", [] { return new EditorViewController; });
}

kit::ViewController* MVNavigationViewController::instantiateViewController(const QString& identifier,
                                                                           const QString& storyboard)
{
    kit::ViewController* screen = factory_.instantiate(identifier, storyboard);
    // Screens are connected as they are made; a null screen from the factory goes through
    // connectScreen, where qobject_cast yields null and nothing is connected.
    connectScreen(screen);
    return screen;
}

void MVNavigationViewController::connectScreen(kit::ViewController* screen)
{
    if (auto* editor = qobject_cast<EditorViewController*>(screen)) {
        connect(editor, &EditorViewController::helpDialogRequested, this,
                [this](unsigned type) { presentHelpDialogWithType(type); });
    }
}

void MVNavigationViewController::viewDidLoad()
{
    kit::NavigationController::viewDidLoad();
    // The root goes on the stack unanimated first, so a queued editor push lands above the
    // browser.
    if (root_) pushViewController(root_, false);
    kit::UserDefaults& defaults = kit::UserDefaults::standard();
    // Not the first launch and no pasted image waiting: the browser stays alone on top.
    if (defaults.boolForKey(kPhotosInitKey) && KSPasteboard::shared().pasteImage().isNull()) return;
    // A handed-over image would take the place of a stored edit: the browser, on top, is
    // told of it once the start is done, and asks first.
    if (defaults.boolForKey(kPhotosInitKey) && sessionfiles::hasStoredEdit()) {
        // The queued call re-sets the pasted image to itself after start-up, as the way the
        // browser is told of it; the null check skips it if the image is gone by then.
        QMetaObject::invokeMethod(
            this,
            [] {
                KSPasteboard& pasteboard = KSPasteboard::shared();
                if (!pasteboard.pasteImage().isNull()) pasteboard.setPasteImage(pasteboard.pasteImage());
            },
            Qt::QueuedConnection);
        return;
    }
    // First launch, or a handed-over image waiting: the editor at once. It takes the
    // waiting image itself, or else the start picture.
    editorInit_ = true;
    // The view is loaded before the window takes it in; the editor makes its engine in the
    // window's GL context, so it is pushed from the event loop, before the first frame.
    QPointer<MVNavigationViewController> self(this);
    // The QPointer makes the queued call do nothing if the controller was destroyed first; a null
    // editor from the factory is not pushed.
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self) return;
            if (kit::ViewController* editor = self->instantiateViewController("editorVC", "Main"))
                self->pushViewController(editor, false);
        },
        Qt::QueuedConnection);
    // The flag is stored before the queued push runs, so every later start takes one of the
    // earlier branches.
    defaults.setBool(kPhotosInitKey, true);
    defaults.synchronize();
}

void MVNavigationViewController::presentViewController(kit::ViewController* screen)
{
    kit::NavigationController::presentViewController(screen, true);
}

void MVNavigationViewController::presentSettings()
{
    // An empty identifier asks the factory for the Settings storyboard's initial screen.
    presentViewController(instantiateViewController(QString(), "Settings"));
}

void MVNavigationViewController::presentHelpDialogWithType(unsigned type)
{
    kit::ViewController* help = instantiateViewController("helpVC", "Help");
    if (!help) return;
    // The help screen gets its page as the int property helpIndex, set before it is presented.
    help->setProperty("helpIndex", int(type));
    presentViewController(help);
}

void MVNavigationViewController::showAlbumFilter()
{
    // With no presenter set, the request is ignored.
    if (albumFilterPresenter_) albumFilterPresenter_();
}

void MVNavigationViewController::pushInstagramCropWithImage(const QImage& image, const QImage& thumbnail)
{
    kit::ViewController* crop = instantiateViewController("instagramVC", "Preview");
    if (!crop) return;
    crop->setProperty("imageToCrop", image);
    crop->setProperty("imageToCropThumb", thumbnail);
    pushViewController(crop, true);
}

HelpTransition* MVNavigationViewController::helpTransition()
{
    // Made on first use and kept for the controller's lifetime, so a presentation and its
    // dismissal share one object.
    if (!helpTransition_) helpTransition_ = std::make_unique<HelpTransition>();
    return helpTransition_.get();
}

std::unique_ptr<kit::Transition> MVNavigationViewController::animationControllerForOperation(
    kit::NavigationOperation operation, kit::ViewController* from, kit::ViewController* to)
{
    const bool push = operation == kit::NavigationOperation::Push;
    // On a push the arriving screen decides, on a pop the leaving one: popping from the editor to
    // the browser gives an EditorTransition with present false.
    kit::ViewController* moving = push ? to : from;
    if (qobject_cast<EditorViewController*>(moving)) {
        auto transition = std::make_unique<EditorTransition>();
        transition->present = push;
        // Frames and image are copied only for a push; the pop path reads none of them.
        if (push) {
            transition->transitionFrameFrom = transitionFrameFrom_;
            transition->transitionFrameTo = transitionFrameTo_;
            transition->transitionImage = transitionImage_;
        }
        return transition;
    }
    // Preview screens get the maker's transition only once one is set; otherwise null, the default
    // slide.
    if (isPreviewSide(moving) && previewTransitionMaker_) return previewTransitionMaker_(push);
    return nullptr;
}

std::unique_ptr<kit::Transition> MVNavigationViewController::animationControllerForPresentation(
    bool presenting, kit::ViewController* screen)
{
    if (isClass(screen, "EditorHelpViewController")) {
        // The direction is written into the shared object before each wrapper is returned, so it
        // matches the request being answered.
        helpTransition()->present = presenting;
        return std::make_unique<KeptTransition>(helpTransition());
    }
    return nullptr;
}

bool MVNavigationViewController::keyPressed(const QKeyEvent& event)
{
    if (event.matches(QKeySequence::Quit)) {
        // Quit closes the window of the first view showing this scene; with no scene or no view
        // the key is still reported as handled.
        const QList<QGraphicsView*> views = view()->scene() ? view()->scene()->views() : QList<QGraphicsView*>();
        if (!views.isEmpty()) views.first()->window()->close();
        return true;
    }
    // Escape must come without modifiers; Return or keypad Enter may carry only the keypad
    // modifier.
    const bool escape = event.key() == Qt::Key_Escape && event.modifiers() == Qt::NoModifier;
    const bool enter = (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter) &&
                       (event.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    QGraphicsObject* panel = topPanel(view());
    if (auto* dialog = qobject_cast<KSDialog*>(panel)) {
        // A dialog answers first: Escape is its Cancel (its only button when it has one),
        // Return its Ok.
        if (escape) dialog->dismissButton() ? dialog->onDismiss() : dialog->onAction();
        else if (enter) dialog->actionButton() ? dialog->onAction() : dialog->onDismiss();
        // While a dialog is in front, Undo is also reported handled so it does not reach the
        // screen behind; other keys return false.
        return escape || enter || event.matches(QKeySequence::Undo);
    }
    // A curtain takes only Escape; any other key goes on to the checks below.
    if (auto* curtain = qobject_cast<KSHelpCurtain*>(panel); curtain && escape) {
        curtain->dismiss();
        return true;
    }
    // goBack and undoLastStep report whether the key was used.
    if (escape) return goBack();
    if (event.matches(QKeySequence::Undo)) return undoLastStep();
    // [ and ] size the editor's brush (Shift or AltGr may be needed to type them).
    const bool bracket = event.key() == Qt::Key_BracketLeft || event.key() == Qt::Key_BracketRight;
    // Brackets work only without Ctrl, Alt or Meta, with nothing presented and no transition
    // running.
    if (bracket && !(event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) &&
        !presentedViewController() && !isTransitioning()) {
        // ] steps the brush by +1 and [ by -1; if the top screen is not the editor, the key is not
        // handled.
        if (auto* editor = qobject_cast<EditorViewController*>(topViewController()))
            return editor->stepBrushSize(event.key() == Qt::Key_BracketRight ? 1 : -1);
    }
    return false;
}
