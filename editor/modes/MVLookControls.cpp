/*
 * Builds one button per engine look, in the engine's order, so a button's index in lookFilters_ is
 * also its look index in the engine. The name and table-file lists are filled in step with the
 * buttons. A tap goes through onFilterTap to setLook, which selects the look in the engine and
 * asks the delegate to redraw, and then to setSelectedTool, which moves the highlight. lookTapped_
 * decides whether currentLookName reports a name.
 */
#include "MVLookControls.h"
#include "kit/LogCategories.h"

#include "EditorModeController.h"
#include "ImageEffects.h"
#include "MVModeControllerDelegate.h"
#include "MVStripButton.h"
#include "PhotoPixels.h"
#include "rgbaimage.h"
#include "skintool.h"

#include <cstdio>
#include <memory>

MVLookControls::MVLookControls(const QRectF& frame, const ModeContext& context, QGraphicsItem* parent)
    : MVStripView(frame, parent), context_(context)
{
    QList<kit::View*> items;
    MirovaSystem* engine = context_.engine();
    const int count = engine ? int(engine->looks().size()) : 0;
    for (int i = 0; i < count; ++i) {
        // The engine is asked again each time: a thumbnail's render may not keep it current.
        MirovaSystem* now = context_.engine();
        if (!now) break;
        // A reference into the engine's list that is used only before the next loop step's render.
        const MirovaSystem::Look& look = now->looks()[size_t(i)];
        const QString title = QString::fromStdString(look.name);
        auto* button = new MVLookButton(title, getThumb(QSize(20, 20), i));
        connect(button, &kit::Button::touchUpInside, this, [this, button] { onFilterTap(button); });
        lookFilterNames_.append(title);
        lookFilters_.append(button);
        lookFilterValues_.append(QString::fromStdString(look.lutPath));
        items.append(button);
    }
    layoutStripWithItem(items);
    MirovaSystem* now = context_.engine();
    const int current = now ? now->currentLook() : -1;
    // With no valid current look, the first button is shown as selected, but the engine is not
    // changed.
    if (current >= 0 && current < lookFilters_.size()) {
        lookFilters_[current]->setSelected(true);
        // A restored session's look keeps its name; the strip's first, the identity look,
        // is no look ("None").
        if (current > 0) lookTapped_ = true;
    } else if (!lookFilters_.isEmpty()) {
        lookFilters_.first()->setSelected(true);
    }
}

QImage MVLookControls::getThumb(QSize size, int look) const
{
    MirovaSystem* engine = context_.engine();
    if (!engine) return QImage();
    // The unique_ptr takes the rendered pixels and hands them on by move, so a failed conversion
    // cannot leak them.
    std::unique_ptr<RgbaImage> pixels(engine->renderLookThumbnail(look, size.width(), size.height()));
    if (!pixels) return QImage();
    return ImageEffects::applyBlurWithRadius(qImageFromRgbaImage(std::move(pixels)), 4, ImageEffects::BlurTent, std::nullopt,
                                             1.8);
}

QString MVLookControls::currentLookName() const
{
    if (!lookTapped_) return QString();
    MirovaSystem* engine = context_.engine();
    const int current = engine ? engine->currentLook() : -1;
    if (current < 0) return QString();
    // The name is read from the engine's list, not from lookFilterNames_.
    return QString::fromStdString(engine->looks()[size_t(current)].name);
}

void MVLookControls::setHidden(bool hidden)
{
    MVStripView::setHidden(hidden);
    if (hidden) return;
    // Showing the strip puts the skin tool in its vignette control mode and asks the mode
    // controller for help item 20.
    if (MirovaSystem* engine = context_.engine(); engine && engine->skinTool())
        engine->skinTool()->setControlMode("vignette");
    if (EditorModeController* modes = context_.controller()) modes->showHelpFor(20);
}

void MVLookControls::onFilterTap(MVLookButton* button)
{
    if (!context_.engine()) return;
    const int index = lookFilters_.indexOf(button);
    // A button not in the list is ignored.
    if (index < 0) return;
    lookTapped_ = true;
    setLook(index);
    setSelectedTool(button);
}

void MVLookControls::setLook(int index)
{
    // The index is checked against the table-file list, which is as long as the button list.
    if (index < 0 || index >= lookFilterValues_.size()) return;
    qCDebug(lcEditor, "Change look to %s", qPrintable(lookFilterValues_[index]));
    if (MirovaSystem* engine = context_.engine()) engine->selectLook(index);
    if (MVModeControllerDelegate* delegate = context_.delegate()) delegate->mvNeedsToDraw();
}

void MVLookControls::setSelectedTool(MVLookButton* button)
{
    // All buttons are cleared first, so only the tapped one ends up selected.
    for (MVLookButton* look : lookFilters_) look->setSelected(false);
    button->setSelected(true);
}
