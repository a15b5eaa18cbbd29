#pragma once
// The album picker's list: one column of rows of one height, scrolled by the wheel or a
// drag. Only the rows on screen have a cell: a cell that scrolls out goes back to the pool
// and the data source configures it again for the next row it fills. A press that is
// released without moving chooses the row under it.

#include "PhotoAlbumCell.h"
#include "kit/View.h"

#include <QVector>
#include <map>

class AlbumTableView;

class AlbumTableDataSource {
public:
    virtual ~AlbumTableDataSource() = default;
    virtual int numberOfRows(AlbumTableView* table) = 0;
    // A cell (from dequeueReusableCell) configured for the row.
    virtual PhotoAlbumCell* cellForRow(AlbumTableView* table, int row) = 0;
    virtual void didSelectRow(AlbumTableView* table, int row) = 0;
};

class AlbumTableView : public kit::View {
    Q_OBJECT
public:
    static constexpr double kRowHeight = 64;

    explicit AlbumTableView(QGraphicsItem* parent = nullptr);

    void setDataSource(AlbumTableDataSource* source) { source_ = source; }
    PhotoAlbumCell* dequeueReusableCell();

    // Asks the data source for every row on screen again.
    void reloadData();
    int rowCount() const { return rows_; }

    double contentOffset() const { return offset_; }
    void setContentOffset(double offset);   // clamped to the content
    // The cells on screen, by row.
    PhotoAlbumCell* visibleCell(int row) const;
    const std::map<int, PhotoAlbumCell*>& visibleCells() const { return cells_; }
    QRectF frameForRow(int row) const { return QRectF(0, row * kRowHeight - offset_, size().width(), kRowHeight); }

protected:
    void touchesBegan(const QPointF& pos) override;
    void touchesMoved(const QPointF& pos) override;
    void touchesEnded(const QPointF& pos) override;
    void wheelEvent(QGraphicsSceneWheelEvent* event) override;

private:
    double maxOffset() const;
    // Places the cells of the rows on screen; with `reconfigure` every one is asked for again.
    void layoutRows(bool reconfigure);
    void recycle(PhotoAlbumCell* cell);

    AlbumTableDataSource* source_ = nullptr;
    int rows_ = 0;
    double offset_ = 0;
    std::map<int, PhotoAlbumCell*> cells_;
    QVector<PhotoAlbumCell*> pool_;
    QPointF dragStart_;
    double dragStartOffset_ = 0;
    bool dragging_ = false;
};
