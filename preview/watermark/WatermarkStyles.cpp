/*
 * Builds the watermark styles. Each renderStyleWithFrame reads the frame's width and sets font
 * sizes in proportion to it. It then makes text layers with textLayer and places them by their
 * centres, either inside a container or on the style itself. Last, it sets the style's frame to
 * the content size, directly or through finish. Names are read anew from the shared renderer
 * during each build, so repeated builds show different names. A style that was built once gains a
 * second set of layers if it is built again.
 */
#include "WatermarkStyles.h"

#include "WatermarkRenderer.h"
#include "kit/Assets.h"
#include "kit/Screen.h"

#include <algorithm>
#include <cmath>

namespace {

WatermarkRenderer& names() { return WatermarkRenderer::shared(); }

QImage bundleImage(const char* name) { return kit::Assets::image(QString::fromLatin1(name), kit::Screen::scale()); }

// The container of a style's layers, added to the style, which takes the container's size
// (times a factor) and centres the container on itself.
void finish(StyleBase& style, std::unique_ptr<WMLayer> container, double factor = 1.0)
{
    // The container must be added before it is sized, because addSublayer takes ownership and only
    // the raw pointer stays valid.
    WMLayer* held = style.addSublayer(std::move(container));
    // frame() covers a rotated container's turned bounds, so a rotated container still fits the
    // style.
    const QSizeF size = held->frame().size() * factor;
    // The qualified call skips the virtual override; an unqualified one would run the style's own
    // build again and recurse.
    style.StyleBase::renderStyleWithFrame(QRectF(QPointF(0, 0), size));
    held->setCenter(QPointF(size.width() / 2, size.height() / 2));
}

// A circle (or disc) of a diameter centred at a point.
std::unique_ptr<WMLayer> circle(double diameter, const QPointF& centre)
{
    auto layer = std::make_unique<WMLayer>(QRectF(0, 0, diameter, diameter));
    // A corner radius of half the side rounds the square into a circle.
    layer->cornerRadius = diameter / 2;
    layer->setCenter(centre);
    return layer;
}

// Two lines as the tagged and simple styles lay them out: the first centred in a block of
// (wider line, h1 + 2 h2), the second centred horizontally with its centre h2 / 2 above the
// block's bottom; the style is the block's size times 1.05.
void twoLineBlock(StyleBase& style, const QString& first, const WMTextStyle& firstStyle, const QString& second,
                  const WMTextStyle& secondStyle)
{
    auto top = StyleBase::textLayer(first, firstStyle, Qt::AlignHCenter);
    auto bottom = StyleBase::textLayer(second, secondStyle, Qt::AlignHCenter);
    const double h1 = top->size().height(), h2 = bottom->size().height();
    const double width = std::max(top->size().width(), bottom->size().width());
    const double height = h1 + 2 * h2;
    auto block = std::make_unique<WMLayer>(QRectF(0, 0, width, height));
    block->addSublayer(std::move(top))->setCenter(QPointF(width / 2, height / 2));
    block->addSublayer(std::move(bottom))->setCenter(QPointF(width / 2, height - h2 / 2));
    finish(style, std::move(block), 1.05);
}

} // namespace

void StyleBasicOne::renderStyleWithFrame(const QRectF& frame)
{
    const double w = frame.width();
    // Upper-casing comes last, so the capitalisation step has no effect on the final text.
    const QString name = QString("%1 %2").arg(capitalized(names().firstName()), capitalized(names().lastName())).toUpper();
    // Font sizes follow the frame width: a width of 300 gives a 36 point name and an 18 point
    // place line.
    auto nameLayer = textLayer(name, coreTextStyle("Montserrat-Regular", 0.12 * w), Qt::AlignHCenter);
    auto placeLayer = textLayer(QString::fromUtf8("VELMORA · NEW ZEALAND"),
                                coreTextStyle("Avenir-Light", 0.06 * w, Qt::white, 5), Qt::AlignHCenter);
    const QSizeF s1 = nameLayer->size(), s2 = placeLayer->size();
    const double width = std::max(s1.width(), s2.width());
    auto container = std::make_unique<WMLayer>(QRectF(0, 0, width, s1.height() + s2.height()));
    container->addSublayer(std::move(nameLayer))->setCenter(QPointF(width / 2, s1.height() / 2));
    container->addSublayer(std::move(placeLayer))
        ->setCenter(QPointF(width / 2, s1.height() + s2.height() - s2.height() / 2));
    finish(*this, std::move(container));
}

