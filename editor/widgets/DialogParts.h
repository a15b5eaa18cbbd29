#pragma once
// What the two message panels share: the text style, the text measurement, and the
// building of the panel (text view and button row).

#include "kit/Button.h"
#include "kit/TextView.h"

#include <functional>

namespace dialog_parts {

constexpr double kPanelWidth = 250;
constexpr double kTextInset = 15;
constexpr double kTextWidth = 220;
constexpr double kButtonRowHeight = 44;

kit::TextStyle textStyle();
double textViewHeight(const QString& text, const kit::TextStyle& style, double width);

struct Parts {
    kit::TextView* textView = nullptr;
    kit::Button* actionButton = nullptr;
    kit::Button* dismissButton = nullptr;
};

// Sizes the panel for the text, adds the text view, then the buttons for the callbacks
// given (action: "Ok", dismiss: "Cancel").
Parts buildPanel(kit::View* panel, const QString& text, bool withAction, bool withDismiss);

} // namespace dialog_parts
