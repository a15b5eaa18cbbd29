/*
 * Builds a row of five strip buttons that share the eraser icons, and routes each button's release
 * to a handler. Each handler goes through select, which logs, marks that button alone as selected
 * and then passes a control-mode name to the engine's skin tool. The mode call is skipped when the
 * context has no engine or the engine has no skin tool. The constructor sets the frame before
 * layoutTool because the button centres come from the view's size. setHidden shows the row and
 * replays a staggered rise-and-fade-in of its buttons.
 */
#include "MVSmoothSkinControls.h"
#include "kit/LogCategories.h"

#include "ModeContext.h"
#include "MVStripButton.h"
#include "kit/Animate.h"
#include "kit/Assets.h"
#include "kit/Screen.h"
#include "skintool.h"

#include <cstdio>

MVSmoothSkinControls::MVSmoothSkinControls(const QRectF& frame, const ModeContext& context, QGraphicsItem* parent)
    : kit::View(parent), context_(context)
{
    // layoutTool reads size(), so the frame has to be in place before it runs.
    setFrame(frame);
    layoutTool();
}

void MVSmoothSkinControls::layoutTool()
{
    const double scale = kit::Screen::scale();
    const QImage image = kit::Assets::image("ic_eraser", scale);
    const QImage selected = kit::Assets::image("ic_eraser_sel", scale);
    using Action = void (MVSmoothSkinControls::*)(MVStripButton*);
    const std::pair<const char*, Action> buttons[] = {
        {"Smooth", &MVSmoothSkinControls::onSmoothBrushSelected},
        {"Wrinkles", &MVSmoothSkinControls::onWrinkleBrushSelected},
        {"Spots", &MVSmoothSkinControls::onSpotsBrushSelected},
        {"Clarity", &MVSmoothSkinControls::onClarityBrushSelected},
        {"Eraser", &MVSmoothSkinControls::onEraserBrushSelected},
    };
    // Five equal slots, each one point narrower than a fifth: for a width of 375, w = 74 and the
    // centres fall at x = 37, 111, 185, 259 and 333.
    const double w = size().width() / 5 - 1;
    int i = 0;
    for (const auto& [title, action] : buttons) {
        auto* button = new MVStripButton(title, image, selected, this);
        button->setCenter(QPointF(w / 2 + i * w, size().height() / 2));
        // The init-capture copies the member pointer out of the structured binding, and each
        // release calls the matching handler with its own button.
        connect(button, &kit::Button::touchUpInside, this, [this, button, action = action] { (this->*action)(button); });
        smoothSkinTools_.append(button);
        ++i;
    }
    // Only the look of the first button changes here; no control mode reaches the engine until a
    // button is released.
    smoothSkinTools_[0]->setSelected(true);
}

void MVSmoothSkinControls::setHidden(bool hidden)
{
    setVisible(!hidden);
    // Hiding only makes the view invisible, while showing restarts the entrance animation every
    // time.
    if (hidden) return;
    // i counts every child item, not only buttons, so a non-button child still adds one step to
    // the delay of the buttons after it.
    int i = 0;
    for (QGraphicsItem* child : childItems()) {
        if (auto* button = dynamic_cast<MVStripButton*>(child)) {
            // Each button starts transparent and 50 points below its rest position, then springs
            // back up; the fifth child gets 0.05 x 4 = 0.2 as its staggered value.
            const QPointF rest = button->pos();
            button->setOpacity(0);
            button->setPos(rest + QPointF(0, 50));
            kit::animateSpring(button, {{button, "pos", rest}, {button, "opacity", 1.0}}, 0.4, 0.05 * i, 0.7, 0);
        }
        ++i;
    }
}

void MVSmoothSkinControls::setControlMode(const char* name)
{
    if (MirovaSystem* engine = context_.engine(); engine && engine->skinTool()) engine->skinTool()->setControlMode(name);
}

void MVSmoothSkinControls::setSelectedTool(MVStripButton* button)
{
    // Clearing all five before setting one leaves no other strip button selected; button must be
    // non-null.
    for (MVStripButton* tool : smoothSkinTools_) tool->setSelected(false);
    button->setSelected(true);
}

void MVSmoothSkinControls::select(MVStripButton* button, const char* logLine, const char* mode)
{
    qCDebug(lcEditor, "%s", logLine);
    setSelectedTool(button);
    setControlMode(mode);
}

// The logged text and the mode name differ: Smooth sends "Clean" and Spots sends "Spot", and these
// mode strings are exactly what the skin tool receives.
void MVSmoothSkinControls::onSmoothBrushSelected(MVStripButton* b) { select(b, "MVSmoothSkin : Smooth", "Clean"); }
void MVSmoothSkinControls::onWrinkleBrushSelected(MVStripButton* b) { select(b, "MVSmoothSkin : Wrinkle", "Wrinkles"); }
void MVSmoothSkinControls::onSpotsBrushSelected(MVStripButton* b) { select(b, "MVSmoothSkin : Spots", "Spot"); }
void MVSmoothSkinControls::onClarityBrushSelected(MVStripButton* b) { select(b, "MVSmoothSkin : Clarity", "Clarity"); }
void MVSmoothSkinControls::onEraserBrushSelected(MVStripButton* b) { select(b, "MVSmoothSkin : Eraser", "Eraser"); }
