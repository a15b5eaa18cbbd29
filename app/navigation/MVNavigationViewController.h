#pragma once
// The application's root navigation: the photo browser at the bottom of the stack, the
// one maker of screens by storyboard name and identifier, the one presenter of modal
// screens (settings, help; the album picker through the photo library), and the chooser of
// every other transition. On the first launch, and whenever a handed-over image waits at
// start, it opens the editor at once.

#include "kit/NavigationController.h"
#include "kit/ScreenFactory.h"

#include <QImage>
#include <QRectF>
#include <functional>
#include <memory>

class HelpTransition;

class MVNavigationViewController : public kit::NavigationController {
    Q_OBJECT
public:
    static constexpr const char* kPhotosInitKey = "mvNavigationPhotosInit";

    // Makes the preview side's transition (present true for a push); until one is set the
    // preview screens slide.
    using PreviewTransitionMaker = std::function<std::unique_ptr<kit::Transition>(bool present)>;

    // The root screen (the photo browser) is pushed when the view loads.
    explicit MVNavigationViewController(kit::ViewController* root, QObject* parent = nullptr);
    ~MVNavigationViewController() override;

    // Screens by storyboard ("Main", "Preview", "Albums", "Help", "Settings") and
    // identifier (empty: the storyboard's initial screen). The editor, help and settings
    // screens are registered here; the other screens' owners register theirs.
    kit::ScreenFactory& screenFactory() { return factory_; }
    kit::ViewController* instantiateViewController(const QString& identifier, const QString& storyboard);

    void presentViewController(kit::ViewController* screen);
    void presentSettings();
    void presentHelpDialogWithType(unsigned type);
    // The album picker comes with the photo library, which presents it over this stack
    // with its own transition; the application gives the way to do it.
    void showAlbumFilter();
    void setAlbumFilterPresenter(std::function<void()> presenter) { albumFilterPresenter_ = std::move(presenter); }
    void pushInstagramCropWithImage(const QImage& image, const QImage& thumbnail);

    HelpTransition* helpTransition();

    QRectF transitionFrameFrom() const { return transitionFrameFrom_; }
    void setTransitionFrameFrom(const QRectF& frame) { transitionFrameFrom_ = frame; }
    QRectF transitionFrameTo() const { return transitionFrameTo_; }
    void setTransitionFrameTo(const QRectF& frame) { transitionFrameTo_ = frame; }
    QImage transitionImage() const { return transitionImage_; }
    void setTransitionImage(const QImage& image) { transitionImage_ = image; }
    bool editorInit() const { return editorInit_; }
    void setEditorInit(bool value) { editorInit_ = value; }

    void setPreviewTransitionMaker(PreviewTransitionMaker maker) { previewTransitionMaker_ = std::move(maker); }

    // The transition of a push or pop, or null for the plain slide.
    std::unique_ptr<kit::Transition> animationControllerForOperation(kit::NavigationOperation operation,
                                                                     kit::ViewController* from,
                                                                     kit::ViewController* to);
    // The transition of a presentation (presenting true) or dismissal, or null for the plain slide up.
    std::unique_ptr<kit::Transition> animationControllerForPresentation(bool presenting, kit::ViewController* screen);

    // The window's keys, for whatever is on top: Escape goes back (closes a dialog as its
    // Cancel does, dismisses a help curtain, else the screen on top's way back); Return
    // presses a dialog's default button; Ctrl+Z undoes; Ctrl+Q closes the window, the
    // normal way out.
    bool keyPressed(const QKeyEvent& event) override;

protected:
    void viewDidLoad() override;

private:
    void registerOwnScreens();
    void connectScreen(kit::ViewController* screen);

    kit::ViewController* root_;
    kit::ScreenFactory factory_;
    std::unique_ptr<HelpTransition> helpTransition_;
    QRectF transitionFrameFrom_;
    QRectF transitionFrameTo_;
    QImage transitionImage_;
    bool editorInit_ = false;
    PreviewTransitionMaker previewTransitionMaker_;
    std::function<void()> albumFilterPresenter_;
};
