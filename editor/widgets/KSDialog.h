#pragma once
// The message and confirmation panel: a dark 250-point panel with a centred text and one
// or two white buttons along its bottom ("Ok" for the action, "Cancel" for the dismiss
// callback). It is shown over a view without a backdrop, so touches beside it still
// reach the screen, and it removes itself after a button press.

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

    // The buttons' handlers: start closing, then run the matching callback.
    void onAction();
    void onDismiss();

    static kit::TextStyle textStyle();
    static double textViewHeightForAttributedText(const QString& text, double width);

private:
    void addBlockButtons();
    void close();

    Callback action_;
    Callback dismiss_;
    kit::TextView* textView_ = nullptr;
    kit::Button* actionButton_ = nullptr;
    kit::Button* dismissButton_ = nullptr;
    bool closing_ = false;
};
