#pragma once
// One row of the settings list: its (already localised) title, what a tap does (nothing
// when empty), and whether the row shows a switch.

#include <QString>
#include <functional>

struct SettingsData {
    SettingsData(QString title, std::function<void()> action) : title(std::move(title)), action(std::move(action)) {}

    QString title;
    std::function<void()> action;
    bool showSwitch = false;
};
