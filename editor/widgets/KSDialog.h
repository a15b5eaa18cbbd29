#pragma once
// The message and confirmation panel: a dark 250-point panel with a centred text and one
// or two white buttons along its bottom ("Ok" for the action, "Cancel" for the dismiss
// callback). It is shown over a view without a backdrop, so touches beside it still
// reach the screen, and it removes itself after a button press.
//
// One dialog at a time over a view: a dialog shown while another waits for its answer there
// waits, hidden, in the order it came, and shows once the one on screen is answered or
// taken away. A waiting dialog is already the view's child (its tag is found, it goes with
// the view, taking it away takes it out of the line).

#include "kit/Button.h"
#include "kit/TextView.h"
#include "kit/View.h"

#include <functional>

class KSDialog : public kit::View {
    Q_OBJECT
public:
    using Callback = std::function<void()>;

    KSDialog();

    // Builds the panel and, with a target, shows it centred on the target (growing from
    // 80 % in 0.3 s). Returns this panel.
    KSDialog* showWithText(const QString& text, Callback action, Callback dismiss, QGraphicsItem* targetView);

    void setActionText(const QString& title);
    void setDismissText(const QString& title);
    QString actionText() const;
    QString dismissText() const;

    kit::Button* actionButton() const { return actionButton_; }
    kit::Button* dismissButton() const { return dismissButton_; }
    kit::TextView* textView() const { return textView_; }
    // A button was pressed: the panel is on its way out.
    bool isClosing() const { return closing_; }
    // Shown over its view, but behind another dialog that waits for its answer there.
    bool isWaiting() const { return waiting_; }

    // The buttons' handlers: start closing, then run the matching callback.
    void onAction();
    void onDismiss();

    static kit::TextStyle textStyle();
    static double textViewHeightForAttributedText(const QString& text, double width);

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;

private:
    void addBlockButtons();
    void close();
    // Shows the panel centred on its view, growing from 80 % in 0.3 s.
    void appear();
    // The dialog over view that waits for its answer, other than this one, or null.
    KSDialog* answerAwaitedOn(QGraphicsItem* view) const;
    // The next waiting dialog over view appears, unless one is answered there still.
    static void showNextOn(QGraphicsItem* view);

    Callback action_;
    Callback dismiss_;
    kit::TextView* textView_ = nullptr;
    kit::Button* actionButton_ = nullptr;
    kit::Button* dismissButton_ = nullptr;
    bool closing_ = false;
    bool waiting_ = false;
    quint64 arrival_ = 0;   // the order dialogs came in
};
