/*
 * Tests the SettingsKeys accessors against an empty defaults store. The tests cover each key's
 * stored name and default, that reading defaults creates no file, that writes keep their exact
 * type even when equal to the default, and that a value of the wrong type reads as the default
 * while staying stored. They also check that migrateLegacyDefaultsKeys moves dotted names to
 * underscore names, lets an existing newer value win, and runs only once.
 */
#include "TestSupport.h"

#include "core/SettingsKeys.h"

#include <QFile>

using testing_support::CleanDefaultsTest;

namespace {

class SettingsKeysTest : public CleanDefaultsTest {};

// Checks both the key's stored name and the value read when nothing is stored; `name` also labels
// a failing read. Both arguments must deduce the same T, hence the explicit qint64, QStringList
// and StringMap at call sites.
template <typename T>
void expectDefault(const SettingsKey<T>& key, const T& expected, const char* name)
{
    EXPECT_EQ(key.name(), QString::fromLatin1(name));
    EXPECT_EQ(key.read(), expected) << name;
}

} // namespace

TEST_F(SettingsKeysTest, ANewInstallationReadsEveryDefaultAndStoresNothing)
{
    using namespace SettingsKeys;
    expectDefault(onboardingCompleted(), false, "com_lumivo_onboardingCompleted");
    expectDefault(updatesCheckEnabled(), true, "com_lumivo_updatesCheckEnabled");
    expectDefault(ddcReadValuesEnabled(), false, "com_lumivo_ddcReadValuesEnabled");
    expectDefault(shouldTryReadingDDCValuesOnce(), false, "com_lumivo_shouldTryReadingDDCValuesOnce");
    // A plain 0 would deduce T as int and clash with the key's qint64.
    expectDefault(DDCReadTryCountBecauseAMD(), qint64(0), "com_lumivo_DDCReadTryCountBecauseAMD");
    expectDefault(brightnessKeyAutoMapping(), false, "com_lumivo_brightnessKeyAutoMapping");
    expectDefault(volumeKeyAutoMapping(), false, "com_lumivo_volumeKeyAutoMapping");
    expectDefault(inputSourceDisclaimerAccepted(), false, "com_lumivo_inputSourceDisclaimerAccepted");
    expectDefault(powerOffDisclaimerAccepted(), false, "com_lumivo_powerOffDisclaimerAccepted");
    expectDefault(seenMonitorIds(), QStringList(), "com_lumivo_seenMonitorIds");
    expectDefault(monitorDDCState(), StringMap(), "com_lumivo_monitorDDCState");
    expectDefault(analyticsEnabledPreference(), true, "com_lumivo_analyticsEnabledPreference");
    expectDefault(keyboardVolumeControlEnabledOnlyForActiveDDCDevice(), false,
                  "com_lumivo_keyboardVolumeControlEnabledOnlyForActiveDDCDevice");
    expectDefault(sliderDebounceEnabledForAppleSilicon(), true, "com_lumivo_sliderDebounceEnabledForAppleSilicon");
    expectDefault(isUltraBrightEnabled(), true, "com_lumivo_isUltraBrightEnabled");
    expectDefault(ultraBrightOnlyOnBuiltIn(), false, "com_lumivo_ultraBrightOnlyOnBuiltIn");
    expectDefault(keyboardControlModeOverridenForExistingUser(), false,
                  "com_lumivo_keyboardControlModeOverridenForExistingUser");
    expectDefault(keyboardControlsOnlyActiveMousedDisplay(), true, "com_lumivo_keyboardControlsOnlyActiveMousedDisplay");
    expectDefault(enableModernOSD(), true, "com_lumivo_enableModernOSD");
    expectDefault(schedules(), OptionalData(), "com_lumivo_schedules");
    expectDefault(appDiscoverySourceReported(), false, "com_lumivo_appDiscoverySourceReported");
    expectDefault(presetsShownUpfront(), qint64(5), "com_lumivo_presetsShownUpfront");
    expectDefault(showPresetsInMenuBarPopover(), true, "com_lumivo_showPresetsInMenuBarPopover");
    expectDefault(showGlobalControlsInMenuBarPopover(), true, "com_lumivo_showGlobalControlsInMenuBarPopover");
    expectDefault(migratedPresetsFromVersion1_2To1_3(), false, "com_lumivo_migratedPresetsFromVersion1_2To1_3");
    expectDefault(dotlessDefaultsMigrationCompleted(), false, "com_lumivo_dotlessDefaultsMigrationCompleted");
    expectDefault(displayPreferences(), OptionalData(), "com_quenmark_lumivo_display_preferences");
    expectDefault(presets(), OptionalData(), "com_quenmark_lumivo_presets");

    // All the reads above left no file behind, so reading a default never writes.
    EXPECT_FALSE(QFile::exists(standard().filePath()));
}

