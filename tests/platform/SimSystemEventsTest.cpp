/*
 * Tests the simulated machine in three ways. It checks how a JSON description is accepted, or
 * refused with an error naming the path to the bad field. It checks how a simulated power source
 * shows through the platform power API and its posted notices. It checks how simulated screen lock
 * and unlock reach observers of the distributed notification center. The two tests that install a
 * machine clear it with SimMachine::setCurrent(nullptr) at their end, so later tests start without
 * it.
 */
#include "TestSupport.h"

#include "platform/Location.h"
#include "platform/Notifications.h"
#include "platform/SystemEvents.h"
#include "platform/sim/SimMachine.h"

#include <QElapsedTimer>

using platform::sim::SimMachine;
using platform::sim::SimSystemEvents;

TEST(SimSystemEvents, DescriptionsAreReadOrRefusedWithTheFieldAtFault)
{
    struct Case {
        const char* json;
        const char* error; // empty: accepted
    };
    // A null power source is accepted, as long as notices are marked unavailable. A missing
    // longitude draws the same range message as an out-of-range latitude would. An unknown key or
    // a non-object value is refused under its full path.
    const Case cases[] = {
        {R"({"powerSource": "battery"})", ""},
        {R"({"powerSource": null, "powerNoticesUnavailable": true})", ""},
        {R"({"powerSource": "mains"})", "machine.powerSource: must be \"ac\", \"battery\" or null"},
        {R"({"powerNoticesUnavailable": 1})", "machine.powerNoticesUnavailable: must be true or false"},
        {R"({"location": {"authorization": "authorized", "locations": [{"latitude": -33.9, "longitude": 151.2}]}})", ""},
        {R"({"location": {"authorization": "always"}})",
         "machine.location.authorization: must be \"notDetermined\", \"authorized\", \"denied\" or \"restricted\""},
        {R"({"location": {"locations": [{"latitude": 91, "longitude": 0}]}})",
         "machine.location.locations[0].latitude: must be a number from -90 to 90"},
        {R"({"location": {"locations": [{"latitude": 0}]}})",
         "machine.location.locations[0].longitude: must be a number from -180 to 180"},
        {R"({"location": {"accuracy": 5}})", "machine.location.accuracy: is not a known field"},
        {R"({"location": 3})", "machine.location: must be an object"},
    };
    for (const Case& c : cases) {
        QString error;
        const auto machine = SimMachine::fromJson(c.json, &error);
        // A machine must come back exactly when the expected error is empty. The error text must
        // then match character for character, starting with the machine. prefix and the path down
        // to the field, such as machine.location.locations[0].
        EXPECT_EQ(bool(machine), !*c.error) << c.json;
        EXPECT_EQ(error, QString::fromUtf8(c.error)) << c.json;
    }
}

TEST(SimSystemEvents, ThePowerSourceAndItsNotices)
{
    const auto machine = testing_support::useMachine(R"({"powerSource": "battery"})");
    EXPECT_EQ(platform::power::providingPowerSourceType(), QStringLiteral("Battery Power"));
    int notices = 0;
    // A token of 0 means observing is impossible, as the second machine below shows, so here it
    // must be non-zero.
    const int token = platform::power::observe([&] { ++notices; });
    ASSERT_NE(token, 0);
    machine->systemEvents().setPowerSource(SimSystemEvents::PowerSource::ac);
    EXPECT_EQ(notices, 0) << "notices come on the main loop";
    // Sending posted events delivers the one notice that the switch to AC queued.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(platform::power::providingPowerSourceType(), QStringLiteral("AC Power"));
    // Both calls queue notices. The observer is removed before they are delivered, so the count
    // stays at 1.
    machine->systemEvents().notePowerInformationChanged();
    machine->systemEvents().setPowerSource(SimSystemEvents::PowerSource::none);
    platform::power::removeObserver(token); // a notice queued before removal is not delivered
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(notices, 1);
    // With PowerSource::none no source type is reported at all.
    EXPECT_EQ(platform::power::providingPowerSourceType(), std::nullopt);

    // A machine with power notices unavailable replaces the first, and observe then refuses with
    // token 0.
    testing_support::useMachine(R"({"powerNoticesUnavailable": true})");
    EXPECT_EQ(platform::power::observe([] {}), 0);
    platform::sim::SimMachine::setCurrent(nullptr);
}

TEST(SimSystemEvents, LockAndUnlockArePostedBetweenProcesses)
{
    const auto machine = testing_support::useMachine("{}");
    QObject context;
    QStringList seen;
    // Both names share one context object, and each delivery appends its own name, so the order of
    // arrival does not matter.
    for (const char* name : {platform::screenlock::screenIsLocked, platform::screenlock::screenIsUnlocked})
        ASSERT_TRUE(platform::DistributedNotificationCenter::shared().observe(
            QString::fromLatin1(name), &context, [&seen, name](const auto&) { seen.append(QString::fromLatin1(name)); }));
    machine->systemEvents().lockScreen();
    machine->systemEvents().unlockScreen();
    QElapsedTimer timer;
    timer.start();
    // Other programs on the bus may lock and unlock too: ours are among what arrives.
    const auto both = [&] {
        // The check uses the literal notification names, so the two constants must carry exactly
        // these values.
        return seen.contains(QStringLiteral("com.apple.screenIsLocked")) && seen.contains(QStringLiteral("com.apple.screenIsUnlocked"));
    };
    // The posts travel between processes and arrive asynchronously. The loop therefore polls the
    // event loop in 10 ms slices until both names are seen or 10 seconds pass.
    while (!both() && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(both()) << seen.join(QLatin1Char(' ')).toStdString();
    platform::sim::SimMachine::setCurrent(nullptr);
}
