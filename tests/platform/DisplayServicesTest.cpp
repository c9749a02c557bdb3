/*
 * Tests the wrappers for the native brightness entry points and the IODisplay service calls
 * against a simulated machine. The brightness level of each display comes from the description,
 * with a default for built-in panels, and every get and set entry point reads or writes that same
 * level. Each entry point can be present, failing or absent, set either in the description or at
 * run time, and one entry point's state does not affect the others. Brightness-changed calls are
 * recorded rather than applied. The IODisplay tests enumerate a service for each online display,
 * then read and write the brightness parameter and the info dictionary through those services.
 */
#include "platform/DisplayServices.h"
#include "platform/FramebufferI2C.h"
#include "platform/sim/SimMachine.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace nb = platform::nativebrightness;
namespace iodisplay = platform::iodisplay;
using nb::EntryPoint;
using platform::IOReturn;
using platform::sim::BrightnessChangedCall;
using platform::sim::EntryPointState;
using platform::sim::SimMachine;

namespace {

// 1: built-in panel; 2: external monitor; 3: a panel that cannot change; 5: an Apple external display.
const char* const brightnessMachine = R"({"displays": [
    {"id": 1, "builtIn": true, "vendor": 1552},
    {"id": 2, "vendor": 4268},
    {"id": 3, "builtIn": true, "nativeBrightness": {"level": 0.8, "canChange": false}},
    {"id": 5, "vendor": 1552, "nativeBrightness": {"level": 0.25}},
    {"id": 6, "builtIn": true, "nativeBrightness": null}
]})";

class NativeBrightnessTest : public ::testing::Test {
protected:
    void SetUp() override { machine = testing_support::useMachine(brightnessMachine); }
    void TearDown() override { SimMachine::setCurrent(nullptr); }
    std::shared_ptr<SimMachine> machine;
};

TEST_F(NativeBrightnessTest, LevelsFollowTheDescription)
{
    // A built-in panel with no nativeBrightness entry starts at 0.5, while an external monitor has
    // no level at all.
    EXPECT_EQ(machine->nativeBrightnessLevel(1), 0.5f) << "built-in panels have one by default";
    EXPECT_EQ(machine->nativeBrightnessLevel(2), std::nullopt);
    EXPECT_EQ(machine->nativeBrightnessLevel(3), 0.8f);
    EXPECT_EQ(machine->nativeBrightnessLevel(5), 0.25f);
    EXPECT_EQ(machine->nativeBrightnessLevel(6), std::nullopt) << "null removes the default";
    EXPECT_EQ(machine->nativeBrightnessLevel(99), std::nullopt);
    // Setting fails where there is no level. Where there is one, the value is clamped, so 1.7
    // becomes 1.0.
    EXPECT_FALSE(machine->setNativeBrightnessLevel(2, 0.3f));
    EXPECT_TRUE(machine->setNativeBrightnessLevel(1, 1.7f));
    EXPECT_EQ(machine->nativeBrightnessLevel(1), 1.0f) << "kept within 0...1";
}

// The DisplayServices and CoreDisplay calls share one stored level, so a set through either is
// seen by both.
TEST_F(NativeBrightnessTest, EveryEntryPointWorksForAChangeablePanel)
{
    float level = -1;
    EXPECT_EQ(nb::displayServicesGetBrightness(1, &level), 0);
    EXPECT_EQ(level, 0.5f);
    EXPECT_EQ(nb::displayServicesSetBrightness(1, 0.25f), 0);
    EXPECT_EQ(machine->nativeBrightnessLevel(1), 0.25f);
    EXPECT_TRUE(nb::displayServicesCanChangeBrightness(1));
    EXPECT_DOUBLE_EQ(nb::coreDisplayGetUserBrightness(1), 0.25);
    nb::coreDisplaySetUserBrightness(1, 0.75);
    EXPECT_EQ(machine->nativeBrightnessLevel(1), 0.75f);
    // Display 5 is external but described with a level, so setting works there too.
    EXPECT_EQ(nb::displayServicesSetBrightness(5, 0.5f), 0) << "an Apple external display";
}

