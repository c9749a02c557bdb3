/*
 * Checks the system-information helpers against a simulated machine that each test describes in
 * JSON through useMachine. The areas covered are vendor numbers, Apple-display detection,
 * product-name lookup, DDC value scaling, reading and writing native brightness with its
 * fallbacks, matching a display to its service, architecture, dark mode, and several sort orders.
 * Most tests are tables of cases run in a loop, and each failure names its case. Preference
 * records saved through DisplayPreferencesStore::shared() stay in place for the rest of a test, so
 * a loop that saves and then queries sees only its latest save.
 */
#include "TestSupport.h"

#include "core/DDC.h"
#include "core/DisplayPreferences.h"
#include "core/SystemInfo.h"

using namespace testing_support;
using platform::nativebrightness::EntryPoint;

namespace {
// Adds nothing to RecordingCoreTest; the tests use its setup and teardown and its helpers such as
// useMachine.
class SystemInfoTest : public RecordingCoreTest {};

// Builds a shared Display on a GPU named "GPU", with the three trailing numeric arguments all set
// to 50; the type is external unless the caller passes another.
DisplayPtr makeDisplay(uint32_t id, const QString& name, DisplayType type = DisplayType::external)
{
    return std::make_shared<Display>(id, name, type, QStringLiteral("GPU"), 50, 50, 50);
}
} // namespace

// Unlisted numbers, 12345 and 0 alike, give nullopt rather than Vendor::unknown; unknown is what
// -1 maps to, and -2 maps to prism.
TEST(VendorTest, RawValues)
{
    const std::vector<std::pair<qint64, std::optional<Vendor>>> cases{
        {4268, Vendor::dell}, {1552, Vendor::apple}, {-1, Vendor::unknown}, {-2, Vendor::prism},
        {61680, Vendor::dummy}, {9316, Vendor::ic}, {12345, std::nullopt}, {0, std::nullopt}};
    for (const auto& [raw, vendor] : cases)
        EXPECT_EQ(Vendors::fromRawValue(raw), vendor) << raw;
    // The names follow each enumerator's spelling, a trailing digit included.
    EXPECT_EQ(Vendors::name(Vendor::viewsonic), QStringLiteral("viewsonic"));
    EXPECT_EQ(Vendors::name(Vendor::xiaomi2), QStringLiteral("xiaomi2"));
}

TEST_F(SystemInfoTest, AppleDisplays)
{
    // Display 1 reports Dell's 4268 but is built in, and display 2 is external with 1552, so
    // either property is enough to count as Apple.
    useMachine(R"({"displays": [
        {"id": 1, "builtIn": true, "vendor": 4268}, {"id": 2, "vendor": 1552}, {"id": 3}, {"id": 4, "vendor": 4268}]})");
    // Display 3 has no vendor and display 4 is an external 4268, so both are false; id 9 is not on
    // the machine and also gives false.
    const std::vector<std::pair<uint32_t, bool>> cases{{1, true}, {2, true}, {3, false}, {4, false}, {9, false}};
    for (const auto& [id, apple] : cases)
        EXPECT_EQ(isAppleDisplay(id), apple) << id;
}

TEST_F(SystemInfoTest, ProductNameLookUp)
{
    // The descriptions cover the paths through the lookup: a localized dictionary, an empty one, a
    // name held only at the matched service, a service whose serial disagrees, and no data at all.
    useMachine(R"({"displays": [
        {"id": 1, "vendor": 1, "productName": "English", "info": {"DisplayProductName": {"de_DE": "Deutsch", "en_US": "English"}}},
        {"id": 2, "vendor": 2, "info": {"DisplayProductName": {"fr_FR": "Ecran", "ja_JP": "Gamen"}}},
        {"id": 3, "vendor": 4268, "model": 7, "info": {"DisplayProductName": {}}},
        {"id": 4, "vendor": 4268, "model": 8, "serial": 5, "info": null, "ioDisplay": {"info": {"DisplayProductName": {"en_US": "From IO"}}}},
        {"id": 5, "vendor": 4268, "model": 9, "serial": 6, "info": null,
         "ioDisplay": {"info": {"DisplaySerialNumber": 7, "DisplayProductName": {"en_US": "Wrong serial"}}}},
        {"id": 6, "info": null, "ioDisplay": null}
    ]})");
    EXPECT_EQ(ioDisplayName(1), QStringLiteral("English"));
    // Display 2 has no en_US entry and yields the fr_FR name, the first entry listed.
    EXPECT_EQ(ioDisplayName(2), QStringLiteral("Ecran"));
    EXPECT_EQ(ioDisplayName(3), std::nullopt) << "an empty names dictionary and no product name at the service";
    // With info null, the name comes from the service, which is matched here on vendor and model;
    // the service reports no serial of its own.
    EXPECT_EQ(ioDisplayName(4), QStringLiteral("From IO"));
    // The service reports serial 7 while the display has 6, so that service is not used and its
    // name is never read.
    EXPECT_EQ(ioDisplayName(5), std::nullopt);
    EXPECT_EQ(ioDisplayName(6), std::nullopt);
}

