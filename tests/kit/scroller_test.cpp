// The one scroller and the one collection view: the wheel rule, drags that follow the
// pointer, glides that slow to a stop where the owner lets them, cells that exist only
// while on screen and come back from their pools, and the scroll bar of long collections.
#include "kit/CollectionView.h"
#include "kit/ScrollBar.h"
#include "kit/Scroller.h"

#include "scene_touch_screen.h"

#include <gtest/gtest.h>

#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneWheelEvent>
#include <QSignalSpy>
#include <QTest>

namespace {

std::unique_ptr<QGraphicsSceneWheelEvent> wheelEvent(Qt::Orientation orientation, int delta, QPoint pixels = {},
                                                     Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    auto event = std::make_unique<QGraphicsSceneWheelEvent>(QEvent::GraphicsSceneWheel);
    event->setOrientation(orientation);
    event->setDelta(delta);
    event->setPixelDelta(pixels);
    event->setModifiers(modifiers);
    return event;
}

// A drag along y from `from` by `by` points in `steps` moves `ms` apart.
void drag(kit::Scroller& scroller, double from, double by, int steps, int ms)
{
    scroller.press(QPointF(0, from));
    for (int k = 1; k <= steps; ++k) {
        QTest::qWait(ms);
        scroller.move(QPointF(0, from + by * k / steps));
    }
}

} // namespace

TEST(Scroller, OneWheelRule)
{
    const struct {
        const char* what;
        Qt::Orientation axis, orientation;
        int delta;
        QPoint pixels;
        Qt::KeyboardModifiers modifiers;
        bool scrolls;
        double offset;
    } cases[] = {
        {"a notch down", Qt::Vertical, Qt::Vertical, -120, {}, Qt::NoModifier, true, 160},
        {"a notch up", Qt::Vertical, Qt::Vertical, 120, {}, Qt::NoModifier, true, 40},
        {"trackpad pixels", Qt::Vertical, Qt::Vertical, -15, {0, -7}, Qt::NoModifier, true, 107},
        {"Ctrl + wheel zooms", Qt::Vertical, Qt::Vertical, -120, {}, Qt::ControlModifier, false, 100},
        {"Ctrl + trackpad zooms", Qt::Vertical, Qt::Vertical, -15, {0, -7}, Qt::ControlModifier, false, 100},
        {"a sideways wheel on a column", Qt::Vertical, Qt::Horizontal, -120, {}, Qt::NoModifier, false, 100},
        {"a row takes the plain wheel", Qt::Horizontal, Qt::Vertical, -120, {}, Qt::NoModifier, true, 160},
        {"a row takes a sideways wheel", Qt::Horizontal, Qt::Horizontal, -120, {}, Qt::NoModifier, true, 160},
        {"a row takes sideways pixels", Qt::Horizontal, Qt::Horizontal, -15, {-9, 0}, Qt::NoModifier, true, 109},
        {"Ctrl over a row", Qt::Horizontal, Qt::Vertical, -120, {}, Qt::ControlModifier, false, 100},
        {"never beyond the end", Qt::Vertical, Qt::Vertical, -1200, {}, Qt::NoModifier, true, 300},
    };
    for (const auto& c : cases) {
        kit::Scroller scroller(c.axis, 8);
        scroller.setRange(0, 300);
        scroller.setOffset(100);
        EXPECT_EQ(scroller.wheel(wheelEvent(c.orientation, c.delta, c.pixels, c.modifiers).get()), c.scrolls) << c.what;
        EXPECT_DOUBLE_EQ(scroller.offset(), c.offset) << c.what;
        EXPECT_EQ(scroller.isScrolling(), c.scrolls) << c.what;   // until the steps settle
    }
}

TEST(Scroller, ADragFollowsThePointerOnceItLeavesTheSlop)
{
    kit::Scroller scroller(Qt::Vertical, 8);
    scroller.setRange(-20, 500);
    scroller.setOffset(100);
    scroller.press(QPointF(40, 300));
    EXPECT_FALSE(scroller.move(QPointF(80, 306)));   // within the slop along the axis
    EXPECT_DOUBLE_EQ(scroller.offset(), 100);
    EXPECT_TRUE(scroller.move(QPointF(40, 250)));
    EXPECT_DOUBLE_EQ(scroller.offset(), 150);
    EXPECT_TRUE(scroller.move(QPointF(40, 900)));     // clamped at the start of the range
    EXPECT_DOUBLE_EQ(scroller.offset(), -20);
    QTest::qWait(150);
    EXPECT_TRUE(scroller.release(QPointF(40, 900)));
    EXPECT_FALSE(scroller.isGliding());

    // A press and release in place is no drag.
    scroller.press(QPointF(40, 300));
    EXPECT_FALSE(scroller.release(QPointF(40, 303)));
    EXPECT_DOUBLE_EQ(scroller.offset(), -20);
}

