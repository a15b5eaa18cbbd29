#pragma once
// The small video player the help cards use, over Qt Multimedia: one media player with no
// audio output (the tutorials play without sound, never interrupting the person's music),
// and callbacks for readiness, the loaded range, the clock and play/pause.

#include <QMediaPlayer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <functional>

class QVideoSink;

class JustPlayer : public QObject {
    Q_OBJECT
public:
    enum class ItemStatus { Unknown, ReadyToPlay, Failed };

    explicit JustPlayer(QObject* parent = nullptr);
    ~JustPlayer() override;

    // Replaces the item (the previous one's observation ends first).
    void prepareForURL(const QUrl& url);
    void prepareForAVAsset(const QUrl& url) { prepareForURL(url); }

    QMediaPlayer* player() const { return player_; }
    QUrl assetURL() const { return assetURL_; }
    void setVideoOutput(QObject* output);

    void play();
    void pause();
    bool isPlaying() const;
    // Seeks to a fraction (0..1) of the duration.
    void playerSeekto(double fraction);
    // Seconds; negative while not ready.
    double playerItemDuration() const;
    double currentTime() const;
    ItemStatus status() const { return status_; }

    void initScrubberTimer();
    void removeScrubberTimer();
    void cleanPreviousResources();

    std::function<void(ItemStatus)> blkPlayerItemReady;
    std::function<void(double start, double duration)> blkPlayerItemLoadTimeRange;
    std::function<void(double seconds)> blkSyncScrubber;
    std::function<void(bool playing)> blkPlayerPaused;

signals:
    // The item ended, stalled or failed to play to its end.
    void itemDidReachEnd();

private:
    void onMediaStatus(QMediaPlayer::MediaStatus status);

    QMediaPlayer* player_ = nullptr;
    QUrl assetURL_;
    ItemStatus status_ = ItemStatus::Unknown;
    QTimer scrubber_;
};
