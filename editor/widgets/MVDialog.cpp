/*
 * Builds the panel with dialog_parts and connects its buttons to the stored callbacks; placing,
 * showing and removing the panel are up to its owner.
 */
#include "MVDialog.h"

#include "DialogParts.h"

#include <QGraphicsDropShadowEffect>

MVDialog* MVDialog::initWithText(const QString& text, Callback action, Callback dismiss)
{
    action_ = std::move(action);
    dismiss_ = std::move(dismiss);
    auto* shadow = new QGraphicsDropShadowEffect;
    shadow->setOffset(0, 0);
    shadow->setBlurRadius(14);
    shadow->setColor(QColor(0, 0, 0, 128));
    setGraphicsEffect(shadow);
    setBackgroundColor(QColor(51, 51, 51));
    // A button is made only when its callback was given.
    const dialog_parts::Parts parts = dialog_parts::buildPanel(this, text, bool(action_), bool(dismiss_));
    actionButton_ = parts.actionButton;
    dismissButton_ = parts.dismissButton;
    addBlockButtons();
    return this;
}

void MVDialog::addBlockButtons()
{
    if (actionButton_) connect(actionButton_, &kit::Button::touchUpInside, this, &MVDialog::onAction);
    if (dismissButton_) connect(dismissButton_, &kit::Button::touchUpInside, this, &MVDialog::onDismiss);
}

void MVDialog::onAction()
{
    // There is no closing guard: each press runs the callback again, and the panel stays in place.
    if (action_) action_();
}

void MVDialog::onDismiss()
{
    if (dismiss_) dismiss_();
}

kit::TextStyle MVDialog::textStyle()
{
    return dialog_parts::textStyle();
}

double MVDialog::textViewHeightForAttributedText(const QString& text, double width)
{
    return dialog_parts::textViewHeight(text, dialog_parts::textStyle(), width);
}
