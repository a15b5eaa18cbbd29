#pragma once
// The title bar at the top of a screen: a title and up to four buttons (left, right,
// help, split), a hairline border along its bottom, and a soft glow that can light up
// behind the help button (or the split button). Screens wire the buttons themselves.

#include "kit/Button.h"
#include "kit/Label.h"
#include "kit/View.h"

#include <QPointer>

class CARadialGradientLayer;

class MVTopBar : public kit::View {
    Q_OBJECT
public:
    static constexpr double kHeight = 44;

    explicit MVTopBar(QGraphicsItem* parent = nullptr);

    kit::Button* leftButton() const { return leftButton_; }
    kit::Button* rightButton() const { return rightButton_; }
    kit::Button* helpButton() const { return helpButton_; }
    kit::Button* splitButton() const { return splitButton_; }
    kit::Label* titleLabel() const { return titleLabel_; }
    void setLeftButton(kit::Button* button) { leftButton_ = button; }
    void setRightButton(kit::Button* button) { rightButton_ = button; }
    void setHelpButton(kit::Button* button) { helpButton_ = button; }
    void setSplitButton(kit::Button* button) { splitButton_ = button; }
    void setTitleLabel(kit::Label* label) { titleLabel_ = label; }

    // The title for an editor mode (0 and 1 "Retouch", 2 "Looks", 3 "Tones", 4 "Reshape").
    void mvModeChangedTo(int mode);
    // Loading state: the title, and all four buttons hidden.
    void loadingWithTitle(const QString& title);
    // Sets the title; after the loading state also fades the four buttons back in.
    void resetTitle(const QString& title);

    bool showHelpFocus() const { return showHelpFocus_; }
    bool showBeforeAfterFocus() const { return showBeforeAfterFocus_; }
    void setShowHelpFocus(bool show);
    void setShowBeforeAfterFocus(bool show);
    void hideHelpFocus() { setShowHelpFocus(false); }
    void hideBeforeAfterFocus() { setShowBeforeAfterFocus(false); }

    CARadialGradientLayer* helpGlow() const { return helpGlow_; }
    CARadialGradientLayer* splitGlow() const { return splitGlow_; }
    kit::View* border() const { return border_; }
    // Lays the title between the shown buttons: centred on the bar when it fits there, else
    // in all the room they leave. The bar does it itself whenever one of its four buttons is
    // shown, hidden or moved, and when it is laid out.
    void fitTitle();

protected:
    void layoutSubviews() override;
    // A wheel over the bar stays with the bar: it never reaches the screen behind it.
    void wheelEvent(QGraphicsSceneWheelEvent* event) override;

private:
    void awakeFromNib();
    void setFocus(CARadialGradientLayer* glow, bool show);
    void placeGlow(CARadialGradientLayer* glow, kit::Button* button);

    QPointer<kit::Button> leftButton_, rightButton_, helpButton_, splitButton_;
    QPointer<kit::Label> titleLabel_;
    CARadialGradientLayer* helpGlow_ = nullptr;
    CARadialGradientLayer* splitGlow_ = nullptr;
    kit::View* border_ = nullptr;
    bool showHelpFocus_ = false;
    bool showBeforeAfterFocus_ = false;
};
