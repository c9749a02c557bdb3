/*
 * Checks how a JSON machine description becomes the simulated machine that the platform layer
 * answers from. SimMachine::fromJson either returns a machine, or returns null with an error that
 * opens with the dotted path of the first bad field. embeddedDefault gives the built-in
 * description, and loadConfigured reads the file named by an environment variable. Once a machine
 * is current, through setCurrent or testing_support::useMachine, the platform::displays and
 * platform::process queries read its facts. These include info dictionaries, EDIDs and DDC
 * monitors that the machine derives from the description. The fixture clears the current machine
 * around each test, and MachineEnv restores the variable afterwards.
 */
#include "platform/DisplayFacts.h"
#include "platform/sim/SimMachine.h"

#include "SimHardwareSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <optional>
#include <string>
#include <vector>

using platform::sim::SimDisplay;
using platform::sim::SimMachine;
namespace displays = platform::displays;

namespace {

// Each test starts and ends with no machine installed, so the next current() loads afresh.
class SimMachineTest : public ::testing::Test {
protected:
    void SetUp() override { SimMachine::setCurrent(nullptr); }
    void TearDown() override { SimMachine::setCurrent(nullptr); }
};

// Sets LUMIVO_MACHINE for one scope and puts back what was there.
class MachineEnv {
public:
    // Reads the old state before changing anything; std::nullopt unsets the variable instead of
    // setting it.
    explicit MachineEnv(const std::optional<QString>& value)
        : m_had(qEnvironmentVariableIsSet("LUMIVO_MACHINE")), m_old(qgetenv("LUMIVO_MACHINE"))
    {
        if (value)
            qputenv("LUMIVO_MACHINE", value->toUtf8());
        else
            qunsetenv("LUMIVO_MACHINE");
    }
    ~MachineEnv()
    {
        // Puts back the exact bytes held before, or removes the variable if the constructor found
        // it absent.
        if (m_had)
            qputenv("LUMIVO_MACHINE", m_old);
        else
            qunsetenv("LUMIVO_MACHINE");
    }

private:
    // Kept apart from m_old because qgetenv returns empty bytes both for an unset variable and for
    // one set to an empty value.
    bool m_had;
    QByteArray m_old;
};

// The embedded description must be a complete, consistent machine: arm64, four online displays
// with distinct ids, exactly one built-in and one main display, and a uuid on each that QUuid can
// parse.
TEST_F(SimMachineTest, EmbeddedDefaultDescribesTheStandardMachine)
{
    auto machine = SimMachine::embeddedDefault();
    ASSERT_TRUE(machine);
    EXPECT_EQ(machine->architecture(), QStringLiteral("arm64"));

    const auto all = machine->displays();
    ASSERT_EQ(all.size(), 4u);
    int builtIn = 0;
    int main = 0;
    QSet<uint32_t> ids;
    for (const SimDisplay& d : all) {
        SCOPED_TRACE(d.id);
        // The bool flags add as 0 or 1, so these sums count the flagged displays.
        builtIn += d.builtIn;
        main += d.main;
        ids.insert(d.id);
        ASSERT_TRUE(d.uuid.has_value());
        // QUuid::fromString gives the null uuid for text it cannot parse, so a non-null result
        // means the text was read as a uuid.
        EXPECT_FALSE(QUuid::fromString(*d.uuid).isNull());
    }
    EXPECT_EQ(builtIn, 1);
    EXPECT_EQ(main, 1);
    // A repeated id would collapse in the set and leave fewer than four.
    EXPECT_EQ(ids.size(), 4);
    EXPECT_EQ(machine->onlineDisplayIDs().size(), 4u);

    // With nothing configured the facts come from the same machine.
    MachineEnv env(std::nullopt);
    // The fixture left no machine installed and the variable is unset, so this query loads the
    // current machine itself and gets the same embedded default as above.
    EXPECT_EQ(platform::process::machineHardwareName(), std::optional<QString>(QStringLiteral("arm64")));
    // Compared as ordered vectors, so the order of ids must match as well as the set.
    EXPECT_EQ(displays::onlineDisplayIDs(), machine->onlineDisplayIDs());
}

struct BadDescription {
    const char* name;
    const char* json;
    const char* errorStart; // the field path the message must open with
};
// Prints only the name, so a failing case is identified without dumping its JSON.
void PrintTo(const BadDescription& c, std::ostream* os) { *os << c.name; }

class BadDescriptionTest : public ::testing::TestWithParam<BadDescription> {};

TEST_P(BadDescriptionTest, IsRejectedNamingTheField)
{
    const BadDescription& c = GetParam();
    QString error;
    // A rejected description gives null and fills the error; only the leading path is compared, so
    // the explanation after it may change.
    EXPECT_EQ(SimMachine::fromJson(QByteArray(c.json), &error), nullptr);
    EXPECT_TRUE(error.startsWith(QLatin1String(c.errorStart))) << "error: " << error.toStdString();
    // The error pointer is optional; without it the same input must still be rejected.
    EXPECT_EQ(SimMachine::fromJson(QByteArray(c.json)), nullptr) << "no error out-parameter";
}

// IdTooLarge uses 4294967296, one past the uint32 maximum. BoundsRightEdgePastInt puts x at
// 2147483000, so x plus width 1920 is 2147484920, past the int maximum 2147483647, and the error
// names x. DuplicateId flags displays[2], the repeat, not displays[0].
// VcpCurrentAboveTheDefaultMax gives 0x62 a current of 200 with no max, above the default maximum
// of 100. UuidOfAnotherDisplay shows uuids compared as values, so case and braces do not make them
// differ. FirstProblemWins names only vendor, though model is also wrong and id 1 repeats.
INSTANTIATE_TEST_SUITE_P(
    Descriptions, BadDescriptionTest,
    ::testing::Values(
        BadDescription{"NotJson", R"({"displays": [)", "not valid JSON"},
        BadDescription{"NotAnObject", R"([{"id": 1}])", "the description must be a JSON object"},
        BadDescription{"BadArchitecture", R"({"architecture": "ppc", "displays": []})", "machine.architecture:"},
        BadDescription{"ArchitectureNotText", R"({"architecture": 64})", "machine.architecture:"},
        BadDescription{"OsVersionNotWhole", R"({"osVersion": "15"})", "machine.osVersion:"},
        BadDescription{"DisplaysNotArray", R"({"displays": {"id": 1}})", "machine.displays:"},
        BadDescription{"DisplayNotObject", R"({"displays": [{"id": 1}, 2]})", "machine.displays[1]:"},
        BadDescription{"IdMissing", R"({"displays": [{"builtIn": true}]})", "machine.displays[0].id:"},
        BadDescription{"IdNegative", R"({"displays": [{"id": -1}]})", "machine.displays[0].id:"},
        BadDescription{"IdFraction", R"({"displays": [{"id": 1.5}]})", "machine.displays[0].id:"},
        BadDescription{"IdTooLarge", R"({"displays": [{"id": 4294967296}]})", "machine.displays[0].id:"},
        BadDescription{"DuplicateId", R"({"displays": [{"id": 7}, {"id": 8}, {"id": 7}]})", "machine.displays[2].id:"},
        BadDescription{"BadUuid", R"({"displays": [{"id": 1, "uuid": "not-a-uuid"}]})", "machine.displays[0].uuid:"},
        BadDescription{"UuidNotText", R"({"displays": [{"id": 1, "uuid": 12}]})", "machine.displays[0].uuid:"},
        BadDescription{"VendorNegative", R"({"displays": [{"id": 1, "vendor": -4}]})", "machine.displays[0].vendor:"},
        BadDescription{"ModelNotNumber", R"({"displays": [{"id": 1, "model": "A1"}]})", "machine.displays[0].model:"},
        BadDescription{"SerialFraction", R"({"displays": [{"id": 1, "serial": 0.5}]})", "machine.displays[0].serial:"},
        BadDescription{"BuiltInNotBool", R"({"displays": [{"id": 1, "builtIn": "yes"}]})", "machine.displays[0].builtIn:"},
        BadDescription{"OnlineNotBool", R"({"displays": [{"id": 1, "online": 0}]})", "machine.displays[0].online:"},
        BadDescription{"BoundsNotObject", R"({"displays": [{"id": 1, "bounds": [0, 0, 10, 10]}]})",
                       "machine.displays[0].bounds:"},
        BadDescription{"BoundsWidthNotWhole", R"({"displays": [{"id": 1, "bounds": {"width": "wide"}}]})",
                       "machine.displays[0].bounds.width:"},
        BadDescription{"InfoText", R"({"displays": [{"id": 1, "info": "Color LCD"}]})", "machine.displays[0].info:"},
        BadDescription{"InfoArray", R"({"displays": [{"id": 1, "info": []}]})", "machine.displays[0].info:"},
        BadDescription{"ProductNameNotText", R"({"displays": [{"id": 1, "productName": 5}]})",
                       "machine.displays[0].productName:"},
        BadDescription{"GpuNotText", R"({"displays": [{"id": 1, "gpu": true}]})", "machine.displays[0].gpu:"},
        // Only the first problem is reported.
        BadDescription{"FirstProblemWins", R"({"displays": [{"id": 1, "vendor": -1, "model": "x"}, {"id": 1}]})",
                       "machine.displays[0].vendor:"},
        // The monitor.
        BadDescription{"DdcNotObject", R"({"displays": [{"id": 1, "ddc": true}]})", "machine.displays[0].ddc:"},
        BadDescription{"VcpNotObject", R"({"displays": [{"id": 1, "ddc": {"vcp": []}}]})", "machine.displays[0].ddc.vcp:"},
        BadDescription{"VcpCodeTooLarge", R"({"displays": [{"id": 1, "ddc": {"vcp": {"0x100": {}}}}]})",
                       "machine.displays[0].ddc.vcp.0x100:"},
        BadDescription{"VcpCodeNotANumber", R"({"displays": [{"id": 1, "ddc": {"vcp": {"brightness": {}}}}]})",
                       "machine.displays[0].ddc.vcp.brightness:"},
        BadDescription{"VcpEntryNotObject", R"({"displays": [{"id": 1, "ddc": {"vcp": {"0x10": 50}}}]})",
                       "machine.displays[0].ddc.vcp.0x10:"},
        BadDescription{"VcpMaxTooLarge", R"({"displays": [{"id": 1, "ddc": {"vcp": {"0x10": {"max": 65536}}}}]})",
                       "machine.displays[0].ddc.vcp.0x10.max:"},
        BadDescription{"VcpCurrentNegative", R"({"displays": [{"id": 1, "ddc": {"vcp": {"16": {"current": -1}}}}]})",
                       "machine.displays[0].ddc.vcp.16.current:"},
        BadDescription{"AlternateInputsNotBool", R"({"displays": [{"id": 1, "ddc": {"alternateInputs": 1}}]})",
                       "machine.displays[0].ddc.alternateInputs:"},
        BadDescription{"FaultsNotObject", R"({"displays": [{"id": 1, "ddc": {"faults": "noReply"}}]})",
                       "machine.displays[0].ddc.faults:"},
        BadDescription{"FaultFlagNotBool", R"({"displays": [{"id": 1, "ddc": {"faults": {"noReply": "yes"}}}]})",
                       "machine.displays[0].ddc.faults.noReply:"},
        BadDescription{"FailFirstReadsNegative", R"({"displays": [{"id": 1, "ddc": {"faults": {"failFirstReads": -1}}}]})",
                       "machine.displays[0].ddc.faults.failFirstReads:"},
        BadDescription{"LatencyFraction", R"({"displays": [{"id": 1, "ddc": {"faults": {"latencyMs": 1.5}}}]})",
                       "machine.displays[0].ddc.faults.latencyMs:"},
        // The display's other new facts.
        BadDescription{"EdidNotHex", R"({"displays": [{"id": 1, "edid": "00 FF zz"}]})", "machine.displays[0].edid:"},
        BadDescription{"EdidOddDigits", R"({"displays": [{"id": 1, "edid": "00 F"}]})", "machine.displays[0].edid:"},
        BadDescription{"EdidNotText", R"({"displays": [{"id": 1, "edid": [0, 255]}]})", "machine.displays[0].edid:"},
        BadDescription{"EdidBytesNegative", R"({"displays": [{"id": 1, "edidBytes": -1}]})", "machine.displays[0].edidBytes:"},
        BadDescription{"ManufacturedNotObject", R"({"displays": [{"id": 1, "manufactured": 2021}]})",
                       "machine.displays[0].manufactured:"},
        BadDescription{"YearBeforeEdids", R"({"displays": [{"id": 1, "manufactured": {"year": 1989}}]})",
                       "machine.displays[0].manufactured.year:"},
        BadDescription{"WeekTooLarge", R"({"displays": [{"id": 1, "manufactured": {"week": 256}}]})",
                       "machine.displays[0].manufactured.week:"},
        BadDescription{"ImageSizeNotObject", R"({"displays": [{"id": 1, "imageSize": [600, 340]}]})",
                       "machine.displays[0].imageSize:"},
        BadDescription{"ImageWidthTooLarge", R"({"displays": [{"id": 1, "imageSize": {"width": 2551}}]})",
                       "machine.displays[0].imageSize.width:"},
        BadDescription{"TransportNotText", R"({"displays": [{"id": 1, "transport": 2}]})", "machine.displays[0].transport:"},
        BadDescription{"NativeBrightnessNotObject", R"({"displays": [{"id": 1, "nativeBrightness": 0.5}]})",
                       "machine.displays[0].nativeBrightness:"},
        BadDescription{"NativeLevelAboveOne", R"({"displays": [{"id": 1, "nativeBrightness": {"level": 1.5}}]})",
                       "machine.displays[0].nativeBrightness.level:"},
        BadDescription{"CanChangeNotBool", R"({"displays": [{"id": 1, "nativeBrightness": {"canChange": "no"}}]})",
                       "machine.displays[0].nativeBrightness.canChange:"},
        BadDescription{"IoDisplayNotObject", R"({"displays": [{"id": 1, "ioDisplay": true}]})", "machine.displays[0].ioDisplay:"},
        BadDescription{"IoDisplayInfoNotObject", R"({"displays": [{"id": 1, "ioDisplay": {"info": "x"}}]})",
                       "machine.displays[0].ioDisplay.info:"},
        // Machine-level hardware.
        BadDescription{"EntryPointsNotObject", R"({"brightnessEntryPoints": ["DisplayServicesGetBrightness"]})",
                       "machine.brightnessEntryPoints:"},
        BadDescription{"UnknownEntryPoint", R"({"brightnessEntryPoints": {"DisplayServicesFrobnicate": "present"}})",
                       "machine.brightnessEntryPoints.DisplayServicesFrobnicate:"},
        BadDescription{"BadEntryPointState", R"({"brightnessEntryPoints": {"DisplayServicesGetBrightness": "broken"}})",
                       "machine.brightnessEntryPoints.DisplayServicesGetBrightness:"},
        BadDescription{"EntryPointStateNotText", R"({"brightnessEntryPoints": {"IODisplayBrightnessParameter": false}})",
                       "machine.brightnessEntryPoints.IODisplayBrightnessParameter:"},
        BadDescription{"FramebuffersNotArray", R"({"framebuffers": {"display": 1}})", "machine.framebuffers:"},
        BadDescription{"FramebufferNotObject", R"({"framebuffers": [1]})", "machine.framebuffers[0]:"},
        BadDescription{"FramebufferOfAnUnknownDisplay", R"({"displays": [{"id": 1}], "framebuffers": [{"display": 1}, {"display": 2}]})",
                       "machine.framebuffers[1].display:"},
        BadDescription{"BusesNotArray", R"({"framebuffers": [{"buses": 1}]})", "machine.framebuffers[0].buses:"},
        BadDescription{"BusNotObject", R"({"framebuffers": [{"buses": [{}, 6]}]})", "machine.framebuffers[0].buses[1]:"},
        BadDescription{"BusTypesNotNumber", R"({"framebuffers": [{"buses": [{"transactionTypes": "6"}]}]})",
                       "machine.framebuffers[0].buses[0].transactionTypes:"},
        BadDescription{"BusFaultUnknown", R"({"framebuffers": [{"buses": [{"fail": "close"}]}]})",
                       "machine.framebuffers[0].buses[0].fail:"},
        BadDescription{"FramebufferInfoText", R"({"framebuffers": [{"info": "DELL"}]})", "machine.framebuffers[0].info:"},
        BadDescription{"I2CEnumerationFlagNotBool", R"({"i2cEnumerationFails": "no"})", "machine.i2cEnumerationFails:"},
        BadDescription{"FramebufferEnumerationFlagNotBool", R"({"framebufferEnumerationFails": 0})",
                       "machine.framebufferEnumerationFails:"},
        BadDescription{"RegistryWalkFlagNotBool", R"({"registryWalkFails": 1})", "machine.registryWalkFails:"},
        BadDescription{"IoDisplayEnumerationFlagNotBool", R"({"ioDisplayEnumerationFails": "yes"})",
                       "machine.ioDisplayEnumerationFails:"},
        BadDescription{"RegistryNotArray", R"({"registry": {"name": "AppleCLCD2"}})", "machine.registry:"},
        BadDescription{"RegistryEntryNotObject", R"({"registry": ["AppleCLCD2"]})", "machine.registry[0]:"},
        BadDescription{"RegistryNameMissing", R"({"registry": [{"properties": {}}]})", "machine.registry[0].name:"},
        BadDescription{"RegistryNameNotText", R"({"registry": [{"name": 5}]})", "machine.registry[0].name:"},
        BadDescription{"RegistryPathNotText", R"({"registry": [{"name": "x", "path": 1}]})", "machine.registry[0].path:"},
        BadDescription{"RegistryPropertiesNotObject", R"({"registry": [{"name": "x", "properties": []}]})",
                       "machine.registry[0].properties:"},
        BadDescription{"RegistryEntryOfAnUnknownDisplay",
                       R"({"displays": [{"id": 2}], "registry": [{"name": "DCPAVServiceProxy", "display": 2}, {"name": "DCPAVServiceProxy", "display": 3}]})",
                       "machine.registry[1].display:"},
        BadDescription{"PlatformModelNotText", R"({"platformModel": 14})", "machine.platformModel:"},
        // Values the system never gives.
        BadDescription{"OsVersionNotListed", R"({"osVersion": 16})", "machine.osVersion:"},
        BadDescription{"BoundsWidthZero", R"({"displays": [{"id": 1, "bounds": {"width": 0}}]})",
                       "machine.displays[0].bounds.width:"},
        BadDescription{"BoundsHeightNegative", R"({"displays": [{"id": 1, "bounds": {"height": -1080}}]})",
                       "machine.displays[0].bounds.height:"},
        BadDescription{"BoundsRightEdgePastInt", R"({"displays": [{"id": 1, "bounds": {"x": 2147483000, "width": 1920}}]})",
                       "machine.displays[0].bounds.x:"},
        BadDescription{"BoundsTopFarAway", R"({"displays": [{"id": 1, "bounds": {"y": -2147483648}}]})",
                       "machine.displays[0].bounds.y:"},
        BadDescription{"VcpCurrentAboveMax", R"({"displays": [{"id": 1, "ddc": {"vcp": {"0x10": {"max": 100, "current": 101}}}}]})",
                       "machine.displays[0].ddc.vcp.0x10.current:"},
        BadDescription{"VcpCurrentAboveTheDefaultMax", R"({"displays": [{"id": 1, "ddc": {"vcp": {"0x62": {"current": 200}}}}]})",
                       "machine.displays[0].ddc.vcp.0x62.current:"},
        BadDescription{"VcpCodeInHexAndDecimal", R"({"displays": [{"id": 1, "ddc": {"vcp": {"0x10": {}, "16": {}}}}]})",
                       "machine.displays[0].ddc.vcp.16:"},
        BadDescription{"VcpCodeInTwoCases", R"({"displays": [{"id": 1, "ddc": {"vcp": {"0x10": {}, "0X10": {}}}}]})",
                       "machine.displays[0].ddc.vcp.0x10:"},
        BadDescription{"UuidOfAnotherDisplay",
                       R"({"displays": [{"id": 1, "uuid": "9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34"},
                                        {"id": 2, "uuid": "{9e3f52b1-7a4c-4d11-8e2b-5c0d6f1a7b34}"}]})",
                       "machine.displays[1].uuid:"},
        // Numbers far outside any range are refused, not converted.
        BadDescription{"OsVersionHuge", R"({"osVersion": 1e300})", "machine.osVersion:"},
        BadDescription{"BoundsHuge", R"({"displays": [{"id": 1, "bounds": {"x": -1e300}}]})", "machine.displays[0].bounds.x:"},
        BadDescription{"YearHuge", R"({"displays": [{"id": 1, "manufactured": {"year": 1e300}}]})",
                       "machine.displays[0].manufactured.year:"},
        BadDescription{"DegreesHuge", R"({"displays": [{"id": 1, "rotation": {"degrees": 1e300}}]})",
                       "machine.displays[0].rotation.degrees:"},
        BadDescription{"IdHuge", R"({"displays": [{"id": 1e300}]})", "machine.displays[0].id:"},
        // Unknown fields, wherever they are.
        BadDescription{"UnknownMachineField", R"({"displays": [], "colour": "blue"})", "machine.colour:"},
        BadDescription{"UnknownDisplayField", R"({"displays": [{"id": 1, "prodcutName": "DELL"}]})",
                       "machine.displays[0].prodcutName:"},
        BadDescription{"UnknownBoundsField", R"({"displays": [{"id": 1, "bounds": {"w": 10}}]})", "machine.displays[0].bounds.w:"},
        BadDescription{"UnknownManufacturedField", R"({"displays": [{"id": 1, "manufactured": {"month": 3}}]})",
                       "machine.displays[0].manufactured.month:"},
        BadDescription{"UnknownImageSizeField", R"({"displays": [{"id": 1, "imageSize": {"depth": 3}}]})",
                       "machine.displays[0].imageSize.depth:"},
        BadDescription{"UnknownNativeBrightnessField", R"({"displays": [{"id": 1, "nativeBrightness": {"levl": 0.5}}]})",
                       "machine.displays[0].nativeBrightness.levl:"},
        BadDescription{"UnknownIoDisplayField", R"({"displays": [{"id": 1, "ioDisplay": {"infos": {}}}]})",
                       "machine.displays[0].ioDisplay.infos:"},
        BadDescription{"UnknownRotationField", R"({"displays": [{"id": 1, "rotation": {"angle": 90}}]})",
                       "machine.displays[0].rotation.angle:"},
        BadDescription{"UnknownDdcField", R"({"displays": [{"id": 1, "ddc": {"vpc": {}}}]})", "machine.displays[0].ddc.vpc:"},
        BadDescription{"UnknownVcpEntryField", R"({"displays": [{"id": 1, "ddc": {"vcp": {"0x10": {"maximum": 100}}}}]})",
                       "machine.displays[0].ddc.vcp.0x10.maximum:"},
        BadDescription{"UnknownFaultField", R"({"displays": [{"id": 1, "ddc": {"faults": {"latencyMS": 5}}}]})",
                       "machine.displays[0].ddc.faults.latencyMS:"},
        BadDescription{"FormerFailFirstField", R"({"displays": [{"id": 1, "ddc": {"faults": {"failFirst": 1}}}]})",
                       "machine.displays[0].ddc.faults.failFirst:"},
        BadDescription{"UnknownFramebufferField", R"({"framebuffers": [{"displays": 1}]})", "machine.framebuffers[0].displays:"},
        BadDescription{"UnknownBusField", R"({"framebuffers": [{"buses": [{"types": 6}]}]})",
                       "machine.framebuffers[0].buses[0].types:"},
        BadDescription{"UnknownRegistryField", R"({"registry": [{"name": "x", "displayID": 2}]})",
                       "machine.registry[0].displayID:"}),
    [](const auto& info) { return std::string(info.param.name); });