TEST_F(SystemInfoTest, RawDDCValues)
{
    // One conversion: a percentage for a control on a display with a given name and maximum, and
    // the raw value expected back.
    struct Case {
        const char* name;
        int maximum;
        ControlType control;
        int percent;
        int raw;
    };
    // For DELL, brightness and contrast scale the percentage to the maximum and round half away
    // from zero: 50% of 255 is 127.5, which becomes 128. A nonzero volume is raised to at least 1,
    // whereas contrast at 1% of 20 drops to 0. inputSource and power pass through unchanged. On
    // the Apple LED Cinema Display, brightness uses a 0–255 range whatever the maximum, so 50
    // gives 127 and 100 gives 255; volume 1 gives 2, and contrast is left as given.
    const std::vector<Case> cases{
        {"DELL", 100, ControlType::brightness, 50, 50},
        {"DELL", 100, ControlType::brightness, 0, 0},
        {"DELL", 255, ControlType::brightness, 50, 128}, // 127.5 rounds away from zero
        {"DELL", 100, ControlType::volume, 0, 0},
        {"DELL", 20, ControlType::volume, 1, 1}, // 0.2 would round to 0
        {"DELL", 20, ControlType::contrast, 1, 0},
        {"DELL", 100, ControlType::inputSource, 17, 17},
        {"DELL", 100, ControlType::power, 5, 5},
        {"Apple LED Cinema Display", 100, ControlType::brightness, 50, 127},
        {"Apple LED Cinema Display", 100, ControlType::brightness, 100, 255},
        {"Apple LED Cinema Display", 100, ControlType::volume, 0, 0},
        {"Apple LED Cinema Display", 100, ControlType::volume, 1, 2},
        {"Apple LED Cinema Display", 100, ControlType::contrast, 40, 40},
    };
    for (const Case& c : cases) {
        Display d(2, QString::fromLatin1(c.name), DisplayType::external, QStringLiteral("GPU"), 0, 0, 0);
        // All three maxima are set so that the control under test reads c.maximum, whichever one
        // it is.
        d.maxBrightess = d.maxContrast = d.maxVolume = c.maximum;
        EXPECT_EQ(d.ddcValue(c.percent, c.control), c.raw) << c.name << " " << int(c.control) << " " << c.percent;
    }
}

TEST_F(SystemInfoTest, BuiltInBrightnessPercent)
{
    struct Case {
        const char* machine;
        int percent;
    };
    // A level of 0.125 gives 13, because 12.5 is rounded up. A failing or absent getter still
    // yields the level 0.5 as 50. When the getter and DisplayServicesCanChangeBrightness both
    // fail, the result is 0, and a display without native brightness data also reports 0.
    const std::vector<Case> cases{
        {R"({"displays": [{"id": 1, "builtIn": true, "vendor": 1552, "model": 3, "nativeBrightness": {"level": 0.125}}]})", 13},
        {R"({"displays": [{"id": 1, "builtIn": true, "vendor": 1552, "model": 3, "nativeBrightness": {"level": 1.0}}]})", 100},
        {R"({"displays": [{"id": 1, "builtIn": true, "vendor": 1552, "model": 3, "nativeBrightness": {"level": 0.5}}],
             "brightnessEntryPoints": {"DisplayServicesGetBrightness": "failing"}})", 50},
        {R"({"displays": [{"id": 1, "builtIn": true, "vendor": 1552, "model": 3, "nativeBrightness": {"level": 0.5}}],
             "brightnessEntryPoints": {"DisplayServicesGetBrightness": "absent", "CoreDisplayGetUserBrightness": "absent"}})", 50},
        {R"({"displays": [{"id": 1, "builtIn": true, "vendor": 1552, "model": 3, "nativeBrightness": {"level": 0.5}}],
             "brightnessEntryPoints": {"DisplayServicesGetBrightness": "failing", "DisplayServicesCanChangeBrightness": "failing"}})", 0},
        {R"({"displays": [{"id": 1}]})", 0},
    };
    for (const Case& c : cases) {
        useMachine(c.machine);
        EXPECT_EQ(builtInBrightnessPercent(1), c.percent) << c.machine;
    }
}

