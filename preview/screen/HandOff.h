#pragma once
// What the preview and the square crop share when they hand a picture to another
// application: the picture written as a PNG into the private temporary folder, complete or
// not at all, and the one message at a time they show when that goes wrong.
#include <QImage>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>

class KSDialog;
class QGraphicsItem;
class QUrl;

// The path of fileName in the engine platform's private temporary folder.
QString handOffPath(const char* fileName);
// Encodes the image as PNG, tagged sRGB (the finished photo's pixels are), beside the path
// and renames it into place; false (and the path untouched) when it could not be written,
// with the reason in the person's words in *error. Safe off the GUI thread.
bool writeHandOffPng(const QImage& image, const QString& path, QString* error = nullptr);

// Where finished photos are handed to other applications from: "open-in" in the
// program's cache folder (made when missing, private to the person).
QString handOffFolder();
// Writes the finished photo into handOffFolder as a JPEG named after the photo it was made
// from ("IMG_2041-lumetta.jpg", FinishedPhotoFile), tagged sRGB, with the metadata given
// (PhotoDocument::resultMetadata), replacing an earlier file of that name only
// when complete. Files handed over more than a day ago are removed. Its path, or empty
// with the reason in the person's words in *error. Safe off the GUI thread.
QString writeHandOffJpeg(const QImage& image, const QVariantMap& metadata, QString* error = nullptr);

// The folder a photo saved into the album went to, as a notice names it: from the home
// folder when it lies inside ("Pictures/Lumetta").
QString savedPlaceName(const QUrl& asset);

// A message dialog over a screen's view; a second message is not shown while one is open
// (one that is closing counts as gone).
class MessageSlot {
public:
    void show(const QString& text, QGraphicsItem* view);
    // A message that offers a way on: its Ok button, titled actionTitle, runs action;
    // Cancel only closes it.
    void offer(const QString& text, const QString& actionTitle, std::function<void()> action, QGraphicsItem* view);
    KSDialog* dialog() const { return dialog_; }

private:
    QPointer<KSDialog> dialog_;
};
