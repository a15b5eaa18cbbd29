/*
 * Drives KSRateThisApp through sequences of operations. After each step it checks the stored saves
 * counter and whether the prompt should be shown. Each fixture writes its UserDefaults to its own
 * temporary file, and the application version serves as the build, so changing the version is how
 * a new build is simulated.
 */
#include "KSRateThisApp.h"
#include "kit/UserDefaults.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

namespace {

// Each test gets its own defaults file, so no counters carry over between tests. The version
// starts at 41.
struct RateFixture : ::testing::Test {
    QTemporaryDir dir;
    RateFixture()
    {
        kit::UserDefaults::useFile(dir.filePath("rate.ini"));
        QCoreApplication::setApplicationVersion("41");
    }
    static qint64 saves() { return kit::UserDefaults::standard().integerForKey(KSRateThisApp::kSavesKey); }
};

// One step of a counter sequence, and what the counters read afterwards.
struct Step {
    char op;   // 'r' reset if new build, 's' save, 'a' asked (rate), 'l' later, 'b' new build
    qint64 saves;
    bool shouldAsk;
};

} // namespace

TEST_F(RateFixture, CounterSequences)
{
    // Worked rows: 'l' sets saves to -10, eleven saves bring it to 1, and the twelfth reaches 2,
    // where asking begins. Saves stop counting at 2. After 'a' the prompt stays off even for a
    // same-build reset, and only a new build ('b') zeroes the counter.
    const std::vector<std::pair<const char*, std::vector<Step>>> table = {
        {"fresh install: two saves ask, a third stores nothing",
         {{'r', 0, false}, {'s', 1, false}, {'s', 2, true}, {'s', 2, true}}},
        {"maybe later: eleven saves give 1, the twelfth asks",
         {{'r', 0, false}, {'l', -10, false}, {'s', -9, false}, {'s', -8, false}, {'s', -7, false}, {'s', -6, false},
          {'s', -5, false}, {'s', -4, false}, {'s', -3, false}, {'s', -2, false}, {'s', -1, false}, {'s', 0, false},
          {'s', 1, false}, {'s', 2, true}}},
        {"rate: saves still count but no prompt until a new build",
         {{'r', 0, false}, {'s', 1, false}, {'s', 2, true}, {'a', 2, false}, {'s', 2, false}, {'r', 2, false},
          {'b', 0, false}, {'s', 1, false}, {'s', 2, true}}},
    };
    int build = 100;
    for (const auto& [name, steps] : table) {
        SCOPED_TRACE(name);
        // Each row starts on a fresh version, so its first 'r' clears whatever the previous row
        // left behind.
        QCoreApplication::setApplicationVersion(QString::number(++build));
        for (const Step& step : steps) {
            switch (step.op) {
            case 'r': KSRateThisApp::resetCounterIfNewBuild(); break;
            case 's': KSRateThisApp::incrementSaves(); break;
            case 'a': KSRateThisApp::asked(); break;
            case 'l': KSRateThisApp::later(); break;
            case 'b':
                QCoreApplication::setApplicationVersion(QString::number(++build));
                KSRateThisApp::resetCounterIfNewBuild();
                break;
            }
            EXPECT_EQ(saves(), step.saves) << "after '" << step.op << "'";
            EXPECT_EQ(KSRateThisApp::shouldAskRateThisApp(), step.shouldAsk) << "after '" << step.op << "'";
        }
    }
}

TEST_F(RateFixture, SecondLaunchOfTheSameBuildKeepsTheCounters)
{
    KSRateThisApp::resetCounterIfNewBuild();
    // The reset marks the current build with a flag named after the version. A second reset on the
    // same build sees the flag and keeps the count, so saves stays at 1.
    EXPECT_TRUE(kit::UserDefaults::standard().boolForKey("KSRateThisApp_41"));
    KSRateThisApp::incrementSaves();
    KSRateThisApp::resetCounterIfNewBuild();
    EXPECT_EQ(saves(), 1);
}
