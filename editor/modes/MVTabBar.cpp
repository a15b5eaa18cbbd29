/*
 * Draws the editor's bottom bar of four tabs and turns a touch-down, or a finger sliding across
 * the bar, into a mode change. Each tab button holds a plain image and a copy of its selected
 * image tinted with the tab's colour, and draws the tinted one while selected or highlighted.
 * Selecting a tab slides a dark focus layer to it, unselects the others, disables touches on the
 * selected one and asks the mode controller for that tab's mode. The bar filters its children's
 * events so that a slide begun on a tab keeps selecting whichever tab lies under the finger.
 */
#include "MVTabBar.h"

#include <QGraphicsSceneWheelEvent>

#include "EditorModeController.h"
#include "MVLayer.h"
#include "kit/Animate.h"
#include "kit/Assets.h"
#include "kit/Screen.h"

#include <QGraphicsSceneMouseEvent>
#include <QLinearGradient>
#include <QPainter>

namespace {

// Each entry holds the image base name, the tint and the mode number sent to the controller; the
// array's order is the bar's order from left to right.
struct TabInfo {
    const char* image;
    QColor tint;
    unsigned mode;
};

const TabInfo kTabs[MVTabBar::kTabCount] = {
    {"ic_tab_retouch", QColor(18, 166, 218), 1},
    {"ic_tab_reshape", QColor(32, 181, 118), 4},
    {"ic_tab_tones", QColor(241, 99, 35), 3},
    {"ic_tab_looks", QColor(164, 116, 249), 2},
};

const QColor kFocus(39, 42, 49);
constexpr double kCornerRadius = 8;

// The picture's shape filled with one colour (template rendering).
QImage tinted(const QImage& image, const QColor& color)
{
    // A null image is returned unchanged, so the tab then draws nothing.
    if (image.isNull()) return image;
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&out);
    // SourceIn keeps the fill only where the image has alpha, so the shape keeps its edges but
    // loses its own colours.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(out.rect(), color);
    painter.end();
    // The ratio is set again so that paint divides by the same value as the source image.
    out.setDevicePixelRatio(image.devicePixelRatio());
    return out;
}

} // namespace

// --- MVTabBarButton --------------------------------------------------------------------------

MVTabBarButton::MVTabBarButton(const QRectF& frame, const QImage& defaultImage, const QImage& selectedImage,
                               QGraphicsItem* parent)
    : kit::Button(parent), defaultImage_(defaultImage), selectedImage_(selectedImage)
{
    setFrame(frame);
    // Until setTintColor runs, the selected image is shown untinted.
    tintedImage_ = selectedImage_;
}

void MVTabBarButton::setTintColor(const QColor& color)
{
    tintedImage_ = tinted(selectedImage_, color);
    update();
}

void MVTabBarButton::setSelected(bool selected)
{
    selected_ = selected;
    // A selected tab takes no touches, so pressing it again does not select it a second time.
    setUserInteractionEnabled(!selected);
    update();
}

QImage MVTabBarButton::currentImage() const
{
    // Highlighting shows the tinted image during a press, before the tab is selected.
    return selected_ || isHighlighted() ? tintedImage_ : defaultImage_;
}

void MVTabBarButton::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    const QImage image = currentImage();
    if (image.isNull()) return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // The image is drawn at its size in points and centred: a 60 x 60 pixel image at ratio 2 is 30
    // x 30 points, placed at ((w - 30) / 2, (h - 30) / 2).
    const QSizeF pointSize = QSizeF(image.size()) / image.devicePixelRatio();
    painter->drawImage(QRectF(QPointF((size().width() - pointSize.width()) / 2, (size().height() - pointSize.height()) / 2),
                              pointSize),
                       image);
}

// --- MVTabBar --------------------------------------------------------------------------------

MVTabBar::MVTabBar(const ModeContext& context, QGraphicsItem* parent) : kit::View(parent), context_(context)
{
    // The bar spans the full screen width, and its height is the controller's bottom bar height.
    setSize(QSizeF(kit::Screen::width(), EditorModeController::bottomBarHeight));
    setBackgroundColor(Qt::black);

    container_ = new kit::View(this);
    // Clipping keeps the focus layer's slide inside the bar.
    container_->setClipsToBounds(true);
    container_->setFrame(bounds());
    container_->setAcceptedMouseButtons(Qt::NoButton);   // a press on the selected tab reaches the bar

    tabFocus_ = new MVLayer(container_);
    // The focus is created before the tabs, so it stacks beneath them.
    tabFocus_->setBackgroundColor(kFocus);

    const double scale = kit::Screen::scale();
    for (int i = 0; i < kTabCount; ++i) {
        const QString name = kTabs[i].image;
        // Each tab's selected image uses the base name plus "_sel".
        MVTabBarButton* tab = tabButton(kit::Assets::image(name, scale), kit::Assets::image(name + "_sel", scale), i);
        tab->setTintColor(kTabs[i].tint);
        tab->setParentItem(container_);
        tabs_.append(tab);
    }
    // Selection follows touch-down, not release, so a tab changes as soon as it is pressed.
    connect(tabs_[0], &kit::Button::touchDown, this, [this] { onSkinTab(tabs_[0]); });
    connect(tabs_[1], &kit::Button::touchDown, this, [this] { onShapeTab(tabs_[1]); });
    connect(tabs_[2], &kit::Button::touchDown, this, [this] { onEyesTab(tabs_[2]); });
    connect(tabs_[3], &kit::Button::touchDown, this, [this] { onLooksTab(tabs_[3]); });
    // The first tab starts selected without asking the controller for a mode, and the focus is
    // placed there without animation.
    tabs_[0]->setSelected(true);
    tabFocus_->setSize(tabs_[0]->size());
    tabFocus_->setCenter(tabs_[0]->center());
    // Slides that start on a tab are watched here.
    setFiltersChildEvents(true);
}

