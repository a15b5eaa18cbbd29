#pragma once
// A small image cache on disk with named formats: each format keeps its pictures in its
// own folder of the user's cache folder ($XDG_CACHE_HOME/lumetta/imagecache/<format>),
// within its disk capacity (the least recently used pictures go first). Pictures are kept
// at the size they come in; the format's size is what its users draw them at.
// Main thread only.

#include <QHash>
#include <QImage>
#include <QSize>
#include <QString>

namespace kit {

struct ImageCacheFormat {
    enum ScaleMode { ScaleToFill = 0, AspectFit = 1, AspectFill = 2, None = 3 };

    QString name;
    double compressionQuality = 1.0;
    qint64 diskCapacity = 0;   // bytes
    int scaleMode = None;
    QSize size;                // points
};

class ImageCache {
public:
    static ImageCache& shared();

    // The cache folder ($XDG_CACHE_HOME/lumetta/imagecache, else ~/.cache/...); tests set another.
    QString directory() const;
    void setDirectory(const QString& directory);

    void registerFormat(const ImageCacheFormat& format);
    bool hasFormat(const QString& name) const { return formats_.contains(name); }
    ImageCacheFormat format(const QString& name) const { return formats_.value(name); }

    // Stores a picture under a key (any text: a URL, an identifier) in a registered format;
    // false for an unknown format, a null picture or a failed write.
    bool setImage(const QString& formatName, const QString& key, const QImage& image);
    // The picture, or a null image.
    QImage image(const QString& formatName, const QString& key) const;
    // Bytes the format's folder holds.
    qint64 diskUsage(const QString& formatName) const;

private:
    QString formatDirectory(const QString& formatName) const;
    QString filePath(const QString& formatName, const QString& key) const;
    void trim(const QString& formatName);

    QString directory_;
    QHash<QString, ImageCacheFormat> formats_;
};

} // namespace kit
