/*
 * Implements two pull-tabs that tuck toward the screen edges, the eraser toward the right (+1) and
 * undo toward the left (-1), plus a two-half brush/erase switch. Both tabs share MVAdjustPullTab:
 * after layout a tab slides to its rest place, and after kIntroDelay it tucks so only its icon's
 * width stays in the rest frame. The eraser and the switch set the tool's power to +1 (brush) or
 * -1 (erase). The undo tab undoes on a tap and asks the delegate to reset to the original on a
 * long press. Engine calls go through the ModeContext and are skipped without an engine.
 */
#include "MVAdjustToggles.h"
#include "kit/LogCategories.h"

#include "EditorModeController.h"
#include "MVModeControllerDelegate.h"
#include "ModeContext.h"
#include "iedittool.h"
#include "kit/Animate.h"
#include "kit/Assets.h"
#include "kit/Screen.h"
#include "skintool.h"

#include <QLineF>
#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <cstdio>

const QColor MVAdjustPullTab::kIdle(39, 42, 49, 191);
const QColor MVAdjustPullTab::kActive(239, 65, 74, 242);
const QColor MVAdjustUndoToggle::kPressed(136, 136, 136);

namespace {

constexpr double kCornerRadius = 8;

// The engine's edit tool, or null without an engine.
IEditTool* editTool(MirovaSystem* engine)
{
    if (!engine) return nullptr;
    // Falls back to the skin tool when no tool is active.
    if (engine->activeTool()) return engine->activeTool();
    return engine->skinTool();
}

void setToolPower(MirovaSystem* engine, float power)
{
    if (IEditTool* tool = editTool(engine)) tool->setPower(power);
}

} // namespace

// --- MVAdjustPullTab -----------------------------------------------------------------------

MVAdjustPullTab::MVAdjustPullTab(const QRectF& frame, const ModeContext& context, int edge, QGraphicsItem* parent)
    : kit::Button(parent), context_(context), restX_(frame.x()), edge_(edge)
{
    setFrame(frame);
}

MVAdjustPullTab::~MVAdjustPullTab()
{
    // The intro callback captures this, so it is cancelled here to keep it from firing after the
    // tab is gone.
    if (introTimer_) kit::Clock::shared().cancel(introTimer_);
}

void MVAdjustPullTab::layoutControl(const QImage& icon, const QString& word)
{
    setBackgroundColor(kIdle);
    // Starts a full width past its rest x, in the edge's direction.
    setX(restX_ + edge_ * size().width());   // out of sight beyond the screen edge

    const double w = size().width(), h = size().height();
    iconContainer_ = new MVLayer(this);
    // The icon sits on the side away from the edge (left for the eraser, right for undo), so it is
    // the part left showing when tucked.
    iconContainer_->setFrame(QRectF(edge_ > 0 ? 0 : w - kIconSide, 0, kIconSide, h));
    iconContainer_->setImage(icon);
    eraserLabel_ = new kit::Label(this);
    eraserLabel_->setFrame(QRectF(edge_ > 0 ? kIconSide : 0, 0, w - kIconSide, h));
    eraserLabel_->setText(word);
    eraserLabel_->setAlignment(Qt::AlignCenter);
    eraserLabel_->setFont(kit::Assets::font("NotoSans", 14));
    eraserLabel_->setTextColor(Qt::white);

    // Slides fully out now. introduced_ stays false until the timer fires, so until then only code
    // 0 is accepted and the tab cannot be tucked or dimmed.
    setVisibility(0);
    introTimer_ = kit::Clock::shared().callAfter(kIntroDelay, this, [this] {
        introTimer_ = 0;
        introduced_ = true;
        setVisibility(1);
    });
}

bool MVAdjustPullTab::setVisibility(int code)
{
    if (!context_.engine()) return false;
    // Code 0 means fully out at the rest x, 1 tucked, and 2 tucked at half opacity. Without an
    // engine nothing moves and false is returned.
    if (code != 0 && !introduced_) return false;
    visibility_ = code;
    // Tucking shifts by width minus kIconSide toward the edge. With a width of 100 and kIconSide
    // 40, the eraser moves 60 points right and the undo tab 60 left.
    const double closed = edge_ * (size().width() - kIconSide);
    const double shiftBy = code == 0 ? 0.0 : closed;
    const double alpha = code == 2 ? 0.5 : 1.0;
    kit::animateSpring(this, {{this, "x", restX_ + shiftBy}, {this, "opacity", alpha}}, kSlideDuration, 0, 1.0, 0);
    visibilityChanged(code);
    return true;
}

