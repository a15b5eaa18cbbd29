#pragma once
// A push button: a title or a picture on an optional background. It reports a press
// (touch down), a release inside it (touch up inside) and any release (touch up), and dims
// its title while held.

#include "kit/View.h"

#include <QFont>
#include <QImage>
#include <QString>

namespace kit {

class Button : public View {
    Q_OBJECT
public:
    explicit Button(QGraphicsItem* parent = nullptr);

    QString title() const { return title_; }
    void setTitle(const QString& title);
    void setFont(const QFont& font);
    QFont font() const { return font_; }
    void setTitleColor(const QColor& color);
    QColor titleColor() const { return titleColor_; }
    void setImage(const QImage& image);   // drawn centred at its own point size
    bool isHighlighted() const { return highlighted_; }
    // Presses the button as a click inside it does (for keys): reports touch up inside when
    // the button is shown and takes input. Returns whether it did.
    bool click();
    // Ends the press under way without a release: nothing is reported.
    virtual void cancelTouch();

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

signals:
    void touchDown();
    void touchUpInside();
    void touchUp();

protected:
    void touchesBegan(const QPointF& pos) override;
    void touchesMoved(const QPointF& pos) override;
    void touchesEnded(const QPointF& pos) override;

private:
    QString title_;
    QFont font_;
    QColor titleColor_ = QColor(0, 122, 255);
    QImage image_;
    bool highlighted_ = false;
};

} // namespace kit
