#pragma once
// The help hint: a red band that drops from under the 44-point top bar with a short text,
// an optional gesture picture, a close mark and, with an action, a "Show me how" button.
// A tap dismisses it; it also leaves by itself 35 seconds after it arrived.

#include "kit/Button.h"
#include "kit/Clock.h"
#include "kit/TextView.h"
#include "kit/View.h"

#include <functional>

class KSHelpCurtain : public kit::View {
    Q_OBJECT
public:
    using Callback = std::function<void()>;

    static constexpr double kTopBarHeight = 44;
    static constexpr double kButtonHeight = 44;
    static constexpr double kLifetime = 35.0;

    KSHelpCurtain();
    ~KSHelpCurtain() override;

    KSHelpCurtain* showWithText(const QString& text, int icon, QGraphicsItem* targetView);
    KSHelpCurtain* showWithText(const QString& text, int icon, QGraphicsItem* targetView, Callback action);

    // Run once when the user dismisses the curtain (a tap, or its button).
    void setOnDismiss(Callback callback) { onDismiss_ = std::move(callback); }
    const Callback& onDismiss() const { return onDismiss_; }
    // Run once when the curtain leaves by its own timer, so the owner can undo what it did
    // for the curtain (the help glow) just as for a dismissal.
    void setOnExpire(Callback callback) { onExpire_ = std::move(callback); }

    // Slides the band up and removes the curtain. Runs no callback; repeated calls do nothing.
    void hideCurtain();
    // Dismisses the curtain as a tap on it does.
    void dismiss();
    // The "Show me how" button's handler.
    void onAction();
    // The target view was resized: the band spans its new width, its text wrapped again and
    // its height following the text.
    void setBandWidth(double width);

    bool isHiding() const { return hiding_; }
    kit::View* contentView() const { return contentView_; }
    kit::Button* actionButton() const { return actionButton_; }
    kit::TextView* textView() const { return textView_; }

    static kit::TextStyle textStyle();
    static double textViewHeightForAttributedText(const QString& text, double width);

protected:
    void touchesBegan(const QPointF&) override {}
    void touchesEnded(const QPointF& pos) override;

private:
    void layoutCurtainWithText(const QString& text, QGraphicsItem* targetView, int icon);
    // The width the text wraps at in a band as wide as the target view.
    double textWidthFor(double targetWidth) const;
    void expire();

    kit::View* contentView_ = nullptr;
    kit::TextView* textView_ = nullptr;
    kit::Button* actionButton_ = nullptr;
    kit::View* closeMark_ = nullptr;
    kit::View* line_ = nullptr;
    kit::View* picture_ = nullptr;
    QString text_;
    double inset_ = 15;
    Callback onDismiss_;
    Callback onExpire_;
    Callback action_;
    bool hiding_ = false;
    kit::Clock::Token timer_ = 0;
};
