#pragma once
// The look strip of the looks mode: one button per look the engine lists, each with a tiny
// blurred preview of the photo under that look. A tap makes the look current by its index
// (the engine fades it in). While the strip shows, the engine is in its vignette mode.

#include "MVStripView.h"
#include "ModeContext.h"

#include <QImage>
#include <QList>
#include <QStringList>

class MVLookButton;

class MVLookControls : public MVStripView {
    Q_OBJECT
public:
    MVLookControls(const QRectF& frame, const ModeContext& context, QGraphicsItem* parent = nullptr);

    void setHidden(bool hidden) override;
    void onFilterTap(MVLookButton* button);
    // Makes look index (in the engine's list) the current one and asks for a redraw.
    void setLook(int index);
    void setSelectedTool(MVLookButton* button);
    // The photo as edited now, w x h pixels, with look index, blurred; null without an
    // engine or when the render fails.
    QImage getThumb(QSize size, int look) const;

    const QStringList& lookFilterNames() const { return lookFilterNames_; }
    const QList<MVLookButton*>& lookFilters() const { return lookFilters_; }
    // Each look's table file, as the engine lists it.
    const QStringList& lookFilterValues() const { return lookFilterValues_; }
    // The title of the look last tapped; empty until the user taps one.
    // (The look itself is the engine's current one.)
    QString currentLookName() const;

private:
    ModeContext context_;
    QStringList lookFilterNames_;
    QList<MVLookButton*> lookFilters_;
    QStringList lookFilterValues_;
    bool lookTapped_ = false;
};