unsigned MVTabBar::modeForTab(int index)
{
    // An out-of-range index falls back to the first tab's mode, 1.
    return index >= 0 && index < kTabCount ? kTabs[index].mode : 1;
}

int MVTabBar::tabIndexForX(double x, double width)
{
    // In a 400-wide bar each tab is 100 wide: x = 250 gives 2.5, which is tab 2, while x = -1 or x
    // = 400 gives -1. A width of zero or less also returns -1, before any division.
    if (width <= 0) return -1;
    const double t = width / kTabCount;
    const double index = x / t;
    if (index < 0 || index >= kTabCount) return -1;
    return int(index);
}

MVTabBarButton* MVTabBar::tabButton(const QImage& image, const QImage& selectedImage, int offset)
{
    const double t = size().width() / kTabCount;
    return new MVTabBarButton(QRectF(offset * t, 0, t, size().height()), image, selectedImage);
}

void MVTabBar::layoutSubviews()
{
    if (!container_) return;   // still being built
    container_->setFrame(bounds());
    const double t = size().width() / kTabCount;
    // Tabs are reframed by index with the same arithmetic as tabButton, so a resize keeps four
    // equal columns.
    for (int i = 0; i < tabs_.size(); ++i) tabs_[i]->setFrame(QRectF(i * t, 0, t, size().height()));
    for (MVTabBarButton* tab : tabs_) {
        if (!tab->isSelected()) continue;
        // After a resize the focus jumps to the selected tab without animating.
        tabFocus_->setSize(tab->size());
        tabFocus_->setCenter(tab->center());
    }
}

void MVTabBar::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    // The gradient is painted over the base's black fill, so black shows only past the rounded
    // bottom corners.
    kit::View::paint(painter, option, widget);
    painter->setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, 0, size().height());
    gradient.setColorAt(0, Qt::white);
    gradient.setColorAt(1, QColor(228, 231, 232));
    painter->fillPath(roundedPath(bounds(), kCornerRadius, MVLayer::BottomLeft | MVLayer::BottomRight), gradient);
}

void MVTabBar::setTabSelected(MVTabBarButton* tab)
{
    // The target is the focus layer's top-left point that puts its centre on the tab's centre: a
    // 100 x 49 focus over a tab centred at (250, 24.5) goes to (200, 0).
    const QPointF centre = tab->center() - QPointF(tabFocus_->size().width() / 2, tabFocus_->size().height() / 2);
    // Only the focus slides; the selection flags below change at once.
    kit::animate(this, {{tabFocus_, "pos", centre}}, 0.25, 0, QEasingCurve(QEasingCurve::InOutQuad));
    for (MVTabBarButton* other : tabs_) other->setSelected(false);
    tab->setSelected(true);
}

void MVTabBar::selectTab(int index)
{
    setTabSelected(tabs_[index]);
    // Without a controller only the look of the bar changes.
    if (EditorModeController* modes = context_.controller()) modes->setMvCurrentMode(kTabs[index].mode);
}

void MVTabBar::onSkinTab(MVTabBarButton*) { selectTab(0); }
void MVTabBar::onShapeTab(MVTabBarButton*) { selectTab(1); }
void MVTabBar::onEyesTab(MVTabBarButton*) { selectTab(2); }
void MVTabBar::onLooksTab(MVTabBarButton*) { selectTab(3); }

void MVTabBar::onPanGesture(double x)
{
    const int index = tabIndexForX(x, size().width());
    // Slides outside the bar, or over the tab already selected, do nothing, so the controller is
    // asked only when the tab changes.
    if (index < 0 || tabs_[index]->isSelected()) return;
    selectTab(index);
}

bool MVTabBar::sceneEventFilter(QGraphicsItem*, QEvent* event)
{
    // Only moves are used, and the filter never consumes them, so the tab under the press still
    // receives each event.
    if (event->type() == QEvent::GraphicsSceneMouseMove) {
        auto* mouse = static_cast<QGraphicsSceneMouseEvent*>(event);
        // The scene position is mapped into the bar's coordinates, so tabIndexForX gets the same
        // kind of x as touchesMoved passes.
        onPanGesture(mapFromScene(mouse->scenePos()).x());
    }
    return false;
}

void MVTabBar::touchesMoved(const QPointF& pos)
{
    onPanGesture(pos.x());
}

// Wheel events are accepted and ignored, so they stop at the bar.
void MVTabBar::wheelEvent(QGraphicsSceneWheelEvent* event) { event->accept(); }
