#include "MVLookControls.h"

#include "EditorModeController.h"
#include "ImageEffects.h"
#include "MVModeControllerDelegate.h"
#include "MVStripButton.h"
#include "ModeEngine.h"
#include "fbo.h"
#include "rgbaimage.h"
#include "skintool.h"
#include "tjson.h"

#include <cstdio>
#include <cstring>

MVLookControls::MVLookControls(const QRectF& frame, QGraphicsItem* parent) : MVStripView(frame, parent)
{
    bool noneSelected = true;
    QList<kit::View*> items;
    MirovaSystem* engine = modeEngine();
    TJSon* looks = engine && engine->config ? engine->config->find("looks", false, '/') : nullptr;
    for (TJSon* child = looks ? looks->firstChild() : nullptr; child; child = child->next()) {
        const char* lut = child->getString("lut");
        if (!lut) {
            std::printf("MVLookControls: the look \"%s\" has no \"lut\"; skipped\n", child->name() ? child->name() : "");
            continue;
        }
        const QString title = QString::asprintf("%s", child->name() ? child->name() : "");
        const QString path = QString::fromUtf8(lut);
        auto* button = new MVLookButton(title, getThumb(QSize(20, 20), lut));
        connect(button, &kit::Button::touchUpInside, this, [this, button] { onFilterTap(button); });
        // The engine is asked again: the thumbnail's render may not keep it current.
        if (MirovaSystem* now = modeEngine(); now && std::strcmp(lut, now->mainLutPath) == 0) {
            button->setSelected(true);
            noneSelected = false;
            // A restored session's look keeps its name; the strip's first, the identity
            // look, is no look ("None").
            if (!lookFilters_.isEmpty()) currentLookName_ = title;
        }
        lookFilterNames_.append(title);
        lookFilters_.append(button);
        lookFilterValues_.append(path);
        items.append(button);
    }
    layoutStripWithItem(items);
    if (noneSelected && !lookFilters_.isEmpty()) lookFilters_.first()->setSelected(true);
}

QImage MVLookControls::getThumb(QSize size, const char* lutPath)
{
    MirovaSystem* engine = modeEngine();
    if (!engine) return QImage();
    Fbo* target = engine->renderWithLut(size.width(), size.height(), lutPath);
    if (!target) return QImage();
    target->lock();
    RgbaImage pixels = target->referWithImage();
    pixels.flipRB();   // the target's B, G, R, A become R, G, B, A
    QImage image(pixels.width(), pixels.height(), QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < pixels.height(); ++y)
        std::memcpy(image.scanLine(y), pixels.row(y), size_t(pixels.width()) * 4);
    target->unlock();
    delete target;
    return ImageEffects::applyBlurWithRadius(image, 4, ImageEffects::BlurTent, std::nullopt, 1.8);
}

void MVLookControls::setHidden(bool hidden)
{
    MVStripView::setHidden(hidden);
    if (hidden) return;
    if (MirovaSystem* engine = modeEngine(); engine && engine->skinTool) engine->skinTool->setControlMode("vignette");
    EditorModeController::shared().showHelpFor(20);
}

void MVLookControls::onFilterTap(MVLookButton* button)
{
    if (!modeEngine()) return;
    const int index = lookFilters_.indexOf(button);
    if (index < 0) return;
    currentLookName_ = lookFilterNames_[index];
    setLook(lookFilterValues_[index]);
    setSelectedTool(button);
}

void MVLookControls::setLook(const QString& lutPath)
{
    std::printf("Change look to %s\n", qPrintable(lutPath));
    if (MirovaSystem* engine = modeEngine()) engine->setMainLut(lutPath.toUtf8().constData());
    if (MVModeControllerDelegate* delegate = EditorModeController::shared().delegate()) delegate->mvNeedsToDraw();
}

void MVLookControls::setSelectedTool(MVLookButton* button)
{
    for (MVLookButton* look : lookFilters_) look->setSelected(false);
    button->setSelected(true);
}
