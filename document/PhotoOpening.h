#pragma once
// What a screen hands the editor to open: a photo with what is known of it (its pixels,
// a thumbnail for the placeholder, its name, size, source file and where its thumbnail
// lay for the zoom), or the stored session. The editor opens it as a PhotoDocument.

#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>

struct PhotoOpening {
    QImage image;
    QImage thumbnail;
    QString name;
    QSizeF size;
    QRectF previewFrame;
    // The file the photo was read from (empty: none); its metadata is read from there.
    QString sourcePath;
    // Continue the stored session instead of a photo.
    bool storedSession = false;
    // Told, on the interface thread, when the photo (or the session) could not be opened.
    std::function<void(const QString& message)> failed;
};
