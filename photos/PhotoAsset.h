#pragma once
// What the photo library lists: one picture file per asset, and the published list that
// the grid shows (flat, or stacked into sections).

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <QVector>
#include <memory>

struct PhotoAsset {
    QString path;              // absolute path of the picture file
    QDateTime creationDate;    // Exif capture date, else the file's modification time
    QString albumIdentifier;   // the album folder's path relative to the library root; empty at the root

    QUrl url() const { return QUrl::fromLocalFile(path); }
    bool operator==(const PhotoAsset& other) const { return path == other.path; }
};

using PhotoStack = QVector<PhotoAsset>;

// An ordered list split into stacks of at most stackSize: a new stack starts when the last
// one is full, so every stack but the last holds exactly stackSize.
inline QVector<PhotoStack> splitIntoStacks(const QVector<PhotoAsset>& assets, int stackSize)
{
    QVector<PhotoStack> stacks;
    for (const PhotoAsset& asset : assets) {
        if (stacks.isEmpty() || stacks.last().size() >= stackSize) stacks.push_back(PhotoStack());
        stacks.last().push_back(asset);
    }
    return stacks;
}

// An ordered list split into stacks of at most stackSize photos of one local day: a new
// stack starts when the last one is full or the day changes, so that a stack's header,
// taken from its first photo, is true of every photo in it.
inline QVector<PhotoStack> splitIntoDayStacks(const QVector<PhotoAsset>& assets, int stackSize)
{
    QVector<PhotoStack> stacks;
    QDate currentDay;
    for (const PhotoAsset& asset : assets) {
        const QDate day = asset.creationDate.toLocalTime().date();
        if (stacks.isEmpty() || stacks.last().size() >= stackSize || day != currentDay) {
            currentDay = day;
            stacks.push_back(PhotoStack());
        }
        stacks.last().push_back(asset);
    }
    return stacks;
}

// An ordered list split where the local week number changes (the year is not compared) and
// when a stack already holds maxStackSize.
inline QVector<PhotoStack> splitIntoWeekStacks(const QVector<PhotoAsset>& assets, int maxStackSize)
{
    QVector<PhotoStack> stacks;
    int currentWeek = 0;   // no real week number
    for (const PhotoAsset& asset : assets) {
        const int week = asset.creationDate.toLocalTime().date().weekNumber();
        if (stacks.isEmpty() || week != currentWeek || stacks.last().size() >= maxStackSize) {
            currentWeek = week;
            stacks.push_back(PhotoStack());
        }
        stacks.last().push_back(asset);
    }
    return stacks;
}

// The published list. Flat: one section holding every asset, newest first. Stacked:
// non-empty stacks, newest first within and across stacks. Never empty: "no list" is a
// null pointer.
struct PhotoLibraryItems {
    bool stacked = false;
    QVector<PhotoStack> sections;

    int assetCount() const
    {
        int n = 0;
        for (const PhotoStack& s : sections) n += s.size();
        return n;
    }
};
using PhotoLibraryItemsPtr = std::shared_ptr<const PhotoLibraryItems>;

// An album: an immediate subfolder of the library root holding at least one picture.
struct PhotoAlbum {
    QString identifier;   // relative path (the folder's name)
    QString name;         // what the album picker shows
    int count = 0;
};
