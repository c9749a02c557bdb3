/*
 * Gives typed access to the standard user defaults. Each SettingsKey<T> converts between T and
 * QVariant through a Conversion<T> specialisation, and registers its default before every read and
 * write. A read that finds a value of the wrong type returns the default. The templates are
 * instantiated here for exactly five types. Each accessor in SettingsKeys holds one function-local
 * key. migrateLegacyDefaultsKeys moves values from dotted names to underscore names, guarded by a
 * flag key, so it runs to completion once.
 */
#include "core/SettingsKeys.h"

#include "platform/Defaults.h"
#include "platform/Variants.h"

#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <cmath>

namespace {

// Only a stored Bool counts. A string "true" or a number 1 gives nullopt, so read returns the
// default.
std::optional<bool> toBool(const QVariant& v)
{
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    return std::nullopt;
}

std::optional<QStringList> toStringList(const QVariant& v)
{
    // Accepts either list type. One element that is not a string rejects the whole list: ["a", 1]
    // reads as the default.
    if (v.typeId() != QMetaType::QVariantList && v.typeId() != QMetaType::QStringList)
        return std::nullopt;
    QStringList out;
    for (const QVariant& item : v.toList()) {
        if (item.typeId() != QMetaType::QString)
            return std::nullopt;
        out.append(item.toString());
    }
    return out;
}

// As with lists, a single non-string value rejects the whole map.
std::optional<StringMap> toStringMap(const QVariant& v)
{
    if (v.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    StringMap out;
    const QVariantMap map = v.toMap();
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        if (it.value().typeId() != QMetaType::QString)
            return std::nullopt;
        out.insert(it.key(), it.value().toString());
    }
    return out;
}

// from returns nullopt for a value of the wrong type. to returns an invalid QVariant only for
// empty OptionalData.
template <typename T>
struct Conversion;

template <>
struct Conversion<bool> {
    static std::optional<bool> from(const QVariant& v) { return toBool(v); }
    static QVariant to(bool b) { return b; }
};
template <>
struct Conversion<qint64> {
    static std::optional<qint64> from(const QVariant& v) { return platform::wholeNumber(v); }
    static QVariant to(qint64 i) { return i; }
};
template <>
struct Conversion<QStringList> {
    static std::optional<QStringList> from(const QVariant& v) { return toStringList(v); }
    // The string list is stored as a variant list of strings, which toStringList accepts back.
    static QVariant to(const QStringList& l) { return QVariant(QVariant::fromValue(l).toList()); }
};
template <>
struct Conversion<StringMap> {
    static std::optional<StringMap> from(const QVariant& v) { return toStringMap(v); }
    static QVariant to(const StringMap& m)
    {
        QVariantMap out;
        for (auto it = m.constBegin(); it != m.constEnd(); ++it)
            out.insert(it.key(), it.value());
        return out;
    }
};
template <>
struct Conversion<OptionalData> {
    static std::optional<OptionalData> from(const QVariant& v)
    {
        if (v.typeId() == QMetaType::QByteArray)
            return OptionalData(v.toByteArray());
        return std::nullopt;
    }
    // Empty data becomes an invalid QVariant. registerDefault treats that as having no default to
    // register.
    static QVariant to(const OptionalData& d) { return d ? QVariant(*d) : QVariant(); }
};

} // namespace

// Every key, whatever its type, lives in the same standard domain.
template <typename T>
platform::DefaultsDomain& SettingsKey<T>::store()
{
    return platform::DefaultsDomain::standard();
}

// The isRegistered check keeps each name from being registered again on every later read and
// write.
template <typename T>
void SettingsKey<T>::registerDefault() const
{
    // Optional data has no default to register; the others answer reads without ever being written.
    const QVariant value = Conversion<T>::to(m_default);
    if (value.isValid() && !store().isRegistered(m_name))
        store().registerDefaults({{m_name, value}});
}