// Unknown keys give an exact message: the path, then is not a known field, then a quoted
// suggestion only when some known name is close. latencyMS differs from latencyMs only in case,
// and prodcutName by two swapped letters. w, colour and cur get no guess. Keys under
// brightnessEntryPoints use their own wording, naming a brightness entry point.
TEST(SimMachineErrorTest, UnknownFieldsNameTheClosestKnownOne)
{
    struct Case {
        const char* json;
        const char* error;
    };
    const std::vector<Case> cases{
        {R"({"displays": [{"id": 1, "ddc": {"faults": {"latencyMS": 5}}}]})",
         R"(machine.displays[0].ddc.faults.latencyMS: is not a known field (did you mean "latencyMs"?))"},
        {R"({"displays": [{"id": 1, "prodcutName": "DELL"}]})",
         R"(machine.displays[0].prodcutName: is not a known field (did you mean "productName"?))"},
        {R"({"osversion": 14})", R"(machine.osversion: is not a known field (did you mean "osVersion"?))"},
        {R"({"registry": [{"name": "x", "displayID": 2}]})",
         R"(machine.registry[0].displayID: is not a known field (did you mean "display"?))"},
        {R"({"brightnessEntryPoints": {"DisplayServicesGetBrightnes": "absent"}})",
         R"(machine.brightnessEntryPoints.DisplayServicesGetBrightnes: is not a brightness entry point (did you mean "DisplayServicesGetBrightness"?))"},
        // Nothing close enough: no guess.
        {R"({"colour": "blue"})", "machine.colour: is not a known field"},
        {R"({"displays": [{"id": 1, "bounds": {"w": 10}}]})", "machine.displays[0].bounds.w: is not a known field"},
        {R"({"displays": [{"id": 1, "ddc": {"vcp": {"0x10": {"cur": 5}}}}]})",
         "machine.displays[0].ddc.vcp.0x10.cur: is not a known field"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        QString error;
        EXPECT_EQ(SimMachine::fromJson(QByteArray(c.json), &error), nullptr);
        // Compared whole, unlike the prefix checks of the parameterised suites, so the text after
        // the path is fixed too.
        EXPECT_EQ(error, QString::fromUtf8(c.error));
    }
}

TEST(SimMachineErrorTest, SyntaxErrorsGiveLineAndColumn)
{
    struct Case {
        const char* json;
        const char* where;
    };
    const std::vector<Case> cases{
        {"{\"displays\": [", "line 1, column 15"},
        {"{\n  \"architecture\": \"arm64\",\n  \"osVersion\": 15,,\n}", "line 3, column 20"},
        // Columns count characters, not bytes.
        {"{\"productName\": \"Écran\" \"x\": 1}", "line 1, column 26"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        QString error;
        EXPECT_EQ(SimMachine::fromJson(QByteArray(c.json), &error), nullptr);
        EXPECT_TRUE(error.startsWith(QStringLiteral("not valid JSON at ") + QLatin1String(c.where) + QLatin1Char(':')))
            << error.toStdString();
    }
}

// An absent vendor or model reads as displays::noNumber, an absent serial as 0 and an absent uuid
// as no uuid.
TEST_F(SimMachineTest, AbsentNumbersReadAsNone)
{
    testing_support::useMachine(R"({"displays": [
        {"id": 5},
        {"id": 6, "vendor": 0, "model": 4294967294, "serial": 123, "uuid": "9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34"}
    ]})");

    struct Case {
        uint32_t id;
        uint32_t vendor;
        uint32_t model;
        uint32_t serial;
        std::optional<QUuid> uuid;
    };
    // Display 6 gives vendor 0 and model 4294967294 explicitly, and both come back as given, so an
    // explicit 0 stays apart from an absent vendor. Display 99 is not described and answers
    // exactly like display 5.
    const std::vector<Case> cases = {
        {5, displays::noNumber, displays::noNumber, 0, std::nullopt},
        {6, 0, 4294967294u, 123, QUuid::fromString(QLatin1String("9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34"))},
        // A display the machine does not have answers like one that reports nothing.
        {99, displays::noNumber, displays::noNumber, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(displays::vendorNumber(c.id), c.vendor);
        EXPECT_EQ(displays::modelNumber(c.id), c.model);
        EXPECT_EQ(displays::serialNumber(c.id), c.serial);
        EXPECT_EQ(displays::uuid(c.id), c.uuid);
    }
    // The platform layer's marker and the simulator's must be the same number for the comparisons
    // above to hold.
    EXPECT_EQ(displays::noNumber, platform::sim::noNumber);
    // A display described by id alone has no GPU name and gets 1920 by 1080 bounds at the origin.
    EXPECT_EQ(displays::gpuName(5), std::nullopt);
    EXPECT_EQ(displays::bounds(5), QRect(0, 0, 1920, 1080));
}

// Covers how info, productName and derived facts combine into one display's dictionary on an
// x86_64 machine, where no registry location is added.
TEST_F(SimMachineTest, InfoDictionaryFollowsTheDescription)
{
    const QString en = QStringLiteral("en_US");
    const QString key = QStringLiteral("DisplayProductName");
    // What every display's dictionary holds when its description gives only an id (an Intel machine: no registry path).
    const auto derived = [](QVariantMap entries) {
        entries.insert(QStringLiteral("DisplayYearManufacture"), qint64(2021));
        entries.insert(QStringLiteral("DisplayWeekManufacture"), qint64(10));
        entries.insert(QStringLiteral("DisplayHorizontalImageSize"), qint64(600));
        entries.insert(QStringLiteral("DisplayVerticalImageSize"), qint64(340));
        return entries;
    };
    struct Case {
        const char* name;
        const char* display;
        std::optional<QVariantMap> expected;
    };
    // info null means no dictionary at all, even with a productName. productName alone becomes
    // DisplayProductName keyed by en_US, and described info keys are merged with it. An info entry
    // for DisplayProductName wins over productName, keeping its de_DE key and dropping the en_US
    // one.
    const std::vector<Case> cases = {
        {"NullInfo", R"({"id": 1, "info": null, "productName": "Ignored"})", std::nullopt},
        {"ProductNameOnly", R"({"id": 1, "productName": "DELL U2720Q"})",
         derived(QVariantMap{{key, QVariantMap{{en, QStringLiteral("DELL U2720Q")}}}})},
        {"InfoAndProductName", R"({"id": 1, "info": {"Vendor": "Acme"}, "productName": "Acme 27"})",
         derived(QVariantMap{{QStringLiteral("Vendor"), QStringLiteral("Acme")},
                             {key, QVariantMap{{en, QStringLiteral("Acme 27")}}}})},
        {"InfoNamesWin", R"({"id": 1, "info": {"DisplayProductName": {"de_DE": "Farb-LCD"}}, "productName": "Color LCD"})",
         derived(QVariantMap{{key, QVariantMap{{QStringLiteral("de_DE"), QStringLiteral("Farb-LCD")}}}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case splices its display into a fresh one-display description, and useMachine
        // installs it as the current machine.
        testing_support::useMachine(QByteArray(R"({"architecture": "x86_64", "displays": [)") + c.display + "]}");
        EXPECT_EQ(displays::infoDictionary(1), c.expected);
    }
}

// Ids 9, 3, 4, 1 are described in that order. The online list keeps that order rather than
// sorting, drops 3 and 1, and counts display 4, which gives no online field, as online.
TEST_F(SimMachineTest, OnlineDisplaysSkipOfflineOnesInSystemOrder)
{
    testing_support::useMachine(R"({"displays": [
        {"id": 9, "online": true},
        {"id": 3, "online": false, "vendor": 77},
        {"id": 4},
        {"id": 1, "online": false}
    ]})");
    EXPECT_EQ(displays::onlineDisplayIDs(), (std::vector<uint32_t>{9, 4}));
    EXPECT_FALSE(displays::isOnline(3));
    EXPECT_TRUE(displays::isOnline(4));
    EXPECT_EQ(displays::vendorNumber(3), 77u) << "an offline display still reports its facts";
}

// One way of setting the environment before loadConfigured: env picks which prepared file, if any,
// the variable names.
struct ConfiguredCase {
    const char* name;
    enum { Unset, GoodFile, BadFile, MissingFile, OversizedFile } env;
    size_t displays;            // of the machine loadConfigured gives; 0 for none
    const char* errorMentions;  // besides the path
};
void PrintTo(const ConfiguredCase& c, std::ostream* os) { *os << c.name; }

// Derives from SimMachineTest so the current machine is cleared around each case, since the test
// also calls SimMachine::current().
class LoadConfiguredTest : public SimMachineTest, public ::testing::WithParamInterface<ConfiguredCase> {};

TEST_P(LoadConfiguredTest, HonoursTheEnvironment)
{
    const ConfiguredCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString good = dir.filePath(QStringLiteral("two.json"));
    const QString bad = dir.filePath(QStringLiteral("bad.json"));
    const QString missing = dir.filePath(QStringLiteral("missing.json"));
    const QString oversized = dir.filePath(QStringLiteral("oversized.json"));
    {
        QFile file(oversized); // sparse: no disk is spent
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 300 << 20 is 314572800 bytes, well past the 16777216-byte limit named in the expected
        // error.
        ASSERT_TRUE(file.resize(300LL << 20));
    }
    // The good file describes an x86_64 machine on version 13 with displays 11 and 12; the bad one
    // gives vendor as text; missing.json is never written.
    for (const auto& [path, contents] : {std::pair{good, QByteArray(R"({"architecture": "x86_64", "osVersion": 13,
                                                                   "displays": [{"id": 11}, {"id": 12}]})")},
                                         std::pair{bad, QByteArray(R"({"displays": [{"id": 1, "vendor": "Dell"}]})")}}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }

    std::optional<QString> value;
    QString path;
    // path stays empty for Unset, which later skips the source check; value = path = good assigns
    // the same text to both.
    switch (c.env) {
    case ConfiguredCase::Unset: break;
    case ConfiguredCase::GoodFile: value = path = good; break;
    case ConfiguredCase::BadFile: value = path = bad; break;
    case ConfiguredCase::MissingFile: value = path = missing; break;
    case ConfiguredCase::OversizedFile: value = path = oversized; break;
    }
    // Must be in place before loadConfigured and stay alive through the current() calls below,
    // which load the configured machine on first use.
    MachineEnv env(value);

    QString error;
    auto machine = SimMachine::loadConfigured(&error);
    // A failing load returns null and an error holding both the file path and the case's reason.
    if (c.displays == 0) {
        EXPECT_EQ(machine, nullptr);
        EXPECT_TRUE(error.contains(path)) << "error: " << error.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(c.errorMentions))) << "error: " << error.toStdString();
        // The process still gets a machine: the embedded default.
        EXPECT_EQ(SimMachine::current().displays().size(), 4u);
        return;
    }
    ASSERT_NE(machine, nullptr) << error.toStdString();
    EXPECT_EQ(machine->displays().size(), c.displays);
    // source() is checked only when a file was used; with the variable unset there is no path to
    // compare against.
    if (!path.isEmpty()) {
        EXPECT_EQ(machine->source(), path);
    }
    // The current machine, loaded on first use, is the configured one.
    EXPECT_EQ(SimMachine::current().displays().size(), c.displays);
    // Only the good file changes architecture, OS version and ids, so only then can the process
    // queries be told apart from the embedded default.
    if (c.env == ConfiguredCase::GoodFile) {
        EXPECT_EQ(platform::process::machineHardwareName(), std::optional<QString>(QStringLiteral("x86_64")));
        EXPECT_EQ(platform::process::osMajorVersion(), 13);
        EXPECT_EQ(displays::onlineDisplayIDs(), (std::vector<uint32_t>{11, 12}));
    }
}

