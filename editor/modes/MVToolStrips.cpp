/*
 * Builds a strip of buttons from the skin tool's control modes for one tab and connects each tap
 * to that mode. The constructor reads the names once, makes one button per name, and keeps the
 * buttons and their names in two parallel lists. A tap looks up its button's index, selects that
 * control mode in the engine, marks the button, and asks the controller to refresh its adjustment
 * tools. Every engine call first fetches the engine again from the context and stops when it is
 * null.
 */
#include "MVToolStrips.h"

#include "EditorModeController.h"
#include "ModeContext.h"
#include "MVStripButton.h"
#include "kit/Assets.h"
#include "kit/Screen.h"
#include "skintool.h"

MVToolStrip::MVToolStrip(const QRectF& frame, const ModeContext& context, const char* tab, bool colorButtons,
                         QGraphicsItem* parent)
    : MVStripView(frame, parent), context_(context), tab_(tab)
{
    // Without an engine or skin tool this stays empty, and the strip is still laid out with no
    // buttons.
    QList<kit::View*> items;
    if (MirovaSystem* engine = context_.engine(); engine && engine->skinTool()) {
        const int count = engine->skinTool()->getControlModeCount(tab);
        for (int i = 0; i < count; ++i) {
            const char* modeName = engine->skinTool()->getControlModeName(tab, i);
            // A null name gets no button, so indices in the two lists can differ from the engine's
            // mode indices.
            if (!modeName) continue;
            const QString name = QString::asprintf("%s", modeName);
            MVStripItemButton* button = makeButton(name, colorButtons);
            // The lambda captures the button, so one slot serves every button and finds which one
            // was tapped.
            connect(button, &kit::Button::touchUpInside, this, [this, button] { onDebugToolTap(button); });
            // debugTools_ and debugToolValues_ are appended together, so index i in one always
            // matches index i in the other.
            debugTools_.append(button);
            debugToolValues_.append(name);
            items.append(button);
        }
    }
    layoutStripWithItem(items);
}

// Icons are looked up as "ic_" plus the lowercased name, and "_sel" for the selected one; for
// example "Eyes" gives "ic_eyes" and "ic_eyes_sel". The title is the localized name as given.
MVStripItemButton* MVToolStrip::makeButton(const QString& name, bool colorButtons)
{
    const double scale = kit::Screen::scale();
    const QString lower = name.toLower();
    const QString title = kit::localized(name);
    const QImage image = kit::Assets::image("ic_" + lower, scale);
    const QImage selected = kit::Assets::image("ic_" + lower + "_sel", scale);
    // With colorButtons set, a mode with an icon gets a fixed kWidth x kHeight frame. A mode
    // without one becomes a swatch in the engine's colour for that name, opaque, and white when
    // the engine gives no colour.
    if (!colorButtons) return new MVStripButton(title, image, selected);
    if (!image.isNull()) {
        return new MVStripButton(title, image, selected,
                                 QRectF(0, 0, MVStripItemButton::kWidth, MVStripItemButton::kHeight));
    }
    QColor color = Qt::white;
    MirovaSystem* engine = context_.engine();
    if (engine && engine->skinTool()) {
        if (const float* rgba = engine->skinTool()->getControlModeColor(name.toUtf8().constData()))
            color = QColor::fromRgbF(rgba[0], rgba[1], rgba[2], 1.0);
    }
    return new MVColorButton(title, color);
}

// Hiding only hides. Showing also resets the engine to control mode "none", shows help 22 and
// clears the selection, so no button stays lit for a mode the engine no longer has.
void MVToolStrip::setHidden(bool hidden)
{
    MVStripView::setHidden(hidden);
    if (hidden) return;
    MirovaSystem* engine = context_.engine();
    if (!engine || !engine->skinTool()) return;
    engine->skinTool()->setControlMode("none");
    if (EditorModeController* modes = context_.controller()) modes->showHelpFor(22);
    deselectAll();
}

void MVToolStrip::setControlMode(const QString& name)
{
    if (!context_.engine()) return;
    if (EditorModeController* modes = context_.controller()) modes->showHelpForModeString(name);
    // The curtain may have run engine-free code; ask for the engine again.
    if (MirovaSystem* engine = context_.engine(); engine && engine->skinTool())
        engine->skinTool()->setControlMode(name.toUtf8().constData());
}

// A button not in this strip gives index -1 and is ignored. Otherwise the order is engine mode,
// current value, highlight, then tool refresh.
void MVToolStrip::onDebugToolTap(MVStripItemButton* button)
{
    const int index = debugTools_.indexOf(button);
    if (index < 0) return;
    setControlMode(debugToolValues_[index]);
    setCurrentValue(index);
    setSelectedTool(button);
    if (EditorModeController* modes = context_.controller()) modes->refreshAdjustmentTools();
}

// Clearing first leaves at most one of this strip's buttons selected.
void MVToolStrip::setSelectedTool(MVStripItemButton* button)
{
    deselectAll();
    button->setSelected(true);
}

void MVToolStrip::deselectAll()
{
    for (MVStripItemButton* button : debugTools_) button->setSelected(false);
}

// Only the "Color" strip passes colorButtons true; this one and the "Transform" strip always use
// icon buttons.
MVDebugControls::MVDebugControls(const QRectF& frame, const ModeContext& context, QGraphicsItem* parent)
    : MVToolStrip(frame, context, "Skin", false, parent)
{
}

MVColorControls::MVColorControls(const QRectF& frame, const ModeContext& context, QGraphicsItem* parent)
    : MVToolStrip(frame, context, "Color", true, parent)
{
}

MVTransformControls::MVTransformControls(const QRectF& frame, const ModeContext& context, QGraphicsItem* parent)
    : MVToolStrip(frame, context, "Transform", false, parent)
{
}