void StyleBasicTwo::renderStyleWithFrame(const QRectF& frame)
{
    const double w = frame.width();
    const WMTextStyle nameStyle = coreTextStyle("Montserrat-Regular", 0.12 * w);
    std::unique_ptr<WMTextLayer> lines[3] = {
        textLayer(names().firstName().toUpper(), nameStyle, Qt::AlignRight),
        textLayer(names().lastName().toUpper(), nameStyle, Qt::AlignRight),
        textLayer("NEW ZEALAND", coreTextStyle("Avenir-Light", 0.06 * w, Qt::white, 5), Qt::AlignRight),
    };
    double widest = 0;
    for (const auto& line : lines) widest = std::max(widest, line->size().width());
    const double h1 = lines[0]->size().height(), h2 = lines[1]->size().height(), h3 = lines[2]->size().height();
    const double centres[3] = {h1 / 2, h1 + 0.8 * h2 - h2 / 2, h1 + 0.8 * h2 + h3 / 2};
    auto container = std::make_unique<WMLayer>(QRectF(0, 0, widest, h1 + 0.8 * h2 + h3));
    for (int i = 0; i < 3; ++i) {
        const double h = lines[i]->size().height();
        // Widening every line to the widest makes AlignRight in drawContents line their right
        // edges up.
        lines[i]->setFrame(QRectF(0, 0, widest, h));
        container->addSublayer(std::move(lines[i]))->setCenter(QPointF(widest / 2, centres[i]));
    }
    finish(*this, std::move(container));
}

void StylePattern::renderStyleWithFrame(const QRectF& frame)
{
    const double w = frame.width(), h = frame.height();
    const double fontSize = 0.096 * w;
    const QString first = capitalized(names().firstName()), last = capitalized(names().lastName());
    const QString line = QString("%1 %2 %3 %4").arg(first, last, first, last).toUpper();
    const WMTextStyle style = coreTextStyle("Montserrat-Regular", fontSize);

    auto rows = std::make_unique<WMLayer>(QRectF(0, 0, w, h));
    for (int i = 0; i < 7; ++i) {
        auto row = textLayer(line, style);
        const double lineWidth = row->size().width(), h1 = row->size().height();
        // Even rows shift left and odd rows shift right by a tenth of the line width.
        const double shift = (i % 2 == 0 ? -1 : 1) * lineWidth / 10;
        // Rows are stacked one line height apart, starting a third of a line below the top.
        row->setCenter(QPointF(w / 2 + shift, h1 / 3 + i * h1 + h1 / 2));
        rows->addSublayer(std::move(row));
    }

    // Both circles share this centre, which is the middle of the 0.96 w by 0.96 h style frame set
    // at the end.
    const QPointF middle(0.48 * w, 0.48 * h);   // the centre of the style's 0.96 W x 0.96 H
    auto inner = std::make_unique<WMLayer>(QRectF(0, 0, 0.6 * w, 0.6 * h));
    // For a square frame the radius is half the side, so the clip and border form a circle.
    inner->cornerRadius = 0.3 * w;
    inner->masksToBounds = true;
    inner->borderWidth = fontSize / 10;
    inner->setRotation(-45);
    inner->setCenter(middle);
    // The rows layer is w by h inside a 0.6 w by 0.6 h layer; the mask cuts it to the rounded
    // shape after the -45 degree turn.
    inner->addSublayer(std::move(rows))->setCenter(QPointF(0.3 * w, 0.3 * h));

    auto ring = std::make_unique<WMLayer>(QRectF(0, 0, 0.72 * w, 0.72 * h));
    ring->cornerRadius = 0.36 * w;
    // The ring has no background, so only its border shows around the inner disc.
    ring->borderWidth = fontSize / 10;
    ring->setCenter(middle);

    addSublayer(std::move(inner));
    addSublayer(std::move(ring));
    // The style size is fixed in proportion to the frame rather than measured from the layers.
    StyleBase::renderStyleWithFrame(QRectF(0, 0, 0.96 * w, 0.96 * h));
}