template <typename T>
T SettingsKey<T>::read() const
{
    // Registering first lets the domain answer this name with the default for any reader, not only
    // this key.
    registerDefault();
    // A value of another type reads as the default and stays stored until the key is next written.
    if (auto value = Conversion<T>::from(store().object(m_name)))
        return *value;
    // Reached when nothing is stored or the stored type does not convert.
    return m_default;
}

template <typename T>
void SettingsKey<T>::write(const T& value) const
{
    registerDefault();
    // For optional data, none is passed on as an invalid QVariant.
    store().setObject(m_name, Conversion<T>::to(value));
}

// The member templates are defined only in this file, so a SettingsKey of any other type fails to
// link.
template class SettingsKey<bool>;
template class SettingsKey<qint64>;
template class SettingsKey<QStringList>;
template class SettingsKey<StringMap>;
template class SettingsKey<OptionalData>;

// Each accessor builds its key on its first call (a function-local static) and returns that same
// object on every later call.
#define LUMIVO_KEY(type, function, keyName, defaultValue)                                        \
    const SettingsKey<type>& function()                                                          \
    {                                                                                            \
        static const SettingsKey<type> key(QStringLiteral(keyName), defaultValue);               \
        return key;                                                                              \
    }

namespace SettingsKeys {
// Each current name is its legacy dotted name with dots turned into underscores:
// "com.lumivo.schedules" becomes "com_lumivo_schedules".
LUMIVO_KEY(bool, onboardingCompleted, "com_lumivo_onboardingCompleted", false)
LUMIVO_KEY(bool, updatesCheckEnabled, "com_lumivo_updatesCheckEnabled", true)
LUMIVO_KEY(bool, ddcReadValuesEnabled, "com_lumivo_ddcReadValuesEnabled", false)
LUMIVO_KEY(bool, shouldTryReadingDDCValuesOnce, "com_lumivo_shouldTryReadingDDCValuesOnce", false)
LUMIVO_KEY(qint64, DDCReadTryCountBecauseAMD, "com_lumivo_DDCReadTryCountBecauseAMD", 0)
LUMIVO_KEY(bool, brightnessKeyAutoMapping, "com_lumivo_brightnessKeyAutoMapping", false)
LUMIVO_KEY(bool, volumeKeyAutoMapping, "com_lumivo_volumeKeyAutoMapping", false)
LUMIVO_KEY(bool, inputSourceDisclaimerAccepted, "com_lumivo_inputSourceDisclaimerAccepted", false)
LUMIVO_KEY(bool, powerOffDisclaimerAccepted, "com_lumivo_powerOffDisclaimerAccepted", false)
LUMIVO_KEY(QStringList, seenMonitorIds, "com_lumivo_seenMonitorIds", QStringList())
LUMIVO_KEY(StringMap, monitorDDCState, "com_lumivo_monitorDDCState", StringMap())
LUMIVO_KEY(bool, analyticsEnabledPreference, "com_lumivo_analyticsEnabledPreference", true)
LUMIVO_KEY(bool, keyboardVolumeControlEnabledOnlyForActiveDDCDevice,
           "com_lumivo_keyboardVolumeControlEnabledOnlyForActiveDDCDevice", false)
LUMIVO_KEY(bool, sliderDebounceEnabledForAppleSilicon, "com_lumivo_sliderDebounceEnabledForAppleSilicon", true)
LUMIVO_KEY(bool, isUltraBrightEnabled, "com_lumivo_isUltraBrightEnabled", true)
LUMIVO_KEY(bool, ultraBrightOnlyOnBuiltIn, "com_lumivo_ultraBrightOnlyOnBuiltIn", false)
LUMIVO_KEY(bool, keyboardControlModeOverridenForExistingUser, "com_lumivo_keyboardControlModeOverridenForExistingUser",
           false)
LUMIVO_KEY(bool, keyboardControlsOnlyActiveMousedDisplay, "com_lumivo_keyboardControlsOnlyActiveMousedDisplay", true)
LUMIVO_KEY(bool, enableModernOSD, "com_lumivo_enableModernOSD", true)
LUMIVO_KEY(OptionalData, schedules, "com_lumivo_schedules", std::nullopt)
LUMIVO_KEY(bool, appDiscoverySourceReported, "com_lumivo_appDiscoverySourceReported", false)
LUMIVO_KEY(qint64, presetsShownUpfront, "com_lumivo_presetsShownUpfront", 5)
LUMIVO_KEY(bool, showPresetsInMenuBarPopover, "com_lumivo_showPresetsInMenuBarPopover", true)
LUMIVO_KEY(bool, showGlobalControlsInMenuBarPopover, "com_lumivo_showGlobalControlsInMenuBarPopover", true)
LUMIVO_KEY(bool, migratedPresetsFromVersion1_2To1_3, "com_lumivo_migratedPresetsFromVersion1_2To1_3", false)
LUMIVO_KEY(bool, dotlessDefaultsMigrationCompleted, "com_lumivo_dotlessDefaultsMigrationCompleted", false)
LUMIVO_KEY(OptionalData, displayPreferences, "com_quenmark_lumivo_display_preferences", std::nullopt)
LUMIVO_KEY(OptionalData, presets, "com_quenmark_lumivo_presets", std::nullopt)
} // namespace SettingsKeys

