/*
 * Tests the automation service's display commands against a recording display store and, where
 * real writes matter, a real store on a simulated machine. They cover validating property changes,
 * naming the reported command, resolving displays by name, UUID, ID or index, and setting levels,
 * control modes, input sources and extra brightness. They also cover describing displays as info
 * and JSON. ServiceTest connects two external displays and collects every report in `sent`.
 * outcomeOf and errorOf turn a thrown service error into its message. Tests that swap in a real
 * DisplayStore set the fixture's store back as shared before they return, because the shared
 * pointer outlives them.
 */
#include "TestSupport.h"
#include "AutomationTestSupport.h"

#include "automation/DisplayEntity.h"
#include "automation/LumivoService.h"
#include "core/DDC.h"
#include "core/DisplayPreferences.h"
#include "core/TelemetryStore.h"
#include "platform/sim/SimMonitor.h"
#include "smarttv/LGSmartController.h"
#include "smarttv/SamsungSmartController.h"

using namespace testing_support;
using namespace automation_testing;
using K = PropertyChange::Kind;
using Source = LumivoService::Source;

namespace {

// Connects two external displays, ids 2 and 3, with every level at 50. Their list order is what
// byIndex 0 and 1 select, and what allDisplays resolves to first.
class ServiceTest : public RecordingCoreTest {
protected:
    void SetUp() override
    {
        RecordingCoreTest::SetUp();
        // Hooked up before any command runs, so `sent` holds every report from the test body in
        // order.
        recordServiceSignals(sent);
        displays = {std::make_shared<Display>(2, QStringLiteral("DELL U2720Q"), DisplayType::external, QStringLiteral("GPU"), 50, 50, 50),
                    std::make_shared<Display>(3, QStringLiteral("LG HDR 4K"), DisplayType::external, QStringLiteral("GPU"), 50, 50, 50)};
        store.setConnectedDisplays(displays);
    }
    void TearDown() override
    {
        TelemetryStore::shared().setSink(nullptr);
        RecordingCoreTest::TearDown();
    }

    QList<DisplayPtr> displays;
    QStringList sent;
};

} // namespace