TEST_F(SettingsKeysTest, WritesKeepTheirTypeAndValueEvenWhenEqualToTheDefault)
{
    using namespace SettingsKeys;
    // false differs from the default true and is stored as a bool.
    analyticsEnabledPreference().write(false);
    EXPECT_FALSE(analyticsEnabledPreference().read());
    EXPECT_EQ(standard().storedObject(QStringLiteral("com_lumivo_analyticsEnabledPreference")), QVariant(false));

    // true equals the default, yet it is still stored rather than skipped.
    updatesCheckEnabled().write(true);
    EXPECT_EQ(standard().storedObject(QStringLiteral("com_lumivo_updatesCheckEnabled")), QVariant(true));

    presetsShownUpfront().write(8);
    EXPECT_EQ(presetsShownUpfront().read(), 8);

    seenMonitorIds().write({QStringLiteral("A"), QStringLiteral("B")});
    EXPECT_EQ(seenMonitorIds().read(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));

    monitorDDCState().write({{QStringLiteral("A"), QStringLiteral("true")}});
    EXPECT_EQ(monitorDDCState().read().value(QStringLiteral("A")), QStringLiteral("true"));

    // The explicit length 11 keeps the embedded zero byte and the 0xff byte, which a C-string
    // constructor would cut off. The read must return them unchanged.
    const QByteArray bytes("[{\"x\":1}]\x00\xff", 11);
    schedules().write(bytes);
    EXPECT_EQ(schedules().read(), bytes);
    // Writing nullopt removes the key rather than storing an empty value.
    schedules().write(std::nullopt);
    EXPECT_FALSE(standard().hasStoredObject(QStringLiteral("com_lumivo_schedules")));
}

TEST_F(SettingsKeysTest, AValueOfAnotherTypeReadsAsTheDefaultAndStaysStored)
{
    struct Case {
        const char* key;
        QVariant stored;
    };
    // None of these are converted: text is not parsed as a bool or number, 0 is not taken as a
    // bool, 2.5 is not truncated, a list of numbers is not a string list, a bool-valued map is not
    // a StringMap, and text is not data.
    const std::vector<Case> cases{
        {"com_lumivo_updatesCheckEnabled", QStringLiteral("false")},
        {"com_lumivo_updatesCheckEnabled", 0},
        {"com_lumivo_presetsShownUpfront", QStringLiteral("9")},
        {"com_lumivo_presetsShownUpfront", 2.5},
        {"com_lumivo_seenMonitorIds", QVariantList{1, 2}},
        {"com_lumivo_monitorDDCState", QVariantMap{{QStringLiteral("A"), true}}},
        {"com_lumivo_schedules", QStringLiteral("[]")},
    };
    for (const Case& c : cases) {
        const QString key = QString::fromLatin1(c.key);
        standard().setObject(key, c.stored);
        const QVariant before = standard().storedObject(key);
        // All five keys are read each time. Only the one just stored is wrong-typed, and the rest
        // are absent, so all must give their defaults.
        EXPECT_EQ(SettingsKeys::updatesCheckEnabled().read(), true);
        EXPECT_EQ(SettingsKeys::presetsShownUpfront().read(), 5);
        EXPECT_EQ(SettingsKeys::seenMonitorIds().read(), QStringList());
        EXPECT_EQ(SettingsKeys::monitorDDCState().read(), StringMap());
        EXPECT_EQ(SettingsKeys::schedules().read(), OptionalData());
        // Reading the wrong-typed value left it exactly as stored.
        EXPECT_EQ(standard().storedObject(key), before) << c.key;
        standard().removeObject(key);
    }
    // A whole number written with a fraction part is still a whole number.
    standard().setObject(QStringLiteral("com_lumivo_presetsShownUpfront"), 7.0);
    EXPECT_EQ(SettingsKeys::presetsShownUpfront().read(), 7);
}

