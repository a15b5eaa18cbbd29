#pragma once
// A single- or multi-line text with a font, a colour and an alignment inside its frame.

#include "kit/View.h"

#include <QFont>
#include <QString>

namespace kit {

class Label : public View {
    Q_OBJECT
public:
    explicit Label(QGraphicsItem* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    QFont font() const { return font_; }
    void setFont(const QFont& font);
    QColor textColor() const { return color_; }
    void setTextColor(const QColor& color);
    void setAlignment(Qt::Alignment alignment);
    void setNumberOfLines(int lines);   // 0: as many as fit
    int numberOfLines() const { return lines_; }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    QString text_;
    QFont font_;
    QColor color_ = Qt::black;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
    int lines_ = 1;
};

} // namespace kit
