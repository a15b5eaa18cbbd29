#pragma once
// The settings list's pieces: a row (title and an optional switch; it darkens while
// touched and runs its action when tapped), the switch, the section header, and the
// product header of the first section (icon, name, version).

#include "kit/ImageView.h"
#include "kit/Label.h"
#include "kit/View.h"

#include <functional>

// An on/off switch; a tap flips it and reports the new state.
class SettingsSwitch : public kit::View {
    Q_OBJECT
public:
    static constexpr double kWidth = 51;
    static constexpr double kHeight = 31;

    explicit SettingsSwitch(QGraphicsItem* parent = nullptr);
    bool isOn() const { return on_; }
    void setOn(bool on);

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

signals:
    void valueChanged(bool on);

protected:
    void touchesEnded(const QPointF& point) override;

private:
    bool on_ = false;
};

class SettingsCell : public kit::View {
    Q_OBJECT
public:
    explicit SettingsCell(QGraphicsItem* parent = nullptr);

    kit::Label* cellTextLabel() const { return cellTextLabel_; }
    SettingsSwitch* cellSwitch() const { return cellSwitch_; }

signals:
    void selected();

protected:
    void touchesBegan(const QPointF& point) override;
    void touchesEnded(const QPointF& point) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    bool sceneEvent(QEvent* event) override;
    void layoutSubviews() override;

private:
    void unhighlight();

    kit::Label* cellTextLabel_;
    SettingsSwitch* cellSwitch_;
};

class SettingsHeaderCell : public kit::View {
    Q_OBJECT
public:
    explicit SettingsHeaderCell(QGraphicsItem* parent = nullptr);
    // Made on first read, over the whole header less 15 points each side.
    kit::Label* sectionHeaderTitle();

private:
    kit::Label* title_ = nullptr;
};

class SettingsAppCell : public kit::View {
    Q_OBJECT
public:
    explicit SettingsAppCell(QGraphicsItem* parent = nullptr);
    kit::Label* appTitleLabel() const { return appTitleLabel_; }
    kit::Label* appVersionLabel() const { return appVersionLabel_; }

protected:
    void layoutSubviews() override;

private:
    kit::ImageView* appIconImageView_;
    kit::Label* appTitleLabel_;
    kit::Label* appVersionLabel_;
};
