/*
 * Shows the help cards in a scrolling list between a title bar that drops in from above and a
 * Close button that rises from below. viewDidLoad picks the items, builds one card per item and
 * positions them with layoutList. viewWillAppear springs the title, button and list into place,
 * then starts videos for the cards on screen. The same video loading runs each time scrolling
 * ends. viewWillDisappear pauses the players and springs everything back out.
 */
#include "EditorHelpViewController.h"

#include "kit/Animate.h"
#include "kit/Assets.h"
#include "kit/ImageView.h"
#include "kit/Screen.h"

#include <QPainterPath>
#include <cmath>

namespace {

const QColor kPanel(39, 42, 49);

// The screen's root: its two bottom corners rounded by 8 points.
class RoundedView : public kit::View {
public:
    // When the root clips children to its shape, this path cuts the two bottom corners with
    // 8-point quadratic curves. The top corners stay square.
    QPainterPath shape() const override
    {
        QPainterPath path;
        const QRectF r = bounds();
        const double k = 8;
        path.moveTo(r.topLeft());
        path.lineTo(r.topRight());
        path.lineTo(r.right(), r.bottom() - k);
        path.quadTo(r.bottomRight(), QPointF(r.right() - k, r.bottom()));
        path.lineTo(r.left() + k, r.bottom());
        path.quadTo(r.bottomLeft(), QPointF(r.left(), r.bottom() - k));
        path.closeSubpath();
        return path;
    }
};

// A soft shadow rising from the bottom edge: opacity 0.4 at the bottom fading upward.
QImage shadowStrip(double width)
{
    // One column of 24 pixels is filled and then stretched to the full width. Alpha is 102·t², so
    // the top row gets 0 and the bottom row about 97.
    QImage strip(1, 24, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 24; ++y) {
        const double t = (y + 0.5) / 24.0;   // 0 at the top, 1 at the button
        strip.setPixelColor(0, y, QColor(0, 0, 0, int(102 * t * t)));
    }
    return strip.scaled(int(width), 24);
}

} // namespace

EditorHelpViewController::EditorHelpViewController() = default;
EditorHelpViewController::~EditorHelpViewController() = default;

kit::View* EditorHelpViewController::loadView()
{
    auto* view = new RoundedView;
    view->setSize(kit::Screen::size());
    return view;
}

void EditorHelpViewController::viewDidLoad()
{
    kit::View* root = view();
    const QSizeF screen = kit::Screen::size();

    auto* list = new kit::ScrollView(root);
    // The list starts transparent. viewWillAppear fades it in as it rises into view.
    list->setFrame(root->bounds());
    list->setOpacity(0);
    helpCollection_ = list;

    auto* title = new kit::Label(root);
    title->setText(kit::localized("Help"));
    title->setFont(kit::Assets::font("NotoSans", 16));
    title->setTextColor(Qt::white);
    title->setAlignment(Qt::AlignCenter);
    title->setBackgroundColor(kPanel);
    // The title and the button are framed off screen (above, and 20 points below) until
    // viewWillAppear springs them in.
    title->setFrame(QRectF(0, -64, screen.width(), 44));
    titleLabel_ = title;

    auto* done = new kit::Button(root);
    done->setFrame(QRectF(0, screen.height() + 20, screen.width(), 49));
    done->setTitle(kit::localized("Close"));
    done->setBackgroundColor(kPanel);
    done->setTitleColor(QColor(248, 248, 248));
    done->setFont(kit::Assets::font("NotoSans", 14));
    // The button's shadow above it (black at 0.4, 10 points up, soft), painted once.
    auto* shadow = new kit::ImageView(done);
    // The strip sits in the 24 points above the button and is stacked behind it.
    shadow->setFrame(QRectF(0, -24, screen.width(), 24));
    shadow->setClipsToBounds(false);
    shadow->setImage(shadowStrip(screen.width()));
    shadow->setFlag(QGraphicsItem::ItemStacksBehindParent);
    QPointer<EditorHelpViewController> self(this);
    connect(done, &kit::Button::touchUpInside, this, [self] {
        if (self) self->onDoneButtonTap();
    });
    doneButton_ = done;

    // The items: the one with this help key, or all of them.
    const QList<EditorHelpObject> all = EditorHelpObject::editorHelpObjectArray();
    helpObjectArray_ = all;
    // A key that matches no item leaves the full list in place.
    if (helpIndex_ != 0) {
        if (const EditorHelpObject* item = EditorHelpObject::find(all, helpIndex_)) helpObjectArray_ = {*item};
    }
    if (helpObjectArray_.size() == 1)
        list->setTopInset(std::round(screen.height() / 2 - 50 - 213));

    for (const EditorHelpObject& item : helpObjectArray_) {
        auto* cell = new EditorHelpCell(list->contentView());
        // The size is set before configure because the title and description are measured against
        // the card's current width.
        cell->setSize(QSizeF(screen.width() - 2 * kInsetSide, EditorHelpCell::kHeight));
        cell->configure(item.helpTitle(), item.helpDescription(), item.helpIcon(), item.helpThumbPathString());
        cells_.push_back(cell);
    }
    moreCell_ = new EditorHelpMoreCell(list->contentView());
    layoutList();
    // A negative offset shows the top inset above the first card.
    list->setContentOffset(-list->topInset());

    connect(list, &kit::ScrollView::didEndScrolling, this, &EditorHelpViewController::loadVideos);
    // The list starts off screen, below.
    list->setY(root->size().height());
}

