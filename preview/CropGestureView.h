#pragma once
// The dimmed frame around the square crop: it shows everywhere except over the square
// (an even-odd mask) and turns the desktop's input into the crop's gestures. A drag pans,
// a double click is the double tap, and Ctrl + wheel or a trackpad pinch is the pinch,
// reported as the scale since the pinch began (1 at its start); a wheel pinch ends when
// the wheel has rested for a moment.

#include "kit/View.h"

#include <QTimer>
#include <functional>

class CropGestureView : public kit::View {
    Q_OBJECT
public:
    enum class Phase { Began, Changed, Ended };
    struct Handlers {
        std::function<void(Phase, double)> pinch;
        std::function<void(QPointF)> pan;
        std::function<void()> doubleTap;
    };

    CropGestureView(QRectF hole, Handlers handlers, QGraphicsItem* parent = nullptr);
    // The square's place in the view's bounds, which shows undimmed.
    QRectF hole() const { return hole_; }
    void setHole(const QRectF& hole)
    {
        prepareGeometryChange();
        hole_ = hole;
        update();
    }

    // A trackpad's native pinch (zoom steps as fractions), as the main window reports it.
    void nativePinch(Qt::NativeGestureType type, double value);

    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    void touchesBegan(const QPointF& pos) override;
    void touchesMoved(const QPointF& pos) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;
    void wheelEvent(QGraphicsSceneWheelEvent* event) override;

private:
    void pinchStep(double factor);
    void endPinch();

    QRectF hole_;
    Handlers handlers_;
    QPointF last_;
    bool pinching_ = false;
    double pinchScale_ = 1.0;
    QTimer wheelRest_;
};
