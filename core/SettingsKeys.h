#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace platform {
class DefaultsDomain;
}

using StringMap = QMap<QString, QString>;
using OptionalData = std::optional<QByteArray>;

// A typed value of the user's defaults domain with its default.
// Supported types: bool, qint64 (integer), QStringList, StringMap, OptionalData.
template <typename T>
class SettingsKey {
public:
    SettingsKey(QString name, T defaultValue) : m_name(std::move(name)), m_default(std::move(defaultValue)) {}

    const QString& name() const { return m_name; }
    const T& defaultValue() const { return m_default; }

    // The stored value, or the default while nothing of this type is stored. Never writes.
    T read() const;
    // Stores the value, also when it equals the default. Writing none to an optional-data key removes it.
    void write(const T& value) const;

    // The domain keys live in: the standard user defaults.
    static platform::DefaultsDomain& store();

private:
    void registerDefault() const;

    QString m_name;
    T m_default;
};

// Every setting the application keeps. Each key is made on first use and kept for the life of the process.
namespace SettingsKeys {
const SettingsKey<bool>& onboardingCompleted();
const SettingsKey<bool>& updatesCheckEnabled();
const SettingsKey<bool>& ddcReadValuesEnabled();
const SettingsKey<bool>& shouldTryReadingDDCValuesOnce();
const SettingsKey<qint64>& DDCReadTryCountBecauseAMD();
const SettingsKey<bool>& brightnessKeyAutoMapping();
const SettingsKey<bool>& volumeKeyAutoMapping();
const SettingsKey<bool>& inputSourceDisclaimerAccepted();
const SettingsKey<bool>& powerOffDisclaimerAccepted();
const SettingsKey<QStringList>& seenMonitorIds();
const SettingsKey<StringMap>& monitorDDCState();
const SettingsKey<bool>& analyticsEnabledPreference();
const SettingsKey<bool>& keyboardVolumeControlEnabledOnlyForActiveDDCDevice();
const SettingsKey<bool>& sliderDebounceEnabledForAppleSilicon();
const SettingsKey<bool>& isUltraBrightEnabled();
const SettingsKey<bool>& ultraBrightOnlyOnBuiltIn();
const SettingsKey<bool>& keyboardControlModeOverridenForExistingUser();
const SettingsKey<bool>& keyboardControlsOnlyActiveMousedDisplay();
const SettingsKey<bool>& enableModernOSD();
const SettingsKey<OptionalData>& schedules();
const SettingsKey<bool>& appDiscoverySourceReported();
const SettingsKey<qint64>& presetsShownUpfront();
const SettingsKey<bool>& showPresetsInMenuBarPopover();
const SettingsKey<bool>& showGlobalControlsInMenuBarPopover();
const SettingsKey<bool>& migratedPresetsFromVersion1_2To1_3();
const SettingsKey<bool>& dotlessDefaultsMigrationCompleted();
const SettingsKey<OptionalData>& displayPreferences();
const SettingsKey<OptionalData>& presets();
} // namespace SettingsKeys

// The older dotted names, in migration order.
const std::vector<QString>& legacyDefaultsKeys();

// Moves values stored under the older dotted names to the current underscore names, once per user.
void migrateLegacyDefaultsKeys(platform::DefaultsDomain& store);
