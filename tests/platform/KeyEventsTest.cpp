/*
 * Tests the simulated keyboard event path. Session taps made through keys:: are registered in the
 * SimMachine's key event model, and a posted event passes through the enabled taps newest first,
 * then the hot keys. Each event leaves an outcome with a fate. ThreadTap runs each tap on its own
 * thread and run loop, so the test thread can serve the simulator through settled() while tap
 * callbacks run elsewhere. Further tests cover tap timeouts, taps the driver disables,
 * accessibility trust and its notice, workspace application notices, and how the machine's JSON
 * description sets trust.
 */
#include "TestSupport.h"

#include "platform/KeyEvents.h"
#include "platform/Notifications.h"
#include "platform/RunningApplications.h"
#include "platform/sim/SimMachine.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>
#include <thread>

using namespace testing_support;
using namespace platform;
using platform::sim::SimKeyEvents;
using platform::sim::SimMachine;

namespace {


// Serves the simulator until its key event queue is idle, so outcomes and tap counters are final
// when checked. Tests assert the result, so a queue that never drains fails the test rather than
// reading partial outcomes.
bool settled()
{
    return serveUntil([] { return SimMachine::current().keyEvents().idle(); });
}

// A tap with its own thread and run loop, answering with `answer`.
class ThreadTap {
public:
    // The default mask takes key-down and system-defined (media key) events.
    explicit ThreadTap(keys::TapCallback answer, uint64_t mask = keys::maskBit(keys::keyDown) | keys::maskBit(keys::systemDefined))
    {
        // The callback runs on the tap's thread while the test reads from its own, so the counter
        // is atomic and the type list is guarded by the mutex.
        port = keys::createSessionTap(mask, [this, answer](uint32_t type, const keys::Event& event) {
            seen.fetch_add(1);
            {
                std::lock_guard lock(mutex);
                types.push_back(type);
            }
            return answer(type, event);
        });
        // Creation returns null without accessibility trust; then no thread or loop exists and
        // tests check `port` themselves.
        if (!port)
            return;
        auto source = keys::createRunLoopSource(port);
        // `ready` lives on the constructor's stack. The busy-wait below keeps it alive until the
        // thread sets it, and makes sure `loop` is set and the source attached before any event is
        // posted.
        std::atomic<bool> ready{false};
        thread = std::thread([this, source, &ready] {
            loop = RunLoop::current();
            source->addTo(loop);
            ready = true;
            loop->run();
        });
        while (!ready)
            std::this_thread::yield();
    }
    // Stopping the loop lets run() return so the join can finish; invalidating last removes the
    // tap from the simulator's list. A thread the test already joined is no longer joinable and is
    // skipped.
    ~ThreadTap()
    {
        if (loop)
            loop->stop();
        if (thread.joinable())
            thread.join();
        if (port)
            port->invalidate();
    }
    // Copies under the lock, so the caller gets a snapshot the tap thread cannot change.
    std::vector<uint32_t> seenTypes()
    {
        std::lock_guard lock(mutex);
        return types;
    }

