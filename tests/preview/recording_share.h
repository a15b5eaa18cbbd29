#pragma once
// The preview tests' share service, which records what the screens hand over and answers
// as told, and the editor's preview maker over it.

#include "EditorViewController.h"
#include "PreviewViewController.h"
#include "ShareService.h"

#include <QStringList>

class RecordingShareService : public ShareService {
public:
    bool openFile(const QString& path) override
    {
        opened.append(path);
        return opens;
    }
    bool canOpenScheme(const QString& scheme) override
    {
        schemes.append(scheme);
        return schemeRegistered;
    }

    QStringList opened;
    QStringList schemes;
    bool opens = true;
    bool schemeRegistered = true;
};

// The preview screen the editor's save button pushes, handing over through `share`.
inline EditorViewController::PreviewMaker previewMakerFor(ShareService& share)
{
    ShareService* service = &share;
    return [service](const QImage& picture, std::shared_ptr<PhotoDocument> document) {
        auto* preview = new PreviewViewController(*service);
        preview->setDocument(std::move(document));
        preview->setPreviewImage(picture);
        return preview;
    };
}