void StyleElegant::renderStyleWithFrame(const QRectF& frame)
{
    const double w = frame.width();
    const WMTextStyle script = coreTextStyle("AlexBrush-Regular", 0.24 * w);
    auto first = textLayer(capitalized(names().firstName()), script);
    auto last = textLayer(capitalized(names().lastName()), script);
    const double w1 = first->size().width(), h1 = first->size().height();
    const double w2 = last->size().width(), h2 = last->size().height();
    // The first line is indented only when it is the shorter one: widths 100 and 150 give an
    // indent of 15 and a container width of 150.
    const double indent = w1 < w2 ? w2 / 10 : 0;
    const double wider = std::max(w1, w2);

    // The flourish is a fixed 50 points high; ResizeAspect keeps the image's proportions inside
    // it.
    auto flourish = std::make_unique<WMLayer>(QRectF(0, 0, wider, 50));
    flourish->contents = bundleImage("elegantFlourish");
    flourish->contentsGravity = WMLayer::Gravity::ResizeAspect;

    const double width = std::max(w2, w1 + indent);
    auto container = std::make_unique<WMLayer>(QRectF(0, 0, width, 0.72 * h1 + h2 + 0.95 * 50));
    container->addSublayer(std::move(first))->setCenter(QPointF(indent + w1 / 2, h1 / 2));
    // The second line starts at 0.72 h1, so it overlaps the bottom of the first.
    container->addSublayer(std::move(last))->setCenter(QPointF(w2 / 2, 0.72 * h1 + h2 / 2));
    // The flourish's top sits at 0.72 h1 + 0.95 h2, five percent of the second line's height above
    // that line's bottom.
    container->addSublayer(std::move(flourish))->setCenter(QPointF(wider / 2, 0.72 * h1 + 0.95 * h2 + 25));
    container->setRotation(-5);
    // The container is turned before finish, so the factor 1.15 applies to its rotated bounding
    // box.
    finish(*this, std::move(container), 1.15);
}

void StyleTagged::renderStyleWithFrame(const QRectF& frame)
{
    const double w = frame.width();
    const QString last = names().lastName();
    // The tag is "@", the capitalised first name, then the first letter of the last name as the
    // table spells it.
    const QString tag = QString("@%1%2").arg(capitalized(names().firstName()), last.left(1));
    twoLineBlock(*this, tag, coreTextStyle("AlexBrush-Regular", 0.24 * w), "NEW ZEALAND 10.10",
                 coreTextStyle("Baskerville", 0.24 * w / 3.5, Qt::white, 10));
}

void StyleStamp::renderStyleWithFrame(const QRectF& frame)
{
    const double w = frame.width();
    const QString initials = QString("%1%2").arg(names().firstName().left(1), names().lastName().left(1));
    auto letters = textLayer(initials, coreTextStyle("Avenir-Light", 0.24 * w), Qt::AlignHCenter);
    // The seal diameter e is 1.55 times the letters' larger side, so the initials have room inside
    // the circle.
    const double e = 1.55 * std::max(letters->size().width(), letters->size().height());
    const QPointF middle(0.9 * e, 0.9 * e);

    // Disc, texture and seal share one centre at 0.9 e, in the middle of the 1.8 e style, and are
    // painted in the order they are added.
    auto disc = circle(1.1 * e, middle);
    disc->backgroundColor = Qt::black;
    disc->borderWidth = 0.024 * w;
    auto texture = std::make_unique<WMLayer>(QRectF(0, 0, 1.25 * e, 1.25 * e));
    texture->contents = bundleImage("watermark_brush_texture");
    texture->contentsGravity = WMLayer::Gravity::ResizeAspect;
    texture->setCenter(middle);
    auto seal = circle(e, middle);
    seal->masksToBounds = true;
    // The seal masks its contents, so the letters are clipped to the circle of diameter e.
    seal->addSublayer(std::move(letters))->setCenter(QPointF(e / 2, e / 2));

    addSublayer(std::move(disc));
    addSublayer(std::move(texture));
    addSublayer(std::move(seal));
    StyleBase::renderStyleWithFrame(QRectF(0, 0, 1.8 * e, 1.8 * e));
}