void MVAdjustPullTab::setRestFrame(const QRectF& frame)
{
    // Keeps the current offset from rest, so a tucked tab stays tucked after a relayout.
    const double shift = x() - restX_;
    restX_ = frame.x();
    setPos(restX_ + shift, frame.y());
}

void MVAdjustPullTab::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->setRenderHint(QPainter::Antialiasing);
    // Only the corners on the side away from the edge are rounded.
    const int corners = edge_ > 0 ? (MVLayer::TopLeft | MVLayer::BottomLeft) : (MVLayer::TopRight | MVLayer::BottomRight);
    painter->fillPath(roundedPath(bounds(), kCornerRadius, corners), backgroundColor());
}

// --- MVAdjustEraserToggle --------------------------------------------------------------------

MVAdjustEraserToggle::MVAdjustEraserToggle(const QRectF& frame, const ModeContext& context, QGraphicsItem* parent)
    : MVAdjustPullTab(frame, context, +1, parent)
{
    const double scale = kit::Screen::scale();
    defaultImage_ = kit::Assets::image("ic_eraser_off", scale);
    selectedImage_ = kit::Assets::image("ic_eraser_on", scale);
    layoutControl(defaultImage_, kit::localized("Eraser"));
}

bool MVAdjustEraserToggle::canShowEraser(MirovaSystem* engine)
{
    return engine && engine->isColorRingHidden();
}

bool MVAdjustEraserToggle::canAdjustEraser(MirovaSystem* engine)
{
    return engine && engine->canErase();
}

void MVAdjustEraserToggle::setSelected(bool selected)
{
    MirovaSystem* engine = context().engine();
    if (!engine) return;
    // Selection also needs the engine to allow erasing; otherwise it falls back to brush. The
    // tool's power is then forced to -1 or +1 to match.
    selected_ = selected && engine->canErase();
    iconContainer()->setImage(selected_ ? selectedImage_ : defaultImage_);
    setBackgroundColor(selected_ ? kActive : kIdle);
    setToolPower(engine, selected_ ? -1.0f : 1.0f);
}

void MVAdjustEraserToggle::resetEraserState()
{
    MirovaSystem* engine = context().engine();
    if (!engine) return;
    IEditTool* tool = editTool(engine);
    // The eraser is selected exactly when the power is negative. A power of -0.4 selects it and
    // becomes -1, while a power of 0.3 becomes +1.
    setSelected(tool && tool->getPower() < 0);
}

// --- MVAdjustUndoToggle ----------------------------------------------------------------------

MVAdjustUndoToggle::MVAdjustUndoToggle(const QRectF& frame, const ModeContext& context, QGraphicsItem* parent)
    : MVAdjustPullTab(frame, context, -1, parent)
{
    defaultImage_ = kit::Assets::image("ic_undo", kit::Screen::scale());
    layoutControl(defaultImage_, kit::localized("Undo"));
}

bool MVAdjustUndoToggle::canShowUndo(MirovaSystem* engine)
{
    return engine && engine->isColorRingHidden();
}

bool MVAdjustUndoToggle::canAdjustUndo(MirovaSystem* engine)
{
    return engine && engine->canUndo();
}

void MVAdjustUndoToggle::doUndo()
{
    MirovaSystem* engine = context().engine();
    if (engine && engine->canUndo()) engine->undo();
}

void MVAdjustUndoToggle::visibilityChanged(int code)
{
    // Code 1 lights the tab and code 2 dims it; code 0 keeps its colour.
    if (code == 1) setBackgroundColor(kActive);
    if (code == 2) setBackgroundColor(kIdle);
}

void MVAdjustUndoToggle::setHighlighted(bool highlighted)
{
    if (highlighted) {
        setBackgroundColor(kPressed);
    } else {
        // Once released, the tab shows as active only while an undo is possible.
        setBackgroundColor(canAdjustUndo(context().engine()) ? kActive : kIdle);
    }
}

void MVAdjustUndoToggle::longPress()
{
    if (!context().engine()) return;
    if (MVModeControllerDelegate* delegate = context().delegate()) delegate->mvModeResetToOriginal();
}