// Each kind has its own range: levels from 0 to 100, rotation one of four right angles, and any
// integer for an input source. Values are checked at full 64-bit width. 4294967386 is 2^32 + 90,
// so cutting it to 32 bits would give a valid 90, yet it is refused.
TEST_F(ServiceTest, Validation)
{
    struct Case {
        PropertyChange change;
        const char* error; // empty: valid
    };
    const std::vector<Case> cases{
        {PropertyChange::make(K::brightness, 101), "Invalid value: brightness must be between 0 and 100, got 101"},
        {PropertyChange::make(K::contrast, -1), "Invalid value: contrast must be between 0 and 100, got -1"},
        {PropertyChange::make(K::volume, 0), ""},
        {PropertyChange::make(K::xdrBrightness, 100), ""},
        {PropertyChange::make(K::xdrBrightness, 4'000'000'000LL), "Invalid value: XDR brightness must be between 0 and 100, got 4000000000"},
        {PropertyChange::make(K::rotation, 45), "Invalid value: Rotation must be 0, 90, 180, or 270 degrees"},
        {PropertyChange::make(K::rotation, 270), ""},
        {PropertyChange::make(K::rotation, 4'294'967'386LL), "Invalid value: Rotation must be 0, 90, 180, or 270 degrees"},
        {PropertyChange::make(K::inputSource, 9999), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorOf([&] { LumivoService::shared().validate({c.change}); }), QString::fromLatin1(c.error)) << c.error;
}

TEST_F(ServiceTest, CommandsReportedForChanges)
{
    using C = LumivoService::Command;
    // A single change maps to its own command. Both an empty list and several changes map to
    // setProperties.
    EXPECT_EQ(LumivoService::commandForChanges({PropertyChange::make(K::brightness, 1)}), C::setBrightness);
    EXPECT_EQ(LumivoService::commandForChanges({PropertyChange::controlModeChange(DisplayType::software)}), C::setControlMode);
    EXPECT_EQ(LumivoService::commandForChanges({PropertyChange::make(K::xdrBrightness, 1)}), C::setUltrabright);
    EXPECT_EQ(LumivoService::commandForChanges({}), C::setProperties);
    EXPECT_EQ(LumivoService::commandForChanges({PropertyChange::make(K::brightness, 1), PropertyChange::make(K::contrast, 1)}),
              C::setProperties);
    // commandText gives the snake-case text that appears in the reports.
    EXPECT_EQ(LumivoService::commandText(C::sendLGCommand), QStringLiteral("send_lg_command"));
}

// Names match whole and ignore case. A display whose preference record carries a user-set name is
// found only by that name, not by its product name. A UUID must be whole but may differ in case.
// allDisplays resolves to the first connected display.
TEST_F(ServiceTest, FindingDisplays)
{
    // Copies the second display's stored record, gives it a custom name and saves it, so the
    // service sees the override.
    auto record = *DisplayPreferencesStore::shared().preference(*displays[1]);
    record.displayName = QStringLiteral("Left Screen");
    DisplayPreferencesStore::shared().save(record);
    auto& service = LumivoService::shared();
    // Returns the resolved display's id as text, or the error message, so each case compares one
    // string.
    const auto found = [&](const DisplayIdentifier& id) -> QString {
        try {
            return QString::number(service.resolveDisplays(id)->id());
        } catch (const LumivoServiceError& e) {
            return e.message();
        }
    };
    const QString dellUUID = *displays[0]->displayUUID();
    struct Case {
        DisplayIdentifier id;
        QString expected;
    };
    const std::vector<Case> cases{
        {DisplayIdentifier::byName(QStringLiteral("dell u2720q")), QStringLiteral("2")},
        {DisplayIdentifier::byName(QStringLiteral("LEFT SCREEN")), QStringLiteral("3")},
        {DisplayIdentifier::byName(QStringLiteral("LG HDR 4K")), QStringLiteral("Display not found: name 'LG HDR 4K'")},
        {DisplayIdentifier::byName(QStringLiteral("DELL")), QStringLiteral("Display not found: name 'DELL'")},
        {DisplayIdentifier::byUUID(dellUUID), QStringLiteral("2")},
        {DisplayIdentifier::byUUID(dellUUID.toLower()), QStringLiteral("2")},
        {DisplayIdentifier::byUUID(dellUUID.left(8)), QStringLiteral("Display not found: UUID '%1'").arg(dellUUID.left(8))},
        {DisplayIdentifier::byUUID(QString()), QStringLiteral("Display not found: UUID ''")},
        {DisplayIdentifier::byDisplayID(3), QStringLiteral("3")},
        {DisplayIdentifier::byDisplayID(7), QStringLiteral("Display not found: display ID '7'")},
        {DisplayIdentifier::byIndex(0), QStringLiteral("2")},
        {DisplayIdentifier::byIndex(2), QStringLiteral("Display not found: Index 2 out of range (0-1)")},
        {DisplayIdentifier::byIndex(-1), QStringLiteral("Display not found: Index -1 out of range (0-1)")},
        {DisplayIdentifier::allDisplays(), QStringLiteral("2")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(found(c.id), c.expected) << c.id.description().toStdString();

    // With nothing connected, the index range is printed as 0 to -1, which reads "0--1".
    // allDisplays gets its own message.
    store.setConnectedDisplays({});
    EXPECT_EQ(found(DisplayIdentifier::byIndex(0)), QStringLiteral("Display not found: Index 0 out of range (0--1)"));
    EXPECT_EQ(found(DisplayIdentifier::allDisplays()), QStringLiteral("Display not found: No displays connected"));
}

// Every change is validated before any is applied: a bad contrast also stops the valid brightness
// in the same command. An applied command makes one write per change and one report. With two
// changes the report is set_properties, and an untracked source applies the change without a
// report.
TEST_F(ServiceTest, SettingPropertiesValidatesFirstAndReportsOnce)
{
    auto& service = LumivoService::shared();
    EXPECT_FALSE(outcomeOf([&] {
                     return service.setProperties({PropertyChange::make(K::brightness, 30), PropertyChange::make(K::contrast, 300)},
                                                  DisplayIdentifier::byIndex(0), Source::cli);
                 }).isEmpty());
    EXPECT_EQ(displays[0]->brightness(), 50) << "nothing applied";
    EXPECT_TRUE(store.writes.empty());
    EXPECT_TRUE(sent.isEmpty());

    EXPECT_EQ(outcomeOf([&] { return service.setProperties({PropertyChange::make(K::brightness, 30)}, DisplayIdentifier::byIndex(0), Source::cli); }),
              QString());
    EXPECT_EQ(displays[0]->brightness(), 30);
    EXPECT_EQ(store.writes.size(), 1u) << "one write per change";
    EXPECT_EQ(sent, QStringList{QStringLiteral("cli set_brightness")});

    EXPECT_EQ(outcomeOf([&] {
                  return service.setProperties({PropertyChange::make(K::volume, 10), PropertyChange::make(K::contrast, 20)},
                                               DisplayIdentifier::allDisplays(), Source::appIntent);
              }),
              QString());
    EXPECT_EQ(displays[1]->volume(), 10);
    EXPECT_EQ(displays[1]->contrast(), 20);
    EXPECT_EQ(sent.last(), QStringLiteral("app_intent set_properties"));

    EXPECT_EQ(outcomeOf([&] { return service.setProperties({PropertyChange::make(K::volume, 11)}, DisplayIdentifier::byIndex(1), Source::untracked); }),
              QString());
    // Still 2 reports: the change with the untracked source was applied but not reported.
    EXPECT_EQ(sent.size(), 2);
}

// The display starts at brightness 100 with extra brightness set. Lowering brightness to 80 turns
// extra brightness off in three places: the display, the ultra-bright recorder (display 2 at 0)
// and the stored last-known level.
TEST_F(ServiceTest, LoweringBrightnessTurnsExtraBrightnessOff)
{
    displays[0]->setInitialValues(100, 50, 50, 40);
    EXPECT_EQ(outcomeOf([] {
                  return LumivoService::shared().setProperties({PropertyChange::make(K::brightness, 80)}, DisplayIdentifier::byIndex(0),
                                                               Source::cli);
              }),
              QString());
    EXPECT_EQ(displays[0]->xdrBrightness(), 0);
    EXPECT_EQ(ultraBright.levels, (std::vector<std::pair<uint32_t, int>>{{2, 0}}));
    EXPECT_EQ(DisplayPreferencesStore::shared().preference(*displays[0])->lastKnownUltrabrightBrightness, 0);
}

// A control mode the disk refuses to store is an error that says why, and the mode answered afterwards
// is the stored one, for a display with a record and one whose record could not even be made.
TEST_F(ServiceTest, AControlModeThatCannotBeStoredIsAnErrorThatSaysWhy)
{
    auto& service = LumivoService::shared();
    const auto setMode = [&](qint64 index, DisplayType mode) {
        return outcomeOf([&] { return service.setProperties({PropertyChange::controlModeChange(mode)}, DisplayIdentifier::byIndex(index), Source::cli); });
    };
    // A first change that succeeds makes sure at least one preference record is stored before the
    // disk fills.
    ASSERT_EQ(setMode(0, DisplayType::external), QString());
    ASSERT_FALSE(DisplayPreferencesStore::shared().loadPreferences()->empty());
    sent.clear();
    {
        // While `full` lives, both saves fail with the display's name and the disk's reason. No
        // report is sent, and both displays still answer with the external mode.
        FullDisk full;
        EXPECT_EQ(setMode(0, DisplayType::software), QStringLiteral("The control mode of DELL U2720Q could not be saved: no space left on device"));
        EXPECT_EQ(setMode(1, DisplayType::software), QStringLiteral("The control mode of LG HDR 4K could not be saved: no space left on device"));
    }
    EXPECT_TRUE(sent.isEmpty()) << "a refusal reports nothing";
    EXPECT_EQ(service.displayInfo(*displays[0]).controlMode, QStringLiteral("external"));
    EXPECT_EQ(service.displayInfo(*displays[1]).controlMode, QStringLiteral("external"));
    // Held here: a loop over the dereferenced temporary would outlive it.
    const auto records = DisplayPreferencesStore::shared().loadPreferences();
    ASSERT_TRUE(records);
    // Every stored record still holds the external mode, so the refused saves left nothing
    // half-written.
    for (const DisplayPreference& record : *records)
        EXPECT_EQ(record.preferredControlMode, DisplayType::external) << record.cfuuid.toStdString();
}

// Input code 17 gets a port name, and 99 is shown as "Unknown (99)". A preferred mode in the
// record sets controlMode while type stays external. Turning off the volume control in the record
// reaches the info. With no input source, the JSON leaves that key out, has 19 keys and converts
// back to an equal info. A disabled SyncInfo serialises to isEnabled alone.
TEST_F(ServiceTest, DisplayInfoFields)
{
    displays[0]->inputSource = 17;
    displays[1]->inputSource = 99;
    auto record = *DisplayPreferencesStore::shared().preference(*displays[1]);
    record.preferredControlMode = DisplayType::samsungSmart;
    record.showsVolumeControl = false;
    DisplayPreferencesStore::shared().save(record);

    const auto infos = LumivoService::shared().listDisplays(Source::cli);
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(infos[0].inputSource, (InputSourceInfo{17, QStringLiteral("HDMI 1")}));
    EXPECT_EQ(infos[1].inputSource, (InputSourceInfo{99, QStringLiteral("Unknown (99)")}));
    EXPECT_EQ(infos[1].type, QStringLiteral("external"));
    EXPECT_EQ(infos[1].controlMode, QStringLiteral("samsungSmart"));
    EXPECT_FALSE(infos[1].showsVolumeControl);
    EXPECT_EQ(sent, QStringList{QStringLiteral("cli list_displays")});

    displays[0]->inputSource.reset();
    const QJsonObject json = LumivoService::shared().displayInfo(*displays[0]).toJson();
    EXPECT_FALSE(json.contains(QStringLiteral("inputSource")));
    EXPECT_EQ(json.size(), 19);
    EXPECT_EQ(DisplayInfo::fromJson(json), LumivoService::shared().displayInfo(*displays[0]));
    EXPECT_EQ(SyncInfo{}.toJson(), (QJsonObject{{QStringLiteral("isEnabled"), false}}));
}

// A smart set counts as controlled once it is paired: the controller the setup window makes before any
// pairing does not count, in the display's record nor its entity.
TEST_F(ServiceTest, ASmartSetCountsOnlyOncePaired)
{
    // A display counts as smart-controlled when a connected controller is present, or when a
    // setup-only controller is present and a pairing is stored. With no controller it never
    // counts. The info and the entity must agree in every case.
    enum class Controller { none, setupOnly, connected };
    struct Case {
        Controller controller;
        bool pairingStored;
        bool counts;
    };
    const std::vector<Case> cases{
        {Controller::none, false, false},     {Controller::setupOnly, false, false}, {Controller::connected, false, true},
        {Controller::none, true, false},      {Controller::setupOnly, true, true},   {Controller::connected, true, true},
    };
    Display& tv = *displays[1];
    auto& service = LumivoService::shared();
    for (const Case& c : cases) {
        const std::string what = std::to_string(int(c.controller)) + (c.pairingStored ? " stored" : " not stored");
        auto record = *DisplayPreferencesStore::shared().preference(tv);
        // Both pairings are cleared in every round so that the previous case's record cannot leak
        // into this one.
        record.lgSmartConnectionInfo.reset();
        record.samsungSmartConnectionInfo.reset();
        if (c.pairingStored) {
            record.lgSmartConnectionInfo = LGSmartConnectionInfo{QStringLiteral("127.0.0.1"), QString(), std::nullopt};
            record.samsungSmartConnectionInfo = SamsungSmartConnectionInfo{QStringLiteral("127.0.0.1"), QString(), std::nullopt};
        }
        ASSERT_TRUE(DisplayPreferencesStore::shared().save(record));
        switch (c.controller) {
        case Controller::none:
            tv.setLgController(nullptr);
            tv.setSamsungController(nullptr);
            break;
        case Controller::setupOnly:
            tv.setLgController(std::make_shared<smarttv::LGSmartController>(&tv));
            tv.setSamsungController(std::make_shared<smarttv::SamsungSmartController>(&tv));
            break;
        case Controller::connected:
            tv.setLgController(std::make_shared<RecordingLG>());
            tv.setSamsungController(std::make_shared<RecordingSamsung>());
            break;
        }
        const DisplayInfo info = service.displayInfo(tv);
        EXPECT_EQ(info.hasLGSmartControl, c.counts) << what;
        EXPECT_EQ(info.hasSamsungSmartControl, c.counts) << what;
        const DisplayEntity entity = DisplayEntity::make(tv);
        EXPECT_EQ(entity.hasLGSmartControl, c.counts) << what;
        EXPECT_EQ(entity.hasSamsungSmartControl, c.counts) << what;
    }
    // Detached at the end. The setup-only controllers were built holding a pointer to this
    // display.
    tv.setLgController(nullptr);
    tv.setSamsungController(nullptr);
}

// Text maps to a DDC input code. Decimal digits, with an optional plus sign, are taken only if the
// code is known, so 99 and hex are refused. Port names are matched in any case, with a space,
// hyphen, underscore or nothing before the number, and a bare family name such as hdmi or
// thunderbolt picks its first port. Fragments, a lone digit and trailing text select nothing.
TEST_F(ServiceTest, InputSourcesByText)
{
    const std::vector<std::pair<const char*, std::optional<int>>> cases{
        {"17", 17},          {"+17", 17},       {"99", std::nullopt}, {"0x11", std::nullopt},
        {"HDMI-1", 17},      {"hdmi 1", 17},    {"HDMI_1", 17},       {"hdmi", 17},
        {"HDMI 4", 20},      {"hdmi5", std::nullopt},
        {"DisplayPort", 15}, {"displayport2", 16},
        {"LG HDMI 1", 144},  {"LG Monitor Specific: DisplayPort 3", 192}, {"lgthunderbolt4", 225},
        {"Thunderbolt / USB-C 2", 27}, {"usb-c 2", 27}, {"usbc2", 27}, {"usbc3", 28}, {"thunderbolt", 25},
        // A fragment that names no port selects nothing.
        {"d", std::nullopt}, {"port", std::nullopt}, {"1", std::nullopt}, {"", std::nullopt}, {"lg", std::nullopt},
        {"hdmi1; rm -rf /", std::nullopt},
    };
    for (const auto& [text, code] : cases)
        EXPECT_EQ(LumivoService::inputSourceCode(QString::fromUtf8(text)), code) << text;

    // A name is taken whole: spaces around it go, nothing else is dropped from it.
    const std::vector<std::pair<QString, std::optional<int>>> whole{
        {QStringLiteral("  hdmi1 "), 17},
        {QStringLiteral("HDMI 2"), 18},
        {QStringLiteral("hDmI3"), 19},
        {QString::fromUtf8("hdmi\xff"), std::nullopt}, // a byte that is no text arrives as U+FFFD
        {QStringLiteral("hdmi") + QChar(0) + QStringLiteral("1"), std::nullopt},
        {QStringLiteral("hdmi1") + QChar(0), std::nullopt},
        {QStringLiteral("hdmi1\r\n"), std::nullopt},
        {QStringLiteral("hdmi\n1"), std::nullopt},
        {QStringLiteral("\thdmi1"), std::nullopt},
        {QChar(0x202E) + QStringLiteral("1imdh"), std::nullopt},
        {QStringLiteral("hdmi1") + QChar(0x202E), std::nullopt},
        {QStringLiteral("hdmi") + QChar(0x200B) + QStringLiteral("1"), std::nullopt}, // zero-width space
        {QStringLiteral("hdm\u0130"), std::nullopt}, // a capital dotted I lower-cases to more than an i
        {QStringLiteral("hdmi1."), std::nullopt},
    };
    // Only plain spaces around the text are trimmed. A tab, CR or LF, NUL, a direction mark, a
    // zero-width space or a trailing dot makes the text unknown. Case folding must not turn a
    // character into something longer that then matches.
    for (const auto& [text, code] : whole)
        EXPECT_EQ(LumivoService::inputSourceCode(text), code) << text.toStdString();
}

TEST_F(ServiceTest, AnUnknownInputSourceIsRefusedWithTheNamesTaken)
{
    const QString message = LumivoService::unknownInputSourceMessage(QStringLiteral("hdmi1\r\n") + QChar(0x202E));
    EXPECT_TRUE(message.startsWith(QStringLiteral("Unknown input source: hdmi1\\u000D\\u000A\\u202E. Use a name like 'hdmi1' "
                                                  "or a DDC code like '17'. Names: displayport1, displayport2, hdmi1, hdmi2, hdmi3, hdmi4, "
                                                  "usbc1, usbc2, usbc3, lgdisplayport1,")))
        << message.toStdString();
    EXPECT_TRUE(message.endsWith(QStringLiteral("lgusbc4.")));
}

// Unknown text is an invalid-value error built from the same message, and it reports nothing.
// "hdmi1" writes code 17 and reports set_input_source under the app-intent source.
TEST_F(ServiceTest, SettingAnInputSourceByText)
{
    auto& service = LumivoService::shared();
    EXPECT_EQ(outcomeOf([&] { return service.setInputSource(QStringLiteral("vga"), DisplayIdentifier::byIndex(0), Source::appIntent); }),
              QStringLiteral("Invalid value: ") + LumivoService::unknownInputSourceMessage(QStringLiteral("vga")));
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_EQ(outcomeOf([&] { return service.setInputSource(QStringLiteral("hdmi1"), DisplayIdentifier::byIndex(0), Source::appIntent); }),
              QString());
    EXPECT_EQ(store.writes.back().value, 17);
    EXPECT_EQ(sent, QStringList{QStringLiteral("app_intent set_input_source")});
}

TEST_F(ServiceTest, RefusedWritesLeaveTheValueAndOnlyRealFailuresAreErrors)
{
    // A real store this time, on a machine whose fourth monitor has no DDC, made once the machine is
    // in place: the displays set below are the ones it keeps while the test serves its loop.
    DisplayStore::setSharedForTesting(nullptr);
    useMachine(fourDisplayMachine("x86_64"));
    DisplayStore real;
    DisplayStore::setSharedForTesting(&real);
    // Every level of a made display starts at `level`, so the built-in starts at 0 for brightness,
    // contrast and volume.
    const auto make = [](uint32_t id, const char* name, DisplayType type, int level) {
        return std::make_shared<Display>(id, QString::fromLatin1(name), type, QStringLiteral("GPU"), level, level, level);
    };
    auto panel = make(1, "Built-in Display", DisplayType::internal, 0);
    auto dell = make(2, "DELL U2720Q", DisplayType::external, 50);
    auto tv = make(3, "LG TV", DisplayType::external, 50);
    auto aoc = make(4, "AOC 24B2XH", DisplayType::external, 50);
    // The TV's record asks for a smart mode but no controller is set, so its volume fails as not
    // set up.
    auto record = *DisplayPreferencesStore::shared().preference(*tv);
    record.preferredControlMode = DisplayType::lgSmart; // without a controller
    DisplayPreferencesStore::shared().save(record);
    auto dimmed = make(5, "Projector", DisplayType::software, 50);
    auto samsung = make(6, "Samsung TV", DisplayType::samsungSmart, 50);
    // A monitor on the system's own protocol, which does not reach it.
    auto studio = make(7, "Studio", DisplayType::nativelySupported, 50);
    // The list order fixes the indexes the cases use: 0 built-in, 1 the DDC monitor, 2 the TV, 3
    // the monitor without DDC, 4 software, 5 smart, 6 the native-protocol monitor.
    real.setConnectedDisplays({panel, dell, tv, aoc, dimmed, samsung, studio});

    struct Case {
        qint64 index;
        PropertyChange change;
        const char* error; // empty: success
        int published;     // the display's value afterwards (brightness, contrast or volume; input code, -1 for none)
    };
    // Index 3 is the monitor this machine gives no DDC, so its writes are refused and its level
    // stays at 50.
    const char* const notTaken = "Control not supported: brightness of AOC 24B2XH: the monitor did not accept the change";
    const std::vector<Case> cases{
        {1, PropertyChange::make(K::brightness, 40), "", 40},
        {3, PropertyChange::make(K::brightness, 40), notTaken, 50},
        {3, PropertyChange::make(K::inputSource, 17), "Control not supported: input source of AOC 24B2XH: the monitor did not accept the change", -1},
        {1, PropertyChange::make(K::inputSource, 15), "", 15}, // the input it shows: another takes it off the screens
        // What a display's mode has no way to change is refused, with why; the value stays.
        {0, PropertyChange::make(K::contrast, 30),
         "Control not supported: contrast of Built-in Display: the display cannot change its contrast in its control mode, Apple Display Protocol", 0},
        {0, PropertyChange::make(K::volume, 30),
         "Control not supported: volume of Built-in Display: the display cannot change its volume in its control mode, Apple Display Protocol", 0},
        {5, PropertyChange::make(K::volume, 30),
         "Control not supported: volume of Samsung TV: the display cannot change its volume in its control mode, Samsung Smart", 50},
        {5, PropertyChange::make(K::contrast, 30), "", 30},
        {0, PropertyChange::make(K::inputSource, 17),
         "Control not supported: input source of Built-in Display: the display cannot switch inputs in its control mode, Apple Display Protocol", -1},
        {4, PropertyChange::make(K::inputSource, 17),
         "Control not supported: input source of Projector: the display cannot switch inputs in its control mode, Software Control", -1},
        {5, PropertyChange::make(K::inputSource, 17),
         "Control not supported: input source of Samsung TV: the display cannot switch inputs in its control mode, Samsung Smart", -1},
        // Real failures are errors and leave the value too.
        {2, PropertyChange::make(K::volume, 30), "Control not supported: volume of LG TV: the smart TV is not set up", 50},
        {4, PropertyChange::make(K::volume, 30), "Control not supported: volume of Projector: no audio device plays this display's sound", 50},
        {6, PropertyChange::make(K::brightness, 30),
         "Control not supported: brightness of Studio: its control mode, Apple Display Protocol, has no path to this monitor", 50},
        {6, PropertyChange::make(K::contrast, 30),
         "Control not supported: contrast of Studio: the display cannot change its contrast in its control mode, Apple Display Protocol", 50},
    };
    auto& service = LumivoService::shared();
    // Each case checks three things: the error text, the display's value afterwards (unchanged on
    // any failure), and a report only on success.
    for (const Case& c : cases) {
        const DisplayPtr d = real.connectedDisplays()[qsizetype(c.index)];
        const std::string what = d->name().toStdString() + " " + std::to_string(int(c.change.kind));
        sent.clear();
        EXPECT_EQ(outcomeOf([&] { return service.setProperties({c.change}, DisplayIdentifier::byIndex(c.index), Source::cli); }),
                  QString::fromUtf8(c.error))
            << what;
        // Reads the value for the change's kind. An unset input source reads as -1, so a refused
        // input change on a display that has none still matches -1.
        const int value = c.change.kind == K::brightness ? d->brightness()
            : c.change.kind == K::contrast               ? d->contrast()
            : c.change.kind == K::volume                 ? d->volume()
                                                         : d->inputSource.value_or(-1);
        EXPECT_EQ(value, c.published) << what;
        EXPECT_EQ(sent.size(), *c.error ? 0 : 1) << what << ": failures are not reported";
    }
    // Index 1's brightness of 40 reached simulated monitor 2 at the code read here, not only the
    // display object.
    EXPECT_EQ(platform::sim::SimMachine::current().monitor(2)->vcp(0x10)->current, 40);

    // Every display gets its change; the answer names each failure and its display.
    EXPECT_EQ(outcomeOf([&] { return service.setProperties({PropertyChange::make(K::brightness, 60)}, DisplayIdentifier::allDisplays(), Source::cli); }),
              QString::fromUtf8(notTaken)
                  + QStringLiteral("; brightness of Studio: its control mode, Apple Display Protocol, has no path to this monitor"));
    EXPECT_EQ(platform::sim::SimMachine::current().monitor(2)->vcp(0x10)->current, 60);
    EXPECT_EQ(dimmed->brightness(), 60);
    EXPECT_EQ(aoc->brightness(), 50);
    // With only the built-in and one external connected, contrast fails on the built-in but is
    // still applied to the external.
    real.setConnectedDisplays({panel, dell});
    EXPECT_EQ(outcomeOf([&] { return service.setProperties({PropertyChange::make(K::contrast, 40)}, DisplayIdentifier::allDisplays(), Source::cli); }),
              QStringLiteral("Control not supported: contrast of Built-in Display: the display cannot change its contrast in its control "
                             "mode, Apple Display Protocol"));
    EXPECT_EQ(panel->contrast(), 0);
    EXPECT_EQ(dell->contrast(), 40) << "the others take it all the same";
    // Puts the fixture's recording store back before `real` is destroyed at the end of this scope.
    DisplayStore::setSharedForTesting(&store);
}

// A display without extra brightness refuses an XDR change. Inside a multi-change command that
// refusal blocks the brightness change too. For all displays, when none has extra brightness, the
// error says so. Once a built-in at brightness 100 joins, allDisplays sets XDR only on it.
TEST_F(ServiceTest, ExtraBrightnessIsRefusedWhereThereIsNone)
{
    LumivoService& service = LumivoService::shared();
    const QString none = QStringLiteral("Control not supported: XDR brightness of DELL U2720Q: this display has no extra brightness");
    EXPECT_EQ(outcomeOf([&] {
                  return service.setProperties({PropertyChange::make(K::xdrBrightness, 30)}, DisplayIdentifier::byName(QStringLiteral("dell u2720q")),
                                               Source::cli);
              }),
              none);
    EXPECT_EQ(outcomeOf([&] {
                  return service.setProperties({PropertyChange::make(K::brightness, 20), PropertyChange::make(K::xdrBrightness, 30)},
                                               DisplayIdentifier::byIndex(0), Source::cli);
              }),
              none);
    EXPECT_EQ(displays[0]->brightness(), 50) << "nothing of a refused command is applied";
    EXPECT_EQ(outcomeOf([&] {
                  return service.setProperties({PropertyChange::make(K::xdrBrightness, 30)}, DisplayIdentifier::allDisplays(), Source::cli);
              }),
              QStringLiteral("Control not supported: XDR brightness: no connected display has extra brightness"));
    EXPECT_TRUE(ultraBright.levels.empty());
    EXPECT_TRUE(sent.isEmpty());

    // Among all displays, the one that has it takes it and the others keep theirs.
    const auto panel = std::make_shared<Display>(1, QStringLiteral("Built-in Display"), DisplayType::internal, QStringLiteral("GPU"), 100, 0, 0);
    store.setConnectedDisplays({displays[0], panel, displays[1]});
    EXPECT_EQ(outcomeOf([&] {
                  return service.setProperties({PropertyChange::make(K::xdrBrightness, 30)}, DisplayIdentifier::allDisplays(), Source::cli);
              }),
              QString());
    EXPECT_EQ(panel->xdrBrightness(), 30);
    EXPECT_EQ(displays[0]->xdrBrightness(), 0);
    // Only display 1 reached the ultra-bright recorder, at 30, so the externals were skipped
    // rather than written with 0.
    EXPECT_EQ(ultraBright.levels, (std::vector<std::pair<uint32_t, int>>{{1, 30}}));
    EXPECT_EQ(service.displayInfo(*panel).supportsUltraBright, true);
    EXPECT_EQ(service.displayInfo(*displays[0]).supportsUltraBright, false);
}

// Extra brightness lives only above full brightness: asked for below it, it is refused with why and
// nothing boosts the panel; after full brightness asked for in the same command, it is taken.
TEST_F(ServiceTest, ExtraBrightnessBelowFullBrightnessIsRefused)
{
    // The panel starts at 60. The message quotes the brightness the command works with, 60 or the
    // 99 asked for in the same command.
    LumivoService& service = LumivoService::shared();
    const auto panel = std::make_shared<Display>(1, QStringLiteral("Built-in Display"), DisplayType::internal, QStringLiteral("GPU"), 60, 0, 0);
    store.setConnectedDisplays({panel, displays[0]});
    const auto below = [](int brightness) {
        return QStringLiteral("Control not supported: XDR brightness of Built-in Display: extra brightness lives only above full "
                              "brightness, and the brightness is %1")
            .arg(brightness);
    };
    struct Case {
        std::vector<PropertyChange> changes;
        DisplayIdentifier identifier;
        QString error;
        int xdr; // the panel's level afterwards
    };
    // The cases run in order on the same panel: the fourth raises it to 100 and sets XDR 40, and
    // the fifth starts from there and leaves XDR at 0.
    const std::vector<Case> cases{
        {{PropertyChange::make(K::xdrBrightness, 40)}, DisplayIdentifier::byDisplayID(1), below(60), 0},
        {{PropertyChange::make(K::xdrBrightness, 1)}, DisplayIdentifier::allDisplays(), below(60), 0},
        {{PropertyChange::make(K::xdrBrightness, 0)}, DisplayIdentifier::byDisplayID(1), QString(), 0},
        {{PropertyChange::make(K::brightness, 100), PropertyChange::make(K::xdrBrightness, 40)}, DisplayIdentifier::byDisplayID(1), QString(), 40},
        {{PropertyChange::make(K::brightness, 99), PropertyChange::make(K::xdrBrightness, 50)}, DisplayIdentifier::allDisplays(), below(99), 0},
    };
    for (const Case& c : cases) {
        ultraBright.levels.clear();
        EXPECT_EQ(outcomeOf([&] { return service.setProperties(c.changes, c.identifier, Source::cli); }), c.error) << c.error.toStdString();
        EXPECT_EQ(panel->xdrBrightness(), c.xdr) << c.error.toStdString();
        // While the panel is below full brightness, any level sent to the ultra-bright recorder in
        // this case must be 0.
        if (panel->brightness() < 100)
            for (const auto& [id, level] : ultraBright.levels)
                EXPECT_EQ(level, 0) << "no boost below full brightness";
    }
}

// The simulated built-in reports EDR headroom but has metal set to false. Even at brightness 100
// it has no extra brightness, and the info agrees.
TEST_F(ServiceTest, ExtraBrightnessIsRefusedWhereNoExtendedRangeContentCanShow)
{
    useMachine(R"({"architecture": "arm64", "platformModel": "Mac14,10", "displays": [
        {"id": 1, "builtIn": true, "vendor": 1552, "model": 1, "uuid": "37D8832A-2D66-02CA-B9F7-8F30A301B230",
         "edr": {"headroom": 3, "potentialHeadroom": 16, "metal": false}}]})");
    const auto panel = std::make_shared<Display>(1, QStringLiteral("Built-in Display"), DisplayType::internal, QStringLiteral("GPU"), 100, 0, 0);
    store.setConnectedDisplays({panel});
    LumivoService& service = LumivoService::shared();
    EXPECT_EQ(outcomeOf([&] {
                  return service.setProperties({PropertyChange::make(K::xdrBrightness, 30)}, DisplayIdentifier::byDisplayID(1), Source::cli);
              }),
              QStringLiteral("Control not supported: XDR brightness of Built-in Display: this display has no extra brightness"));
    EXPECT_EQ(outcomeOf([&] {
                  return service.setProperties({PropertyChange::make(K::xdrBrightness, 30)}, DisplayIdentifier::allDisplays(), Source::cli);
              }),
              QStringLiteral("Control not supported: XDR brightness: no connected display has extra brightness"));
    EXPECT_EQ(panel->xdrBrightness(), 0);
    EXPECT_TRUE(ultraBright.levels.empty());
    EXPECT_FALSE(service.displayInfo(*panel).supportsUltraBright);
}

TEST_F(ServiceTest, SettingEveryDisplayUnderSyncSetsEachOnceWhateverTheOrder)
{
    // The panel and the LG have the same sync range (up to 0.7); the DELL leads.
    DisplayStore::setSharedForTesting(nullptr);
    useMachine(fourDisplayMachine("x86_64"));
    // Joins the ids into a label such as "132" for failure messages.
    const auto names = [](const std::vector<uint32_t>& order) {
        std::string text;
        for (uint32_t id : order)
            text += std::to_string(id);
        return text;
    };
    struct Case {
        std::vector<uint32_t> order;         // the connected displays, in list order
        std::vector<DisplayIdentifier> named; // what the command names
        std::array<int, 3> levels;           // panel, DELL, LG afterwards
    };
    const auto all = std::vector<DisplayIdentifier>{DisplayIdentifier::allDisplays()};
    // In every order, the 58 reaches each named display directly. When only the TV and the leader
    // are named, the built-in follows the leader to 41, which matches 58 × 0.7 = 40.6 rounded. The
    // TV shares that offset but gets 58 because it is named.
    const std::vector<Case> cases{
        {{1, 2, 3}, all, {58, 58, 58}},
        {{3, 2, 1}, all, {58, 58, 58}},
        {{2, 1, 3}, all, {58, 58, 58}},
        {{1, 3, 2}, all, {58, 58, 58}},
        // A display the command leaves out still follows the leader.
        {{1, 2, 3}, {DisplayIdentifier::byDisplayID(3), DisplayIdentifier::byDisplayID(2)}, {41, 58, 58}},
        {{3, 1, 2}, {DisplayIdentifier::byDisplayID(2), DisplayIdentifier::byDisplayID(3)}, {41, 58, 58}},
    };
    auto& service = LumivoService::shared();
    for (const Case& c : cases) {
        // Clean defaults, a fresh machine and a new real store for each case, so records and
        // monitor history do not carry over between orders.
        CleanDefaultsTest::SetUp();
        useMachine(fourDisplayMachine("x86_64"));
        DisplayStore real;
        DisplayStore::setSharedForTesting(&real);
        std::map<uint32_t, DisplayPtr> displays{
            {1, std::make_shared<Display>(1, QStringLiteral("Built-in Display"), DisplayType::internal, QStringLiteral("GPU"), 50, 0, 0)},
            {2, std::make_shared<Display>(2, QStringLiteral("DELL U2720Q"), DisplayType::external, QStringLiteral("GPU"), 50, 50, 50)},
            {3, std::make_shared<Display>(3, QStringLiteral("LG HDR 4K"), DisplayType::external, QStringLiteral("GPU"), 50, 50, 50)}};
        // Gives the built-in and the TV a 0.7 offset in their records. The leader's record is left
        // as it is.
        for (uint32_t id : {1u, 3u}) {
            auto record = *DisplayPreferencesStore::shared().preference(*displays[id]);
            record.syncOffsetForBrightnessMax = 0.7;
            DisplayPreferencesStore::shared().save(record);
        }
        QList<DisplayPtr> list;
        for (uint32_t id : c.order)
            list.append(displays[id]);
        real.setConnectedDisplays(list);
        // The second display leads sync. Connection writes are settled and the monitors' logs
        // cleared, so only the command's writes are counted below.
        real.setSyncedDisplay(displays[2]);
        settleWrites(real);
        for (uint32_t id : {2u, 3u})
            platform::sim::SimMachine::current().monitor(id)->clearTransactions();
        const std::string what = "order " + names(c.order) + (c.named.size() == 1 ? ", all" : ", two named");

        EXPECT_EQ(outcomeOf([&] { return service.setProperties({PropertyChange::make(K::brightness, 58)}, c.named, Source::cli); }),
                  QString()) << what;
        settleWrites(real);
        EXPECT_EQ(std::tuple(displays[1]->brightness(), displays[2]->brightness(), displays[3]->brightness()),
                  std::tuple(c.levels[0], c.levels[1], c.levels[2])) << what;
        // The built-in's native level is a 0–1 fraction: 58 gives 0.58 and 41 gives 0.41, within
        // 0.005.
        EXPECT_NEAR(platform::sim::SimMachine::current().nativeBrightnessLevel(1).value_or(-1), c.levels[0] / 100.0, 0.005) << what;
        // Each external monitor sees exactly one write of 58, so following the leader does not
        // write a named display a second time.
        for (uint32_t id : {2u, 3u})
            EXPECT_EQ(simWrites(id), QStringList{hex(DDC::setVCPFeature(0x10, 58, false))}) << what << ": monitor " << id << ", once";
        // Cleared before `real` goes out of scope at the end of the iteration.
        DisplayStore::setSharedForTesting(nullptr);
    }
    DisplayStore::setSharedForTesting(&store);
}