TEST_F(SystemInfoTest, NativeBrightnessWriteFallsBackInOrder)
{
    struct Case {
        const char* what;
        const char* entryPoints;
        bool ok;
        bool levelChanged;
        int changedCalls;
    };
    // The level starts at 0.2, so the write to 0.75 shows whether it landed. The expected order is
    // DisplayServices, then CoreDisplay, then the IODisplay parameter. Only the CoreDisplay path
    // counts one brightness-changed call. A failing DisplayServicesCanChangeBrightness stops the
    // write before CoreDisplay, and the IODisplay parameter is tried only when the CoreDisplay
    // setter is absent.
    const std::vector<Case> cases{
        {"display services", "{}", true, true, 0},
        {"core display after a failure", R"({"DisplayServicesSetBrightness": "failing"})", true, true, 1},
        {"core display cannot change", R"({"DisplayServicesSetBrightness": "failing", "DisplayServicesCanChangeBrightness": "failing"})",
         false, false, 0},
        {"IODisplay parameter decides", R"({"DisplayServicesSetBrightness": "failing", "CoreDisplaySetUserBrightness": "absent"})",
         true, true, 0},
        {"IODisplay parameter fails", R"({"DisplayServicesSetBrightness": "failing", "CoreDisplaySetUserBrightness": "absent",
           "IODisplayBrightnessParameter": "failing"})", false, false, 0},
    };
    for (const Case& c : cases) {
        // Each case's entry-point object is spliced in as the value of brightnessEntryPoints, and
        // the trailing brace closes the outer object.
        useMachine(QByteArray(R"({"displays": [{"id": 1, "builtIn": true, "vendor": 1552, "model": 3, "nativeBrightness": {"level": 0.2}}],
                                 "brightnessEntryPoints": )") + c.entryPoints + "}");
        // Taken after useMachine, so the reference is to this case's machine and its counters
        // start from zero.
        auto& machine = platform::sim::SimMachine::current();
        // The service looked up for display 1 is passed in so that the IODisplay fallback has a
        // service to write through.
        EXPECT_EQ(setNativeBrightness(1, ioDisplayService(1), 0.75f), c.ok) << c.what;
        EXPECT_EQ(machine.nativeBrightnessLevel(1) == 0.75f, c.levelChanged) << c.what;
        EXPECT_EQ(machine.brightnessChangedCalls(), c.changedCalls) << c.what;
    }
}

TEST_F(SystemInfoTest, DisplayConnectServiceMatchesNumbersOrTheirAbsence)
{
    // Display 1 has no ioDisplay entry at all yet still finds a service, while display 4's
    // explicit null leaves it without one.
    useMachine(R"({"displays": [
        {"id": 1, "vendor": 4268, "model": 5, "serial": 9},
        {"id": 2, "vendor": 4268, "model": 5, "ioDisplay": {"info": {"DisplaySerialNumber": 0}}},
        {"id": 3, "vendor": 0, "model": 0, "ioDisplay": {"info": {"DisplayVendorID": null, "DisplayProductID": null}}},
        {"id": 4, "vendor": 4268, "ioDisplay": null}
    ]})");
    EXPECT_TRUE(ioDisplayService(1));
    EXPECT_TRUE(ioDisplayService(2)) << "a serial of 0 present and equal still matches";
    EXPECT_TRUE(ioDisplayService(3)) << "missing numbers match a display reporting 0";
    EXPECT_FALSE(ioDisplayService(4));
}

TEST_F(SystemInfoTest, MachineNameAndAppearance)
{
    // The architecture string is returned exactly as described, and only arm64 counts as Apple
    // silicon.
    useMachine(R"({"architecture": "x86_64", "displays": []})");
    EXPECT_EQ(machineHardwareName(), QStringLiteral("x86_64"));
    EXPECT_FALSE(isAppleSilicon());
    useMachine(R"({"architecture": "arm64", "displays": []})");
    EXPECT_TRUE(isAppleSilicon());

    auto& global = platform::DefaultsDomain::named(QStringLiteral("NSGlobalDomain"));
    // NSGlobalDomain is shared beyond this test, so it is cleared before the checks and again at
    // the end so that nothing leaks into other tests.
    global.resetForTesting();
    EXPECT_FALSE(isSystemDarkModeEnabled());
    global.setObject(QStringLiteral("AppleInterfaceStyle"), QStringLiteral("Dark"));
    EXPECT_TRUE(isSystemDarkModeEnabled());
    // The application's own domain is read before the global one, and the comparison is
    // case-sensitive, so "dark" turns dark mode off even though the global domain says "Dark".
    standard().setObject(QStringLiteral("AppleInterfaceStyle"), QStringLiteral("dark"));
    EXPECT_FALSE(isSystemDarkModeEnabled()) << "case-sensitive, and the user's own value wins";
    global.resetForTesting();
}

