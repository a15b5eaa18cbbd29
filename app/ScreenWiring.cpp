#include "ScreenWiring.h"
#include "AppPaths.h"

#include "CloudClients.h"
#include "CreativeCloudClient.h"
#include "DropboxSession.h"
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

void connectCloudClients()
{
    DropboxClientHooks& dropbox = CloudClients::dropbox();
    dropbox.createSharedSession = [](const QString& appKey, const QString& appSecret, const QString& root) {
        DropboxConfig config = DropboxConfig::fromEnvironment();
        // The build's own key and secret, unless the environment names others.
        if (apppaths::setting("LUMETTA_DROPBOX_APP_KEY").empty()) config.appKey = appKey;
        if (apppaths::setting("LUMETTA_DROPBOX_APP_SECRET").empty()) config.appSecret = appSecret;
        config.root = root;
        DropboxSession::setSharedSession(new DropboxSession(config));
    };
    dropbox.handleOpenUrl = [](const QUrl& url) { return DropboxSession::sharedSession()->handleOpenURL(url); };
    dropbox.isLinked = [] { return DropboxSession::sharedSession()->isLinked(); };
    dropbox.unlinkAll = [] { DropboxSession::sharedSession()->unlinkAll(); };

    CreativeCloudClientHooks& creative = CloudClients::creativeCloud();
    creative.isSignedIn = [] { return CreativeCloudClient::sharedClient()->isSignedIn(); };
    creative.signOut = [](std::function<void()> success) {
        CreativeCloudClient::sharedClient()->signOut();
        if (success) success();
    };
}