// Unset yields the embedded default's four displays and the good file its two. Each failure names
// the bad field, the unreadable file, or the 16777216-byte limit.
INSTANTIATE_TEST_SUITE_P(Environment, LoadConfiguredTest,
                         ::testing::Values(ConfiguredCase{"Unset", ConfiguredCase::Unset, 4, ""},
                                           ConfiguredCase{"GoodFile", ConfiguredCase::GoodFile, 2, ""},
                                           ConfiguredCase{"BadFile", ConfiguredCase::BadFile, 0, "machine.displays[0].vendor"},
                                           ConfiguredCase{"MissingFile", ConfiguredCase::MissingFile, 0, "cannot read"},
                                           ConfiguredCase{"OversizedFile", ConfiguredCase::OversizedFile, 0, "more than 16777216 bytes"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The same three displays are described on both architectures. They show the info dictionary built
// from a display's facts, how a described info block overrides it, and that arm64 adds a registry
// location.
TEST_F(SimMachineTest, InfoDictionaryIsDerivedFromTheDisplaysFacts)
{
    const char* const displaysJson = R"("displays": [
        {"id": 2, "vendor": 4268, "model": 41350, "serial": 809058892, "productName": "DELL U2720Q",
         "manufactured": {"year": 2019, "week": 7}, "imageSize": {"width": 597, "height": 336}},
        {"id": 3},
        {"id": 4, "vendor": 1, "info": {"DisplayYearManufacture": null, "DisplayVendorID": 2, "kCGDisplayIsVirtualDevice": true}}
    ])";
    const auto year = [](QVariantMap m, qint64 y, qint64 w) {
        m.insert(QStringLiteral("DisplayYearManufacture"), y);
        m.insert(QStringLiteral("DisplayWeekManufacture"), w);
        return m;
    };
    const auto size = [](QVariantMap m, qint64 h, qint64 v) {
        m.insert(QStringLiteral("DisplayHorizontalImageSize"), h);
        m.insert(QStringLiteral("DisplayVerticalImageSize"), v);
        return m;
    };
    // Display 2's facts map one to one: vendor, model and serial become DisplayVendorID,
    // DisplayProductID and DisplaySerialNumber as qint64. productName goes under en_US, and
    // manufacture and image size use the described values.
    const QVariantMap dell = size(year({{"DisplayVendorID", qint64(4268)},
                                        {"DisplayProductID", qint64(41350)},
                                        {"DisplaySerialNumber", qint64(809058892)},
                                        {"DisplayProductName", QVariantMap{{"en_US", "DELL U2720Q"}}}},
                                       2019, 7),
                                  597, 336);
    // Display 3 has only an id, so it gets no identifying numbers, only the defaults 2021, week 10
    // and 600 by 340.
    const QVariantMap bare = size(year({}, 2021, 10), 600, 340);
    // Display 4's info sets DisplayVendorID 2, which replaces the vendor 1 fact, and keeps its
    // extra key. Its null DisplayYearManufacture removes the year altogether, so only the default
    // week is added back here.
    QVariantMap overridden = size(QVariantMap{{"DisplayVendorID", qint64(2)}, {"kCGDisplayIsVirtualDevice", true}}, 600, 340);
    overridden.insert(QStringLiteral("DisplayWeekManufacture"), qint64(10));

    // Run on both architectures against the same displays; the expectations differ only by the
    // location key.
    for (const char* architecture : {"x86_64", "arm64"}) {
        SCOPED_TRACE(architecture);
        const bool arm64 = QLatin1String(architecture) == QLatin1String("arm64");
        auto machine = testing_support::useMachine(QByteArray(R"({"architecture": ")") + architecture + "\", " + displaysJson + "}");
        // On Apple silicon each dictionary also names the display's framebuffer entry.
        const auto located = [&](QVariantMap m, size_t framebufferEntry) {
            // The registry holds two entries per display, so displays 2, 3 and 4 find their
            // framebuffers at entries 0, 2 and 4.
            if (arm64)
                m.insert(QStringLiteral("IODisplayLocation"), machine->registry()[framebufferEntry].entry.path);
            return m;
        };
        EXPECT_EQ(displays::infoDictionary(2), located(dell, 0));
        EXPECT_EQ(displays::infoDictionary(3), located(bare, 2));
        EXPECT_EQ(displays::infoDictionary(4), located(overridden, 4));
    }
    // Numbers are whole-number values, as the system's dictionaries hold them, whether derived or described.
    EXPECT_EQ(displays::infoDictionary(2)->value(QStringLiteral("DisplayVendorID")).typeId(), QMetaType::LongLong);
    EXPECT_EQ(displays::infoDictionary(4)->value(QStringLiteral("DisplayVendorID")).typeId(), QMetaType::LongLong);
}

// A display without an edid gets a generated 128-byte block from its facts; a described edid is
// kept as given.
TEST_F(SimMachineTest, GeneratedEdidIsAValidBlockOfTheDisplaysFacts)
{
    auto machine = testing_support::useMachine(R"({"displays": [
        {"id": 2, "vendor": 4268, "model": 41350, "serial": 809058892, "productName": "DELL U2720Q",
         "manufactured": {"year": 2019, "week": 7}, "imageSize": {"width": 597, "height": 336}},
        {"id": 3},
        {"id": 4, "edid": "00 ff Ab 12", "edidBytes": 3}
    ]})");
    const QByteArray dell = machine->display(2)->edid;
    ASSERT_EQ(dell.size(), 128);
    // The first 24 bytes are pinned exactly, so any change in how the block's start is built shows
    // here.
    EXPECT_EQ(sim_support::hexOf(dell.left(24)),
              QStringLiteral("00 FF FF FF FF FF FF 00 10 AC 86 A1 4C 42 39 30 07 1D 01 04 B5 3B 21 78"));
    EXPECT_TRUE(dell.contains("DELL U2720Q\n")) << "the name descriptor";
    // Generating again from the display's record gives the same bytes, so the machine stores
    // exactly what generatedEdid builds.
    EXPECT_EQ(dell, platform::sim::generatedEdid(*machine->display(2)));

    const QByteArray bare = machine->display(3)->edid;
    ASSERT_EQ(bare.size(), 128);
    // mid(8, 8) covers bytes 8 through 15.
    EXPECT_EQ(sim_support::hexOf(bare.mid(8, 8)), QStringLiteral("00 00 00 00 00 00 00 00")) << "no numbers to give";
    for (const QByteArray& block : {dell, bare}) {
        uint8_t sum = 0;
        for (char c : block)
            sum = uint8_t(sum + uint8_t(c));
        EXPECT_EQ(sum, 0) << "the checksum byte completes the block";
    }

    // Described hex is parsed ignoring spaces and letter case. edidBytes is kept as its own
    // number, 3, even though the block holds 4 bytes, and with no edidBytes it is empty.
    EXPECT_EQ(machine->display(4)->edid, sim_support::bytes("00 FF AB 12"));
    EXPECT_EQ(machine->display(4)->edidBytes, 3u);
    EXPECT_EQ(machine->display(3)->edidBytes, std::nullopt);
}