TEST_F(SystemInfoTest, Orderings)
{
    QList<DisplayPtr> displays{makeDisplay(2, QStringLiteral("A")), makeDisplay(1, QStringLiteral("B"), DisplayType::internal),
                               makeDisplay(3, QStringLiteral("C"))};
    // Ids 2, 1 (internal) and 3 come out as 1, 2, 3.
    sortConnectedDisplays(displays);
    EXPECT_EQ(displays[0]->id(), 1u);
    EXPECT_EQ(displays[1]->id(), 2u);
    EXPECT_EQ(displays[2]->id(), 3u);

    // Names compare ignoring case; a preference record's display name is the one that counts.
    auto beta = makeDisplay(2, QStringLiteral("Beta"));
    auto alpha = makeDisplay(3, QStringLiteral("zulu"));
    // The record the store gives for display 3 is copied, renamed and saved, so the sort reads
    // "alpha" in place of the display's own name "zulu".
    auto preference = *DisplayPreferencesStore::shared().preference(*alpha);
    preference.displayName = QStringLiteral("alpha");
    DisplayPreferencesStore::shared().save(preference);
    // The higher second value comes first, so Top with 5 leads. The tie at 1 is broken by name
    // ignoring case, and "alpha" sorts ahead of "Beta".
    std::vector<std::pair<DisplayPtr, int>> candidates{{beta, 1}, {alpha, 1}, {makeDisplay(4, QStringLiteral("Top")), 5}};
    sortDisplayCandidates(candidates);
    EXPECT_EQ(candidates[0].first->name(), QStringLiteral("Top"));
    EXPECT_EQ(candidates[1].first->name(), QStringLiteral("zulu"));
    EXPECT_EQ(candidates[2].first->name(), QStringLiteral("Beta"));

    const auto device = [](uint32_t id, const QString& name) {
        AudioDevice device;
        device.id = id;
        device.name = name;
        return device;
    };
    // The two devices tied at 2 sort by name ignoring case, "Alpha" before "beta", and the device
    // with 1 comes last.
    std::vector<std::pair<AudioDevice, int>> devices{{device(1, QStringLiteral("beta")), 2},
                                                     {device(2, QStringLiteral("Alpha")), 2},
                                                     {device(3, QStringLiteral("low")), 1}};
    sortAudioDeviceCandidates(devices);
    EXPECT_EQ(devices[0].first.id, 2u);
    EXPECT_EQ(devices[2].first.id, 3u);
}

TEST_F(SystemInfoTest, VolumeCapabilityByControlMode)
{
    auto d = makeDisplay(2, QStringLiteral("DELL"));
    struct Case {
        DisplayType mode;
        std::optional<DisplayVolumeControlMode> volume;
        bool supported;
    };
    // Internal, nativelySupported and software displays offer no volume. Samsung and LG smart
    // modes do, whatever the volume mode. An external display does unless its volume mode is
    // macOSNative.
    const std::vector<Case> cases{
        {DisplayType::internal, std::nullopt, false},
        {DisplayType::nativelySupported, std::nullopt, false},
        {DisplayType::samsungSmart, std::nullopt, true},
        {DisplayType::lgSmart, DisplayVolumeControlMode::macOSNative, true},
        {DisplayType::external, std::nullopt, true},
        {DisplayType::external, DisplayVolumeControlMode::ddc, true},
        {DisplayType::external, DisplayVolumeControlMode::macOSNative, false}, // no audio device to match yet
        {DisplayType::software, std::nullopt, false},
    };
    for (const Case& c : cases) {
        // Every case edits the same display's record, and each save replaces the previous case's
        // mode.
        auto p = *DisplayPreferencesStore::shared().preference(*d);
        p.preferredControlMode = c.mode;
        p.volumeControlMode = c.volume;
        DisplayPreferencesStore::shared().save(p);
        EXPECT_EQ(d->supportsVolumeControl(), c.supported) << DisplayTypes::rawValue(c.mode).toStdString();
    }
}
