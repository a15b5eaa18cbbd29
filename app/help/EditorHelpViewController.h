#pragma once
// The help screen: the editor's tools as a list of cards, each with its looping silent
// video, and a last button to the maker's video channel. Opened with a help key it shows
// that one card near the middle; with 0 (or a key no card has) all 21. It slides its
// content in over the help transition's blur and out again; videos start only for the
// cards on screen once the list has settled.

#include "EditorHelpCell.h"
#include "modes/EditorHelpObject.h"

#include "kit/Button.h"
#include "kit/Label.h"
#include "kit/ScrollView.h"
#include "kit/ViewController.h"

#include <QList>
#include <QPointer>
#include <vector>

class EditorHelpViewController : public kit::ViewController {
    Q_OBJECT
    Q_PROPERTY(int helpIndex READ helpIndex WRITE setHelpIndex)
public:
    static constexpr double kCellSpacing = 50;
    static constexpr double kInsetTop = 50, kInsetSide = 15, kInsetBottom = 50;

    EditorHelpViewController();
    ~EditorHelpViewController() override;

    int helpIndex() const { return helpIndex_; }
    void setHelpIndex(int index) { helpIndex_ = index; }

    const QList<EditorHelpObject>& helpObjectArray() const { return helpObjectArray_; }
    kit::ScrollView* helpCollection() const { return helpCollection_; }
    kit::Button* doneButton() const { return doneButton_; }
    kit::Label* titleLabel() const { return titleLabel_; }
    const std::vector<EditorHelpCell*>& cells() const { return cells_; }
    EditorHelpMoreCell* moreCell() const { return moreCell_; }
    // Cards whose frame meets the visible part of the list.
    std::vector<EditorHelpCell*> visibleCells() const;

    void loadVideos();
    void slideToIndex(int index);
    void onDoneButtonTap();
    // The done button's press, while it takes input.
    bool goBack() override;

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

protected:
    kit::View* loadView() override;
    void viewDidLoad() override;

private:
    void layoutList();
    void setupBackgroundAudioSession();

    int helpIndex_ = 0;
    QList<EditorHelpObject> helpObjectArray_;
    QPointer<kit::ScrollView> helpCollection_;
    QPointer<kit::Button> doneButton_;
    QPointer<kit::Label> titleLabel_;
    std::vector<EditorHelpCell*> cells_;
    EditorHelpMoreCell* moreCell_ = nullptr;
};
