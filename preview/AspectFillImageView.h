#pragma once
// A picture that fills its view, cropped to keep its proportions (the export screen's
// background photo).
#include "kit/View.h"

#include <QImage>

class AspectFillImageView : public kit::View {
    Q_OBJECT
public:
    using kit::View::View;
    void setImage(const QImage& image);
    const QImage& image() const { return image_; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    QImage image_;
};
