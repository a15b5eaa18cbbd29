#pragma once
// The tool strips of the retouch, tones and reshape modes: one button per control mode of
// a tab of the skin tool's configuration ("Skin", "Color", "Transform"), in the
// configuration's order, read from the engine when the strip is made. A tap selects that
// control mode in the engine (after asking for its help curtain) and refreshes the adjust
// controls. Showing a strip clears the engine's control mode and the strip's selection.

#include "MVStripView.h"
#include "ModeContext.h"

#include <QList>
#include <QStringList>

class MVStripItemButton;

class MVToolStrip : public MVStripView {
    Q_OBJECT
public:
    const QList<MVStripItemButton*>& debugTools() const { return debugTools_; }
    const QStringList& debugToolValues() const { return debugToolValues_; }
    // The engine tab the strip lists.
    const char* tab() const { return tab_; }

    void setHidden(bool hidden) override;
    // Help for the mode, then the engine's control mode.
    void setControlMode(const QString& name);
    void onDebugToolTap(MVStripItemButton* button);
    void setSelectedTool(MVStripItemButton* button);
    void deselectAll();

protected:
    // colorButtons: a mode without an icon is shown as a swatch of its colour.
    MVToolStrip(const QRectF& frame, const ModeContext& context, const char* tab, bool colorButtons,
                QGraphicsItem* parent);

private:
    MVStripItemButton* makeButton(const QString& name, bool colorButtons);

    ModeContext context_;
    const char* tab_;
    QList<MVStripItemButton*> debugTools_;
    QStringList debugToolValues_;
};

// Mode 1 (retouch): the "Skin" tab.
class MVDebugControls : public MVToolStrip {
    Q_OBJECT
public:
    MVDebugControls(const QRectF& frame, const ModeContext& context, QGraphicsItem* parent = nullptr);
};

// Mode 3 (tones): the "Color" tab.
class MVColorControls : public MVToolStrip {
    Q_OBJECT
public:
    MVColorControls(const QRectF& frame, const ModeContext& context, QGraphicsItem* parent = nullptr);
};

// Mode 4 (reshape): the "Transform" tab.
class MVTransformControls : public MVToolStrip {
    Q_OBJECT
public:
    MVTransformControls(const QRectF& frame, const ModeContext& context, QGraphicsItem* parent = nullptr);
};
