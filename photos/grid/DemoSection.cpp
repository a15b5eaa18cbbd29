/*
 * Keeps the grid model's optional demo list in step with the hide setting and the demo fetch.
 * Reading the list starts a fetch, the answer is applied now or half a second later, and the
 * setting can remove the list.
 */
#include "DemoSection.h"

#include "kit/Clock.h"
#include "kit/UserDefaults.h"

#include <QPointer>

namespace {
const char* kHideDemoPhotos = "mvHideDemoPhotos";
} // namespace

DemoSection::DemoSection(PhotoGridModel& model, std::function<PhotoDemos*()> demos, std::function<void()> reloadGrid)
    : model_(model), demos_(std::move(demos)), reloadGrid_(std::move(reloadGrid))
{
}

const std::optional<PhotoGridModel::DemoList>& DemoSection::demoList()
{
    if (!model_.demoList() && !kit::UserDefaults::standard().boolForKey(kHideDemoPhotos)) {
        // Setting an empty list before fetching marks it as loading, so further reads while
        // waiting start no second fetch.
        model_.setDemoList(PhotoGridModel::DemoList());
        QPointer<DemoSection> self(this);
        demos_()->fetchJsonWithCompletion([self](const PhotoDemos::DemoList& list, bool ok) {
            if (self) self->listArrived(list, ok);
        });
    }
    return model_.demoList();
}

void DemoSection::listArrived(const PhotoDemos::DemoList& list, bool ok)
{
    if (!ok) {
        model_.setDemoList(std::nullopt);   // the next library reload tries again; the section stays away
        return;
    }
    if (list.isEmpty() || !model_.demoList()) return;   // nothing to show, or switched off meanwhile
    // canInsertSections_ starts false, so until someone sets it every arriving list waits the half
    // second.
    if (canInsertSections_) {
        model_.setDemoList(list);
        reloadGrid_();
        return;
    }
    QPointer<DemoSection> self(this);
    kit::Clock::shared().callAfter(0.5, this, [self, list] {
        // Checked again when the timer fires, because the section may have been switched off
        // during the wait.
        if (!self || !self->model_.demoList()) return;
        self->model_.setDemoList(list);
        self->reloadGrid_();
    });
}

void DemoSection::holdInsertions()
{
    // A second call while insertions are held is ignored, so the window is not extended: it ends
    // 0.5 s after the first call.
    if (!canInsertSections_) return;
    canInsertSections_ = false;
    QPointer<DemoSection> self(this);
    kit::Clock::shared().callAfter(0.5, this, [self] {
        if (self) self->canInsertSections_ = true;
    });
}

void DemoSection::settingsUpdated()
{
    if (kit::UserDefaults::standard().boolForKey(kHideDemoPhotos)) {
        if (model_.demoList()) {
            model_.setDemoList(std::nullopt);
            reloadGrid_();
        }
        return;
    }
    demoList();
}
