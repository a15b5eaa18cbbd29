#include "HandOff.h"

#include "EditorViewController.h"
#include "KSDialog.h"
#include "kit/Assets.h"
#include "kit/LogCategories.h"
#include "kit/NavigationController.h"
#include "platform/platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

QString handOffPath(const char* fileName)
{
    char temp[Platform::TempPathSize];
    Platform::get()->getTempPath(temp, fileName);
    return QFile::decodeName(temp);
}

bool writeHandOffPng(const QImage& image, const QString& path)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && image.save(&file, "PNG") && file.commit();
}

void MessageSlot::show(const QString& text, QGraphicsItem* view)
{
    // What the person reads is in the log too (the cause, where known, was logged before).
    qCWarning(lcPreview).noquote() << text;
    if (dialog_ && !dialog_->isClosing()) return;
    dialog_ = (new KSDialog)->showWithText(text, [] {}, KSDialog::Callback(), view);
}

void MessageSlot::offer(const QString& text, const QString& actionTitle, std::function<void()> action,
                        QGraphicsItem* view)
{
    if (dialog_ && !dialog_->isClosing()) return;
    dialog_ = (new KSDialog)->showWithText(text, std::move(action), [] {}, view);
    dialog_->setActionText(actionTitle);
}

QString savedPlaceName(const QUrl& asset)
{
    if (!asset.isLocalFile()) return kit::localized("the Lumetta album");
    const QString folder = QFileInfo(asset.toLocalFile()).absolutePath();
    const QString home = QDir::homePath();
    // Inside the home folder the way from there is what a person recognises.
    if (folder.startsWith(home + "/")) return QDir(home).relativeFilePath(folder);
    return QDir::toNativeSeparators(folder);
}

EditorViewController* lastEditorIn(const kit::NavigationController* navigation)
{
    if (!navigation) return nullptr;
    EditorViewController* found = nullptr;
    for (kit::ViewController* screen : navigation->viewControllers())
        if (auto* editor = qobject_cast<EditorViewController*>(screen)) found = editor;
    return found;
}
