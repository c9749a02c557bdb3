#pragma once

#include "platform/Screens.h"

#include <QString>

namespace settings {

// What the General settings do beyond storing their keys. The settings pane and the older preference
// window both call these after a key has changed (never for the value found when they are shown).
class GeneralSettingsModel {
public:
    static constexpr int minimumVisiblePresets = 1;
    static constexpr int maximumVisiblePresets = 20;

    // The update framework's automatic check follows the setting.
    static void updatesCheckChanged(bool enabled);
    // Switching analytics off sends one last signal, when the analytics client was started in this run.
    static void analyticsChanged(bool enabled);
    // Re-applies extra brightness from both UltraBright settings: on, through the sync of the connected
    // displays; off, removed from every display that has an overlay or a captured table.
    static void applyUltraBrightSettings();
    // Switching monitor reads on asks first (the DDC warning); switching off stores off and drops a
    // pending request. False when the settings refused what it stored.
    static bool ddcReadToggled(bool enabled);
    // "I understand": the next rebuild of the display list reads the monitors once.
    static void confirmDDCRead();
    static platform::alerts::Alert ddcWarningAlert();

    static bool launchesAtLogin();
    // Registers or removes the launch at login; says so when that fails, and returns the state now.
    static bool setLaunchesAtLogin(bool enabled);
};

} // namespace settings
