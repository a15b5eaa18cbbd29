/*
 * Declares the skin-brush strip, a view that owns five MVStripButtons in a fixed order and
 * forwards the chosen brush to the engine through its own copy of a ModeContext.
 */
#pragma once
// The strip of mode 0: five fixed brushes (Smooth, Wrinkles, Spots, Clarity, Eraser), each
// setting its control mode in the engine. Nothing in the program selects mode 0.

#include "ModeContext.h"
#include "kit/View.h"

#include <QList>

class MVStripButton;

class MVSmoothSkinControls : public kit::View {
    Q_OBJECT
public:
    MVSmoothSkinControls(const QRectF& frame, const ModeContext& context, QGraphicsItem* parent = nullptr);

    void setHidden(bool hidden);
    // Hidden simply means not visible, and setHidden(false) also replays the entrance animation.
    bool isHidden() const { return !isVisible(); }
    void setControlMode(const char* name);
    void setSelectedTool(MVStripButton* button);

    const QList<MVStripButton*>& smoothSkinTools() const { return smoothSkinTools_; }
    // The named accessors index the list directly, so they are valid only once the constructor has
    // appended all five buttons in the order Smooth, Wrinkles, Spots, Clarity, Eraser.
    MVStripButton* smoothBrush() const { return smoothSkinTools_[0]; }
    MVStripButton* wrinkleBrush() const { return smoothSkinTools_[1]; }
    MVStripButton* spotsBrush() const { return smoothSkinTools_[2]; }
    MVStripButton* clarityBrush() const { return smoothSkinTools_[3]; }
    MVStripButton* eraserBrush() const { return smoothSkinTools_[4]; }

    // These are public, so a caller can pick a brush as if its button were released; each one
    // expects a button of this strip.
    void onSmoothBrushSelected(MVStripButton* button);
    void onWrinkleBrushSelected(MVStripButton* button);
    void onSpotsBrushSelected(MVStripButton* button);
    void onClarityBrushSelected(MVStripButton* button);
    void onEraserBrushSelected(MVStripButton* button);

private:
    // Held by value, so the strip keeps its own copy of the context it was given.
    ModeContext context_;
    void layoutTool();
    void select(MVStripButton* button, const char* logLine, const char* mode);

    QList<MVStripButton*> smoothSkinTools_;
};
