#pragma once
// The square buttons of the editor's strips: a 44-point rounded square with a title
// underneath. MVStripButton shows an icon (another one while selected), MVColorButton a
// colour swatch and MVLookButton a look's thumbnail. Selected, the square turns dark and
// the title white; pressed, the square shrinks to half its size and springs back.

#include "MVLayer.h"
#include "kit/Button.h"
#include "kit/Label.h"

#include <QImage>
#include <QPainterPath>

// What the three buttons share: the square, the title, selection and touch feedback.
class MVStripItemButton : public kit::Button {
    Q_OBJECT
public:
    static constexpr double kBaseSide = 44;
    static constexpr double kBaseRadius = 11;
    static constexpr double kWidth = 70;
    static constexpr double kPadWidth = 100;
    static constexpr double kHeight = 80;
    static const QColor kBaseNormal;      // (241, 242, 242)
    static const QColor kBaseSelected;    // (39, 42, 49)
    static const QColor kTitleNormal;     // "f1f2f2"
    static const QColor kTitleSelected;   // "ffffff"

    QString buttonTitle() const { return buttonTitle_; }
    MVLayer* baseCircle() const { return baseCircle_; }
    kit::Label* titleLabel() const { return titleLabel_; }
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected);
    // The strip took the touch for scrolling: the press ends without an action.
    void cancelTouch() override;

    // The rectangle with all four corners rounded by radius.
    static QPainterPath maskWithBounds(const QRectF& rect, double radius);

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    MVStripItemButton(const QString& title, const QSizeF& size, QGraphicsItem* parent);

    void touchesBegan(const QPointF& pos) override;
    void touchesEnded(const QPointF& pos) override;

private:
    void springBase(double scale);

    QString buttonTitle_;
    MVLayer* baseCircle_ = nullptr;
    kit::Label* titleLabel_ = nullptr;
    bool selected_ = false;
};

class MVStripButton : public MVStripItemButton {
    Q_OBJECT
public:
    // 70 x 80 points (100 x 80 on a tablet).
    MVStripButton(const QString& title, const QImage& image, const QImage& selectedImage,
                  QGraphicsItem* parent = nullptr);
    MVStripButton(const QString& title, const QImage& image, const QImage& selectedImage, const QRectF& frame,
                  QGraphicsItem* parent = nullptr);

    MVLayer* iconNormal() const { return iconNormal_; }
    MVLayer* iconSelected() const { return iconSelected_; }
    void setSelected(bool selected) override;

private:
    void layoutButtonWithTitle(const QImage& image, const QImage& selectedImage);

    MVLayer* iconNormal_ = nullptr;
    MVLayer* iconSelected_ = nullptr;
};

class MVColorButton : public MVStripItemButton {
    Q_OBJECT
public:
    // 70 x 80 points on every device.
    MVColorButton(const QString& title, const QColor& color, QGraphicsItem* parent = nullptr);
    MVLayer* iconNormal() const { return swatch_; }

private:
    MVLayer* swatch_ = nullptr;
};

class MVLookButton : public MVStripItemButton {
    Q_OBJECT
public:
    // 70 x 80 points; the thumbnail is stretched over 40 x 40 points.
    MVLookButton(const QString& title, const QImage& image, QGraphicsItem* parent = nullptr);
    MVLayer* iconNormal() const { return thumbnail_; }

private:
    MVLayer* thumbnail_ = nullptr;
};
