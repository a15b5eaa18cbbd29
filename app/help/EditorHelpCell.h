#pragma once
// A help card: the tool's still picture with its looping video above it (silent, its
// frames taken from a video sink and drawn as pictures in the scene), a
// title badge, the tool's icon, and the description on a dark band at the bottom. The
// still is read and decoded off the GUI thread; the card counts its configurations, so a
// picture that arrives after the card was given another item is dropped.
//
// EditorHelpMoreCell is the list's last cell: a button to the maker's video channel (the
// settings' link, opened the way the settings open links).

#include "JustPlayer.h"

#include "kit/Button.h"
#include "kit/ImageView.h"
#include "kit/Label.h"
#include "kit/TextView.h"
#include "kit/View.h"

#include <QVideoSink>
#include <QPointer>
#include <QUrl>

class EditorHelpCell : public kit::View {
    Q_OBJECT
public:
    static constexpr double kHeight = 426;
    static constexpr double kBandHeight = 100;

    explicit EditorHelpCell(QGraphicsItem* parent = nullptr);
    ~EditorHelpCell() override;

    // Configuration count: raised each time the card is given an item.
    int configuration() const { return configuration_; }
    // Gives the card an item: title, description, icon, and the still read in the background.
    void configure(const QString& title, const QString& description, const QImage& icon, const QString& thumbPath);

    void setCellTitle(const QString& title);
    void setCellDescription(const QString& description);
    QString cellDescription() const { return cellDescription_; }
    void setIcon(const QImage& icon);
    void setThumb(const QImage& thumb);
    QImage thumb() const { return thumbLayer_->image(); }

    // Plays the video (looping) unless this file already plays.
    void playVideoWithURL(const QUrl& url);
    QUrl playerUrl() const { return playerUrl_; }
    JustPlayer* player();
    bool hasPlayer() const { return player_ != nullptr; }
    // The view the video's frames are shown in (made on first use).
    kit::ImageView* videoPlayerLayer();
    void prepareForReuse();

    kit::Label* descriptionTitle() const { return descriptionTitle_; }

signals:
    void thumbLoaded();

protected:
    void layoutSubviews() override;

private:
    void playerItemDidReachEnd();

    int configuration_ = 0;
    QString cellDescription_;
    kit::ImageView* thumbLayer_;
    kit::View* videoArea_;
    kit::ImageView* video_ = nullptr;
    QVideoSink* videoSink_ = nullptr;
    JustPlayer* player_ = nullptr;
    QUrl playerUrl_;
    kit::Label* descriptionTitle_;
    kit::ImageView* descriptionIconView_;
    kit::View* descriptionContainer_;
    kit::TextView* descriptionTextView_;
};

class EditorHelpMoreCell : public kit::View {
    Q_OBJECT
public:
    static constexpr double kHeight = 60;

    explicit EditorHelpMoreCell(QGraphicsItem* parent = nullptr);
    kit::Button* moreButton() const { return moreButton_; }
    void moreButtonTap();

protected:
    void layoutSubviews() override;

private:
    kit::Button* moreButton_;
};
