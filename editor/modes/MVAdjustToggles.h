#pragma once
// The two pull-tabs at the lower edges of the editor. The eraser toggle (right edge)
// switches the brush between painting and erasing; the undo toggle (left edge) undoes the
// last stroke and, held down, leads to the "Reset to original?" question. Each is 120 x 50
// points: it slides in fully open with its word, and 1.4 s later closes to the 50-point
// square with its icon at the screen edge.
//
// Visibility codes: 0 open; 1 usable (only the icon square shows); 2 not usable (the same,
// dimmed to alpha 0.5). Codes other than 0 wait until the opening has run.

#include "MVLayer.h"
#include "ModeContext.h"
#include "kit/Button.h"
#include "kit/Clock.h"
#include "kit/Label.h"

#include <QImage>

// What both pull-tabs share: the shape, the icon square, the word and the visibility.
class MVAdjustPullTab : public kit::Button {
    Q_OBJECT
public:
    static const QColor kIdle;      // (39, 42, 49) at alpha 0.75
    static const QColor kActive;    // (239, 65, 74) at alpha 0.95
    static constexpr double kIconSide = 50;
    static constexpr double kIntroDelay = 1.4;
    static constexpr double kSlideDuration = 0.35;

    ~MVAdjustPullTab() override;

    bool introduced() const { return introduced_; }
    int visibility() const { return visibility_; }
    MVLayer* iconContainer() const { return iconContainer_; }
    kit::Label* eraserLabel() const { return eraserLabel_; }
    QColor background() const { return backgroundColor(); }
    // The horizontal shift the current (or last asked) visibility puts the tab at.
    double shift() const { return x() - restX_; }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    // The window was resized: the tab moves to its new frame at the same shift.
    void setRestFrame(const QRectF& frame);

protected:
    // edge: +1 for a tab on the right screen edge (it slides out to the right), -1 for the left.
    MVAdjustPullTab(const QRectF& frame, const ModeContext& context, int edge, QGraphicsItem* parent);
    const ModeContext& context() const { return context_; }
    // Builds the tab: icon square at the screen edge side, the word beside it, the opening.
    void layoutControl(const QImage& icon, const QString& word);
    // Animates to a code's look; false when nothing happened (no engine, not yet introduced).
    bool setVisibility(int code);
    virtual void visibilityChanged(int) {}

private:
    ModeContext context_;
    double restX_ = 0;
    int edge_ = 1;
    int visibility_ = 0;
    bool introduced_ = false;
    MVLayer* iconContainer_ = nullptr;
    kit::Label* eraserLabel_ = nullptr;
    kit::Clock::Token introTimer_ = 0;
};

class MVAdjustEraserToggle : public MVAdjustPullTab {
    Q_OBJECT
public:
    MVAdjustEraserToggle(const QRectF& frame, const ModeContext& context, QGraphicsItem* parent = nullptr);

    // The mode controller's conditions (false without an engine).
    static bool canShowEraser(MirovaSystem* engine);
    static bool canAdjustEraser(MirovaSystem* engine);

    bool isSelected() const { return selected_; }
    // Erasing (selected) only while the mode can erase; sets the tool's power to -1 or +1.
    void setSelected(bool selected);
    // Selected exactly when the tool's power is negative.
    void resetEraserState();
    void setEraserVisibility(int code) { setVisibility(code); }

private:
    QImage defaultImage_;
    QImage selectedImage_;
    bool selected_ = false;
};

class MVAdjustUndoToggle : public MVAdjustPullTab {
    Q_OBJECT
public:
    static const QColor kPressed;   // (136, 136, 136)
    // How long a press must last to become a long press.
    static constexpr double kLongPressDuration = 0.5;

    MVAdjustUndoToggle(const QRectF& frame, const ModeContext& context, QGraphicsItem* parent = nullptr);

    static bool canShowUndo(MirovaSystem* engine);
    static bool canAdjustUndo(MirovaSystem* engine);
    // Undoes when the engine can.
    void doUndo();

    void setUndoVisibility(int code) { setVisibility(code); }
    // The long press began: asks the editor whether to reset to the original.
    void longPress();

protected:
    void touchesBegan(const QPointF& pos) override;
    void touchesMoved(const QPointF& pos) override;
    void touchesEnded(const QPointF& pos) override;
    void visibilityChanged(int code) override;

private:
    void setHighlighted(bool highlighted);
    void cancelLongPress();

    QImage defaultImage_;
    kit::Clock::Token longPressTimer_ = 0;
    QPointF pressPoint_;
    bool longPressed_ = false;
};

// A vertical two-position switch: the upper half brush (power +1), the lower half erase
// (power -1). Nothing in the program creates one.
class MVAdjustBrushSwitch : public kit::View {
    Q_OBJECT
public:
    MVAdjustBrushSwitch(const QRectF& frame, const ModeContext& context, QGraphicsItem* parent = nullptr);

    MVLayer* focus() const { return focus_; }
    // The half under the point (0 upper, 1 lower); moves the focus there and sets the power.
    int trackingPoint(const QPointF& point);
    void scaleTrack(bool up);
    // The focus back on the upper half.
    void refreshValue();

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    void touchesBegan(const QPointF& pos) override;
    void touchesMoved(const QPointF& pos) override;
    void touchesEnded(const QPointF& pos) override;

private:
    ModeContext context_;
    double restX_ = 0;
    MVLayer* focus_ = nullptr;
};