#undef LUMIVO_KEY

const std::vector<QString>& legacyDefaultsKeys()
{
    // An entry with no current key, such as the app icon preference, is still moved to its
    // underscore name.
    static const std::vector<QString> keys{
        QStringLiteral("com.lumivo.onboardingCompleted"),
        QStringLiteral("com.lumivo.updatesCheckEnabled"),
        QStringLiteral("com.lumivo.ddcReadValuesEnabled"),
        QStringLiteral("com.lumivo.shouldTryReadingDDCValuesOnce"),
        QStringLiteral("com.lumivo.DDCReadTryCountBecauseAMD"),
        QStringLiteral("com.lumivo.brightnessKeyAutoMapping"),
        QStringLiteral("com.lumivo.volumeKeyAutoMapping"),
        QStringLiteral("com.lumivo.inputSourceDisclaimerAccepted"),
        QStringLiteral("com.lumivo.powerOffDisclaimerAccepted"),
        QStringLiteral("com.lumivo.lumivoAppIconPreference"),
        QStringLiteral("com.lumivo.analyticsEnabledPreference"),
        QStringLiteral("com.lumivo.keyboardVolumeControlEnabledOnlyForActiveDDCDevice"),
        QStringLiteral("com.lumivo.sliderDebounceEnabledForAppleSilicon"),
        QStringLiteral("com.lumivo.isUltraBrightEnabled"),
        QStringLiteral("com.lumivo.keyboardControlModeOverridenForExistingUser"),
        QStringLiteral("com.lumivo.keyboardControlsOnlyActiveMousedDisplay"),
        QStringLiteral("com.lumivo.enableModernOSD"),
        QStringLiteral("com.lumivo.schedules"),
        QStringLiteral("com.lumivo.migratedPresetsFromVersion1_2To1_3"),
        QStringLiteral("com.quenmark.lumivo.display_preferences"),
        QStringLiteral("com.quenmark.lumivo.presets"),
    };
    return keys;
}

void migrateLegacyDefaultsKeys(platform::DefaultsDomain& store)
{
    const auto& completed = SettingsKeys::dotlessDefaultsMigrationCompleted();
    // Once the flag is set, later launches skip the scan entirely.
    if (completed.read())
        return;
    for (const QString& legacyName : legacyDefaultsKeys()) {
        QString currentName = legacyName;
        // Only dots change. Every underscore already in a legacy name stays.
        currentName.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QVariant legacyValue = store.object(legacyName);
        // Names the user never stored are skipped, so the current names keep their registered
        // defaults.
        if (!legacyValue.isValid())
            continue;
        // A value already under the current name wins; the legacy one is dropped either way.
        if (!store.object(currentName).isValid())
            store.setObject(currentName, legacyValue);
        store.removeObject(legacyName);
    }
    // The flag is set only after the loop. If a run is cut short, the next launch repeats it
    // harmlessly: moved names are already gone, and values under current names win.
    completed.write(true);
}
