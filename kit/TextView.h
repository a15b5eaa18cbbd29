#pragma once
// A read-only block of styled text, laid out like the phone's default text view: 8 points
// of inset above and below the text and 5 points of padding at each side of every line.
// It is not selectable, editable or scrollable.

#include "kit/View.h"

#include <QFont>
#include <QString>
#include <memory>

class QTextDocument;

namespace kit {

struct TextStyle {
    QFont font;
    QColor color = Qt::white;
    Qt::Alignment alignment = Qt::AlignLeft;
    double paragraphSpacing = 0;   // points after each paragraph but the last
};

class TextView : public View {
    Q_OBJECT
public:
    static constexpr double kInsetTop = 8, kInsetBottom = 8, kLinePadding = 5;

    explicit TextView(QGraphicsItem* parent = nullptr);
    ~TextView() override;

    void setText(const QString& text, const TextStyle& style);
    QString text() const { return text_; }

    // The height a text view needs for the text at this width (insets included).
    static double fittingHeight(const QString& text, const TextStyle& style, double width);

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    static std::unique_ptr<QTextDocument> layout(const QString& text, const TextStyle& style, double width);

    QString text_;
    TextStyle style_;
};

} // namespace kit
