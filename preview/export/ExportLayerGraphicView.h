#pragma once
// The animated picture of the layered document on the export screen: a rounded card,
// LAYER_WIDTH wide, listing the document's layers top to bottom, 50 points a row, in a
// scrolling column. Rows alternate between two panel colours; from the third layer on the
// rows are indented and show a mask square, and two folder rows ("Adjustments group" above
// the third layer, "Bright-3 group" above the tenth) mark the document's groups.
//
// The card is 9 rows high on screens at least 667 points tall and 8 rows otherwise, and
// sits centred at the bottom of the screen.
#include "kit/View.h"

#include <QColor>
#include <QStringList>

class ExportLayerGraphicView : public kit::View {
    Q_OBJECT
public:
    // The twelve stage layers, "vignette" at the top.
    ExportLayerGraphicView();
    explicit ExportLayerGraphicView(const QStringList& names);

    const QStringList& names() const { return names_; }
    kit::View* layerScroll() const { return layerScroll_; }
    kit::View* content() const { return content_; }
    QSizeF contentSize() const { return contentSize_; }
    double contentOffset() const { return offset_; }
    void setContentOffset(double y);

    // Adds to the scroll content's height (its width becomes the view's width).
    void addContentBottomPadding(double padding);
    QColor randomColor() const;

    double layerWidth() const { return layerWidth_; }
    static constexpr double kLayerHeight = 50;

    QColor textColor = Qt::white;
    QColor evenColor = QColor(28, 29, 34);
    QColor unevenColor = QColor(39, 42, 49);

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    void wheelEvent(QGraphicsSceneWheelEvent* event) override;
    void touchesBegan(const QPointF& pos) override;
    void touchesMoved(const QPointF& pos) override;

private:
    void buildGraphic();
    kit::View* folderSlotWithFrame(const QRectF& frame, const QString& name);
    kit::View* layerSlotWithFrame(const QRectF& frame, const QString& name, bool mask);

    QStringList names_;
    double layerWidth_ = 0;
    kit::View* layerScroll_ = nullptr;
    kit::View* content_ = nullptr;
    QSizeF contentSize_;
    double offset_ = 0;
    double dragStartY_ = 0;
    double dragStartOffset_ = 0;
};
