#pragma once
// The older form of the message panel: built like KSDialog on a (51, 51, 51) background,
// but never shown, animated or removed by itself; its buttons only run their callbacks.

#include "kit/Button.h"
#include "kit/TextView.h"
#include "kit/View.h"

#include <functional>

class MVDialog : public kit::View {
    Q_OBJECT
public:
    using Callback = std::function<void()>;

    MVDialog* initWithText(const QString& text, Callback action, Callback dismiss);

    kit::Button* actionButton() const { return actionButton_; }
    kit::Button* dismissButton() const { return dismissButton_; }

    void onAction();
    void onDismiss();

    static kit::TextStyle textStyle();
    static double textViewHeightForAttributedText(const QString& text, double width);

private:
    void addBlockButtons();

    Callback action_;
    Callback dismiss_;
    kit::Button* actionButton_ = nullptr;
    kit::Button* dismissButton_ = nullptr;
};
