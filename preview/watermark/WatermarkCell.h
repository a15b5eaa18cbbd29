#pragma once
// One cell of the watermark gallery: shows a watermark layer scaled to fit inside the cell
// with 12.5 points to spare on every side, flattened at the main screen's scale.

#include "StyleBase.h"
#include "kit/View.h"

#include <memory>

class WatermarkCell : public kit::View {
    Q_OBJECT
public:
    static constexpr const char* kReuseIdentifier = "watermarkCell";

    explicit WatermarkCell(QGraphicsItem* parent = nullptr);

    // Replaces the shown layer; the scale is the smaller of (width - 25) / layer width and
    // (height - 25) / layer height.
    void setPreviewLayer(std::unique_ptr<StyleBase> layer);
    const StyleBase* previewLayer() const { return previewLayer_.get(); }
    double previewScale() const { return scale_; }
    static double fitScale(const QSizeF& content, const QSizeF& layer);

    // The cell's bounds; the content follows.
    void setBounds(const QRectF& rect);

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    std::unique_ptr<StyleBase> previewLayer_;
    QImage raster_;   // the layer drawn once at the screen's scale times its own
    double scale_ = 1;
};
