#pragma once
// A test screen for the watermark renderer: a scrolling gallery of 50 watermarks (the
// styles of indexes 0 to 5 in turn, each with fresh sample names), a toggle between one and
// two columns, and a photo chooser that stamps a watermark into the photo's bottom-right
// corner, shows the result and saves it through the photo saver its creator gives. No
// screen of the application opens it.

#include "MVTopBar.h"
#include "WatermarkCell.h"
#include "kit/CollectionView.h"
#include "kit/View.h"
#include "kit/ViewController.h"

#include <QImage>
#include <QPointer>
#include <algorithm>
#include <functional>

class QFileDialog;

// The gallery's geometry: one section of square cells of a side, in rows kLineSpacing
// apart; full rows are justified (the first cell at the left edge, the last at the right),
// and one column stands centred.
class WatermarkGridLayout : public kit::CollectionLayout {
public:
    static constexpr double kLineSpacing = 4;

    void setItemSide(double side) { side_ = side; }
    double itemSide() const { return side_; }
    QRectF itemFrame(int item) const;

    void prepare(double width, const QVector<int>& itemsPerSection) override;
    double contentHeight() const override;
    QRectF itemFrame(const kit::IndexPath& path) const override { return itemFrame(path.item); }
    QVector<kit::IndexPath> itemsIn(double top, double bottom) const override;
    bool itemAt(QPointF point, kit::IndexPath* path) const override;

private:
    int columns() const { return std::max(1, int((width_ + 0.5) / side_)); }

    double width_ = 0;
    double side_ = 100;
    int count_ = 0;
};

class WatermarkViewController : public kit::ViewController, public kit::CollectionDataSource {
    Q_OBJECT
public:
    // Saves a stamped photo into the album; completion with an empty text or the error.
    using PhotoSaver = std::function<void(const QImage& image, std::function<void(const QString& error)> completion)>;

    explicit WatermarkViewController(QObject* parent = nullptr);

    void setPhotoSaver(PhotoSaver saver) { saver_ = std::move(saver); }

    static constexpr int kItemCount = 50;
    bool grid2() const { return grid2_; }
    MVTopBar* mvTopBar() const { return mvTopBar_; }
    kit::CollectionView* watermarkCollection() const { return watermarkCollection_; }
    const WatermarkGridLayout& watermarkLayout() const;
    // The cell side for the view's width: the width, or half of it less 2 in two columns.
    static double itemSide(double viewWidth, bool grid2);

    void onGridToggleTap();
    void onImagePickerTap();
    // A chosen photo's file, upright, read no larger than the editor takes a photo
    // (photoside::max() on a side); a null image, with the reason, when it cannot be read.
    static QImage readPickedPhoto(const QString& path, QString* error = nullptr);
    // A chosen photo: stamped, shown and saved.
    void didFinishPickingImage(const QImage& image);

    // The photo with a StyleBasicTwo watermark for a fifth of its smaller side in its
    // bottom-right corner, 2 % of that side from the edges. A null image and the reason
    // when the photo is too small to carry a readable stamp.
    static QImage createWatermark(const QImage& image, QString* error = nullptr);
    static QImage imageFromLayer(const WMLayer& layer);

    kit::View* watermarkPreview();

    // kit::CollectionDataSource: kItemCount cells.
    int numberOfItemsInSection(kit::CollectionView*, int) override { return kItemCount; }
    kit::View* cellForItem(kit::CollectionView* grid, const kit::IndexPath& path) override;
    QImage previewImage() const { return previewImage_; }
    QString lastError() const { return lastError_; }

signals:
    void photoSaved(const QString& error);

protected:
    void viewDidLoad() override;

private:
    // The side for the grid size chosen; the cells are asked for again.
    void reloadGallery();

    bool grid2_ = false;
    QPointer<MVTopBar> mvTopBar_;
    QPointer<kit::CollectionView> watermarkCollection_;
    QPointer<kit::View> watermarkPreview_;
    QPointer<QFileDialog> imagePicker_;
    QImage previewImage_;
    QString lastError_;
    PhotoSaver saver_;
};
