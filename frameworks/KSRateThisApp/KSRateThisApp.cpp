/*
 * Keeps the rating prompt's state in user defaults. At start, resetCounterIfNewBuild clears the
 * asked flag and save count once per build. Each save bumps the count, shouldAskRateThisApp tests
 * it, and asked or later record the user's answer.
 */
#include "KSRateThisApp.h"
#include "kit/LogCategories.h"

#include "kit/UserDefaults.h"

#include <QCoreApplication>
#include <QDebug>

QString KSRateThisApp::buildNumber()
{
    return QCoreApplication::applicationVersion();
}

void KSRateThisApp::resetCounterIfNewBuild()
{
    const QString build = buildNumber();
    // The key includes the build, so the reset runs on the first call for each new build only.
    const QString key = QString("%1%2").arg(kBuildKeyPrefix, build);
    kit::UserDefaults& defaults = kit::UserDefaults::standard();
    if (defaults.boolForKey(key)) {
        qCInfo(lcApp).noquote() << QString("KSRateThisApp already initialized for version %1").arg(build);
        return;
    }
    defaults.setBool(key, true);
    defaults.setBool(kAskedKey, false);
    defaults.setInteger(kSavesKey, 0);
    defaults.synchronize();
    qCInfo(lcApp).noquote() << QString("KSRateThisApp initialized for version %1").arg(build);
}

void KSRateThisApp::incrementSaves()
{
    kit::UserDefaults& defaults = kit::UserDefaults::standard();
    const qint64 saves = defaults.integerForKey(kSavesKey) + 1;
    // The count stops at 2. Once there, later saves leave it unchanged.
    if (saves > 2) return;
    defaults.setInteger(kSavesKey, saves);
    defaults.synchronize();
    qCInfo(lcApp).noquote() << QString::asprintf("save count %d", int(saves));
}

bool KSRateThisApp::shouldAskRateThisApp()
{
    const kit::UserDefaults& defaults = kit::UserDefaults::standard();
    // The prompt is due at a count of 2: two saves after a reset, if the user has not yet
    // answered.
    return !defaults.boolForKey(kAskedKey) && defaults.integerForKey(kSavesKey) > 1;
}

void KSRateThisApp::asked()
{
    kit::UserDefaults& defaults = kit::UserDefaults::standard();
    defaults.setBool(kAskedKey, true);
    defaults.synchronize();
}

void KSRateThisApp::later()
{
    kit::UserDefaults& defaults = kit::UserDefaults::standard();
    defaults.setBool(kAskedKey, false);
    // Starting from -10, twelve more saves are needed before the count reaches 2 again.
    defaults.setInteger(kSavesKey, -10);
    defaults.synchronize();
}
