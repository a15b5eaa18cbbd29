/*
 * A QPaintDevice whose engine draws nothing: each state change and each draw call is written
 * through a QDataStream into a byte array, tagged by a one-byte command. Equal byte arrays
 * therefore mean that the same calls were made with the same state. The record owns its engine and
 * hands it to any QPainter through paintEngine(). The measures a painter queries are copied from
 * another device when the record is built.
 */
#include "kit/PaintRecord.h"

#include <QDataStream>
#include <QIODevice>
#include <QPaintEngine>
#include <QPainterPath>
#include <QPen>
#include <QTextItem>

namespace kit {

// Writes every command and every change of state as it comes; pictures are written by their
// cache keys (which change whenever their pixels do), never by their pixels.
class PaintRecord::Engine : public QPaintEngine {
public:
    // Because the engine claims every feature, QPainter passes calls to it directly instead of
    // emulating the unsupported ones itself.
    Engine() : QPaintEngine(QPaintEngine::AllFeatures), stream_(&bytes_, QIODevice::WriteOnly) {}

    const QByteArray& bytes() const { return bytes_; }

    // The stream is opened only once, so a second painter on the same record appends to the bytes
    // already written.
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }

    void updateState(const QPaintEngineState& state) override
    {
        // The dirty flags come first, then only the changed parts, always in this fixed order, so
        // the same sequence of changes yields the same bytes.
        const DirtyFlags dirty = state.state();
        command(State);
        stream_ << quint32(dirty);
        if (dirty & DirtyPen) write(state.pen());
        if (dirty & DirtyBrush) write(state.brush());
        if (dirty & DirtyBrushOrigin) stream_ << state.brushOrigin();
        // A font is written by its key rather than field by field.
        if (dirty & DirtyFont) stream_ << state.font().key();
        if (dirty & DirtyBackground) write(state.backgroundBrush());
        if (dirty & DirtyBackgroundMode) stream_ << qint32(state.backgroundMode());
        if (dirty & DirtyTransform) stream_ << state.transform();
        if (dirty & DirtyClipEnabled) stream_ << state.isClipEnabled();
        // The clip operation is written with each region or path, so the same region combined
        // differently writes different bytes.
        if (dirty & DirtyClipRegion) stream_ << qint32(state.clipOperation()) << state.clipRegion();
        if (dirty & DirtyClipPath) stream_ << qint32(state.clipOperation()) << state.clipPath();
        if (dirty & DirtyHints) stream_ << qint32(state.renderHints());
        if (dirty & DirtyCompositionMode) stream_ << qint32(state.compositionMode());
        if (dirty & DirtyOpacity) stream_ << state.opacity();
    }

    void drawRects(const QRectF* rects, int count) override
    {
        command(Rects);
        for (int i = 0; i < count; ++i) stream_ << rects[i];
    }
    void drawLines(const QLineF* lines, int count) override
    {
        command(Lines);
        for (int i = 0; i < count; ++i) stream_ << lines[i];
    }
    void drawEllipse(const QRectF& rect) override
    {
        command(Ellipse);
        stream_ << rect;
    }
    void drawPath(const QPainterPath& path) override
    {
        command(Path);
        stream_ << path;
    }
    void drawPoints(const QPointF* points, int count) override
    {
        command(Points);
        for (int i = 0; i < count; ++i) stream_ << points[i];
    }
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override
    {
        command(Polygon);
        stream_ << qint32(mode);
        for (int i = 0; i < count; ++i) stream_ << points[i];
    }
    void drawPixmap(const QRectF& rect, const QPixmap& pixmap, const QRectF& source) override
    {
        command(Pixmap);
        // The cache key stands for the pixels; two copies sharing one pixmap write the same key.
        stream_ << rect << pixmap.cacheKey() << source;
    }
    void drawTiledPixmap(const QRectF& rect, const QPixmap& pixmap, const QPointF& offset) override
    {
        command(TiledPixmap);
        stream_ << rect << pixmap.cacheKey() << offset;
    }
    void drawImage(const QRectF& rect, const QImage& image, const QRectF& source,
                   Qt::ImageConversionFlags flags) override
    {
        command(Image);
        stream_ << rect << image.cacheKey() << source << qint32(flags);
    }
    void drawTextItem(const QPointF& at, const QTextItem& item) override
    {
        command(Text);
        stream_ << at << item.text() << item.font().key() << qint32(item.renderFlags()) << item.width();
    }

private:
    // The tags are numbered by position, from State = 0 to Text = 10; reordering them changes
    // every record.
    enum Command : quint8 { State, Rects, Lines, Ellipse, Path, Points, Polygon, Pixmap, TiledPixmap, Image, Text };

    void command(Command command) { stream_ << quint8(command); }

    // A brush with a picture is written by the picture's key; any other brush whole (its
    // colour or its gradient).
    void write(const QBrush& brush)
    {
        // Style and transform come first for every brush, so a texture brush and a colour brush
        // with equal keys still differ.
        stream_ << qint32(brush.style()) << brush.transform();
        if (brush.style() == Qt::TexturePattern)
            stream_ << brush.textureImage().cacheKey() << brush.texture().cacheKey();
        else
            stream_ << brush;
    }
    void write(const QPen& pen)
    {
        stream_ << pen.widthF() << qint32(pen.style()) << qint32(pen.capStyle()) << qint32(pen.joinStyle())
                << pen.miterLimit() << pen.isCosmetic() << pen.dashOffset() << pen.dashPattern();
        // The pen's brush goes through the brush writer, so a textured pen is also written by
        // picture keys.
        write(pen.brush());
    }

    // bytes_ must stay declared before stream_, because stream_ is built on it in the constructor.
    QByteArray bytes_;
    QDataStream stream_;
};

// The measures are read once here; later changes to like do not reach the record.
PaintRecord::PaintRecord(const QPaintDevice& like)
    : engine_(std::make_unique<Engine>()),
      width_(like.width()),
      height_(like.height()),
      dpiX_(like.logicalDpiX()),
      dpiY_(like.logicalDpiY()),
      physicalDpiX_(like.physicalDpiX()),
      physicalDpiY_(like.physicalDpiY()),
      ratio_(like.devicePixelRatioF())
{
}

PaintRecord::~PaintRecord() = default;

QPaintEngine* PaintRecord::paintEngine() const
{
    return engine_.get();
}

const QByteArray& PaintRecord::bytes() const
{
    return engine_->bytes();
}

int PaintRecord::metric(PaintDeviceMetric metric) const
{
    switch (metric) {
    case PdmWidth: return width_;
    case PdmHeight: return height_;
    // Millimetres follow from pixels and logical dpi: 1920 px at 96 dpi gives 1920 × 25.4 / 96 =
    // 508.
    case PdmWidthMM: return int(width_ * 25.4 / dpiX_);
    case PdmHeightMM: return int(height_ * 25.4 / dpiY_);
    case PdmNumColors: return 0;
    case PdmDepth: return 32;
    case PdmDpiX: return dpiX_;
    case PdmDpiY: return dpiY_;
    case PdmPhysicalDpiX: return physicalDpiX_;
    case PdmPhysicalDpiY: return physicalDpiY_;
    // The int drops any fraction, so a ratio of 1.5 reports 1; the scaled metric below keeps the
    // fraction through Qt's scale factor.
    case PdmDevicePixelRatio: return int(ratio_);
    case PdmDevicePixelRatioScaled: return int(ratio_ * devicePixelRatioFScale());
    }
    // Any metric not named above falls back to QPaintDevice's default.
    return QPaintDevice::metric(metric);
}

} // namespace kit
