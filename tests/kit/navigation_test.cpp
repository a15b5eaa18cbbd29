/*
 * Runs a NavigationController inside a QGraphicsScene. RecordingScreen logs every appearance
 * callback into one shared vector, so a test can compare the whole order at once. HeldTransition
 * hands the transition's completion to the test, which can then inspect the state mid-transition
 * and finish it when it chooses. The ScreenFactory test is separate and uses no fixture.
 */
#include "kit/NavigationController.h"
#include "kit/ScreenFactory.h"
#include "kit/View.h"
#include "wait.h"

#include <gtest/gtest.h>

#include <QGraphicsScene>
#include <QPointer>
#include <QTest>

namespace {

// The log pointer is not owned and must outlive the screen; each entry is the screen's name
// followed by the callback.
class RecordingScreen : public kit::ViewController {
public:
    explicit RecordingScreen(std::vector<std::string>* log, std::string name) : log_(log), name_(std::move(name)) {}
    void viewWillAppear(bool) override { log_->push_back(name_ + " willAppear"); }
    void viewDidAppear(bool) override { log_->push_back(name_ + " didAppear"); }
    void viewWillDisappear(bool) override { log_->push_back(name_ + " willDisappear"); }
    void viewDidDisappear(bool) override { log_->push_back(name_ + " didDisappear"); }

private:
    std::vector<std::string>* log_;
    std::string name_;
};

// A transition that finishes only when the test says so.
class HeldTransition : public kit::Transition {
public:
    explicit HeldTransition(std::function<void()>* finish) : finish_(finish) {}
    double duration() const override { return 0.5; }
    // Stores the completion instead of calling it, so the transition stays open until the test
    // invokes *finish_.
    void animate(kit::TransitionContext& context) override { *finish_ = context.completeTransition; }

private:
    std::function<void()>* finish_;
};

struct NavigationFixture : ::testing::Test {
    QGraphicsScene scene;
    // Created with new and deleted in the destructor, after its view has been removed from the
    // scene.
    kit::NavigationController* navigation = new kit::NavigationController;
    std::vector<std::string> log;

    NavigationFixture() { scene.addItem(navigation->view()); }
    ~NavigationFixture() override
    {
        // QGraphicsScene deletes the items it still holds when it is destroyed, so the view is
        // taken out first to keep it from being freed twice.
        scene.removeItem(navigation->view());
        delete navigation;
    }
};

} // namespace

TEST_F(NavigationFixture, PushAndPopWithoutAnimationKeepTheStackAndTheViews)
{
    auto* root = new RecordingScreen(&log, "root");
    auto* second = new RecordingScreen(&log, "second");
    navigation->pushViewController(root, false);
    navigation->pushViewController(second, false);
    ASSERT_EQ(navigation->viewControllers().size(), 2u);
    EXPECT_EQ(navigation->topViewController(), second);
    EXPECT_EQ(second->navigationController(), navigation);
    EXPECT_FALSE(root->view()->isVisible());
    EXPECT_TRUE(second->view()->isVisible());

    // QPointer becomes null when the screen is deleted. The check is polled because the freeing
    // may come after popViewController returns.
    QPointer<kit::ViewController> popped(second);
    EXPECT_TRUE(navigation->popViewController(false));
    EXPECT_FALSE(navigation->popViewController(false));   // the root stays
    EXPECT_TRUE(root->view()->isVisible());
    QTRY_VERIFY(popped.isNull());   // the popped screen is freed
    // On a push, the new screen's willAppear comes before the old screen's disappear pair, and its
    // own didAppear comes last. On a pop, the leaving screen's willDisappear comes first, then the
    // root's willAppear, then the leaving screen's didDisappear, then the root's didAppear.
    const std::vector<std::string> expected = {
        "root willAppear", "root didAppear", "second willAppear", "root willDisappear", "root didDisappear",
        "second didAppear", "second willDisappear", "root willAppear", "second didDisappear", "root didAppear"};
    EXPECT_EQ(log, expected);
}

TEST_F(NavigationFixture, TransitionProviderChoosesPerOperationAndFinishesOnCompletion)
{
    std::function<void()> finish;
    std::vector<kit::NavigationOperation> asked;
    navigation->setTransitionProvider([&](kit::NavigationOperation op, kit::ViewController*, kit::ViewController*)
                                          -> std::unique_ptr<kit::Transition> {
        asked.push_back(op);
        return std::make_unique<HeldTransition>(&finish);
    });
    auto* root = new RecordingScreen(&log, "root");
    // With nothing beneath it, the first animated push never asks the provider, so only one
    // request is recorded after two pushes.
    navigation->pushViewController(root, true);   // nothing to animate from
    auto* editor = new RecordingScreen(&log, "editor");
    navigation->pushViewController(editor, true);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], kit::NavigationOperation::Push);
    EXPECT_TRUE(navigation->isTransitioning());
    EXPECT_TRUE(root->view()->isVisible());   // both on screen while it runs
    ASSERT_TRUE(finish);
    // Calling the stored completion ends the transition at once: root is hidden and editor's
    // didAppear is the last log entry.
    finish();
    EXPECT_FALSE(root->view()->isVisible());
    EXPECT_EQ(log.back(), "editor didAppear");

    navigation->popViewController(true);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1], kit::NavigationOperation::Pop);
    // finish now holds the completion of the pop's own HeldTransition, which replaced the one from
    // the push.
    finish();
    EXPECT_EQ(log.back(), "root didAppear");
}

TEST_F(NavigationFixture, StandardSlideRunsWhenNoTransitionIsGiven)
{
    auto* root = new RecordingScreen(&log, "root");
    auto* next = new RecordingScreen(&log, "next");
    navigation->pushViewController(root, false);
    navigation->pushViewController(next, true);
    EXPECT_TRUE(navigation->isTransitioning());
    // With no provider, a built-in slide runs on a timer. It is polled for up to 2 seconds, and
    // afterwards next sits at x 0.
    QTRY_VERIFY_WITH_TIMEOUT(!navigation->isTransitioning(), 2000);
    EXPECT_FALSE(root->view()->isVisible());
    EXPECT_DOUBLE_EQ(next->view()->x(), 0.0);
}

// A screen is looked up by identifier and storyboard, and an empty identifier is a valid key. A
// name that does not match in both parts returns null, and the caller owns whatever is returned.
TEST(ScreenFactory, MakesRegisteredScreensByStoryboardAndIdentifier)
{
    kit::ScreenFactory factory;
    int made = 0;
    factory.registerScreen("Main", "editorVC", [&] { ++made; return new kit::ViewController; });
    factory.registerScreen("Settings", "", [&] { ++made; return new kit::ViewController; });
    std::unique_ptr<kit::ViewController> editor(factory.instantiate("editorVC", "Main"));
    std::unique_ptr<kit::ViewController> settings(factory.instantiate("", "Settings"));
    EXPECT_TRUE(editor && settings);
    EXPECT_EQ(made, 2);
    EXPECT_EQ(factory.instantiate("editorVC", "Preview"), nullptr);
    EXPECT_EQ(factory.instantiate("helpVC", "Main"), nullptr);
}
