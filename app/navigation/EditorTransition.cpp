/*
 * Builds the editor's push and pop from temporary overlay views laid over the container. animate
 * calls resetToContainer, then push or pop hides a real screen behind a snapshot and springs the
 * screens sideways. The spring's completion removes the overlays, shows the hidden screen again
 * and completes the transition. Push also carries the tapped thumbnail inside a clipping view and
 * shows a loading indicator, which shrinks and fades only after the transition has completed.
 */
#include "EditorTransition.h"

#include "EditorViewController.h"
#include "MVLoadingIndicator.h"
#include "TransitionLayout.h"
#include "kit/Animate.h"
#include "kit/ImageView.h"
#include "kit/Screen.h"

#include <QPointer>

namespace {

// Transient views sit above both screens while the transition runs.
constexpr double kOverlayZ = 10;

} // namespace

void EditorTransition::animate(kit::TransitionContext& context)
{
    resetToContainer(context);
    if (present) push(context);
    else pop(context);
}

void EditorTransition::push(kit::TransitionContext& context)
{
    kit::View* container = context.container;
    kit::View* editorView = context.toView;
    kit::View* outgoing = context.fromView;
    const QRectF bounds = container->bounds();
    const double width = bounds.width();

    // The outgoing screen as it looks now, with the tapped cell's place blacked out.
    kit::ImageView* snapshot = kit::snapshotView(outgoing);
    // The black cover is a child of the snapshot, so it slides with it and goes when the snapshot
    // is removed.
    auto* black = new kit::View(snapshot);
    black->setBackgroundColor(Qt::black);
    black->setFrame(transitionFrameFrom);
    outgoing->setVisible(false);

    auto* indicator = new MVLoadingIndicator;

    // The thumbnail, clipped to the editor's photo area.
    const QRectF photoArea = EditorViewController::photoArea(bounds.size());
    kit::View* clip = nullptr;
    kit::ImageView* thumbnail = nullptr;
    // On a pad no thumbnail is made, so clip and thumbnail stay null and every later step checks
    // them before use.
    if (!kit::Screen::isPad()) {
        clip = new kit::View;
        clip->setFrame(photoArea);
        clip->setClipsToBounds(true);
        thumbnail = new kit::ImageView(clip);
        thumbnail->setBackgroundColor(QColor(128, 128, 128));
        thumbnail->setImage(transitionImage);
        thumbnail->setContentMode(kit::ImageView::ContentMode::AspectFill);
        // The clip sits at photoArea, so frames are moved into its coordinates: a cell at (40,300)
        // with the photo area at (0,80) becomes (40,220).
        thumbnail->setFrame(transitionFrameFrom.translated(-photoArea.topLeft()));
    }

    snapshot->setParentItem(container);
    snapshot->setZValue(kOverlayZ);
    if (clip) {
        clip->setParentItem(container);
        clip->setZValue(kOverlayZ + 1);
    }
    indicator->setParentItem(container);
    indicator->setZValue(kOverlayZ + 2);
    indicator->setCenter(bounds.center());

    // The editor starts one width to the right and takes no touches until the spring's completion
    // enables them.
    editorView->setX(width);
    editorView->setUserInteractionEnabled(false);

    // Both move by one full width, so the editor's left edge and the snapshot's right edge stay
    // together as they slide.
    std::vector<kit::PropertyChange> changes = {{editorView, "x", 0.0}, {snapshot, "x", -width}};
    if (thumbnail) {
        const QRectF to = transitionFrameTo.translated(-photoArea.topLeft());
        changes.push_back({thumbnail, "pos", to.topLeft()});
        changes.push_back({thumbnail, "size", to.size()});
    }
    // Each view is reached through a QPointer in the completion, which becomes null if that view
    // is destroyed before the spring ends; clip starts null on a pad.
    QPointer<kit::View> editorGuard(editorView), outgoingGuard(outgoing), indicatorGuard(indicator);
    QPointer<kit::View> snapshotGuard(snapshot), clipGuard(clip);
    const std::function<void()> complete = context.completeTransition;
    transitionImage = QImage();
    kit::animateSpring(container, changes, kDuration, 0, 1.0, 0,
                       [=] {
                           if (snapshotGuard) snapshotGuard->removeFromSuperview();   // with the black cover
                           if (clipGuard) clipGuard->removeFromSuperview();
                           if (outgoingGuard) outgoingGuard->setVisible(true);
                           // complete() runs before the indicator animation starts, so the 0.325 s
                           // shrink and fade plays over the finished editor.
                           complete();
                           if (editorGuard) editorGuard->setUserInteractionEnabled(true);
                           if (!indicatorGuard) return;
                           kit::animate(indicatorGuard, {{indicatorGuard, "scale", 0.5}, {indicatorGuard, "opacity", 0.0}},
                                        0.325, 0, QEasingCurve(QEasingCurve::InOutQuad), [indicatorGuard] {
                                            if (indicatorGuard) indicatorGuard->removeFromSuperview();
                                        });
                       });
}

void EditorTransition::pop(kit::TransitionContext& context)
{
    kit::View* container = context.container;
    kit::View* editorView = context.fromView;
    kit::View* incoming = context.toView;
    const double width = container->bounds().width();

    kit::ImageView* snapshot = kit::snapshotView(editorView);
    // The incoming screen is stacked below the editor, and the editor's snapshot lies above both
    // at kOverlayZ, so the snapshot slides out over the returning screen.
    incoming->stackBefore(editorView);
    snapshot->setParentItem(container);
    snapshot->setZValue(kOverlayZ);
    editorView->setVisible(false);
    // Incoming starts one width to the left; both move by one width, so incoming ends at x 0 and
    // the snapshot at +width, off the container.
    incoming->setX(-width);

    QPointer<kit::View> snapshotGuard(snapshot);
    const std::function<void()> complete = context.completeTransition;
    kit::animateSpring(container, {{incoming, "x", 0.0}, {snapshot, "x", width}}, kDuration, 0, 1.0, 0, [=] {
        if (snapshotGuard) snapshotGuard->removeFromSuperview();
        complete();
    });
}
