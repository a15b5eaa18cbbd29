/*
 * Registers how the preview builds its export screen, and gives an editor its two outside
 * services: saving finished pixels to the photo library and building the preview screen.
 */
#include "ScreenWiring.h"
#include "AppPaths.h"

#include "EditorViewController.h"
#include "KSPhotoLibrary.h"
#include "PreviewExportViewController.h"
#include "PreviewViewController.h"
#include "ShareService.h"
#include "kit/ScreenFactory.h"

void registerPreviewScreens(kit::ScreenFactory& factory)
{
    // The preview that opens the export screen hands it its document.
    factory.registerScreen("Preview", "previewExportVC", []() -> kit::ViewController* {
        return new PreviewExportViewController(PreviewExportViewController::Sources());
    });
}

void prepareEditor(EditorViewController* editor, const kit::ScreenFactory* factory)
{
    editor->setAlbumSaver([](const FinishedPhotoFile::Pixels& pixels, const QString& album, const QVariantMap& metadata,
                             std::function<void(const QUrl&, const QString&)> done) {
        KSPhotoLibrary::shared().saveImage(pixels, album, metadata, std::move(done));
    });
    // The factory pointer is captured as is, so it must outlive every preview this editor makes.
    // Each preview gets that same factory for the screens it opens.
    editor->setPreviewMaker([factory](const QImage& picture, std::shared_ptr<PhotoDocument> document) -> kit::ViewController* {
        // Every preview shares the one desktop share service.
        auto* preview = new PreviewViewController(DesktopShareService::shared());
        preview->setDocument(std::move(document));
        preview->setPreviewImage(picture);
        preview->setScreenFactory(factory);
        return preview;
    });
}
