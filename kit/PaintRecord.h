#pragma once
// What a painter was asked to draw, written down as bytes: two records are equal exactly
// when the two paintings asked for the same commands with the same state (transforms,
// opacity, clips, pens, brushes, fonts, texts, and pictures by their identity). Nothing is
// rasterised; a record costs the calls of the items' paint functions and a few bytes each.
//
// A painter on the device is measured like the window it stands for (size, resolution and
// device pixel ratio), so that texts are laid out as they are there.

#include <QByteArray>
#include <QPaintDevice>
#include <memory>

namespace kit {

class PaintRecord : public QPaintDevice {
public:
    // like: the device whose measures a painter on this record takes.
    explicit PaintRecord(const QPaintDevice& like);
    ~PaintRecord() override;

    QPaintEngine* paintEngine() const override;
    // The commands recorded so far (complete once the painter on the device ended).
    const QByteArray& bytes() const;

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    class Engine;
    std::unique_ptr<Engine> engine_;
    int width_, height_, dpiX_, dpiY_, physicalDpiX_, physicalDpiY_;
    qreal ratio_;
};

} // namespace kit
