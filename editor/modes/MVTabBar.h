#pragma once
// The bar of four tabs along the bottom of the editor: retouch, reshape, tones and looks.
// A dark square slides behind the selected tab, which shows its icon in the tab's own
// colour. A tab acts as soon as the finger goes down on it, and sliding a finger along the
// bar switches tabs as the finger crosses them. The bar follows only its own touches.

#include "kit/Button.h"
#include "ModeContext.h"
#include "kit/View.h"

#include <QImage>
#include <QList>

class MVLayer;

class MVTabBarButton : public kit::Button {
    Q_OBJECT
public:
    MVTabBarButton(const QRectF& frame, const QImage& defaultImage, const QImage& selectedImage,
                   QGraphicsItem* parent = nullptr);

    QImage defaultImage() const { return defaultImage_; }
    QImage selectedImage() const { return selectedImage_; }
    void setTintColor(const QColor& color);
    bool isSelected() const { return selected_; }
    // The selected tab takes no touches, so its action cannot run twice.
    void setSelected(bool selected);
    // The icon shown now: the tinted selected image while selected or pressed.
    QImage currentImage() const;

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    QImage defaultImage_;
    QImage selectedImage_;
    QImage tintedImage_;   // the selected image drawn in the tint colour
    bool selected_ = false;
};

class MVTabBar : public kit::View {
    Q_OBJECT
public:
    static constexpr int kTabCount = 4;

    // A tab switches the mode of the context's controller.
    explicit MVTabBar(const ModeContext& context, QGraphicsItem* parent = nullptr);

    // Tabs in the order retouch, reshape, tones, looks.
    const QList<MVTabBarButton*>& tabs() const { return tabs_; }
    MVLayer* tabFocus() const { return tabFocus_; }
    // The editor mode each tab selects (1, 4, 3, 2).
    static unsigned modeForTab(int index);
    // The tab under x for a bar of this width; -1 outside.
    static int tabIndexForX(double x, double width);

    MVTabBarButton* tabButton(const QImage& image, const QImage& selectedImage, int offset);
    void setTabSelected(MVTabBarButton* tab);
    void onSkinTab(MVTabBarButton* tab);
    void onShapeTab(MVTabBarButton* tab);
    void onEyesTab(MVTabBarButton* tab);
    void onLooksTab(MVTabBarButton* tab);
    // The finger slid to x (bar coordinates): the tab there acts when it is not selected.
    void onPanGesture(double x);
    // The bar follows only its own touches: these do nothing.
    void mvModeChangedTo(unsigned) {}
    void setSelectedToolBar(unsigned) {}

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    void layoutSubviews() override;
    bool sceneEventFilter(QGraphicsItem* watched, QEvent* event) override;
    void touchesMoved(const QPointF& pos) override;
    // A wheel over the bar stays with the bar: it never zooms or pans the photo behind it.
    void wheelEvent(QGraphicsSceneWheelEvent* event) override;

private:
    ModeContext context_;
    void selectTab(int index);

    kit::View* container_ = nullptr;
    QList<MVTabBarButton*> tabs_;
    MVLayer* tabFocus_ = nullptr;
};
