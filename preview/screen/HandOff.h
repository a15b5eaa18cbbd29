#pragma once
// What the preview and the square crop share when they hand a picture to another
// application: the picture written as a PNG into the private temporary folder, complete or
// not at all, and the one message at a time they show when that goes wrong.
#include <QImage>
#include <QPointer>
#include <QString>

class KSDialog;
class QGraphicsItem;

// The path of fileName in the engine platform's private temporary folder.
QString handOffPath(const char* fileName);
// Encodes the image as PNG beside the path and renames it into place; false (and the path
// untouched) when it could not be written. Safe off the GUI thread.
bool writeHandOffPng(const QImage& image, const QString& path);

// A message dialog over a screen's view; a second message is not shown while one is open.
class MessageSlot {
public:
    void show(const QString& text, QGraphicsItem* view);
    KSDialog* dialog() const { return dialog_; }

private:
    QPointer<KSDialog> dialog_;
};
