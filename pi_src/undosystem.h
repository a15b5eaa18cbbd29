#pragma once
// A dirty-rectangle undo stack over one render target. The owner reports the areas a
// stroke touches (addDirtyArea); push saves that rectangle as it was before the stroke,
// taken from a snapshot of the target; pop writes the newest saved rectangle back.
// At most 12 steps are kept.
//
// The snapshot is a second target of the same size, made and filled at once when the stack
// is bound. A stack bound without one (a change that is recorded before it is made needs
// none) takes it when first asked for it; between, the target is the snapshot: the two
// agree outside the dirty rectangle, which push empties.

#include <cstdint>
#include <vector>

class Fbo;

class UndoSystem {
public:
    enum { MaxEntries = 12 };

    UndoSystem() = default;
    virtual ~UndoSystem();
    UndoSystem(const UndoSystem&) = delete;
    UndoSystem& operator=(const UndoSystem&) = delete;

    void reset(Fbo* target, bool holdOriginal, bool withSnapshot = true);
    void addDirtyArea(int x, int y, int radius);
    // Saves the dirty rectangle from the snapshot (the state before the change, made since),
    // or from the target itself when the change is still to be made (then refreshNewest
    // follows it).
    void push(bool fromSnapshot);
    void pop();
    bool canUndo() const { return head_ != nullptr; }
    void clear();
    // Makes the snapshot a full copy of source and empties the dirty rectangle.
    void snapshot(Fbo* source);
    // Copies one rectangle of the target into the snapshot on the GPU (for a change made
    // to the target without a push).
    void refreshSnapshot(int x, int y, int w, int h);
    // Copies the newest entry's rectangle of the target into the snapshot (a change recorded
    // before it was made, now made).
    void refreshNewest();
    // Makes the snapshot of a stack bound without one.
    void ensureSnapshot();

    int entryCount() const;
    // The rectangle the next pop writes back (target pixels, [minX, maxX) x [minY, maxY));
    // false when nothing can be undone.
    bool nextUndoRect(int& minX, int& minY, int& maxX, int& maxY) const;
    Fbo* target() const { return target_; }
    // The copy of the target as of the last reset, push or pop (null without a target).
    Fbo* getSnapshot() const { return snapshot_; }
    void dirtyRect(int& minX, int& minY, int& maxX, int& maxY) const
    {
        minX = minX_;
        minY = minY_;
        maxX = maxX_;
        maxY = maxY_;
    }

private:
    struct UndoEntry {
        int minX, minY, maxX, maxY, w, h;
        std::vector<uint32_t> pixels;
        UndoEntry* next;
    };

    void emptyDirtyRect();
    void freeEntries(UndoEntry* first);
    void trim();

    Fbo* target_ = nullptr;
    Fbo* snapshot_ = nullptr;
    bool holdOriginal_ = false;
    int width_ = 0;
    int height_ = 0;
    UndoEntry* head_ = nullptr;
    int minX_ = 10000, minY_ = 10000, maxX_ = -1, maxY_ = -1;
};
