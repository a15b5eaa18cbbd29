#include "ScreenWiring.h"
#include "AppPaths.h"

#include "EditorViewController.h"
#include "KSPhotoLibrary.h"
#include "PreviewExportViewController.h"
#include "PreviewViewController.h"
#include "ShareService.h"
#include "kit/NavigationController.h"
#include "kit/ScreenFactory.h"

#include <QPointer>

namespace {

// The newest editor in the stack, looked up each time it is needed.
EditorViewController* lastEditor(kit::NavigationController* navigation)
{
    if (!navigation) return nullptr;
    const auto& stack = navigation->viewControllers();
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
        if (auto* editor = qobject_cast<EditorViewController*>(*it)) return editor;
    return nullptr;
}

} // namespace

void registerPreviewScreens(kit::ScreenFactory& factory, kit::NavigationController* navigation)
{
    QPointer<kit::NavigationController> stack(navigation);
    factory.registerScreen("Preview", "previewExportVC", [stack]() -> kit::ViewController* {
        PreviewExportViewController::Sources sources;
        if (lastEditor(stack)) {
            sources.writeDocument = [stack](const QString& name, const QString& path,
                                            std::function<void(const QString&)> completion) {
                EditorViewController* editor = lastEditor(stack);
                if (!editor) return completion(QString());
                editor->savePSDWithFilename(name, path, [completion](const std::optional<QString>& written) {
                    completion(written.value_or(QString()));
                });
            };
            sources.saveFlatImage = [stack](std::function<void(const QString&)> completion) {
                EditorViewController* editor = lastEditor(stack);
                if (!editor) return completion(QString());
                editor->saveImageWithCompletion([completion](bool, const QUrl& asset) { completion(asset.toString()); });
            };
        }
        if (auto* preview = stack ? qobject_cast<PreviewViewController*>(stack->topViewController()) : nullptr)
            sources.previewImage = preview->previewImage();
        return new PreviewExportViewController(std::move(sources));
    });
}

void prepareEditor(EditorViewController* editor, const kit::ScreenFactory* factory)
{
    editor->setAlbumSaver([](const QImage& image, const QString& album, const QVariantMap& metadata,
                             std::function<void(const QUrl&, const QString&)> done) {
        KSPhotoLibrary::shared().saveImage(image, album, metadata, std::move(done));
    });
    editor->setPreviewMaker([factory](const QImage& picture) -> kit::ViewController* {
        auto* preview = new PreviewViewController(DesktopShareService::shared());
        preview->setPreviewImage(picture);
        preview->setScreenFactory(factory);
        return preview;
    });
}
