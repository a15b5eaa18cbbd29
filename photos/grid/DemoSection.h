#pragma once
// The demo pictures' section of the browser's grid. It fetches the demo list into the grid's
// model unless the demo pictures are switched off, takes the section away when they are,
// and holds back a list that arrives just after a library reload for half a second, so the
// grid does not change twice in a row under the person's eyes.

#include "PhotoDemos.h"
#include "PhotoGridModel.h"

#include <QObject>
#include <functional>
#include <optional>

class DemoSection : public QObject {
public:
    // `demos` gives the demo list's source (made on first use); `reloadGrid` makes the grid ask
    // the model again.
    DemoSection(PhotoGridModel& model, std::function<PhotoDemos*()> demos, std::function<void()> reloadGrid);

    // The demo list: none (not loaded, or hidden), empty (loading) or its items. Reading it
    // starts the fetch when it is none and the demo pictures are not switched off.
    const std::optional<PhotoGridModel::DemoList>& demoList();
    bool canInsertSections() const { return canInsertSections_; }
    void setCanInsertSections(bool can) { canInsertSections_ = can; }
    // Holds back a list arriving in the next half second.
    void holdInsertions();
    // The demo pictures were switched on or off.
    void settingsUpdated();

private:
    void listArrived(const PhotoDemos::DemoList& list, bool ok);

    PhotoGridModel& model_;
    std::function<PhotoDemos*()> demos_;
    std::function<void()> reloadGrid_;
    bool canInsertSections_ = false;
};
