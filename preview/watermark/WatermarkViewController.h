#pragma once
// A test screen for the watermark renderer: a scrolling gallery of 50 watermarks (the
// styles of indexes 0 to 5 in turn, each with fresh sample names), a toggle between one and
// two columns, and a photo chooser that stamps a watermark into the photo's bottom-right
// corner, shows the result and saves it through the photo saver its creator gives. No
// screen of the application opens it.

#include "MVTopBar.h"
#include "WatermarkCell.h"
#include "kit/View.h"
#include "kit/ViewController.h"

#include <QImage>
#include <QPointer>
#include <functional>
#include <vector>

class QFileDialog;

// The gallery's scrolling grid: only the cells in view exist; cells leaving it go back to a
// pool under their reuse identifier and come back for the next item.
class WatermarkCollectionView : public kit::View {
    Q_OBJECT
public:
    using CellSetup = std::function<void(WatermarkCell* cell, int item)>;
    static constexpr double kLineSpacing = 4;

    explicit WatermarkCollectionView(QGraphicsItem* parent = nullptr);

    void setItemCount(int count) { count_ = count; }
    void setItemSide(double side) { side_ = side; }
    void setCellSetup(CellSetup setup) { setup_ = std::move(setup); }

    void reloadData();
    double contentOffset() const { return offset_; }
    void setContentOffset(double y);
    double contentHeight() const;
    // The cells on screen by item.
    std::vector<std::pair<int, WatermarkCell*>> visibleCells() const { return visible_; }
    // The frame of an item in the content.
    QRectF itemFrame(int item) const;

protected:
    void wheelEvent(QGraphicsSceneWheelEvent* event) override;
    void touchesBegan(const QPointF& pos) override;
    void touchesMoved(const QPointF& pos) override;

private:
    void layoutCells();
    WatermarkCell* dequeueReusableCell();

    int count_ = 0;
    double side_ = 100;
    double offset_ = 0;
    QPointF lastTouch_;
    CellSetup setup_;
    std::vector<std::pair<int, WatermarkCell*>> visible_;
    std::vector<WatermarkCell*> pool_;
};

class WatermarkViewController : public kit::ViewController {
    Q_OBJECT
public:
    // Saves a stamped photo into the album; completion with an empty text or the error.
    using PhotoSaver = std::function<void(const QImage& image, std::function<void(const QString& error)> completion)>;

    explicit WatermarkViewController(QObject* parent = nullptr);

    void setPhotoSaver(PhotoSaver saver) { saver_ = std::move(saver); }

    static constexpr int kItemCount = 50;
    bool grid2() const { return grid2_; }
    MVTopBar* mvTopBar() const { return mvTopBar_; }
    WatermarkCollectionView* watermarkCollection() const { return watermarkCollection_; }
    // The cell side for the view's width: the width, or half of it less 2 in two columns.
    static double itemSide(double viewWidth, bool grid2);

    void onGridToggleTap();
    void onImagePickerTap();
    // A chosen photo: stamped, shown and saved.
    void didFinishPickingImage(const QImage& image);

    // The photo with a StyleBasicTwo watermark for a fifth of its smaller side in its
    // bottom-right corner, 2 % of that side from the edges. A null image and the reason
    // when the photo is too small to carry a readable stamp.
    static QImage createWatermark(const QImage& image, QString* error = nullptr);
    static QImage imageFromLayer(const WMLayer& layer);

    kit::View* watermarkPreview();
    QImage previewImage() const { return previewImage_; }
    QString lastError() const { return lastError_; }

signals:
    void photoSaved(const QString& error);

protected:
    void viewDidLoad() override;

private:
    void configureCell(WatermarkCell* cell, int item);

    bool grid2_ = false;
    QPointer<MVTopBar> mvTopBar_;
    QPointer<WatermarkCollectionView> watermarkCollection_;
    QPointer<kit::View> watermarkPreview_;
    QPointer<QFileDialog> imagePicker_;
    QImage previewImage_;
    QString lastError_;
    PhotoSaver saver_;
};