TEST_F(NativeBrightnessTest, DisplaysThatCannotUseThem)
{
    struct Case {
        const char* what;
        uint32_t displayID;
        bool canGet;
        std::optional<float> levelAfter; // after every kind of set to 0.1
    };
    for (const Case& c : {Case{"no native brightness", 2, false, std::nullopt},
                          Case{"explicitly none", 6, false, std::nullopt},
                          Case{"unknown display", 99, false, std::nullopt},
                          Case{"cannot change", 3, true, 0.8f}}) {
        SCOPED_TRACE(c.what);
        float level = -1;
        // A get reports success only where the display has a level, and the "cannot change" panel
        // still reads.
        EXPECT_EQ(nb::displayServicesGetBrightness(c.displayID, &level) == 0, c.canGet);
        // CoreDisplay returns 0.0 when there is no level, and otherwise the stored float widened
        // to double, so it is compared with double(0.8f), not with 0.8.
        EXPECT_DOUBLE_EQ(nb::coreDisplayGetUserBrightness(c.displayID), c.canGet ? double(0.8f) : 0.0);
        EXPECT_FALSE(nb::displayServicesCanChangeBrightness(c.displayID));
        EXPECT_NE(nb::displayServicesSetBrightness(c.displayID, 0.1f), 0);
        // This setter returns nothing, so its effect is checked through the level afterwards.
        nb::coreDisplaySetUserBrightness(c.displayID, 0.1);
        EXPECT_EQ(machine->nativeBrightnessLevel(c.displayID), c.levelAfter);
    }
}

// One brightness entry point, the name it has in a description, and a probe that checks it on
// display 1.
struct Probe {
    EntryPoint entryPoint;
    const char* name;
    // Calls the entry point on the built-in panel; true when it did its work.
    std::function<bool(SimMachine&)> works;
};

const std::vector<Probe>& probes()
{
    // Built once and shared. Each probe expects the default level of 0.5 on display 1, so it must
    // run on a freshly installed machine.
    static const std::vector<Probe> all{
        {EntryPoint::displayServicesGetBrightness, "DisplayServicesGetBrightness",
         [](SimMachine&) {
             float level = -1;
             return nb::displayServicesGetBrightness(1, &level) == 0 && level == 0.5f;
         }},
        {EntryPoint::displayServicesSetBrightness, "DisplayServicesSetBrightness",
         [](SimMachine& m) { return nb::displayServicesSetBrightness(1, 0.3f) == 0 && m.nativeBrightnessLevel(1) == 0.3f; }},
        {EntryPoint::displayServicesCanChangeBrightness, "DisplayServicesCanChangeBrightness",
         [](SimMachine&) { return nb::displayServicesCanChangeBrightness(1); }},
        {EntryPoint::displayServicesBrightnessChanged, "DisplayServicesBrightnessChanged",
         [](SimMachine& m) {
             const int before = m.brightnessChangedCalls();
             nb::displayServicesBrightnessChanged(1, 0.5);
             return m.brightnessChangedCalls() == before + 1;
         }},
        {EntryPoint::coreDisplayGetUserBrightness, "CoreDisplayGetUserBrightness",
         [](SimMachine&) { return nb::coreDisplayGetUserBrightness(1) == 0.5; }},
        {EntryPoint::coreDisplaySetUserBrightness, "CoreDisplaySetUserBrightness",
         [](SimMachine& m) {
             nb::coreDisplaySetUserBrightness(1, 0.3);
             return m.nativeBrightnessLevel(1) == 0.3f;
         }},
    };
    return all;
}

