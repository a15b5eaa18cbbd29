#include "HandOff.h"

#include "KSDialog.h"
#include "kit/LogCategories.h"
#include "platform/platform.h"

#include <QFile>
#include <QSaveFile>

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
    if (dialog_) return;
    dialog_ = (new KSDialog)->showWithText(text, [] {}, KSDialog::Callback(), view);
}