TEST_F(SettingsKeysTest, LegacyNamesMoveToTheirUnderscoreNames)
{
    const QByteArray schedulesData("[{\"id\":\"1\"}]");
    struct Case {
        const char* legacy;
        QVariant legacyValue;
        const char* current;
        QVariant currentValue; // invalid: nothing stored under the current name
        QVariant expected;
    };
    // Each case stores a value under a dotted name, and sometimes also under the underscore name.
    // The migration must leave the expected value, with the same type, under the underscore name.
    const std::vector<Case> cases{
        {"com.lumivo.onboardingCompleted", true, "com_lumivo_onboardingCompleted", {}, true},
        {"com.lumivo.DDCReadTryCountBecauseAMD", qint64(3), "com_lumivo_DDCReadTryCountBecauseAMD", {}, qint64(3)},
        {"com.lumivo.schedules", schedulesData, "com_lumivo_schedules", {}, schedulesData},
        {"com.lumivo.lumivoAppIconPreference", QStringLiteral("dark"), "com_lumivo_lumivoAppIconPreference", {},
         QStringLiteral("dark")},
        // A newer value under the current name wins over the older one.
        {"com.lumivo.analyticsEnabledPreference", true, "com_lumivo_analyticsEnabledPreference", false, false},
        {"com.quenmark.lumivo.presets", QByteArray("old"), "com_quenmark_lumivo_presets", QByteArray("new"),
         QByteArray("new")},
    };
    for (const Case& c : cases) {
        standard().setObject(QString::fromLatin1(c.legacy), c.legacyValue);
        if (c.currentValue.isValid())
            standard().setObject(QString::fromLatin1(c.current), c.currentValue);
    }

    migrateLegacyDefaultsKeys(standard());

    for (const Case& c : cases) {
        const QVariant stored = standard().storedObject(QString::fromLatin1(c.current));
        EXPECT_EQ(stored, c.expected) << c.current;
        // The type is compared separately, so a qint64 3 must not come back as an int and data
        // must not come back as text.
        EXPECT_EQ(stored.typeId(), c.expected.typeId()) << c.current;
        EXPECT_FALSE(standard().hasStoredObject(QString::fromLatin1(c.legacy))) << c.legacy;
    }
    EXPECT_TRUE(SettingsKeys::dotlessDefaultsMigrationCompleted().read());
    // The moved bytes are readable through the accessor as well.
    EXPECT_EQ(SettingsKeys::schedules().read(), schedulesData);
}

TEST_F(SettingsKeysTest, MigrationRunsOnceAndMarksItselfDoneEvenWithNothingToMove)
{
    // With nothing to move, the run still sets the completion flag.
    migrateLegacyDefaultsKeys(standard());
    EXPECT_TRUE(SettingsKeys::dotlessDefaultsMigrationCompleted().read());

    // A value written under an older name afterwards stays where it is.
    standard().setObject(QStringLiteral("com.lumivo.enableModernOSD"), false);
    // The flag makes this second run move nothing. The dotted value stays put, and the accessor
    // reads the default true.
    migrateLegacyDefaultsKeys(standard());
    EXPECT_EQ(standard().storedObject(QStringLiteral("com.lumivo.enableModernOSD")), QVariant(false));
    EXPECT_FALSE(standard().hasStoredObject(QStringLiteral("com_lumivo_enableModernOSD")));
    EXPECT_TRUE(SettingsKeys::enableModernOSD().read());
}