TEST_F(NativeBrightnessTest, EntryPointStates)
{
    struct State {
        EntryPointState state;
        const char* json;
        bool present;
        bool works;
    };
    for (const Probe& p : probes()) {
        for (const State& s : {State{EntryPointState::present, "present", true, true},
                               State{EntryPointState::failing, "failing", true, false},
                               State{EntryPointState::absent, "absent", false, false}}) {
            SCOPED_TRACE(std::string(p.name) + " " + s.json);
            // Once from the description, once set at run time.
            for (bool fromJson : {true, false}) {
                // First pass: the entry point's state is given in the description.
                machine = testing_support::useMachine(QByteArray(R"({"brightnessEntryPoints": {")") + p.name + "\": \""
                                                      + s.json + R"("}, "displays": [{"id": 1, "builtIn": true}]})");
                if (!fromJson) {
                    // Second pass: the description-built machine is replaced by a plain one whose
                    // state is set at run time.
                    machine = testing_support::useMachine(R"({"displays": [{"id": 1, "builtIn": true}]})");
                    machine->setEntryPointState(p.entryPoint, s.state);
                }
                EXPECT_EQ(machine->entryPointState(p.entryPoint), s.state);
                // isPresent is true for present and failing entry points, and false only for
                // absent ones.
                EXPECT_EQ(nb::isPresent(p.entryPoint), s.present);
                // Calls still reach the system's brightness-changed notice whatever its state, so tests can see them.
                const bool expected = p.entryPoint == EntryPoint::displayServicesBrightnessChanged ? true : s.works;
                EXPECT_EQ(p.works(*machine), expected);
                // The others are untouched.
                for (const Probe& other : probes()) {
                    if (other.entryPoint != p.entryPoint) {
                        // Changing one entry point's state leaves every other one present.
                        EXPECT_TRUE(nb::isPresent(other.entryPoint)) << other.name;
                    }
                }
            }
        }
    }
}

TEST_F(NativeBrightnessTest, BrightnessChangedCallsAreCounted)
{
    nb::displayServicesBrightnessChanged(1, 0.5);
    nb::displayServicesBrightnessChanged(2, 0.25);
    EXPECT_EQ(machine->brightnessChangedCalls(), 2);
    // The history keeps each call's display and value, in the order the calls were made.
    EXPECT_EQ(machine->brightnessChangedHistory(), (std::vector<BrightnessChangedCall>{{1, 0.5}, {2, 0.25}}));
    EXPECT_EQ(machine->nativeBrightnessLevel(1), 0.5f) << "a notice, not a change";
}

// No SetUp: each test installs the machine it needs.
class IODisplayTest : public ::testing::Test {
protected:
    void TearDown() override { SimMachine::setCurrent(nullptr); }
};

TEST_F(IODisplayTest, BrightnessParameter)
{
    struct Case {
        const char* what;
        EntryPointState state;
        uint32_t display; // by position among the services
        const char* key;
        IOReturn get;
        IOReturn set;
        std::optional<float> levelAfter;
    };
    // Positions 0, 1 and 2 are displays 1, 2 and 3 of the brightness machine. With a failing or
    // absent parameter, or one other than brightness, panel 1 keeps its default of 0.5. Display 3
    // reads but refuses to be set, so it stays at 0.8.
    const std::vector<Case> cases{
        {"panel", EntryPointState::present, 0, "brightness", platform::ioSuccess, platform::ioSuccess, 0.3f},
        {"failing", EntryPointState::failing, 0, "brightness", platform::ioError, platform::ioError, 0.5f},
        {"absent", EntryPointState::absent, 0, "brightness", platform::ioUnsupportedMode, platform::ioUnsupportedMode, 0.5f},
        {"other parameter", EntryPointState::present, 0, "contrast", platform::ioUnsupportedMode,
         platform::ioUnsupportedMode, 0.5f},
        {"no native brightness", EntryPointState::present, 1, "brightness", platform::ioUnsupportedMode,
         platform::ioUnsupportedMode, std::nullopt},
        {"cannot change", EntryPointState::present, 2, "brightness", platform::ioSuccess, platform::ioUnsupportedMode, 0.8f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh machine for each case, so a set in one case cannot change the next case's
        // starting level.
        auto machine = testing_support::useMachine(brightnessMachine);
        machine->setIODisplayBrightnessParameterState(c.state);
        const auto services = iodisplay::displayConnectServices();
        ASSERT_TRUE(services.has_value());
        const iodisplay::Service service = (*services)[c.display];
        const uint32_t displayID = std::vector<uint32_t>{1, 2, 3}[c.display];
        float value = -1;
        EXPECT_EQ(iodisplay::getFloatParameter(service, QString::fromLatin1(c.key), &value), c.get);
        if (c.get == platform::ioSuccess) {
            // The value read is compared only when the get succeeded.
            EXPECT_EQ(value, machine->nativeBrightnessLevel(displayID));
        }
        EXPECT_EQ(iodisplay::setFloatParameter(service, QString::fromLatin1(c.key), 0.3f), c.set);
        EXPECT_EQ(machine->nativeBrightnessLevel(displayID), c.levelAfter);
    }
    auto machine = testing_support::useMachine(R"({"brightnessEntryPoints": {"IODisplayBrightnessParameter": "failing"},
                                                   "displays": [{"id": 1, "builtIn": true}]})");
    EXPECT_EQ(machine->ioDisplayBrightnessParameterState(), EntryPointState::failing);
    float value = 0;
    // A handle not among the enumerated services reports ioNoDevice.
    EXPECT_EQ(iodisplay::getFloatParameter(0x1234, QStringLiteral("brightness"), &value), platform::ioNoDevice);
}

