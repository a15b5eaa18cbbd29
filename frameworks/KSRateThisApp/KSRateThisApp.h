#pragma once
// When to ask the user to rate the application: counts successful saves per build and
// remembers whether the user already chose to rate. All state lives in the user defaults.

#include <QString>

class KSRateThisApp {
public:
    static constexpr const char* kAskedKey = "KSRateThisAppAskedAlready";
    static constexpr const char* kSavesKey = "KSRateThisAppSavesKey";
    static constexpr const char* kBuildKeyPrefix = "KSRateThisApp_";

    static void resetCounterIfNewBuild();
    static void incrementSaves();
    static bool shouldAskRateThisApp();
    static void asked();
    static void later();

    // The build number: the application's version as the program sets it at start.
    static QString buildNumber();

    KSRateThisApp() = delete;
};
