#pragma once
// One row of the album picker: the album's cover at the left, its name beside it and under
// the name how many photos it holds. Each
// configuration is a new cover request: the cell counts its requests, and an arriving cover
// is shown only while the count still has the value of its request, so a reused cell never
// shows the cover of the album it showed before.

#include "kit/Label.h"
#include "kit/View.h"

#include <QImage>
#include <QPointer>
#include <atomic>
#include <memory>

class PhotoAlbumCell : public kit::View {
    Q_OBJECT
public:
    static constexpr const char* kReuseIdentifier = "albumCell";
    static constexpr double kCoverSide = 50;

    explicit PhotoAlbumCell(QGraphicsItem* parent = nullptr);

    kit::Label* albumName() const { return albumName_; }
    kit::Label* albumCount() const { return albumCount_; }
    // "1 photo", "12 photos".
    static QString countText(int photos);
    QImage albumPreview() const { return preview_; }
    void setAlbumPreview(const QImage& image);

    // The request count: raise it for each new cover request.
    int tag() const { return tag_->load(); }
    int nextTag() { return ++*tag_; }
    // Shared with decoding threads, which stop early once it moved on.
    std::shared_ptr<std::atomic<int>> tagCounter() const { return tag_; }

    bool isSelected() const { return selected_; }
    void setSelected(bool selected);

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    QRectF coverRect() const;
    void layoutCell();

    QPointer<kit::Label> albumName_;
    QPointer<kit::Label> albumCount_;
    QImage preview_;
    bool selected_ = false;
    std::shared_ptr<std::atomic<int>> tag_ = std::make_shared<std::atomic<int>>(0);
};
