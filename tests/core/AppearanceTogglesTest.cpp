/*
 * Tests that DisplayStore's dark mode, Night Shift and True Tone setters change a simulated
 * machine, send one telemetry signal, raise DisplayStore::onChange once and, for True Tone only,
 * post a trueToneDidChange notice. The fixture routes telemetry into signals_ through the shared
 * sink, counts onChange emissions in changes and notices in trueToneNotices, and resets the global
 * defaults domain on both sides of each test. A parameterized suite runs each switch in both
 * directions. Further tests cover a system that is already dark, machines that lack the
 * facilities, and the moment the True Tone notice arrives.
 */
#include "core/AppearanceToggles.h"
#include "core/DisplayStore.h"
#include "core/SystemInfo.h"
#include "core/TelemetryStore.h"
#include "platform/Notifications.h"
#include "platform/sim/SimMachine.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <functional>
#include <string>

using platform::sim::SimMachine;
using testing_support::useMachine;

namespace {

// One captured telemetry event, reduced to its name and its "state" and "source" parameters; the
// defaulted equality lets whole vectors of signals be compared in one expectation.
struct Signal {
    QString name;
    QString state;
    QString source;
    bool operator==(const Signal&) const = default;
};
// Lets gtest print a mismatching Signal as its three fields instead of raw bytes.
void PrintTo(const Signal& s, std::ostream* os) { *os << s.name.toStdString() << " " << s.state.toStdString() << " " << s.source.toStdString(); }

// A light machine with Night Shift off and True Tone supported, available and on, so every toggle
// in the suite has a real state to move away from or confirm.
constexpr const char* everything = R"({"appearance": "light", "nightShift": {"enabled": false},
    "trueTone": {"supported": true, "available": true, "enabled": true}, "displays": [{"id": 1, "builtIn": true}]})";

class AppearanceTogglesTest : public testing_support::CleanDefaultsTest {
protected:
    void SetUp() override
    {
        CleanDefaultsTest::SetUp();
        // Clears the global defaults so that an appearance written by an earlier test cannot
        // change what this one reads.
        global().resetForTesting();
        // The sink drops "launch" signals, so each expectation on signals_ counts only the signals
        // that the test's own calls cause.
        TelemetryStore::shared().setSink([this](const QString& s, const TelemetryStore::Parameters& p) {
            if (s != QLatin1String("launch"))
                signals_.push_back({s, p.value(QStringLiteral("state")), p.value(QStringLiteral("source"))});
        });
        // The connection and the observer below are tied to context, so they stop when the fixture
        // object is destroyed.
        QObject::connect(&store, &DisplayStore::onChange, &context, [this] { ++changes; });
        // The notice is posted rather than delivered at once, so this counter moves only after
        // QCoreApplication::sendPostedEvents().
        platform::NotificationCenter::shared().observe(QString::fromLatin1(trueToneDidChange), &context,
                                                       [this](const QVariant&) { ++trueToneNotices; });
    }
    void TearDown() override
    {
        // The sink captures this, so it is cleared before the fixture goes away and can no longer
        // be called into a dead object.
        TelemetryStore::shared().setSink(nullptr);
        global().resetForTesting();
        CleanDefaultsTest::TearDown();
    }
    static platform::DefaultsDomain& global() { return platform::DefaultsDomain::named(QStringLiteral("NSGlobalDomain")); }

    DisplayStore store;
    QObject context;
    std::vector<Signal> signals_;
    int changes = 0;
    int trueToneNotices = 0;
};

// One row of the parameterized suite: the setter call, how to read the result back from the
// machine, and the one signal and notice count it must produce.
struct ToggleCase {
    const char* name;
    std::function<void(DisplayStore&)> call;
    std::function<bool(const SimMachine&)> machineState; // the switch as the machine shows it afterwards
    bool expected;
    Signal signal;
    // Notices expected after posted events are flushed: 1 for the True Tone rows and 0 for the
    // others.
    int trueToneNotices;
};
// Prints only the case name, because the std::function members cannot be printed.
void PrintTo(const ToggleCase& c, std::ostream* os) { *os << c.name; }

class AppearanceToggleTest : public AppearanceTogglesTest, public ::testing::WithParamInterface<ToggleCase> {};

TEST_P(AppearanceToggleTest, SwitchesTheMachineSendsItsSignalAndAnnouncesOneChange)
{
    const ToggleCase& c = GetParam();
    const auto machine = useMachine(everything);
    ASSERT_TRUE(machine);
    c.call(store);
    EXPECT_EQ(c.machineState(*machine), c.expected);
    EXPECT_EQ(signals_, std::vector<Signal>{c.signal});
    EXPECT_EQ(changes, 1);
    // Flushes posted events so that a True Tone notice, which is deferred, has been delivered
    // before it is counted.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(trueToneNotices, c.trueToneNotices);
}

