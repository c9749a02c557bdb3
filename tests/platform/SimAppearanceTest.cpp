/*
 * Tests the appearance facet of the simulated machine. It checks how appearance, night shift and
 * true tone are read from a JSON description and that bad descriptions are rejected with the
 * field's path in the error. It also checks how the platform wrappers (the appearance switch, the
 * blue-light client and the true-tone client) act on the current machine. Requests made through
 * the wrappers change the simulated state and are recorded. Changes made through the machine's own
 * change methods stand for the system acting by itself and are not recorded as requests.
 */
#include "platform/Appearance.h"
#include "platform/Defaults.h"
#include "platform/Notifications.h"
#include "platform/sim/SimMachine.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include <string>

using platform::sim::SimMachine;
using platform::sim::SimNightShift;
using platform::sim::SimTrueTone;
namespace corebrightness = platform::corebrightness;

namespace {

// The global defaults domain, where the appearance switch writes its style key.
platform::DefaultsDomain& global()
{
    return platform::DefaultsDomain::named(QStringLiteral("NSGlobalDomain"));
}

class SimAppearanceTest : public ::testing::Test {
protected:
    void SetUp() override { global().resetForTesting(); }
    // The status block is removed and posted events are flushed before the current machine is
    // cleared, so no queued notice runs against a machine that is gone.
    void TearDown() override
    {
        corebrightness::BlueLightClient().setStatusNotificationBlock(nullptr);
        QCoreApplication::sendPostedEvents();
        SimMachine::setCurrent(nullptr);
        global().resetForTesting();
    }
};

TEST_F(SimAppearanceTest, DescriptionGivesTheStatesAndDefaults)
{
    // The expected night shift values are given as {supported, enabled} and true tone as
    // {supported, available, enabled}.
    struct Case {
        const char* name;
        const char* json;
        bool dark;
        SimNightShift nightShift;
        SimTrueTone trueTone;
    };
    // An empty object for a facility means supported and off, and for true tone also available; an
    // absent facility is unsupported.
    const Case cases[] = {
        {"nothing described: light, neither facility", R"({})", false, {false, false}, {false, false, false}},
        {"described facilities are supported and off", R"({"appearance": "light", "nightShift": {}, "trueTone": {}})", false,
         {true, false}, {true, true, false}},
        {"all given", R"({"appearance": "dark", "nightShift": {"supported": true, "enabled": true},
                          "trueTone": {"supported": true, "available": false, "enabled": true}})",
         true, {true, true}, {true, false, true}},
        {"unsupported", R"({"nightShift": {"supported": false}, "trueTone": {"supported": false, "available": false}})", false,
         {false, false}, {false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        const auto machine = SimMachine::fromJson(c.json, &error);
        ASSERT_TRUE(machine) << error.toStdString();
        EXPECT_EQ(machine->appearance().dark(), c.dark);
        EXPECT_EQ(machine->appearance().nightShift(), c.nightShift);
        EXPECT_EQ(machine->appearance().trueTone(), c.trueTone);
    }

    // The embedded default machine is light, supports night shift and has true tone available.
    const auto standard = SimMachine::embeddedDefault();
    EXPECT_FALSE(standard->appearance().dark());
    EXPECT_TRUE(standard->appearance().nightShift().supported);
    EXPECT_TRUE(standard->appearance().trueTone().available);
}

struct BadAppearance {
    const char* name;
    const char* json;
    const char* errorStart;
};
// Lets gtest print a failing parameter by its case name.
void PrintTo(const BadAppearance& c, std::ostream* os) { *os << c.name; }

class BadAppearanceTest : public ::testing::TestWithParam<BadAppearance> {};

TEST_P(BadAppearanceTest, IsRejectedNamingTheField)
{
    QString error;
    // A rejected description yields a null machine, with the reason written to error.
    EXPECT_EQ(SimMachine::fromJson(QByteArray(GetParam().json), &error), nullptr);
    EXPECT_TRUE(error.startsWith(QLatin1String(GetParam().errorStart))) << "error: " << error.toStdString();
}

// The cases show that appearance values are case-sensitive, that enabling without support is
// refused, and that an unsupported true tone must also say it is not available. Unknown field
// names are echoed exactly as given. The last argument names each instantiation after its case.
INSTANTIATE_TEST_SUITE_P(
    Descriptions, BadAppearanceTest,
    ::testing::Values(
        BadAppearance{"UnknownAppearance", R"({"appearance": "Dark"})", "machine.appearance:"},
        BadAppearance{"AppearanceNotText", R"({"appearance": true})", "machine.appearance:"},
        BadAppearance{"NightShiftNotObject", R"({"nightShift": true})", "machine.nightShift:"},
        BadAppearance{"NightShiftFieldNotBool", R"({"nightShift": {"enabled": "yes"}})", "machine.nightShift.enabled:"},
        BadAppearance{"NightShiftUnknownField", R"({"nightShift": {"on": true}})", "machine.nightShift.on:"},
        BadAppearance{"NightShiftOnWithoutSupport", R"({"nightShift": {"supported": false, "enabled": true}})",
                      "machine.nightShift.enabled:"},
        BadAppearance{"TrueToneAvailableWithoutSupport", R"({"trueTone": {"supported": false}})", "machine.trueTone.available:"},
        BadAppearance{"TrueToneUnknownField", R"({"trueTone": {"avaliable": true}})", "machine.trueTone.avaliable:"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimAppearanceTest, SwitchingTheAppearanceWritesTheGlobalDomainAndTellsOtherProcesses)
{
    // useMachine yields the machine that the platform calls below act on.
    const auto machine = testing_support::useMachine(R"({"appearance": "light"})");
    ASSERT_TRUE(machine);
    int notices = 0;
    QObject context;
    // observe returns false when there is no session bus, and the message says so.
    ASSERT_TRUE(platform::DistributedNotificationCenter::shared().observe(
        QStringLiteral("AppleInterfaceThemeChangedNotification"), &context, [&](const auto&) { ++notices; }))
        << "no session bus";

    // Switching to dark writes "Dark" to the style key and posts a distributed notice.
    platform::appearance::setAppearanceThemeLegacy(true);
    EXPECT_TRUE(machine->appearance().dark());
    EXPECT_EQ(global().object(QStringLiteral("AppleInterfaceStyle")), QVariant(QStringLiteral("Dark")));
    // qWaitFor is used because the notice arrives over the bus asynchronously.
    EXPECT_TRUE(QTest::qWaitFor([&] { return notices >= 1; }, 5000));

    // A change from the machine side removes the style key rather than writing a light value, and
    // it is not counted as a switch request.
    machine->appearance().changeAppearance(false); // in the system's own settings
    EXPECT_FALSE(machine->appearance().dark());
    EXPECT_FALSE(global().object(QStringLiteral("AppleInterfaceStyle")).isValid());
    EXPECT_EQ(machine->appearance().appearanceSwitches(), std::vector<bool>{true}) << "only the switch's own request";
}

TEST_F(SimAppearanceTest, NightShiftStatusBlockRunsOnTheMainLoopAfterEachChange)
{
    const auto machine = testing_support::useMachine(R"({"nightShift": {"enabled": false}})");
    ASSERT_TRUE(machine);
    corebrightness::BlueLightClient client;
    int calls = 0;
    client.setStatusNotificationBlock([&] { ++calls; });

    EXPECT_TRUE(client.setEnabled(true));
    EXPECT_TRUE(machine->appearance().nightShift().enabled);
    corebrightness::BlueLightStatus status;
    ASSERT_TRUE(client.getBlueLightStatus(&status));
    EXPECT_TRUE(status.enabled);
    // The status block is posted to the main loop, not called inside setEnabled; sendPostedEvents
    // delivers it.
    EXPECT_EQ(calls, 0) << "not from inside the request";
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(calls, 1);

    // Setting night shift to its current value posts nothing, so only the turn-off adds a call
    // here.
    machine->appearance().changeNightShift(true); // no change, no notice
    machine->appearance().changeNightShift(false); // the system's schedule turns it off
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(calls, 2);

    machine->appearance().changeNightShift(true);
    // Clearing the block before delivery suppresses the queued notice, so the block is looked up
    // when the notice is delivered.
    client.setStatusNotificationBlock(nullptr); // removed before the notice is delivered
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(calls, 2);
    // Only the client's setEnabled counts as a request; machine-side changes are not recorded.
    EXPECT_EQ(machine->appearance().nightShiftRequests(), std::vector<bool>{true});
}

TEST_F(SimAppearanceTest, RequestsWhereAFacilityIsMissingAreRecordedAndChangeNothing)
{
    // No nightShift entry means night shift is unsupported; true tone is supported but not
    // available.
    const auto machine = testing_support::useMachine(R"({"trueTone": {"available": false}})");
    ASSERT_TRUE(machine);
    corebrightness::BlueLightClient nightShift;
    corebrightness::TrueToneClient trueTone;
    EXPECT_FALSE(corebrightness::BlueLightClient::supportsBlueLightReduction());
    // The refused request is still recorded, as the request lists at the end show.
    EXPECT_FALSE(nightShift.setEnabled(true));
    corebrightness::BlueLightStatus status;
    EXPECT_FALSE(nightShift.getBlueLightStatus(&status));
    EXPECT_FALSE(machine->appearance().nightShift().enabled);

    EXPECT_TRUE(trueTone.supported());
    EXPECT_FALSE(trueTone.available());
    EXPECT_FALSE(trueTone.setEnabled(true));
    EXPECT_FALSE(trueTone.enabled());

    // Replaces the true tone state from the machine side, making the facility available.
    machine->appearance().setTrueTone({true, true, false}); // a display that makes it available was attached
    EXPECT_TRUE(trueTone.setEnabled(true));
    EXPECT_TRUE(trueTone.enabled());
    EXPECT_EQ(machine->appearance().nightShiftRequests(), std::vector<bool>{true});
    // Both true tone requests are recorded, the refused one and the accepted one.
    EXPECT_EQ(machine->appearance().trueToneRequests(), (std::vector<bool>{true, true}));
}

} // namespace
