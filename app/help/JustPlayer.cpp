/*
 * Wraps one QMediaPlayer per item. Each prepareForURL discards the previous player and makes a new
 * one. Qt's media status and errors are reduced to three item states. These are reported through
 * the blk callbacks and the itemDidReachEnd signal. A 50 ms timer, when started, reports the
 * playback position.
 */
#include "JustPlayer.h"
#include "kit/LogCategories.h"

#include <QDebug>

JustPlayer::JustPlayer(QObject* parent) : QObject(parent)
{
    // 50 ms gives 20 position reports per second to blkSyncScrubber.
    scrubber_.setInterval(50);
    connect(&scrubber_, &QTimer::timeout, this, [this] {
        if (blkSyncScrubber) blkSyncScrubber(currentTime());
    });
}

JustPlayer::~JustPlayer()
{
    cleanPreviousResources();
}

void JustPlayer::cleanPreviousResources()
{
    removeScrubberTimer();
    if (!player_) return;
    // Disconnecting first keeps the stopping player's signals away from this object. deleteLater
    // avoids freeing a player whose signal may still be in delivery. The status returns to
    // Unknown.
    player_->disconnect(this);
    player_->stop();
    player_->deleteLater();
    player_ = nullptr;
    status_ = ItemStatus::Unknown;
}

void JustPlayer::prepareForURL(const QUrl& url)
{
    cleanPreviousResources();
    assetURL_ = url;
    player_ = new QMediaPlayer(this);   // no audio output: silent
    connect(player_, &QMediaPlayer::mediaStatusChanged, this, &JustPlayer::onMediaStatus);
    // A playback error counts as a failure and also signals the end, so the end handler runs for
    // it too.
    connect(player_, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error, const QString& message) {
        qCInfo(lcApp).noquote() << QString("status failed: %1").arg(message);
        status_ = ItemStatus::Failed;
        if (blkPlayerItemReady) blkPlayerItemReady(status_);
        emit itemDidReachEnd();
    });
    connect(player_, &QMediaPlayer::bufferProgressChanged, this, [this](float) {
        // The loaded range always starts at 0. The duration is -1 until the item is ready.
        if (blkPlayerItemLoadTimeRange) blkPlayerItemLoadTimeRange(0, playerItemDuration());
    });
    player_->setSource(url);
}

void JustPlayer::onMediaStatus(QMediaPlayer::MediaStatus status)
{
    switch (status) {
    case QMediaPlayer::LoadedMedia:
        // Readiness is reported once per item, even if LoadedMedia arrives again.
        if (status_ != ItemStatus::ReadyToPlay) {
            status_ = ItemStatus::ReadyToPlay;
            if (blkPlayerItemReady) blkPlayerItemReady(status_);
        }
        break;
    case QMediaPlayer::EndOfMedia:
    // A stall is reported as an end.
    case QMediaPlayer::StalledMedia:
        emit itemDidReachEnd();
        break;
    case QMediaPlayer::InvalidMedia:
        status_ = ItemStatus::Failed;
        if (blkPlayerItemReady) blkPlayerItemReady(status_);
        emit itemDidReachEnd();
        break;
    default:
        break;
    }
}

void JustPlayer::setVideoOutput(QObject* output)
{
    if (player_) player_->setVideoOutput(output);
}

void JustPlayer::play()
{
    if (blkPlayerPaused) blkPlayerPaused(true);
    if (player_) player_->play();
}

void JustPlayer::pause()
{
    if (blkPlayerPaused) blkPlayerPaused(false);
    if (player_) player_->pause();
}

bool JustPlayer::isPlaying() const
{
    return player_ && player_->playbackState() == QMediaPlayer::PlayingState;
}

void JustPlayer::playerSeekto(double fraction)
{
    // The duration is in milliseconds: 8000 × 0.25 seeks to 2000. While the duration is still 0,
    // any fraction seeks to 0.
    if (player_) player_->setPosition(qint64(player_->duration() * fraction));
}

double JustPlayer::playerItemDuration() const
{
    return player_ && status_ == ItemStatus::ReadyToPlay ? player_->duration() / 1000.0 : -1.0;
}

double JustPlayer::currentTime() const
{
    return player_ ? player_->position() / 1000.0 : 0.0;
}

void JustPlayer::initScrubberTimer()
{
    // The timer starts only once the item is ready.
    if (playerItemDuration() >= 0) scrubber_.start();
}

void JustPlayer::removeScrubberTimer()
{
    scrubber_.stop();
}
