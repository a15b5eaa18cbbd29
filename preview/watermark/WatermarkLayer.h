#pragma once
// The small layer tree the watermarks are built from, drawn with QPainter.
//
// A layer has a size (its bounds, with the origin at the top left), a centre in its
// parent's coordinates and a rotation about that centre, as on the phone's layers: so a
// layer's frame is the box around its rotated bounds. It paints its background (rounded by
// the corner radius), its picture (stretched or fitted), then its sublayers in the order
// they were added (clipped to the rounded bounds when it masks them), then its border on
// top. A text layer draws one line of text at the top of its bounds with a font, colour,
// letter spacing and alignment.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <memory>
#include <vector>

class QPainter;

class WMLayer {
public:
    enum class Gravity { Resize, ResizeAspect };

    WMLayer() = default;
    explicit WMLayer(const QRectF& frame) { setFrame(frame); }
    virtual ~WMLayer() = default;
    WMLayer(const WMLayer&) = delete;
    WMLayer& operator=(const WMLayer&) = delete;

    QSizeF size() const { return size_; }
    QPointF center() const { return center_; }
    void setCenter(const QPointF& center) { center_ = center; }
    double rotation() const { return rotation_; }
    // Degrees about the layer's centre; negative turns counter-clockwise.
    void setRotation(double degrees) { rotation_ = degrees; }
    // Without rotation: position and size. With one: the box around the rotated bounds.
    QRectF frame() const;
    // Sets the size and the centre from an unrotated rectangle.
    void setFrame(const QRectF& frame);

    QColor backgroundColor;
    QColor borderColor = Qt::white;
    double borderWidth = 0;
    double cornerRadius = 0;
    bool masksToBounds = false;
    QImage contents;
    Gravity contentsGravity = Gravity::Resize;

    // Takes ownership; returns the layer for further setup.
    template <typename Layer>
    Layer* addSublayer(std::unique_ptr<Layer> layer)
    {
        Layer* raw = layer.get();
        sublayers_.push_back(std::move(layer));
        return raw;
    }
    const std::vector<std::unique_ptr<WMLayer>>& sublayers() const { return sublayers_; }

    // Paints the layer and its tree with the painter's origin at the top left of its bounds.
    void render(QPainter& painter) const;

protected:
    virtual void drawContents(QPainter& painter) const;

private:
    QSizeF size_;
    QPointF center_;
    double rotation_ = 0;
    std::vector<std::unique_ptr<WMLayer>> sublayers_;
};

// How a text layer sets its line.
struct WMTextStyle {
    QFont font;
    QColor color = Qt::white;
    double kerning = 0;   // points added after every character
};

class WMTextLayer : public WMLayer {
public:
    WMTextLayer(const QString& text, const WMTextStyle& style, Qt::Alignment alignment = Qt::AlignLeft)
        : text_(text), style_(style), alignment_(alignment)
    {
    }

    const QString& text() const { return text_; }
    const WMTextStyle& style() const { return style_; }
    Qt::Alignment alignment() const { return alignment_; }
    void setAlignment(Qt::Alignment alignment) { alignment_ = alignment; }

    // The style's font with its letter spacing applied.
    static QFont spacedFont(const WMTextStyle& style);

protected:
    void drawContents(QPainter& painter) const override;

private:
    QString text_;
    WMTextStyle style_;
    Qt::Alignment alignment_;
};

// The layer tree flattened into an image of the layer's frame size at a scale (pixels per
// point), transparent where nothing is drawn; the image's device pixel ratio is the scale.
QImage renderLayerImage(const WMLayer& layer, double scale, bool highQuality = true);
