#pragma once
// A drawing layer for the editor's controls: a rectangle of one colour with rounded corners
// (all four or some), an optional border and soft shadow, and an optional picture drawn
// centred at its own point size or stretched over the layer, clipped to the rounded shape.
// Layers never take touches.

#include "kit/View.h"

#include <QImage>
#include <QPainterPath>

class MVLayer : public kit::View {
    Q_OBJECT
public:
    enum Corner { TopLeft = 1, TopRight = 2, BottomLeft = 4, BottomRight = 8, AllCorners = 15 };

    explicit MVLayer(QGraphicsItem* parent = nullptr);

    void setCornerRadius(double radius, int corners = AllCorners);
    double cornerRadius() const { return radius_; }
    void setBorder(double width, const QColor& color);
    // A black shadow around the shape (offset 0) of this blur radius and opacity.
    void setShadow(double radius, double opacity);
    // Centred at the picture's point size, or stretched over the whole layer.
    void setImage(const QImage& image, bool stretch = false);
    QImage image() const { return image_; }

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    QImage image_;
    bool stretch_ = false;
    double radius_ = 0;
    int corners_ = AllCorners;
    double borderWidth_ = 0;
    QColor borderColor_;
    double shadowRadius_ = 0;
    double shadowOpacity_ = 0;
};

// The rectangle with the chosen corners rounded by radius.
QPainterPath roundedPath(const QRectF& rect, double radius, int corners);
