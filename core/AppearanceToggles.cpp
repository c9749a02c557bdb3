/*
 * Switches dark mode, Night Shift and True Tone for DisplayStore, and holds the process's single
 * Night Shift and True Tone clients. Each setter applies the change, sends one telemetry event
 * carrying the new state and the caller's source, then emits onChange. The Night Shift and True
 * Tone setters return early, with no event and no signal, when the client reports the feature
 * unsupported or unavailable.
 */
#include "core/AppearanceToggles.h"

#include "core/DisplayStore.h"
#include "core/TelemetryStore.h"
#include "platform/MainThread.h"
#include "platform/Notifications.h"

platform::corebrightness::BlueLightClient& blueLightClient()
{
    // Created on first use and never deleted, so the client stays usable during static
    // destruction. Every caller shares this one instance.
    static auto* client = new platform::corebrightness::BlueLightClient();
    return *client;
}

platform::corebrightness::TrueToneClient& trueToneClient()
{
    static auto* client = new platform::corebrightness::TrueToneClient();
    return *client;
}

namespace {

// Example: (true, "menu") gives state "enabled" and source "menu".
TelemetryStore::Parameters toggleParameters(bool enabled, const QString& source)
{
    return {{QStringLiteral("state"), enabled ? QStringLiteral("enabled") : QStringLiteral("disabled")},
            {QStringLiteral("source"), source}};
}

} // namespace

void DisplayStore::setDarkMode(bool enabled, const QString& source)
{
    // Dark mode has no support check, so the event and signal always follow.
    platform::appearance::setAppearanceThemeLegacy(enabled);
    TelemetryStore::shared().send(QStringLiteral("dark_mode_toggled"), toggleParameters(enabled, source));
    Q_EMIT onChange();
}

void DisplayStore::setNightShift(bool enabled, const QString& source)
{
    // Unsupported hardware leaves nothing changed and nothing reported.
    if (!platform::corebrightness::BlueLightClient::supportsBlueLightReduction())
        return;
    blueLightClient().setEnabled(enabled);
    TelemetryStore::shared().send(QStringLiteral("night_shift_toggled"), toggleParameters(enabled, source));
    Q_EMIT onChange();
}

void DisplayStore::setTrueTone(bool enabled, const QString& source)
{
    auto& client = trueToneClient();
    // Both checks must pass. A supported but unavailable client is skipped the same way as an
    // unsupported one.
    if (!client.supported() || !client.available())
        return;
    client.setEnabled(enabled);
    // Observers hear of it in a later turn of the main loop, after this returns.
    platform::runOnMain([] { platform::NotificationCenter::shared().post(QString::fromLatin1(trueToneDidChange)); });
    TelemetryStore::shared().send(QStringLiteral("true_tone_toggled"), toggleParameters(enabled, source));
    Q_EMIT onChange();
}