void MVAdjustUndoToggle::cancelLongPress()
{
    if (longPressTimer_) kit::Clock::shared().cancel(longPressTimer_);
    longPressTimer_ = 0;
}

void MVAdjustUndoToggle::touchesBegan(const QPointF& pos)
{
    longPressed_ = false;
    pressPoint_ = pos;
    kit::Button::touchesBegan(pos);
    setHighlighted(true);
    // Any earlier timer is dropped, so only one long press is armed at a time.
    cancelLongPress();
    longPressTimer_ = kit::Clock::shared().callAfter(kLongPressDuration, this, [this] {
        longPressTimer_ = 0;
        // The long press takes the touch: the press ends without an undo.
        longPressed_ = true;
        // cancelTouch keeps the button from treating the later release as a tap. touchesEnded then
        // sees longPressed_ and only clears it.
        cancelTouch();
        setHighlighted(false);
        longPress();
    });
}

void MVAdjustUndoToggle::touchesMoved(const QPointF& pos)
{
    if (longPressed_) return;
    // A finger that wanders off is no long press.
    if (QLineF(pos, pressPoint_).length() > 10) cancelLongPress();
    const bool was = isHighlighted();
    kit::Button::touchesMoved(pos);
    // The colour is refreshed only when the button's own tracking changed the highlight.
    if (was != isHighlighted()) setHighlighted(isHighlighted());
}

void MVAdjustUndoToggle::touchesEnded(const QPointF& pos)
{
    cancelLongPress();
    if (longPressed_) {
        longPressed_ = false;
        return;
    }
    kit::Button::touchesEnded(pos);
    setHighlighted(false);
}

// --- MVAdjustBrushSwitch ---------------------------------------------------------------------

MVAdjustBrushSwitch::MVAdjustBrushSwitch(const QRectF& frame, const ModeContext& context, QGraphicsItem* parent)
    : kit::View(parent), context_(context)
{
    setFrame(frame);
    restX_ = frame.x();
    setClipsToBounds(true);
    // At rest the switch sits 22 points left of its place at 0.45 opacity. scaleTrack animates it
    // to its full place and opacity while touched.
    setX(restX_ - 22);
    setOpacity(0.45);
    focus_ = new MVLayer(this);
    focus_->setFrame(QRectF(0, 0, size().width(), size().height() / 2));
    focus_->setBackgroundColor(QColor(51, 51, 51));
}

void MVAdjustBrushSwitch::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, 0, size().height());
    gradient.setColorAt(0, Qt::white);
    gradient.setColorAt(1, QColor(232, 232, 232));
    painter->fillPath(roundedPath(bounds(), kCornerRadius, MVLayer::TopRight | MVLayer::BottomRight), gradient);
}

int MVAdjustBrushSwitch::trackingPoint(const QPointF& point)
{
    const double h = size().height();
    // The top half gives 0 and the bottom half 1. With h 100, y 20 gives int(0.7) = 0 and y 60
    // gives 1. Points beyond either end clamp to the nearer half.
    const int index = std::clamp(int((point.y() + h / 2) / h), 0, 1);
    qCDebug(lcEditor, "current tab %lu", static_cast<unsigned long>(index));
    focus_->setFrame(QRectF(0, index * h / 2, size().width(), h / 2));
    // Top means brush (+1) and bottom means erase (-1). The focus moves even without an engine.
    if (MirovaSystem* engine = context_.engine()) setToolPower(engine, index == 0 ? 1.0f : -1.0f);
    return index;
}

void MVAdjustBrushSwitch::scaleTrack(bool up)
{
    kit::animate(this, {{this, "x", up ? restX_ : restX_ - 22}, {this, "opacity", up ? 1.0 : 0.45}}, 0.3, 0,
                 QEasingCurve(QEasingCurve::InOutQuad));
}

void MVAdjustBrushSwitch::refreshValue()
{
    // Puts the focus back on the top half without touching the tool's power.
    focus_->setFrame(QRectF(0, 0, size().width(), size().height() / 2));
}

void MVAdjustBrushSwitch::touchesBegan(const QPointF& pos)
{
    trackingPoint(pos);
    scaleTrack(true);
}

void MVAdjustBrushSwitch::touchesMoved(const QPointF& pos) { trackingPoint(pos); }

void MVAdjustBrushSwitch::touchesEnded(const QPointF& pos)
{
    trackingPoint(pos);
    // The release point also picks a half, so lifting over the other half switches too.
    scaleTrack(false);
}
