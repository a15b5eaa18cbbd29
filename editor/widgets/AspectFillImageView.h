#pragma once
// A picture aspect-filled into the view and clipped to it, on a background colour; it
// takes no touches. The editor's placeholder thumbnail, the preview's picture and the
// export screen's background.

#include "kit/View.h"

#include <QImage>

class AspectFillImageView : public kit::View {
public:
    AspectFillImageView(const QImage& image, const QColor& background, QGraphicsItem* parent = nullptr);

    const QImage& image() const { return image_; }
    void setImage(const QImage& image);
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    QImage image_;
};
