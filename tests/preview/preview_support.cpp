/*
 * Helpers for the preview tests. openEditor configures an editor with the photo and the share
 * service's preview maker, pushes it, waits until its engine is built and draws once. snapshot
 * renders a view's scene region into an image, and the free functions load the cropped portrait
 * and save PNGs.
 */
#include "preview_support.h"

#include "EditorGLView.h"
#include "KSPasteboard.h"
#include "kit/NavigationController.h"
#include "kit/Screen.h"

#include "mirovasystem.h"
#include "qimage_png.h"

#include <QCoreApplication>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QTest>

EditorViewController* PreviewTest::openEditor(const QImage& photo)
{
    auto* editor = new EditorViewController;
    editor->setSelectedImage(photo);
    editor->setSelectedImageSize(photo.size());
    editor->glView()->setContentScaleFactor(2);
    editor->setPreviewMaker(previewMakerFor(share));
    navigation->pushViewController(editor, false);
    // The engine is built in steps after the push; the preview needs it whole.
    EXPECT_TRUE(QTest::qWaitFor([editor] { return !editor->engineBeingBuilt(); }, 60000)) << "still building";
    editor->glView()->renderDrawable();
    QCoreApplication::processEvents();
    return editor;
}

QImage PreviewTest::snapshot(kit::View* view)
{
    const double scale = kit::Screen::scale();
    // The image is sized in pixels: points times scale, so a 375 x 667 view at scale 2 gives 750 x
    // 1334.
    QImage image((view->size() * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Mapping the view's bounds into scene coordinates renders only this view's area, with any
    // items above it.
    const QRectF source = view->mapRectToScene(view->bounds());
    view->scene()->render(&painter, QRectF(QPointF(0, 0), image.size()), source);
    return image;
}

QImage portraitPhoto()
{
    const QImage portrait(QString::fromStdString(testing_support::portraitPath()));
    // The copy starts at x 64, and RGB32 drops the alpha channel.
    return portrait.copy(64, 0, 384, 512).convertToFormat(QImage::Format_RGB32);
}

void savePicture(const QImage& image, const std::string& name)
{
    testing_support::saveQImagePng(image, "export", name);
}
