/*
 * Carries out what the General settings do after their key has changed: the updater's automatic
 * check, a last analytics signal, UltraBright boost, the monitor-read warning and the login item.
 * Every function is static and works on shared singletons and settings keys, so callers only need
 * to call the matching one once the key is stored.
 */
#include "settings/GeneralSettingsModel.h"

#include "core/DisplayStore.h"
#include "core/SettingsKeys.h"
#include "core/TelemetryStore.h"
#include "core/UltraBrightControl.h"
#include "platform/LaunchAtLogin.h"
#include "platform/UpdateManager.h"
#include "platform/ConsoleLine.h"

#include <QCoreApplication>
#include <QDebug>

#include <set>

namespace settings {

namespace {

QString generalText(const char* text)
{
    // Translations come from the "GeneralSettingsView" context, so these alert texts share the
    // pane's translation entries.
    return QCoreApplication::translate("GeneralSettingsView", text);
}

} // namespace

void GeneralSettingsModel::updatesCheckChanged(bool enabled)
{
    UpdateManager::shared().updater().automaticallyChecksForUpdates = enabled;
}

void GeneralSettingsModel::analyticsChanged(bool enabled)
{
    // Only switching off sends anything, and only when the telemetry client finished starting in
    // this run.
    if (!enabled && TelemetryStore::shared().initFinished())
        TelemetryStore::shared().sendToClient(QStringLiteral("telemetry_disabled"));
}

void GeneralSettingsModel::applyUltraBrightSettings()
{
    UltraBrightControl& control = UltraBrightControl::shared();
    // While UltraBright is on, sync of the connected displays applies both UltraBright settings
    // and the removal below is skipped.
    if (SettingsKeys::isUltraBrightEnabled().read()) {
        control.sync(DisplayStore::shared().connectedDisplays());
        return;
    }
    // A display can hold a scaled table without an overlay (its window failed or went); it is restored too.
    std::set<uint32_t> boosted;
    // The ids of both maps go into one set, so a display found in both is disabled once: overlays
    // {1,2} and tables {2,3} give disables for 1, 2 and 3.
    for (const auto& [id, overlay] : control.overlayWindowControllers)
        boosted.insert(id);
    for (const auto& [id, table] : control.gammaTables)
        boosted.insert(id);
    // Looping over the copied set keeps the loop independent of whether disable changes either
    // map.
    for (const uint32_t id : boosted)
        control.disable(id);
}

platform::alerts::Alert GeneralSettingsModel::ddcWarningAlert()
{
    return {platform::alerts::Style::warning, generalText("DDC Read Warning"),
            generalText("Reading the values of brightness/contrast from your displays can be a tricky process. "
                        "Some Mac models can get stuck (and need a full restart).")
                + QStringLiteral("\n\n")
                + generalText("Lumivo will try reading values from your monitors the next time you open it.")
                + QStringLiteral("\n\n")
                + generalText("Please save all of your work to avoid losing any unsaved data in case your computer "
                              "gets stuck and needs a restart."),
            {generalText("I understand"), generalText("Cancel")}};
}

bool GeneralSettingsModel::ddcReadToggled(bool enabled)
{
    if (!enabled) {
        SettingsKeys::ddcReadValuesEnabled().write(false);
        SettingsKeys::shouldTryReadingDDCValuesOnce().write(false);
        // The keys are read back after writing, so a store that kept either value reports false
        // and the switch can show it.
        return !SettingsKeys::ddcReadValuesEnabled().read() && !SettingsKeys::shouldTryReadingDDCValuesOnce().read();
    }
    // Only "I understand" goes on; "Cancel", or an alert that could not be shown, stores nothing.
    if (platform::alerts::runModal(ddcWarningAlert()) == 0)
        confirmDDCRead();
    // Enabling writes only the one-time request, never the stored option, so it never reports a
    // refusal.
    return true;
}

void GeneralSettingsModel::confirmDDCRead()
{
    SettingsKeys::shouldTryReadingDDCValuesOnce().write(true);
    // The list stays for the keys, the schedules and the command line until the rebuild replaces it.
    DisplayStore::shared().setNeedsRefresh();
}

bool GeneralSettingsModel::launchesAtLogin()
{
    return LaunchAtLogin::shared().isEnabled();
}

bool GeneralSettingsModel::setLaunchesAtLogin(bool enabled)
{
    LaunchAtLogin& login = LaunchAtLogin::shared();
    // A failed change is both logged with the entry path and shown to the user in a warning alert.
    if (!login.setEnabled(enabled)) {
        qWarning().noquote() << platform::consoleLine(u"[Settings] Could not change the login item at %1", login.entryPath());
        platform::alerts::runModal({platform::alerts::Style::warning, generalText("Could not change launch at login"),
                                    generalText("Lumivo could not write its login item at %1.").arg(login.entryPath()),
                                    {generalText("OK")}});
    }
    // The state read back is returned rather than `enabled`, so after a failure the switch shows
    // what the login item really is.
    return login.isEnabled();
}

} // namespace settings