TEST(Scroller, AQuickReleaseGlidesOnAndAPauseStays)
{
    kit::Scroller scroller(Qt::Vertical, 8);
    scroller.setRange(0, 20000);
    scroller.setViewportLength(600);
    scroller.setOffset(5000);
    QSignalSpy ended(&scroller, &kit::Scroller::didEndScrolling);

    drag(scroller, 400, -120, 6, 10);   // the content moves up: larger offsets
    const double released = scroller.offset();
    EXPECT_NEAR(released, 5120, 0.5);
    scroller.release(QPointF(0, 280));
    ASSERT_TRUE(scroller.isGliding());
    EXPECT_GT(scroller.velocity(), 0);
    EXPECT_EQ(ended.count(), 0);
    double last = scroller.offset();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        EXPECT_GE(scroller.offset(), last);   // never back
        last = scroller.offset();
        return !scroller.isGliding();
    }, 5000));
    EXPECT_GT(scroller.offset(), released + 20);
    EXPECT_EQ(ended.count(), 1);
    EXPECT_EQ(scroller.velocity(), 0);

    // The same drag with a pause before the release stays where it was let go.
    drag(scroller, 400, 120, 6, 10);
    const double held = scroller.offset();
    QTest::qWait(150);
    scroller.release(QPointF(0, 520));
    EXPECT_FALSE(scroller.isGliding());
    EXPECT_DOUBLE_EQ(scroller.offset(), held);
    EXPECT_EQ(ended.count(), 2);

    // A press stops a glide.
    scroller.glideWithVelocity(-3000);
    ASSERT_TRUE(scroller.isGliding());
    scroller.press(QPointF(0, 300));
    EXPECT_FALSE(scroller.isGliding());
    scroller.release(QPointF(0, 300));
}

TEST(Scroller, TheOwnerMayMoveWhereAGlideComesToRest)
{
    kit::Scroller scroller(Qt::Vertical, 8);
    scroller.setRange(0, 20000);
    scroller.setOffset(3000);
    double asked = 0;
    scroller.setRestingPlace([&](double velocity, double* target) {
        asked = velocity;
        *target = std::max(*target, 2500.0);
    });
    drag(scroller, 200, 150, 6, 10);   // towards smaller offsets, quickly
    scroller.release(QPointF(0, 350));
    EXPECT_LT(asked, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !scroller.isGliding(); }, 5000));
    EXPECT_DOUBLE_EQ(scroller.offset(), 2500);

    scroller.glideWithVelocity(-100000);   // a scripted glide asks too
    ASSERT_TRUE(QTest::qWaitFor([&] { return !scroller.isGliding(); }, 5000));
    EXPECT_DOUBLE_EQ(scroller.offset(), 2500);
}

