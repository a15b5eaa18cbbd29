#pragma once
// What the photo browser's grid shows, apart from the grid: the library's stacks and the
// demo pictures as sections of items. No view and no scene; the browser's controller asks
// it and hands its answers to the grid.
//
// Sections, with L the library's list and D the demo list: when D has items (and the
// grid shows the whole library, not an album), section 0 is the demo section (all of D while L is none, else its first kDemoItemsShown); then one
// section per stack of L.

#include "PhotoAsset.h"

#include <QVariantMap>
#include <QVector>
#include <functional>
#include <optional>

class PhotoGridModel {
public:
    static constexpr int kDemoItemsShown = 6;
    using DemoList = QVector<QVariantMap>;   // items with a "thumb" and a "full" picture URL

    // What an item of the grid is.
    struct Item {
        enum Kind { None, Demo, Photo } kind = None;
        QVariantMap demo;   // "thumb" and "full"
        PhotoAsset asset;
    };

    // The library's list is read when asked, so the grid always sees the latest one.
    explicit PhotoGridModel(std::function<PhotoLibraryItemsPtr()> library) : library_(std::move(library)) {}

    // The demo list: none (not loaded, or hidden), empty (loading) or its items.
    const std::optional<DemoList>& demoList() const { return demos_; }
    void setDemoList(std::optional<DemoList> list) { demos_ = std::move(list); }
    // Whether the demo section may be shown at all: over the whole library, not over an album.
    void setDemoSectionShown(bool shown) { demoSectionShown_ = shown; }
    bool hasDemoSection() const { return demoSectionShown_ && demos_ && !demos_->isEmpty(); }

    int sectionCount() const;
    int itemCount(int section) const;
    QVector<int> itemsPerSection() const;
    Item item(int section, int item) const;
    // The section that shows the library's first stack (1 below the demo section, else 0).
    int firstLibrarySection() const { return hasDemoSection() ? 1 : 0; }

private:
    std::function<PhotoLibraryItemsPtr()> library_;
    std::optional<DemoList> demos_;
    bool demoSectionShown_ = true;
};