void EditorHelpViewController::layoutList()
{
    kit::ScrollView* list = helpCollection_;
    // Cards go down from kInsetTop, each taking its height plus kCellSpacing. With 21 cards the
    // more cell starts at 50 + 21·476 = 10046, and the content height is 10156.
    const double width = list->size().width() - 2 * kInsetSide;
    double y = kInsetTop;
    for (EditorHelpCell* cell : cells_) {
        cell->setFrame(QRectF(kInsetSide, y, width, EditorHelpCell::kHeight));
        y += EditorHelpCell::kHeight + kCellSpacing;
    }
    moreCell_->setFrame(QRectF(kInsetSide, y, width, EditorHelpMoreCell::kHeight));
    list->setContentHeight(y + EditorHelpMoreCell::kHeight + kInsetBottom);
}

std::vector<EditorHelpCell*> EditorHelpViewController::visibleCells() const
{
    std::vector<EditorHelpCell*> visible;
    if (!helpCollection_) return visible;
    // The visible window in content coordinates, starting at the scroll offset. While the top
    // inset shows, this offset is negative.
    const QRectF shown(0, helpCollection_->contentOffset(), helpCollection_->size().width(),
                       helpCollection_->size().height());
    for (EditorHelpCell* cell : cells_)
        if (cell->frame().intersects(shown)) visible.push_back(cell);
    return visible;
}

void EditorHelpViewController::loadVideos()
{
    for (EditorHelpCell* cell : visibleCells()) {
        const auto it = std::find(cells_.begin(), cells_.end(), cell);
        // Cards were created in the same order as helpObjectArray_, so a card's position in cells_
        // is also its item's index.
        const EditorHelpObject& item = helpObjectArray_[int(it - cells_.begin())];
        // playVideoWithURL skips a file that is already playing, so calling this after every
        // scroll does not restart videos.
        if (!item.helpVideoPath().isEmpty()) cell->playVideoWithURL(QUrl::fromLocalFile(item.helpVideoPath()));
    }
}

void EditorHelpViewController::slideToIndex(int index)
{
    if (index < 0 || size_t(index) >= cells_.size() || !helpCollection_) return;
    const QRectF frame = cells_[size_t(index)]->frame();
    // Scrolls so the card's centre sits at the list's vertical middle. An index outside the cards
    // is ignored.
    helpCollection_->setContentOffset(frame.center().y() - helpCollection_->size().height() / 2);
}

void EditorHelpViewController::viewWillAppear(bool animated)
{
    kit::ViewController::viewWillAppear(animated);
    const QSizeF screen = kit::Screen::size();
    kit::animateSpring(this, {{titleLabel_, "pos", QPointF(0, 0)}, {doneButton_, "pos", QPointF(0, screen.height() - 49)}},
                       0.35, 0, 1.0, 0);
    QPointer<EditorHelpViewController> self(this);
    // Videos start only after the list's spring animation finishes, and only if the controller
    // still exists.
    kit::animateSpring(this, {{helpCollection_, "opacity", 1.0}, {helpCollection_, "y", 0.0}}, 0.52, 0, 0.8, 0, [self] {
        if (self) self->loadVideos();
    });
}

void EditorHelpViewController::viewDidAppear(bool animated)
{
    kit::ViewController::viewDidAppear(animated);
    setupBackgroundAudioSession();
    // The rounded-corner clip is applied on phones and left off on pads.
    view()->setFlag(QGraphicsItem::ItemClipsChildrenToShape, !kit::Screen::isPad());
}

void EditorHelpViewController::setupBackgroundAudioSession()
{
    // The players have no audio output: the tutorials never sound and never interrupt
    // what the person listens to (the phone's "ambient" category).
}

void EditorHelpViewController::viewWillDisappear(bool animated)
{
    kit::ViewController::viewWillDisappear(animated);
    // The rounded corners cost a clip per item while everything moves, and the videos a
    // picture per frame; the content leaves anyway.
    view()->setFlag(QGraphicsItem::ItemClipsChildrenToShape, false);
    for (EditorHelpCell* cell : cells_)
        if (cell->hasPlayer()) cell->player()->pause();
    const QSizeF screen = kit::Screen::size();
    kit::animateSpring(this, {{titleLabel_, "pos", QPointF(0, -64)}, {doneButton_, "pos", QPointF(0, screen.height() + 20)}},
                       0.35, 0, 1.0, 0);
    // The list sinks back below the screen, the reverse of its entry.
    kit::animateSpring(this, {{helpCollection_, "y", view()->size().height()}}, 0.6, 0, 0.7, 0);
}

void EditorHelpViewController::onDoneButtonTap()
{
    // Disabling the button keeps further taps from asking for another dismissal.
    if (doneButton_) doneButton_->setEnabled(false);
    dismissViewController(true);
}

bool EditorHelpViewController::goBack()
{
    // Going back runs through the button's own press, the same path as a tap.
    if (doneButton_) doneButton_->click();
    return true;
}