namespace {

// Ten sections of 7 items in rows of 20 points, each section starting on a new row of
// three.
class RowsLayout : public kit::CollectionLayout {
public:
    void prepare(double width, const QVector<int>& counts) override
    {
        width_ = width;
        counts_ = counts;
    }
    double contentHeight() const override { return rowsBefore(counts_.size()) * 20; }
    QRectF itemFrame(const kit::IndexPath& p) const override
    {
        return QRectF((p.item % 3) * width_ / 3, (rowsBefore(p.section) + p.item / 3) * 20, width_ / 3, 20);
    }
    QVector<kit::IndexPath> itemsIn(double top, double bottom) const override
    {
        QVector<kit::IndexPath> items;
        for (int s = 0; s < counts_.size(); ++s)
            for (int i = 0; i < counts_[s]; ++i) {
                const QRectF f = itemFrame({s, i});
                if (f.bottom() > top && f.top() < bottom) items.push_back({s, i});
            }
        return items;
    }
    bool itemAt(QPointF point, kit::IndexPath* path) const override
    {
        for (const kit::IndexPath& p : itemsIn(point.y(), point.y() + 0.5))
            if (itemFrame(p).contains(point)) return (*path = p, true);
        return false;
    }

private:
    int rowsBefore(int section) const
    {
        int rows = 0;
        for (int s = 0; s < section; ++s) rows += (counts_[s] + 2) / 3;
        return rows;
    }
    double width_ = 0;
    QVector<int> counts_;
};

class Source : public kit::CollectionDataSource {
public:
    int configured = 0;
    QVector<kit::IndexPath> selected;
    int numberOfSections(kit::CollectionView*) override { return 10; }
    int numberOfItemsInSection(kit::CollectionView*, int) override { return 7; }
    kit::View* cellForItem(kit::CollectionView* view, const kit::IndexPath& path) override
    {
        ++configured;
        kit::View* cell = view->dequeueReusableView("cell");
        cell->setProperty("path", QPoint(path.section, path.item));
        return cell;
    }
    void didSelectItem(kit::CollectionView*, const kit::IndexPath& path) override { selected << path; }
};

} // namespace

TEST(CollectionView, OnlyTheCellsOnScreenExistAndComeBackFromTheirPool)
{
    testing_support::SceneScreen screen(QSizeF(300, 400));
    Source source;
    auto* view = new kit::CollectionView(std::make_unique<RowsLayout>(), screen.root);
    view->registerReuseIdentifier("cell", [] { return new kit::View; });
    view->setDataSource(&source);
    view->setFrame(QRectF(0, 50, 300, 100));   // five rows of 20 at a time
    EXPECT_EQ(view->contentHeight(), 10 * 3 * 20);
    EXPECT_EQ(view->visibleCellCount(), 7 + 6);   // section 0 and the first two rows of section 1
    for (const auto& [path, cell] : view->visibleCells()) {
        EXPECT_EQ(cell->property("path").toPoint(), QPoint(path.section, path.item));
        EXPECT_EQ(cell->frame(), view->layout()->itemFrame(path));
    }
    for (double y = 0; y <= view->contentHeight(); y += 13) view->setContentOffset(y);
    EXPECT_LE(view->createdViewCount(), 6 * 3);   // never more than six rows meet the view
    EXPECT_EQ(view->contentOffset(), view->contentHeight() - 100);
    ASSERT_TRUE(view->visibleCell({9, 6}));
    EXPECT_EQ(view->visibleCell({0, 0}), nullptr);
    EXPECT_EQ(view->frameForItem({9, 6}).bottom(), 100);

    // A click selects the item under it; a drag scrolls and selects nothing.
    view->setContentOffset(0);
    testing_support::tapScene(screen.scene, QPointF(250, 50 + 30));
    ASSERT_EQ(source.selected.size(), 1);
    EXPECT_EQ(source.selected[0], (kit::IndexPath{0, 5}));
    const QPointF from(150, 140);
    testing_support::sendSceneMouse(screen.scene, QEvent::GraphicsSceneMousePress, from);
    for (int k = 1; k <= 4; ++k)
        testing_support::sendSceneMouse(screen.scene, QEvent::GraphicsSceneMouseMove, from - QPointF(0, 15 * k), from);
    QTest::qWait(150);
    testing_support::sendSceneMouse(screen.scene, QEvent::GraphicsSceneMouseRelease, from - QPointF(0, 60), from);
    EXPECT_EQ(view->contentOffset(), 60);
    EXPECT_EQ(source.selected.size(), 1);

    // Ctrl + wheel is left to whatever zooms; the plain wheel scrolls.
    auto zoom = wheelEvent(Qt::Vertical, -120, {}, Qt::ControlModifier);
    zoom->setScenePos(QPointF(150, 100));
    QCoreApplication::sendEvent(&screen.scene, zoom.get());
    EXPECT_EQ(view->contentOffset(), 60);
    auto wheel = wheelEvent(Qt::Vertical, -120);
    wheel->setScenePos(QPointF(150, 100));
    QCoreApplication::sendEvent(&screen.scene, wheel.get());
    EXPECT_EQ(view->contentOffset(), 120);

    // A lower view shows fewer of the same cells; a narrower one asks for every cell again.
    const int configured = source.configured;
    view->setSize(QSizeF(300, 40));
    EXPECT_EQ(source.configured, configured);
    EXPECT_EQ(view->visibleCellCount(), 2 * 3);
    view->setSize(QSizeF(240, 40));
    EXPECT_EQ(source.configured, configured + 2 * 3);
    EXPECT_EQ(view->visibleCell({2, 0})->frame(), QRectF(0, 120, 80, 20));
}