TEST_F(SimMachineTest, MonitorsComeFromTheDescription)
{
    using platform::sim::SimFaults;
    using platform::sim::SimMonitor;
    using platform::sim::SimVcpTable;
    // Display 1 has no ddc key and display 2 has ddc null, and neither gets a monitor; an empty
    // ddc object is enough for one.
    auto machine = testing_support::useMachine(R"({"displays": [
        {"id": 1},
        {"id": 2, "ddc": null},
        {"id": 3, "ddc": {}},
        {"id": 4, "ddc": {"vcp": {"0x10": {"max": 400, "current": 291}, "18": {}, "0x14": {"max": 0, "current": 250}},
                          "alternateInputs": true,
                          "faults": {"noReply": true, "badChecksum": true, "wrongCode": true, "failFirstWrites": 2,
                                     "failFirstReads": 3, "latencyMs": 15, "unplugged": true}}}
    ]})");
    EXPECT_EQ(machine->monitor(1), nullptr);
    EXPECT_EQ(machine->monitor(2), nullptr);
    EXPECT_EQ(machine->monitor(99), nullptr);
    ASSERT_NE(machine->monitor(3), nullptr);
    EXPECT_EQ(machine->monitor(3)->displayID(), 3u);
    EXPECT_EQ(machine->monitor(3)->faults(), SimFaults{});
    EXPECT_FALSE(machine->monitor(3)->alternateInputs());
    // Every entry of the default table must read back on display 3, and 0xF4 must not, since
    // display 3 has no alternate inputs.
    for (const auto& [code, value] : SimMonitor::defaultVcpTable(false))
        EXPECT_EQ(machine->monitor(3)->vcp(code), value) << int(code);
    EXPECT_EQ(machine->monitor(3)->vcp(0xF4), std::nullopt);

    const auto lg = machine->monitor(4);
    ASSERT_NE(lg, nullptr);
    EXPECT_TRUE(lg->alternateInputs());
    // Codes may be written in hex or decimal: the key 18 is decimal for 0x12.
    EXPECT_EQ(lg->vcp(0x10), (platform::sim::SimVcpValue{400, 291}));
    EXPECT_EQ(lg->vcp(0x12), (platform::sim::SimVcpValue{100, 0})) << "maximum 100 and current 0 unless given";
    // A max of 0 lifts the range check, so current 250 is accepted, although VcpCurrentAboveMax
    // refuses 101 over a max of 100.
    EXPECT_EQ(lg->vcp(0x14), (platform::sim::SimVcpValue{0, 250})) << "a monitor may report no range";
    EXPECT_EQ(lg->vcp(0xF4), (platform::sim::SimVcpValue{0xFFFF, 0xD0})) << "alternate inputs bring their code";
    EXPECT_EQ(lg->vcp(0x62), std::nullopt) << "a given table replaces the default one";
    // The braced values follow the JSON's order: noReply, badChecksum, wrongCode, failFirstWrites
    // 2, failFirstReads 3, latencyMs 15, unplugged.
    EXPECT_EQ(lg->faults(), (SimFaults{true, true, true, 2, 3, 15, true}));
}

