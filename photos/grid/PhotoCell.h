#pragma once
// One cell of the photo grid: a square thumbnail with the photo's file name under it (the
// cell's height beyond its width is the caption). Each configuration is a new request: the cell
// counts its requests, and an arriving thumbnail is shown only while the count still has
// the value of its request; a reused cell shows its plain background until its own
// picture arrives, never the picture of its last place.

#include "kit/View.h"

#include <QImage>
#include <atomic>
#include <memory>

class PhotoImageManager;
class DemoImageCache;

class PhotoCell : public kit::View {
    Q_OBJECT
public:
    static constexpr const char* kReuseIdentifier = "photoCell";

    explicit PhotoCell(QGraphicsItem* parent = nullptr);

    // The side in device pixels a thumbnail fills: the tile's side at the screen's scale.
    int pixelSide() const;
    // A library picture, decoded off the GUI thread to fill pixelSide().
    void configurePhotoAsset(const QString& path, PhotoImageManager& manager);
    // A demo picture: its thumbnail from `url`; when that is smaller than pixelSide(), the
    // full picture from `fullUrl` follows, decoded to pixelSide() (whole when smaller).
    void configureDemoAsset(const QString& url, const QString& fullUrl, DemoImageCache& cache);

    // The file name under the thumbnail, elided in the middle when it is wider than the tile.
    QString name() const { return name_; }
    void setName(const QString& name);
    // The square the thumbnail fills and the caption under it, in the cell's coordinates.
    QRectF tileRect() const;
    QRectF captionRect() const;

    QImage image() const { return image_; }
    void setImage(const QImage& image);
    int requestTag() const { return tag_->load(); }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    int nextRequest() { return ++*tag_; }

    QImage image_;
    QString name_;
    // Shared with the decoding threads, which stop early when it moved on.
    std::shared_ptr<std::atomic<int>> tag_ = std::make_shared<std::atomic<int>>(0);
};

// The translucent bar over a grid section: how long ago its newest photo was taken.
class PhotoSectionCell : public kit::View {
    Q_OBJECT
public:
    static constexpr const char* kReuseIdentifier = "photoSection";

    explicit PhotoSectionCell(QGraphicsItem* parent = nullptr);
    QString dateText() const { return text_; }
    void setDateText(const QString& text);
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    QString text_;
};
