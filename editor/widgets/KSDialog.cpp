/*
 * Builds a dark message panel with dialog_parts and lets only one panel wait for an answer over a
 * view at a time. showWithText stores the callbacks and buttons, then either calls appear or hides
 * the panel with waiting_ set. Each panel's arrival_ number fixes its place in the line. When a
 * panel is answered, close runs; when an unanswered one is taken away, itemChange runs. Both set
 * closing_ and call showNextOn, which brings up the earliest waiting panel once no shown panel is
 * left over that view.
 */
#include "KSDialog.h"

#include "DialogParts.h"
#include "kit/Animate.h"

#include <QGraphicsDropShadowEffect>
#include <QPointer>

namespace {
const QColor kPanel(39, 42, 49);
}

KSDialog::KSDialog() : kit::View(nullptr) {}

KSDialog* KSDialog::showWithText(const QString& text, Callback action, Callback dismiss, QGraphicsItem* targetView)
{
    action_ = std::move(action);
    dismiss_ = std::move(dismiss);

    auto* shadow = new QGraphicsDropShadowEffect;
    shadow->setOffset(0, 0);
    shadow->setBlurRadius(14);
    shadow->setColor(QColor(0, 0, 0, 128));
    setGraphicsEffect(shadow);
    setBackgroundColor(kPanel);

    const dialog_parts::Parts parts = dialog_parts::buildPanel(this, text, bool(action_), bool(dismiss_));
    textView_ = parts.textView;
    actionButton_ = parts.actionButton;
    dismissButton_ = parts.dismissButton;
    addBlockButtons();

    if (targetView) {
        // Shared by all dialogs. Each one shown with a target takes the next number, starting at
        // 1, so a lower arrival_ means it came earlier.
        static quint64 arrivals = 0;
        arrival_ = ++arrivals;
        // Checked before this panel becomes the view's child. A panel already shown and not
        // closing there makes this one wait.
        const bool wait = answerAwaitedOn(targetView) != nullptr;
        setParentItem(targetView);
        // It stays on the centre of its screen as the window is resized (or first laid out).
        if (auto* screen = dynamic_cast<kit::View*>(targetView)) {
            QPointer<kit::View> guard(screen);
            // The connection has this panel as its context, and the guard makes sure the screen
            // still exists before its bounds are read.
            connect(screen, &kit::View::sizeChanged, this, [this, guard] {
                if (guard) setCenter(guard->bounds().center());
            });
        }
        if (wait) {
            waiting_ = true;
            setVisible(false);
        } else {
            appear();
        }
    }
    return this;
}

void KSDialog::appear()
{
    QGraphicsItem* view = parentItem();
    waiting_ = false;
    qreal top = 0;
    for (QGraphicsItem* sibling : view->childItems())
        if (sibling != this) top = std::max(top, sibling->zValue());
    // With siblings at z 0, 2 and 5, the panel gets 6.
    setZValue(top + 1);   // the topmost subview
    setCenter(view->boundingRect().center());
    setVisible(true);
    kit::setCenteredScale(this, 0.8);
    // Like the phone's animations, this one takes no touches while it runs.
    setUserInteractionEnabled(false);
    kit::animateSpring(this, {{this, "scale", 1.0}}, 0.3, 0, 1.0, 0, [this] {
        // A press during the grow animation sets closing_. Turning touches back on then would let
        // them reach a panel that is on its way out.
        if (!closing_) setUserInteractionEnabled(true);
    });
}

KSDialog* KSDialog::answerAwaitedOn(QGraphicsItem* view) const
{
    for (QGraphicsItem* child : view->childItems()) {
        auto* dialog = dynamic_cast<KSDialog*>(child);
        if (dialog && dialog != this && !dialog->closing_ && !dialog->waiting_) return dialog;
    }
    return nullptr;
}

void KSDialog::showNextOn(QGraphicsItem* view)
{
    KSDialog* next = nullptr;
    for (QGraphicsItem* child : view->childItems()) {
        auto* dialog = dynamic_cast<KSDialog*>(child);
        if (!dialog || dialog->closing_) continue;
        // Example: A is shown, B waits with arrival 3 and C waits with arrival 2. Nothing happens
        // while A is unanswered; once A closes, C appears before B.
        if (!dialog->waiting_) return;   // one is answered there still
        if (!next || dialog->arrival_ < next->arrival_) next = dialog;
    }
    if (next) next->appear();
}

QVariant KSDialog::itemChange(GraphicsItemChange change, const QVariant& value)
{
    // Taken away unanswered (its screen dismissed it): the next one in line shows.
    if (change == ItemParentChange && parentItem() && !closing_ && !waiting_) {
        QGraphicsItem* view = parentItem();
        closing_ = true;
        showNextOn(view);
    }
    return kit::View::itemChange(change, value);
}

void KSDialog::addBlockButtons()
{
    if (actionButton_) connect(actionButton_, &kit::Button::touchUpInside, this, &KSDialog::onAction);
    if (dismissButton_) connect(dismissButton_, &kit::Button::touchUpInside, this, &KSDialog::onDismiss);
}

void KSDialog::setActionText(const QString& title)
{
    if (actionButton_) actionButton_->setTitle(title);
}

void KSDialog::setDismissText(const QString& title)
{
    if (dismissButton_) dismissButton_->setTitle(title);
}

QString KSDialog::actionText() const { return actionButton_ ? actionButton_->title() : QString(); }
QString KSDialog::dismissText() const { return dismissButton_ ? dismissButton_->title() : QString(); }

void KSDialog::onAction()
{
    // close runs before the callback. A dialog shown from action_ over the same view therefore
    // finds this one closing: it appears at once, or waits behind the panel close has just brought
    // up.
    if (!action_ || closing_) return;
    close();
    action_();
}

void KSDialog::onDismiss()
{
    if (!dismiss_ || closing_) return;
    close();
    dismiss_();
}

void KSDialog::close()
{
    // One press closes the panel for good: a second press, even one that arrives before
    // the closing animation blocks touches, runs no callback.
    closing_ = true;
    setUserInteractionEnabled(false);
    // A panel never placed over a view stops here. Its flags still block callbacks, but it is
    // neither animated nor removed.
    if (!parentItem()) return;
    // Answered: the next dialog waiting over the view shows.
    showNextOn(parentItem());
    // It shrinks toward its centre, not its top-left corner, while fading out over 0.5 s, then
    // leaves its view. The itemChange that the removal causes does nothing because closing_ is
    // set.
    setTransformOriginPoint(bounds().center());
    kit::animateSpring(this, {{this, "scale", 0.8}, {this, "opacity", 0.0}}, 0.5, 0, 1.0, 0,
                       [this] { removeFromSuperview(); });
}

kit::TextStyle KSDialog::textStyle()
{
    return dialog_parts::textStyle();
}

double KSDialog::textViewHeightForAttributedText(const QString& text, double width)
{
    return dialog_parts::textViewHeight(text, dialog_parts::textStyle(), width);
}