// Fixes the parts of the embedded default that other tests build on: DDC monitors on displays 2
// and 3 only, native brightness only on display 1 at 0.5, and Apple silicon hardware.
TEST_F(SimMachineTest, EmbeddedDefaultHasItsMonitorsAndPanel)
{
    auto machine = SimMachine::embeddedDefault();
    ASSERT_TRUE(machine);
    EXPECT_EQ(machine->monitor(1), nullptr);
    ASSERT_NE(machine->monitor(2), nullptr);
    EXPECT_EQ(machine->monitor(2)->vcp(0x10), (platform::sim::SimVcpValue{100, 50}));
    ASSERT_NE(machine->monitor(3), nullptr);
    EXPECT_TRUE(machine->monitor(3)->alternateInputs());
    EXPECT_EQ(machine->monitor(3)->vcp(0xF4), (platform::sim::SimVcpValue{0xFFFF, 0xD0}));
    EXPECT_EQ(machine->monitor(4), nullptr);
    EXPECT_EQ(machine->nativeBrightnessLevel(1), 0.5f);
    for (uint32_t id : {2u, 3u, 4u})
        EXPECT_EQ(machine->nativeBrightnessLevel(id), std::nullopt) << id;
    EXPECT_EQ(machine->display(2)->productName, std::optional<QString>(QStringLiteral("DELL U2720Q")));
    // The expected bytes are nine long: the eight characters and the terminating zero byte, so the
    // model is stored with its terminator.
    EXPECT_EQ(machine->platformModel(), QByteArray("Mac14,10", 9));
    EXPECT_EQ(machine->registry().size(), 8u) << "a framebuffer and a proxy per display";
    EXPECT_TRUE(machine->framebuffers().empty()) << "Apple silicon";
    using platform::nativebrightness::EntryPoint;
    // Both listed entry points and the IODisplay brightness parameter are reported present.
    for (EntryPoint e : {EntryPoint::displayServicesGetBrightness, EntryPoint::coreDisplaySetUserBrightness})
        EXPECT_EQ(machine->entryPointState(e), platform::sim::EntryPointState::present);
    EXPECT_EQ(machine->ioDisplayBrightnessParameterState(), platform::sim::EntryPointState::present);
}

} // namespace