TEST_F(IODisplayTest, ServicesCarryTheFactsTheDisplaysHave)
{
    // Display 3 is offline and display 6 has its service removed, so neither is enumerated.
    // Display 7's info block adds keys and overrides the display's facts, and a null there removes
    // the product name. Display 8 has no facts, so its info is empty.
    testing_support::useMachine(R"({"displays": [
        {"id": 1, "builtIn": true, "vendor": 1552, "model": 41036, "productName": "Color LCD"},
        {"id": 2, "vendor": 4268, "model": 41350, "serial": 809058892, "productName": "DELL U2720Q"},
        {"id": 3, "online": false, "vendor": 1},
        {"id": 4, "vendor": 1507, "model": 9330},
        {"id": 6, "vendor": 1, "ioDisplay": null},
        {"id": 7, "vendor": 7789, "productName": "LG", "ioDisplay": {"info": {"DisplaySerialNumber": 55, "DisplayProductName": null, "Extra": "x"}}},
        {"id": 8}
    ]})");
    const auto services = iodisplay::displayConnectServices();
    ASSERT_TRUE(services.has_value());
    // Product names come wrapped in a map keyed by locale.
    const auto name = [](const char* n) { return QVariantMap{{QStringLiteral("en_US"), QString::fromLatin1(n)}}; };
    const std::vector<QVariantMap> expected{
        {{"DisplayVendorID", 1552}, {"DisplayProductID", 41036}, {"DisplayProductName", name("Color LCD")}},
        {{"DisplayVendorID", 4268}, {"DisplayProductID", 41350}, {"DisplaySerialNumber", 809058892},
         {"DisplayProductName", name("DELL U2720Q")}},
        {{"DisplayVendorID", 1507}, {"DisplayProductID", 9330}},
        {{"DisplayVendorID", 7789}, {"DisplaySerialNumber", 55}, {"Extra", "x"}},
        {},
    };
    ASSERT_EQ(services->size(), expected.size()) << "online displays with a service, in display order";
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(iodisplay::info((*services)[i], 0), expected[i]);
        QVariantMap withoutName = expected[i];
        withoutName.remove(QStringLiteral("DisplayProductName"));
        // The noProductName option drops only the product name key.
        EXPECT_EQ(iodisplay::info((*services)[i], platform::fb::noProductName), withoutName);
    }
    // Display id 1 is not a service handle, so its info is absent.
    EXPECT_EQ(iodisplay::info(1, 0), std::nullopt) << "a display identifier is not a service";

    testing_support::useMachine(R"({"ioDisplayEnumerationFails": true, "displays": [{"id": 1}]})");
    // When enumeration fails there is no list at all, not an empty one.
    EXPECT_EQ(iodisplay::displayConnectServices(), std::nullopt);
}

} // namespace