// Readers that return each switch as the simulated machine now holds it, used as
// ToggleCase::machineState.
const auto dark = [](const SimMachine& m) { return m.appearance().dark(); };
const auto nightShift = [](const SimMachine& m) { return m.appearance().nightShift().enabled; };
const auto trueTone = [](const SimMachine& m) { return m.appearance().trueTone().enabled; };

// The last argument makes each case's name the test suffix, so a failure names the switch and
// direction, such as Switches/AppearanceToggleTest.DarkOn.
INSTANTIATE_TEST_SUITE_P(
    Switches, AppearanceToggleTest,
    ::testing::Values(
        ToggleCase{"DarkOn", [](DisplayStore& s) { s.setDarkMode(true, "manual"); }, dark, true,
                   {"dark_mode_toggled", "enabled", "manual"}, 0},
        ToggleCase{"LightFromPreset", [](DisplayStore& s) { s.setDarkMode(false, "preset"); }, dark, false,
                   {"dark_mode_toggled", "disabled", "preset"}, 0},
        ToggleCase{"NightShiftOn", [](DisplayStore& s) { s.setNightShift(true, "manual"); }, nightShift, true,
                   {"night_shift_toggled", "enabled", "manual"}, 0},
        ToggleCase{"NightShiftOffFromPreset", [](DisplayStore& s) { s.setNightShift(false, "preset"); }, nightShift, false,
                   {"night_shift_toggled", "disabled", "preset"}, 0},
        ToggleCase{"TrueToneOff", [](DisplayStore& s) { s.setTrueTone(false, "manual"); }, trueTone, false,
                   {"true_tone_toggled", "disabled", "manual"}, 1},
        ToggleCase{"TrueToneOnFromPreset", [](DisplayStore& s) { s.setTrueTone(true, "preset"); }, trueTone, true,
                   {"true_tone_toggled", "enabled", "preset"}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Setting dark on a machine that is already dark is still sent to the system as one request and
// still sends its signal. Turning it off then reads light, and both calls raise onChange, so
// changes ends at 2.
TEST_F(AppearanceTogglesTest, DarkModeAlreadyOnStillAsksTheSystemAndTheAppearanceReadsDark)
{
    const auto machine = useMachine(R"({"appearance": "dark"})");
    ASSERT_TRUE(machine);
    store.setDarkMode(true, "manual");
    EXPECT_EQ(machine->appearance().appearanceSwitches(), std::vector<bool>{true});
    EXPECT_EQ(signals_, (std::vector<Signal>{{"dark_mode_toggled", "enabled", "manual"}}));
    EXPECT_TRUE(isSystemDarkModeEnabled());

    store.setDarkMode(false, "manual");
    EXPECT_FALSE(machine->appearance().dark());
    EXPECT_FALSE(isSystemDarkModeEnabled());
    EXPECT_EQ(changes, 2);
}

// Three machines where Night Shift and True Tone are absent, unsupported, or True Tone is
// unavailable. No request, signal, change or notice may follow. The counters are not reset between
// cases, so a stray event in one case also fails every later case.
TEST_F(AppearanceTogglesTest, MissingFacilitiesAreLeftAloneWithoutSignalOrNotice)
{
    struct Case {
        const char* name;
        const char* json;
    };
    const Case cases[] = {
        {"neither described", R"({})"},
        {"unsupported", R"({"nightShift": {"supported": false}, "trueTone": {"supported": false, "available": false}})"},
        {"True Tone unavailable", R"({"trueTone": {"available": false, "enabled": false}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto machine = useMachine(c.json);
        ASSERT_TRUE(machine);
        store.setTrueTone(true, "manual");
        store.setNightShift(true, "manual");
        QCoreApplication::sendPostedEvents();
        EXPECT_TRUE(machine->appearance().nightShiftRequests().empty()) << "the client is not asked";
        EXPECT_TRUE(machine->appearance().trueToneRequests().empty()) << "the client is not asked";
        EXPECT_FALSE(machine->appearance().trueTone().enabled);
        EXPECT_TRUE(signals_.empty());
        EXPECT_EQ(changes, 0);
        EXPECT_EQ(trueToneNotices, 0);
    }
}

// The observer added here runs in the same flush as the fixture's own observer. The notice count
// is still 0 right after the setter returns and is 1 only after the flush. At that point
// trueToneClient() already reports the new disabled state.
TEST_F(AppearanceTogglesTest, TrueToneNoticeArrivesOnlyAfterTheSetterReturned)
{
    const auto machine = useMachine(everything);
    ASSERT_TRUE(machine);
    bool enabledWhenNoticed = true;
    platform::NotificationCenter::shared().observe(QString::fromLatin1(trueToneDidChange), &context,
                                                   [&](const QVariant&) { enabledWhenNoticed = trueToneClient().enabled(); });
    store.setTrueTone(false, "manual");
    EXPECT_EQ(trueToneNotices, 0);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(trueToneNotices, 1);
    EXPECT_FALSE(enabledWhenNoticed) << "observers read the new state";
}

} // namespace