    keys::TapPortPtr port;
    std::shared_ptr<RunLoop> loop;
    std::thread thread;
    std::atomic<int> seen{0};
    std::mutex mutex;
    std::vector<uint32_t> types;
};

// Returning the event unchanged lets it go on.
std::optional<keys::Event> passAll(uint32_t, const keys::Event& e) { return e; }
// Returning nothing swallows the event.
std::optional<keys::Event> dropAll(uint32_t, const keys::Event&) { return std::nullopt; }

class KeyEventsTest : public CleanDefaultsTest {
protected:
    SimKeyEvents& keys() { return SimMachine::current().keyEvents(); }
    // Keeps only the fates, in the order the simulator recorded the outcomes.
    std::vector<SimKeyEvents::Fate> fates()
    {
        std::vector<SimKeyEvents::Fate> out;
        for (const auto& o : keys().outcomes())
            out.push_back(o.fate);
        return out;
    }
};

using Fate = SimKeyEvents::Fate;

TEST_F(KeyEventsTest, MediaKeyEventsCarryTheKeyTypeStateAndRepeatInTheirFirstDataWord)
{
    // From the expected words, the key type sits in the upper 16 bits (2 gives 0x0002, 7 gives
    // 0x0007). Press and release differ in the next byte, and repeat sets the lowest bit.
    const keys::Event press = keys::mediaKeyEvent(2, true);
    EXPECT_EQ(press.type, keys::systemDefined);
    EXPECT_EQ(press.subtype, keys::auxiliaryKeySubtype);
    EXPECT_EQ(press.data1, 0x00020A00);
    EXPECT_EQ(keys::mediaKeyEvent(7, false, true).data1, 0x00070B01);
}

TEST_F(KeyEventsTest, TapsNeedAccessibilityTrustAndNewOnesGoFirst)
{
    // Without trust, tap creation fails and the trust query reports the simulator's flag.
    keys().setTrusted(false);
    EXPECT_EQ(keys::createSessionTap(keys::maskBit(keys::keyDown), passAll), nullptr);
    EXPECT_FALSE(accessibility::isProcessTrusted());

    keys().setTrusted(true);
    const auto first = keys::createSessionTap(keys::maskBit(keys::keyDown), passAll);
    const auto second = keys::createSessionTap(keys::maskBit(keys::keyDown), passAll);
    ASSERT_TRUE(first && second);
    // The newer tap is listed first.
    EXPECT_EQ(keys().taps(), (std::vector<keys::TapPortPtr>{second, first}));

    // An invalidated port leaves the tap list at once.
    first->invalidate();
    EXPECT_EQ(keys().taps(), (std::vector<keys::TapPortPtr>{second}));
    EXPECT_EQ(keys::createRunLoopSource(first), nullptr) << "no source for an invalidated port";
    // Forces run loop source creation to fail even for a live port.
    keys().setRunLoopSourceFails(true);
    EXPECT_EQ(keys::createRunLoopSource(second), nullptr);
}

TEST_F(KeyEventsTest, TheTapsAnswerDecidesWhatReachesTheApplications)
{
    struct Case {
        const char* what;
        keys::Event event;
        uint64_t mask;
        keys::TapCallback answer;
        bool enabled;
        Fate fate;
        int seen;
    };
    const uint64_t keyDowns = keys::maskBit(keys::keyDown);
    // The media key is system-defined and key-up is outside a key-down mask. Such events, and
    // events reaching a disabled tap, never call the tap (seen 0) and pass unchanged even though
    // the tap would drop them.
    const Case cases[] = {
        {"passed by the tap", keys::keyEvent(keys::keyDown, 144), keyDowns, passAll, true, Fate::passed, 1},
        {"dropped by the tap", keys::keyEvent(keys::keyDown, 144), keyDowns, dropAll, true, Fate::dropped, 1},
        {"outside the tap's mask", keys::mediaKeyEvent(2, true), keyDowns, dropAll, true, Fate::passed, 0},
        {"key-up outside the mask", keys::keyEvent(keys::keyUp, 144), keyDowns, dropAll, true, Fate::passed, 0},
        {"tap disabled", keys::keyEvent(keys::keyDown, 144), keyDowns, dropAll, false, Fate::passed, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Made inside the loop and destroyed at the end of each pass, so each case has exactly one
        // tap.
        ThreadTap tap(c.answer, c.mask);
        ASSERT_TRUE(tap.port);
        tap.port->setEnabled(c.enabled);
        // Cleared after the tap is set up, so only the posted event's outcome is counted.
        keys().clearOutcomes();
        keys().post(c.event);
        ASSERT_TRUE(settled());
        EXPECT_EQ(fates(), std::vector<Fate>{c.fate});
        EXPECT_EQ(tap.seen.load(), c.seen);
    }
}

TEST_F(KeyEventsTest, ATapChangesTheEventForTheTapsBehindItAndTheApplications)
{
    ThreadTap behind(passAll);
    // Made after `behind`, so it is newer and sees the event first. Its change from 144 to 145 is
    // what the application receives, and `behind` still sees the event once.
    ThreadTap head([](uint32_t, keys::Event e) -> std::optional<keys::Event> {
        e.keyCode = 145;
        return e;
    });
    keys().keyDown(144);
    ASSERT_TRUE(settled());
    ASSERT_EQ(keys().outcomes().size(), 1u);
    EXPECT_EQ(keys().outcomes()[0].event.keyCode, 145);
    EXPECT_EQ(behind.seen.load(), 1);
}

TEST_F(KeyEventsTest, AStoppedRunLoopOrALoopNeverAttachedLetsEventsPass)
{
    ThreadTap tap(dropAll);
    // The port stays valid, but no loop serves it any longer. `unattached` below never gets a run
    // loop source. Both would drop the event, yet it passes.
    tap.loop->stop();
    tap.thread.join();
    const auto unattached = keys::createSessionTap(keys::maskBit(keys::keyDown), dropAll);
    keys().keyDown(144);
    ASSERT_TRUE(settled());
    EXPECT_EQ(fates(), std::vector<Fate>{Fate::passed});
}

TEST_F(KeyEventsTest, ATapTooSlowIsTurnedOffAndToldWhileTheEventGoesOn)
{
    // With 50 ms, the simulator gives up on a tap that has not answered within that time.
    keys().setTapTimeout(std::chrono::milliseconds(50));
    std::atomic<bool> release{false};
    // The key-down call blocks until released. The later disable notice returns at once because
    // its type differs.
    ThreadTap tap([&release](uint32_t type, const keys::Event& e) -> std::optional<keys::Event> {
        if (type == keys::keyDown)
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return std::nullopt;
    });
    keys().keyDown(144);
    // Waits until the simulator has turned the tap off while its callback is still blocked.
    ASSERT_TRUE(serveUntil([&] { return !tap.port->isEnabled(); }));
    // Unblocks the tap thread, which then receives the disable notice, so the seen order is
    // key-down then tapDisabledByTimeout.
    release = true;
    ASSERT_TRUE(settled());
    // The stalled tap would have dropped the event, but it went on unchanged.
    EXPECT_EQ(fates(), std::vector<Fate>{Fate::passed});
    EXPECT_EQ(tap.seenTypes(), (std::vector<uint32_t>{keys::keyDown, keys::tapDisabledByTimeout}));
}

TEST_F(KeyEventsTest, TheDriverTurnsEnabledTapsOffAndTellsThem)
{
    ThreadTap on(passAll);
    ThreadTap off(passAll);
    off.port->setEnabled(false);
    // The timeout turns `on` off first, so the user-input call finds no enabled tap to tell.
    keys().timeOutTaps();
    keys().disableTapsByUserInput();
    ASSERT_TRUE(settled());
    EXPECT_FALSE(on.port->isEnabled());
    EXPECT_EQ(on.seenTypes(), std::vector<uint32_t>{keys::tapDisabledByTimeout}) << "a disabled tap is not told twice";
    EXPECT_TRUE(off.seenTypes().empty());
}

TEST_F(KeyEventsTest, HotKeysTakeTheirCombinationAfterTheTaps)
{
    std::vector<bool> calls;
    const hotkeys::Combination combination{11, keys::flagControl | keys::flagOption};
    // Registering returns a nonzero token; a second registration of the same combination returns
    // 0.
    const int token = hotkeys::registerHotKey(combination, [&](bool pressed) { calls.push_back(pressed); });
    ASSERT_NE(token, 0);
    EXPECT_EQ(hotkeys::registerHotKey(combination, [](bool) {}), 0) << "a combination has one holder";

    // The extra 0x1 bit does not stop the match, and the flagless key-up of 11 counts as the
    // combination's release (pressed false).
    keys().keyDown(11, keys::flagControl | keys::flagOption | 0x1); // a device bit beside the combination's
    keys().keyUp(11);
    // Control alone is a different combination, so the event passes.
    keys().keyDown(11, keys::flagControl); // another combination
    ASSERT_TRUE(settled());
    EXPECT_EQ(fates(), (std::vector<Fate>{Fate::hotKey, Fate::hotKey, Fate::passed}));
    EXPECT_EQ(calls, (std::vector<bool>{true, false}));

    {
        ThreadTap swallowing(dropAll);
        keys().clearOutcomes();
        keys().keyDown(11, keys::flagControl | keys::flagOption);
        ASSERT_TRUE(settled());
        EXPECT_EQ(fates(), std::vector<Fate>{Fate::dropped}) << "a tap sees keys before hot keys";
    }
    // Unregistering frees the combination for a new holder.
    hotkeys::unregisterHotKey(token);
    EXPECT_TRUE(keys().hotKeys().empty());
    EXPECT_NE(hotkeys::registerHotKey(combination, [](bool) {}), 0);
}

TEST_F(KeyEventsTest, ATrustChangeIsAnnouncedOnceOnTheMainLoop)
{
    QObject context;
    int notices = 0;
    accessibility::observeTrustChanges(&context, [&] { ++notices; });
    // Trust already holds, so nothing changes. Of the two false settings, only the first is a
    // change.
    keys().setTrusted(true); // no change
    keys().setTrusted(false);
    keys().setTrusted(false);
    EXPECT_EQ(notices, 0) << "delivered from the main loop";
    QCoreApplication::processEvents();
    EXPECT_EQ(notices, 1);
}

TEST_F(KeyEventsTest, WorkspaceNoticesFollowTheApplications)
{
    std::vector<std::pair<workspace::ApplicationEvent, int64_t>> notices;
    const int token = workspace::observeApplications([&](workspace::ApplicationEvent e, const auto& app) {
        // A notice without an application records -1.
        notices.emplace_back(e, app ? app->processIdentifier : -1);
    });
    auto& apps = SimMachine::current().applications();
    apps.launch({4242, QStringLiteral("com.spotify.client"), QStringLiteral("Spotify")});
    EXPECT_TRUE(apps.activate(4242));
    // The test process's own identifier can be activated, beside the launched 4242.
    EXPECT_TRUE(apps.activate(workspace::currentApplication().processIdentifier)) << "this process can come to the front";
    // Activating or terminating an unknown or already ended process returns false and gives no
    // notice.
    EXPECT_FALSE(apps.activate(99999));
    EXPECT_TRUE(apps.terminate(4242));
    EXPECT_FALSE(apps.terminate(4242));
    // Notices arrive on the main loop, so they are delivered here before the observer is removed.
    QCoreApplication::processEvents();
    workspace::removeApplicationObserver(token);
    using E = workspace::ApplicationEvent;
    EXPECT_EQ(notices, (std::vector<std::pair<E, int64_t>>{{E::didLaunch, 4242},
                                                           {E::didActivate, 4242},
                                                           {E::didActivate, QCoreApplication::applicationPid()},
                                                           {E::didTerminate, 4242}}));
    EXPECT_TRUE(apps.running().empty());
}

TEST_F(KeyEventsTest, TheDescriptionSaysWhetherLumivoIsTrusted)
{
    QString error;
    // An explicit false turns trust off. Without an accessibility section the machine is trusted.
    auto machine = SimMachine::fromJson(R"({"displays": [], "accessibility": {"trusted": false}})", &error);
    ASSERT_TRUE(machine) << error.toStdString();
    EXPECT_FALSE(machine->keyEvents().trusted());
    EXPECT_TRUE(SimMachine::fromJson(R"({"displays": []})")->keyEvents().trusted());

    // A non-boolean value, or a misspelt field, fails parsing with an error that begins with the
    // field's path.
    EXPECT_FALSE(SimMachine::fromJson(R"({"displays": [], "accessibility": {"trusted": 1}})", &error));
    EXPECT_EQ(error.toStdString(), "machine.accessibility.trusted: must be true or false");
    EXPECT_FALSE(SimMachine::fromJson(R"({"displays": [], "accessibility": {"trustd": true}})", &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("machine.accessibility.trustd"))) << error.toStdString();
}

} // namespace
