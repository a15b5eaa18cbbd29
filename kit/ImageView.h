#pragma once
// A view that shows a picture: stretched to fill, fitted inside, or filling and cropped
// (the aspect-fill mode), always clipped to the view's bounds. Its background colour is
// painted only where an opaque picture leaves the view uncovered, so that a fading view
// shows its picture over what is below it and never its own background through the picture.

#include "kit/View.h"

#include <QImage>

namespace kit {

class ImageView : public View {
    Q_OBJECT
public:
    enum class ContentMode { ScaleToFill, AspectFit, AspectFill };

    explicit ImageView(QGraphicsItem* parent = nullptr);

    QImage image() const { return image_; }
    void setImage(const QImage& image);
    void setContentMode(ContentMode mode);
    ContentMode contentMode() const { return mode_; }
    // Where the picture is drawn in the view's bounds (larger than them when filling).
    QRectF contentRect() const;

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    QImage image_;
    bool opaqueImage_ = false;   // every pixel of image_ opaque
    ContentMode mode_ = ContentMode::ScaleToFill;
};

// What the item shows on screen now, at the screen's scale: read back from the window's
// GL viewport when it has one (so natively drawn content is included), else painted from
// the scene. A null image when the item is in no scene.
QImage snapshotImage(QGraphicsItem* item);

// A new image view (no parent) that shows the snapshot of the item at the item's frame.
ImageView* snapshotView(View* view);

} // namespace kit