TEST(ListLayout, RowsOfOneHeight)
{
    kit::ListLayout list(64);
    list.prepare(375, {5});
    EXPECT_EQ(list.contentHeight(), 320);
    EXPECT_EQ(list.itemFrame({0, 2}), QRectF(0, 128, 375, 64));
    EXPECT_EQ(list.itemsIn(100, 200), (QVector<kit::IndexPath>{{0, 1}, {0, 2}, {0, 3}}));
    EXPECT_EQ(list.itemsIn(250, 900), (QVector<kit::IndexPath>{{0, 3}, {0, 4}}));
    kit::IndexPath path;
    EXPECT_TRUE(list.itemAt(QPointF(10, 130), &path));
    EXPECT_EQ(path, (kit::IndexPath{0, 2}));
    EXPECT_FALSE(list.itemAt(QPointF(10, 330), &path));
    EXPECT_FALSE(list.itemAt(QPointF(10, -3), &path));
}

// Any collection gets the scroll bar: shown once the content is kShowRatio views tall, the
// thumb's length the view's share of the track (at least kMinThumb) and its place the
// offset's share of the travel; the thumb widens under the pointer.
TEST(ScrollBar, ShownForLongContentWithAThumbThatFollowsIt)
{
    testing_support::SceneScreen screen(QSizeF(300, 400));
    struct Rows : kit::CollectionDataSource {
        int rows = 0;
        int numberOfItemsInSection(kit::CollectionView*, int) override { return rows; }
        kit::View* cellForItem(kit::CollectionView* view, const kit::IndexPath&) override
        {
            return view->dequeueReusableView("row");
        }
    } source;
    auto* view = new kit::CollectionView(std::make_unique<kit::ListLayout>(20), screen.root);
    view->registerReuseIdentifier("row", [] { return new kit::View; });
    view->setDataSource(&source);
    view->setFrame(QRectF(0, 0, 300, 204));   // a track of 200 between its insets
    kit::ScrollBar* bar = view->scrollBar();
    const double track = 200, minThumb = kit::ScrollBar::kMinThumb;
    const struct {
        int rows;        // of 20 points
        bool shown;
        double thumb;    // its length
    } cases[] = {
        {5, false, 0},                          // shorter than the view
        {20, false, 0},                         // 400: under two views (408)
        {21, true, track * 204 / 420},          // 420: just over two views
        {50, true, track * 204 / 1000},         // 1000
        {2000, true, minThumb},                 // 40,000: the smallest thumb
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows);
        source.rows = c.rows;
        view->reloadData();
        EXPECT_EQ(bar->isVisible(), c.shown);
        if (!c.shown) continue;
        EXPECT_EQ(bar->frame(), QRectF(300 - kit::ScrollBar::kWidth, 0, kit::ScrollBar::kWidth, 204));
        EXPECT_NEAR(bar->thumbRect().height(), c.thumb, 1e-9);
        const double travel = track - c.thumb, range = c.rows * 20 - 204;
        for (double share : {0.0, 0.25, 1.0}) {
            view->setContentOffset(range * share);
            EXPECT_NEAR(bar->thumbRect().top(), kit::ScrollBar::kInset + travel * share, 1e-9) << share;
        }
    }
    // Thin at rest, wide under the pointer.
    EXPECT_EQ(bar->thumbRect().width(), kit::ScrollBar::kThinWidth);
    QGraphicsSceneHoverEvent enter(QEvent::GraphicsSceneHoverEnter);
    screen.scene.sendEvent(bar, &enter);
    EXPECT_EQ(bar->thumbRect().width(), kit::ScrollBar::kWideWidth);
    QGraphicsSceneHoverEvent leave(QEvent::GraphicsSceneHoverLeave);
    screen.scene.sendEvent(bar, &leave);
    EXPECT_EQ(bar->thumbRect().width(), kit::ScrollBar::kThinWidth);
}