void StyleSimple::renderStyleWithFrame(const QRectF& frame)
{
    const double w = frame.width();
    const QString name = QString("%1 %2").arg(capitalized(names().firstName()), capitalized(names().lastName()));
    twoLineBlock(*this, name, coreTextStyle("AlexBrush-Regular", 0.24 * w), "IPHONEOGRAPHY",
                 coreTextStyle("Baskerville", 0.24 * w / 3.5, Qt::white, 10));
}

void StyleGeom::renderStyleWithFrame(const QRectF& frame)
{
    const double w = frame.width();
    const QString initials = QString("%1%2").arg(names().firstName().left(1), names().lastName().left(1));
    auto letters = textLayer(initials, coreTextStyle("Avenir-Light", 0.24 * w, Qt::black), Qt::AlignHCenter);
    auto year = textLayer("2015", coreTextStyle("Avenir-Medium", 0.08 * w), Qt::AlignHCenter);
    // The white square's side j is 1.55 times the black initials' larger side.
    const double j = 1.55 * std::max(letters->size().width(), letters->size().height());
    const double h2 = year->size().height();
    const double side = 1.8 * j;

    auto square = std::make_unique<WMLayer>(QRectF(0, 0, j, j));
    square->backgroundColor = Qt::white;
    square->setCenter(QPointF(side / 2, side / 2));
    square->addSublayer(std::move(letters))->setCenter(QPointF(j / 2, j / 2));
    // The square is centred in a 1.8 j style, so its top is at 0.4 j.
    const double squareTop = side / 2 - j / 2;
    addSublayer(std::move(square));
    // Centring the year at h2 below the square's bottom leaves a gap of half its height between
    // them.
    addSublayer(std::move(year))->setCenter(QPointF(side / 2, squareTop + j + h2));
    StyleBase::renderStyleWithFrame(QRectF(0, 0, side, side));
}

void StyleSimple2::renderStyleWithFrame(const QRectF& frame)
{
    const double w = frame.width();
    const QString name = QString("%1 %2").arg(capitalized(names().firstName()), capitalized(names().lastName())).toUpper();
    auto nameLayer = textLayer(name, coreTextStyle("Montserrat-Regular", 0.12 * w), Qt::AlignRight);
    auto placeLayer = textLayer(QString::fromUtf8("VELMORA · FINLAND"),
                                coreTextStyle("Avenir-Light", 0.06 * w, Qt::black, 5), Qt::AlignRight);
    const double h1 = nameLayer->size().height(), h2 = placeLayer->size().height();
    // Both lines get 10 points of extra width; the wider one sets the band width b.
    const double b = std::max(nameLayer->size().width() + 10, placeLayer->size().width() + 10);

    // Widening the name to b makes its right alignment follow the band's right edge; the frame at
    // the origin puts it at the container's top.
    nameLayer->setFrame(QRectF(0, 0, b, h1));
    auto band = std::make_unique<WMLayer>(QRectF(0, 0, b, h2));
    band->backgroundColor = Qt::white;
    // The band fills the container's last h2 points, directly below the name.
    band->setCenter(QPointF(b / 2, h1 + h2 - h2 / 2));
    // The place text fills the band, and its black type is drawn over the band's white background.
    placeLayer->setFrame(QRectF(0, 0, b, h2));
    band->addSublayer(std::move(placeLayer));

    auto container = std::make_unique<WMLayer>(QRectF(0, 0, b, h1 + h2));
    container->addSublayer(std::move(nameLayer));
    container->addSublayer(std::move(band));
    finish(*this, std::move(container));
}
