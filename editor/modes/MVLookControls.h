#pragma once
// The look strip of the looks mode: one button per look of the engine's configuration
// ("looks": title -> "lut" path), each with a tiny blurred preview of the photo under that
// look. A tap makes the look current (the engine fades it in). While the strip shows, the
// engine is in its vignette mode.

#include "MVStripView.h"

#include <QImage>
#include <QList>
#include <QStringList>

class MVLookButton;

class MVLookControls : public MVStripView {
    Q_OBJECT
public:
    explicit MVLookControls(const QRectF& frame, QGraphicsItem* parent = nullptr);

    void setHidden(bool hidden) override;
    void onFilterTap(MVLookButton* button);
    void setLook(const QString& lutPath);
    void setSelectedTool(MVLookButton* button);
    // The photo as edited now, w x h pixels, with the look in lutPath, blurred; null without
    // an engine or when the render fails.
    static QImage getThumb(QSize size, const char* lutPath);

    const QStringList& lookFilterNames() const { return lookFilterNames_; }
    const QList<MVLookButton*>& lookFilters() const { return lookFilters_; }
    const QStringList& lookFilterValues() const { return lookFilterValues_; }
    // The title of the look last tapped; empty until the user taps one.
    QString currentLookName() const { return currentLookName_; }

private:
    QStringList lookFilterNames_;
    QList<MVLookButton*> lookFilters_;
    QStringList lookFilterValues_;
    QString currentLookName_;
};
