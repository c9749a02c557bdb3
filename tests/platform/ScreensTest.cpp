/*
 * Tests the screens, workspace, monitor panel and alerts layers against a simulated machine built
 * from a JSON description. Most tests install a SimMachine through testing_support::useMachine and
 * change it by plugging, unplugging, changing modes, moving, rotating, sending monitor messages,
 * sleeping and waking. They then check what the platform functions report and which
 * reconfiguration notices reach registered callbacks. Notices are queued and delivered only when
 * the Qt event loop runs, so tests call processEvents before checking them. TearDown drains that
 * queue and clears the current machine and alert presenter so no state carries into the next test.
 */
#include "platform/AVService.h"
#include "platform/DisplayFacts.h"
#include "platform/DisplayServices.h"
#include "platform/FramebufferI2C.h"
#include "platform/MainThread.h"
#include "platform/Screens.h"
#include "platform/sim/SimMachine.h"

#include "SimHardwareSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include <atomic>
#include <functional>
#include <thread>

namespace screens = platform::screens;
namespace workspace = platform::workspace;
namespace monitorpanel = platform::monitorpanel;
namespace alerts = platform::alerts;
using platform::sim::SimMachine;
using sim_support::bytes;

namespace {

// One reconfiguration callback invocation; the defaulted equality lets whole recorded sequences be
// compared with a single EXPECT_EQ.
struct Notice {
    uint32_t displayID = 0;
    uint32_t flags = 0;
    bool operator==(const Notice&) const = default;
};
// gtest finds this overload to print a failing Notice, with flags in hex; the stream is switched
// back to decimal so output written after it is not affected.
void PrintTo(const Notice& n, std::ostream* os)
{
    *os << "{" << n.displayID << ", 0x" << std::hex << n.flags << std::dec << "}";
}

// Shorthands for the flag sets the tests expect. A topology change arrives as three separate
// notices for the same display: begin, then plugged or unplugged, then shape.
constexpr uint32_t begin = screens::beginConfiguration;
constexpr uint32_t plugged = screens::added | screens::enabled;
constexpr uint32_t unplugged = screens::removed | screens::disabled;
constexpr uint32_t shape = screens::desktopShapeChanged;

// Records every reconfiguration notice, and whether each arrived on the main thread.
class NoticeRecorder {
public:
    // Registers for the recorder's whole lifetime. Once any notice arrives off the main thread,
    // allOnMainThread becomes false and stays false.
    NoticeRecorder()
    {
        m_token = screens::registerReconfigurationCallback([this](uint32_t id, uint32_t flags) {
            notices.push_back({id, flags});
            allOnMainThread = allOnMainThread && platform::isMainThread();
        });
    }
    // Removing the callback here keeps notices delivered after the recorder is gone from calling
    // into a destroyed object.
    ~NoticeRecorder() { screens::removeReconfigurationCallback(m_token); }
    // Copying is deleted because the registered lambda captures this, and a copy would not own a
    // registration of its own.
    NoticeRecorder(const NoticeRecorder&) = delete;
    NoticeRecorder& operator=(const NoticeRecorder&) = delete;

    std::vector<Notice> notices;
    bool allOnMainThread = true;

private:
    // Token returned by registration; the destructor needs it to remove exactly this callback.
    int m_token = 0;
};

// Runs the Qt event loop several times, so queued notices and events posted while earlier ones are
// handled are all delivered before a test checks its recorders.
void processEvents()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// Maps each screen to its NSScreenNumber, in the order screens() returns them. A screen without
// that key yields 0, because toLongLong of an empty QVariant is 0.
std::vector<uint32_t> screenNumbers()
{
    std::vector<uint32_t> ids;
    for (const screens::Screen& s : screens::screens())
        ids.push_back(uint32_t(s.deviceDescription.value(QStringLiteral("NSScreenNumber")).toLongLong()));
    return ids;
}

class ScreensTest : public ::testing::Test {
protected:
    // Runs after every test of this fixture, including those in the notice-sequence suite that
    // derives from it.
    void TearDown() override
    {
        // Notices still queued must not reach the next test's callbacks.
        processEvents();
        // Clears the presenter so that a lambda capturing a finished test's locals is never called
        // again.
        alerts::setPresenter(nullptr);
        alerts::clearShownAlerts();
        // Drops the simulated machine so the next test starts from its own description.
        SimMachine::setCurrent(nullptr);
    }
};

// Display 5's "screen" object is merged over the default description. For display 5, the defaults
// are NSDeviceIsScreen "YES" and NSScreenNumber 5. A null value removes a key, a new key is added,
// and a given value replaces the default.
TEST_F(ScreensTest, ListOnlineDisplaysWithTheirDeviceDescriptions)
{
    const QString isScreen = QStringLiteral("NSDeviceIsScreen");
    const QString number = QStringLiteral("NSScreenNumber");
    struct Case {
        const char* what;
        const char* screen; // the display's "screen" field, if any
        // The exact map display 5 should report for this case.
        QVariantMap description;
    };
    const std::vector<Case> cases{
        {"by default", nullptr, {{isScreen, QStringLiteral("YES")}, {number, qlonglong(5)}}},
        {"not a screen", R"({"NSDeviceIsScreen": "NO"})", {{isScreen, QStringLiteral("NO")}, {number, qlonglong(5)}}},
        {"no number", R"({"NSScreenNumber": null})", {{isScreen, QStringLiteral("YES")}}},
        {"neither", R"({"NSScreenNumber": null, "NSDeviceIsScreen": null})", {}},
        {"another number", R"({"NSScreenNumber": 9})", {{isScreen, QStringLiteral("YES")}, {number, 9}}},
        {"an added entry", R"({"NSDeviceColorSpaceName": "NSCalibratedRGBColorSpace"})",
         {{isScreen, QStringLiteral("YES")}, {number, qlonglong(5)},
          {QStringLiteral("NSDeviceColorSpaceName"), QStringLiteral("NSCalibratedRGBColorSpace")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Builds the fragment spliced into display 5's object. For "not a screen" it becomes `,
        // "screen": {"NSDeviceIsScreen": "NO"}`; for "by default" it is empty, so no "screen"
        // field is written.
        const QByteArray screen = c.screen ? QByteArray(R"(, "screen": )") + c.screen : QByteArray();
        // Display 7 is offline and must not appear. Display 2 has no bounds, so it must get the
        // default frame of 1920x1080 at the origin.
        testing_support::useMachine(R"({"displays": [
            {"id": 7, "online": false},
            {"id": 5, "bounds": {"x": -1920, "y": 40, "width": 1920, "height": 1200})" + screen + R"(},
            {"id": 2}
        ]})");
        const auto all = screens::screens();
        // Online displays keep their described order, so index 0 is display 5 and index 1 is
        // display 2.
        ASSERT_EQ(all.size(), 2u) << "online displays only";
        EXPECT_EQ(all[0].deviceDescription, c.description);
        EXPECT_EQ(all[0].frame, QRect(-1920, 40, 1920, 1200));
        EXPECT_EQ(all[1].frame, QRect(0, 0, 1920, 1080));
        // Display 2 has no "screen" field, so its number comes from the default path, and that
        // path must store a 64-bit integer.
        EXPECT_EQ(all[1].deviceDescription.value(number).typeId(), QMetaType::LongLong) << "an integer, as the system gives";
        EXPECT_EQ(all[1].deviceDescription.value(number).toLongLong(), 2);
    }
}

// Shared machine for the notice tests: display 1 is built in, 2 is online with DDC, 3 is described
// offline, and 4 cannot rotate. The cases use 99 as an id no display has.
const char* const noticeMachine = R"({"architecture": "arm64", "displays": [
    {"id": 1, "builtIn": true, "bounds": {"x": 0, "y": 0, "width": 1512, "height": 982}},
    {"id": 2, "bounds": {"x": 1512, "y": -300, "width": 2560, "height": 1440}, "ddc": {}},
    {"id": 3, "online": false, "bounds": {"x": -1920, "y": 0, "width": 1920, "height": 1080}, "ddc": {}},
    {"id": 4, "bounds": {"x": 0, "y": 982, "width": 1920, "height": 1080}, "rotation": {"canRotate": false}}
]})";

// A host message with its checksum, straight to a display's monitor, and the moment the monitor takes to react.
void sendToMonitor(SimMachine& machine, uint32_t id, const char* message)
{
    // Instead of sleeping, the test advances the local VirtualTime clock by 100 ms, which is the
    // delay the monitor takes to react.
    sim_support::VirtualTime time;
    // withChecksum appends the checksum to the given bytes, and the result goes over the AV
    // transport.
    machine.monitor(id)->write(platform::sim::SimTransport::av, sim_support::withChecksum(message));
    time.clock.advance(std::chrono::milliseconds(100));
}

// One scenario for the notice-sequence suite: the action to run on the machine, and the notices it
// must produce once the event loop runs.
struct SequenceCase {
    const char* name;
    std::function<void(SimMachine&)> act;
    std::vector<Notice> expected; // empty: the call is ignored and nothing changes
};
// Prints only the case name in gtest's messages, since the std::function member cannot be printed.
void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.name; }

// Deriving from ScreensTest gives each parameterised case the same TearDown.
class NoticeSequenceTest : public ScreensTest, public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(NoticeSequenceTest, ArrivesOnTheMainLoopInOrder)
{
    const SequenceCase& c = GetParam();
    auto machine = testing_support::useMachine(noticeMachine);
    NoticeRecorder recorder;
    // Snapshot taken before the action, used to prove that an ignored call changed nothing.
    const auto displaysBefore = machine->displays();

    c.act(*machine);
    // Delivery must be deferred: the recorder stays empty until the event loop runs, even for
    // changes made on this thread.
    EXPECT_TRUE(recorder.notices.empty()) << "nothing is delivered inside the call";
    processEvents();
    EXPECT_EQ(recorder.notices, c.expected);
    EXPECT_TRUE(recorder.allOnMainThread);

    // When no notice is expected, the machine itself must also be untouched: every display keeps
    // its online state and bounds in the same order, and no orientation call is recorded. A call
    // that changed state silently would fail here.
    if (c.expected.empty()) {
        const auto after = machine->displays();
        ASSERT_EQ(after.size(), displaysBefore.size());
        for (size_t i = 0; i < after.size(); ++i) {
            EXPECT_EQ(after[i].online, displaysBefore[i].online) << after[i].id;
            EXPECT_EQ(after[i].bounds, displaysBefore[i].bounds) << after[i].id;
        }
        EXPECT_TRUE(machine->orientationCalls().empty());
    }
}

// Display 2 is the attached one, 3 is detached, 4 cannot rotate and 99 is unknown. Rotating
// display 2 yields begin followed by one notice combining moved and setMode.
// deliverReconfiguration passes its flags through unchanged, with no begin notice. The last
// argument names each instance after its case, so names must be unique valid identifiers.
INSTANTIATE_TEST_SUITE_P(
    Changes, NoticeSequenceTest,
    ::testing::Values(
        SequenceCase{"Plug", [](SimMachine& m) { m.plug(3); }, {{3, begin}, {3, plugged}, {3, shape}}},
        SequenceCase{"Unplug", [](SimMachine& m) { m.unplug(2); }, {{2, begin}, {2, unplugged}, {2, shape}}},
        SequenceCase{"ChangeMode", [](SimMachine& m) { m.changeMode(2); }, {{2, begin}, {2, screens::setMode}}},
        SequenceCase{"MoveDisplay", [](SimMachine& m) { m.moveDisplay(2, QPoint(-50, 7)); }, {{2, begin}, {2, screens::moved}}},
        SequenceCase{"SetOrientation", [](SimMachine&) { monitorpanel::setOrientation(2, 90); },
                     {{2, begin}, {2, screens::moved | screens::setMode}}},
        // A monitor told to power off or to take another input leaves as if unplugged.
        SequenceCase{"PowerOff", [](SimMachine& m) { sendToMonitor(m, 2, "6E 51 84 03 D6 00 05"); },
                     {{2, begin}, {2, unplugged}, {2, shape}}},
        SequenceCase{"Standby", [](SimMachine& m) { sendToMonitor(m, 2, "6E 51 84 03 D6 00 04"); },
                     {{2, begin}, {2, unplugged}, {2, shape}}},
        SequenceCase{"AnotherInput", [](SimMachine& m) { sendToMonitor(m, 2, "6E 51 84 03 60 00 11"); },
                     {{2, begin}, {2, unplugged}, {2, shape}}},
        SequenceCase{"PowerOn", [](SimMachine& m) { sendToMonitor(m, 2, "6E 51 84 03 D6 00 01"); }, {}},
        SequenceCase{"TheSameInput", [](SimMachine& m) { sendToMonitor(m, 2, "6E 51 84 03 60 00 0F"); }, {}},
        SequenceCase{"PowerOffOfADetachedDisplay", [](SimMachine& m) { sendToMonitor(m, 3, "6E 51 84 03 D6 00 05"); }, {}},
        SequenceCase{"OddFlags", [](SimMachine& m) { m.deliverReconfiguration(77, screens::mirror | screens::setMain); },
                     {{77, screens::mirror | screens::setMain}}},
        SequenceCase{"PlugAnAttachedDisplay", [](SimMachine& m) { m.plug(2); }, {}},
        SequenceCase{"PlugAnUnknownDisplay", [](SimMachine& m) { m.plug(99); }, {}},
        SequenceCase{"UnplugADetachedDisplay", [](SimMachine& m) { m.unplug(3); }, {}},
        SequenceCase{"UnplugAnUnknownDisplay", [](SimMachine& m) { m.unplug(99); }, {}},
        SequenceCase{"ChangeModeOfADetachedDisplay", [](SimMachine& m) { m.changeMode(3); }, {}},
        SequenceCase{"ChangeModeOfAnUnknownDisplay", [](SimMachine& m) { m.changeMode(99); }, {}},
        SequenceCase{"MoveADetachedDisplay", [](SimMachine& m) { m.moveDisplay(3, QPoint(1, 1)); }, {}},
        SequenceCase{"MoveAnUnknownDisplay", [](SimMachine& m) { m.moveDisplay(99, QPoint(1, 1)); }, {}},
        SequenceCase{"TurnADisplayThatCannotRotate", [](SimMachine&) { monitorpanel::setOrientation(4, 90); }, {}},
        SequenceCase{"TurnByAnOddAngle", [](SimMachine&) { monitorpanel::setOrientation(2, 45); }, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Several callbacks may be registered at once; each registration returns its own token.
TEST_F(ScreensTest, EveryCallbackGetsEachNoticeInRegistrationOrderUntilRemoved)
{
    auto machine = testing_support::useMachine(noticeMachine);
    std::vector<std::string> calls;
    const int first = screens::registerReconfigurationCallback([&](uint32_t id, uint32_t) { calls.push_back("first " + std::to_string(id)); });
    const int second = screens::registerReconfigurationCallback([&](uint32_t id, uint32_t) { calls.push_back("second " + std::to_string(id)); });
    EXPECT_NE(first, second);

    machine->deliverReconfiguration(1, screens::moved);
    machine->deliverReconfiguration(2, screens::moved);
    processEvents();
    // Callbacks run in registration order for one notice, and all of them finish before the next
    // notice starts.
    EXPECT_EQ(calls, (std::vector<std::string>{"first 1", "second 1", "first 2", "second 2"}));

    // A notice already queued does not reach a callback removed before it ran.
    calls.clear();
    machine->deliverReconfiguration(1, screens::moved);
    // Removed after the notice was queued but before it is delivered; the removal still takes
    // effect.
    screens::removeReconfigurationCallback(first);
    processEvents();
    EXPECT_EQ(calls, (std::vector<std::string>{"second 1"}));

    screens::removeReconfigurationCallback(second);
    screens::removeReconfigurationCallback(second); // a second removal is harmless
    machine->deliverReconfiguration(1, screens::moved);
    processEvents();
    // Still only the "second 1" entry from before: with both callbacks removed, the new notice
    // reaches no one.
    EXPECT_EQ(calls.size(), 1u);

    // Nor does it reach one that an earlier callback removes while the notice is being delivered.
    calls.clear();
    // The remover lambda captures later by reference, so it reads the token assigned a line after
    // it is registered.
    int later = 0;
    const int remover = screens::registerReconfigurationCallback([&](uint32_t, uint32_t) {
        calls.push_back("remover");
        screens::removeReconfigurationCallback(later);
    });
    // Registered after the remover, so during delivery the remover runs first and removes this
    // callback before its turn.
    later = screens::registerReconfigurationCallback([&](uint32_t, uint32_t) { calls.push_back("later"); });
    machine->deliverReconfiguration(1, screens::moved);
    processEvents();
    EXPECT_EQ(calls, (std::vector<std::string>{"remover"}));
    // Only the remover is left to remove, because it already removed later while handling the
    // notice.
    screens::removeReconfigurationCallback(remover);
}

// Changes made on worker threads must still reach callbacks only on the main thread, and a
// change's notices must never interleave with another change's.
TEST_F(ScreensTest, ChangesFromOtherThreadsArriveWholeOnTheMainThread)
{
    auto machine = testing_support::useMachine(R"({"displays": [{"id": 2}, {"id": 3}]})");
    NoticeRecorder recorder;
    constexpr int rounds = 25;
    // Each round unplugs and then plugs the display, and each of those two changes produces three
    // notices.
    const auto toggle = [&machine](uint32_t id) {
        for (int i = 0; i < rounds; ++i) {
            machine->unplug(id);
            machine->plug(id);
        }
    };
    std::thread a(toggle, 2);
    std::thread b(toggle, 3);
    a.join();
    b.join();
    // 2 threads × 25 rounds × 2 changes × 3 notices = 300 notices in all.
    const size_t expected = 2 * rounds * 2 * 3;
    // qWaitFor keeps running the event loop, for up to 10 seconds, until enough notices arrive;
    // the ASSERT_EQ that follows then rules out extra ones.
    EXPECT_TRUE(QTest::qWaitFor([&] { return recorder.notices.size() >= expected; }, 10000));
    ASSERT_EQ(recorder.notices.size(), expected);
    EXPECT_TRUE(recorder.allOnMainThread);

    // Each change's three notices stay together, and each display alternates between going and coming.
    std::map<uint32_t, bool> online{{2, true}, {3, true}};
    // Walks the notices in groups of three, so the two displays may interleave only at group
    // boundaries. Both displays start online, so each display's first group must be an unplug.
    for (size_t i = 0; i < expected; i += 3) {
        SCOPED_TRACE(i);
        const uint32_t id = recorder.notices[i].displayID;
        const uint32_t change = online[id] ? unplugged : plugged;
        EXPECT_EQ(recorder.notices[i], (Notice{id, begin}));
        EXPECT_EQ(recorder.notices[i + 1], (Notice{id, change}));
        EXPECT_EQ(recorder.notices[i + 2], (Notice{id, shape}));
        online[id] = !online[id];
    }
    // After 25 unplug and plug pairs, both displays are online again and listed in their described
    // order.
    EXPECT_EQ(screenNumbers(), (std::vector<uint32_t>{2, 3}));
}

TEST_F(ScreensTest, MovingAndTurningChangeTheBoundsTheScreensShow)
{
    auto machine = testing_support::useMachine(noticeMachine);
    // Display 2 was described at (1512, -300) with size 2560x1440; moving it changes only the
    // origin.
    machine->moveDisplay(2, QPoint(-2560, -40));
    // Index 1 is display 2, because display 1 comes first and display 3 is offline.
    EXPECT_EQ(screens::screens()[1].frame, QRect(-2560, -40, 2560, 1440)) << "the origin moves, the size stays";
    EXPECT_EQ(platform::displays::bounds(2), QRect(-2560, -40, 2560, 1440));

    struct Turn {
        int degrees;
        QSize size;
    };
    // Width and height swap only between landscape and portrait.
    for (const Turn& t : {Turn{90, {1440, 2560}}, Turn{270, {1440, 2560}}, Turn{180, {2560, 1440}}, Turn{0, {2560, 1440}},
                          Turn{0, {2560, 1440}}}) {
        SCOPED_TRACE(t.degrees);
        monitorpanel::setOrientation(2, t.degrees);
        EXPECT_EQ(machine->orientation(2), t.degrees);
        EXPECT_EQ(screens::screens()[1].frame, QRect(QPoint(-2560, -40), t.size));
        // In the monitor panel's list, index 1 is also display 2.
        EXPECT_EQ(monitorpanel::displays()->at(1).orientation, t.degrees);
    }
    EXPECT_EQ(machine->orientationCalls(),
              (std::vector<std::pair<uint32_t, int>>{{2, 90}, {2, 270}, {2, 180}, {2, 0}, {2, 0}}));
}

// What leaves the machine's lists with a display, on either architecture.
struct Presence {
    bool online;
    bool onScreen;
    bool hasConnectionService;
    bool monitorAnswers;
};

// hasService is true if any display connection service's info carries the display's vendor ID; a
// missing service list counts as no services. answers records whether the monitor accepts a fixed
// write over the I2C transport.
Presence presenceOf(SimMachine& machine, uint32_t id)
{
    const auto ids = screenNumbers();
    const auto services = platform::iodisplay::displayConnectServices();
    // Uses the vendor from the machine's description, so the display id must exist in that
    // description even while the display is unplugged.
    const qint64 vendor = machine.display(id)->vendor;
    bool hasService = false;
    for (platform::iodisplay::Service s : services.value_or(std::vector<platform::iodisplay::Service>{}))
        if (const auto info = platform::iodisplay::info(s, 0))
            hasService = hasService || info->value(QStringLiteral("DisplayVendorID")).toLongLong() == vendor;
    const bool answers = machine.monitor(id)->write(platform::sim::SimTransport::i2c, bytes("6E 51 84 03 10 00 32 9A"));
    return {platform::displays::isOnline(id), std::find(ids.begin(), ids.end(), id) != ids.end(), hasService, answers};
}

// Checks all four views against the same expected presence, so a view that lags behind the others
// fails.
void expectPresence(SimMachine& machine, uint32_t id, bool present)
{
    const Presence p = presenceOf(machine, id);
    EXPECT_EQ(p.online, present);
    EXPECT_EQ(p.onScreen, present);
    EXPECT_EQ(p.hasConnectionService, present);
    EXPECT_EQ(p.monitorAnswers, present);
}

TEST_F(ScreensTest, AnUnpluggedDisplayLeavesTheAppleSiliconMachineAndComesBackOnItsPort)
{
    auto machine = testing_support::useMachine(R"({"architecture": "arm64", "displays": [
        {"id": 1, "builtIn": true, "vendor": 1552},
        {"id": 2, "vendor": 4268, "ddc": {}},
        {"id": 3, "vendor": 7789, "ddc": {}}
    ]})");
    // Collects the registry entries tagged with the display's id, in registry walk order.
    const auto entriesOf = [&machine](uint32_t id) {
        std::vector<platform::sim::SimRegistryEntry> found;
        for (const auto& e : machine->registry())
            if (e.displayID == id)
                found.push_back(e);
        return found;
    };
    const auto before = entriesOf(2);
    // An attached display here has two entries: the first's path is the display's location, and
    // the second backs its AV service.
    ASSERT_EQ(before.size(), 2u);
    const auto service = platform::avs::createAVService(before[1].entry);
    ASSERT_NE(service, nullptr);
    const QByteArray set = bytes("84 03 10 00 1E B6");
    // Sends the fixed message through writeI2C, using whichever service it is given.
    const auto write = [&set](const platform::avs::AVService& s) {
        return platform::avs::writeI2C(s, 0x37, 0x51, reinterpret_cast<const uint8_t*>(set.constData()), uint32_t(set.size()));
    };
    const QString location = QStringLiteral("IODisplayLocation");
    EXPECT_EQ(platform::displays::infoDictionary(2)->value(location), before[0].entry.path);
    // Arms a fault that fails the first write, to check that unplugging neither clears the fault
    // nor spends it.
    machine->monitor(2)->setFaults({.failFirstWrites = 1});

    machine->unplug(2);
    expectPresence(*machine, 2, false);
    EXPECT_TRUE(entriesOf(2).empty());
    // After display 2's two entries are removed, the machine's registry and the service registry
    // walk agree on the remaining entries.
    EXPECT_EQ(machine->registry().size(), 4u);
    EXPECT_EQ(platform::avs::serviceRegistryWalk()->size(), 4u);
    // A service created before the unplug now fails with ioNoDevice instead of reaching the
    // monitor.
    EXPECT_EQ(write(*service), platform::ioNoDevice);
    EXPECT_FALSE(platform::displays::infoDictionary(2)->contains(location));
    EXPECT_TRUE(machine->monitor(2)->transactions().empty()) << "a detached monitor records nothing";
    EXPECT_EQ(machine->monitor(2)->faults().failFirstWrites, 1) << "the faults a test set stay as they were";
    expectPresence(*machine, 3, true);

    machine->plug(2);
    // This first write after plugging fails, which spends the fault armed before the unplug.
    EXPECT_FALSE(machine->monitor(2)->write(platform::sim::SimTransport::av, bytes("6E 51 84 03 10 00 32 9A")))
        << "the fault set before unplugging is still there, unspent";
    expectPresence(*machine, 2, true);
    const auto after = entriesOf(2);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].entry.path, before[0].entry.path) << "the same port";
    // The path stays the same, but the entry IDs are new, so handles taken from the old entries
    // cannot match the new ones.
    EXPECT_NE(after[0].entry.entryID, before[0].entry.entryID) << "new entries, as the system makes";
    EXPECT_NE(after[1].entry.entryID, before[1].entry.entryID);
    // The re-created entries return to the position that follows display order: index 2, right
    // after the built-in display's entries.
    EXPECT_EQ(machine->registry()[2].displayID, std::optional<uint32_t>(2)) << "walk order follows display order";
    EXPECT_EQ(write(*service), platform::ioNoDevice) << "a service from before the unplug stays gone";
    // Only a service created from the new entry can write, and the monitor applies that write,
    // leaving VCP 0x10's current value at 30.
    EXPECT_EQ(write(*platform::avs::createAVService(after[1].entry)), platform::ioSuccess);
    EXPECT_EQ(machine->monitor(2)->vcp(0x10)->current, 30);
    EXPECT_EQ(platform::displays::infoDictionary(2)->value(location), after[0].entry.path);
}

TEST_F(ScreensTest, AnUnpluggedDisplayLeavesTheIntelMachine)
{
    auto machine = testing_support::useMachine(R"({"architecture": "x86_64", "displays": [
        {"id": 1, "builtIn": true, "vendor": 1552},
        {"id": 2, "vendor": 4268, "ddc": {}},
        {"id": 3, "vendor": 7789, "ddc": {}}
    ]})");
    // Returns the framebuffer whose display info has the given vendor ID, or nullopt if there is
    // none. It dereferences the framebuffers() and displayInfo results without checking them, so
    // both must be available on this machine.
    const auto framebufferOf = [](uint32_t vendor) -> std::optional<platform::fb::Framebuffer> {
        const auto all = platform::fb::framebuffers();
        for (platform::fb::Framebuffer f : *all)
            if (platform::fb::displayInfo(f, 0)->value(QStringLiteral("DisplayVendorID")).toLongLong() == vendor)
                return f;
        return std::nullopt;
    };
    const auto before = framebufferOf(4268);
    ASSERT_TRUE(before.has_value());
    const auto lg = framebufferOf(7789);

    machine->unplug(2);
    expectPresence(*machine, 2, false);
    // Only the two framebuffers of the remaining displays are left.
    EXPECT_EQ(platform::fb::framebuffers()->size(), 2u);
    EXPECT_EQ(framebufferOf(4268), std::nullopt);
    // count is read only after the successful call below; a call that fails must not be relied on
    // to set it.
    uint32_t count = 9;
    EXPECT_EQ(platform::fb::i2cInterfaceCount(*before, &count), platform::ioNoDevice);
    // Unplugging one display leaves the other framebuffer handles equal to their earlier values.
    EXPECT_EQ(framebufferOf(7789), lg) << "the others keep their handles";
    EXPECT_EQ(platform::fb::i2cInterfaceTransactionTypes()->size(), 1u);

    machine->plug(2);
    expectPresence(*machine, 2, true);
    const auto after = framebufferOf(4268);
    ASSERT_TRUE(after.has_value());
    // Plugging back creates a new framebuffer handle instead of reviving the old one.
    EXPECT_NE(after, before) << "a framebuffer handle from before the unplug stays gone";
    EXPECT_EQ(platform::fb::i2cInterfaceCount(*after, &count), platform::ioSuccess);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(platform::fb::i2cInterfaceCount(*before, &count), platform::ioNoDevice);
}

// Framebuffers and registry entries listed explicitly in the description are tied to a display
// through their "display" field. Entries without that field stay through an unplug. Display 2 owns
// 1 of the 3 framebuffers and 2 of the 4 registry entries.
TEST_F(ScreensTest, DescribedFramebuffersAndRegistryFollowTheirDisplay)
{
    struct Case {
        const char* what;
        const char* json;
        std::function<size_t()> listed;
        size_t ofDisplay2;
    };
    const std::vector<Case> cases{
        {"framebuffers", R"({"architecture": "x86_64", "displays": [{"id": 2, "vendor": 4268, "ddc": {}}, {"id": 3}],
            "framebuffers": [{"display": 2}, {}, {"display": 3}]})",
         [] { return platform::fb::framebuffers()->size(); }, 1},
        {"registry", R"({"architecture": "arm64", "displays": [{"id": 2, "vendor": 4268, "ddc": {}}, {"id": 3}],
            "registry": [{"name": "IOMobileFramebufferShim", "display": 2}, {"name": "DCPAVServiceProxy", "display": 2},
                         {"name": "DCPAVServiceProxy"}, {"name": "DCPAVServiceProxy", "display": 3}]})",
         [] { return platform::avs::serviceRegistryWalk()->size(); }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto machine = testing_support::useMachine(c.json);
        const size_t all = c.listed();
        machine->unplug(2);
        // Exactly display 2's entries go on unplug, and plugging restores the full count.
        EXPECT_EQ(c.listed(), all - c.ofDisplay2) << "only the unplugged display's entries go";
        machine->plug(2);
        EXPECT_EQ(c.listed(), all);
        expectPresence(*machine, 2, true);
    }
}

// A display described offline must start with no presence in any view and no registry entries, yet
// still be pluggable.
TEST_F(ScreensTest, ADisplayDescribedOfflineStartsDetached)
{
    auto machine = testing_support::useMachine(R"({"displays": [{"id": 2, "vendor": 4268, "online": false, "ddc": {}}]})");
    expectPresence(*machine, 2, false);
    EXPECT_TRUE(platform::avs::serviceRegistryWalk()->empty());
    machine->plug(2);
    expectPresence(*machine, 2, true);
    // Plugging creates the display's two registry entries, just as they would exist for a display
    // described online.
    EXPECT_EQ(platform::avs::serviceRegistryWalk()->size(), 2u);
    EXPECT_TRUE(platform::displays::infoDictionary(2)->contains(QStringLiteral("IODisplayLocation")));
}

TEST_F(ScreensTest, SleepAndWakeReachTheirObserversOnTheMainLoop)
{
    auto machine = testing_support::useMachine(noticeMachine);
    std::vector<std::string> seen;
    // A factory that returns a callback appending the given name, so each observer shows up by
    // name.
    const auto observer = [&seen](const char* name) { return [&seen, name] { seen.push_back(name); }; };
    const int sleeping = workspace::observe(workspace::Event::willSleep, observer("willSleep"));
    const int waking = workspace::observe(workspace::Event::didWake, observer("didWake"));
    const int screensWake = workspace::observe(workspace::Event::screensDidWake, observer("screensDidWake"));
    const int secondScreensWake = workspace::observe(workspace::Event::screensDidWake, observer("screensDidWake again"));

    machine->sleep();
    machine->wake();
    EXPECT_TRUE(seen.empty()) << "nothing is delivered inside the call";
    processEvents();
    // willSleep comes before the wake events. The two observers of screensDidWake run in
    // registration order.
    EXPECT_EQ(seen, (std::vector<std::string>{"willSleep", "didWake", "screensDidWake", "screensDidWake again"}));

    seen.clear();
    workspace::removeObserver(sleeping);
    workspace::removeObserver(screensWake);
    machine->sleep();
    machine->wake();
    processEvents();
    // Only the observers not yet removed are called, and their order is unchanged.
    EXPECT_EQ(seen, (std::vector<std::string>{"didWake", "screensDidWake again"}));
    for (int token : {waking, secondScreensWake})
        workspace::removeObserver(token);
}

// Each tuple is (display ID, can change orientation, degrees). A "rotation": null makes a display
// unknown to the manager. Offline displays are left out, and monitorPanelUnavailable makes
// displays() return nullopt.
TEST_F(ScreensTest, MonitorPanelListsAttachedDisplaysItKnows)
{
    struct Case {
        const char* what;
        const char* json;
        std::optional<std::vector<std::tuple<int64_t, bool, int>>> listed;
    };
    using Listed = std::vector<std::tuple<int64_t, bool, int>>;
    const std::vector<Case> cases{
        {"defaults", R"({"displays": [{"id": 1}, {"id": 2}]})", Listed{{1, true, 0}, {2, true, 0}}},
        {"as described", R"({"displays": [{"id": 1, "rotation": {"canRotate": false}}, {"id": 2, "rotation": {"degrees": 270}}]})",
         Listed{{1, false, 0}, {2, true, 270}}},
        {"unknown to the manager or detached",
         R"({"displays": [{"id": 1, "rotation": null}, {"id": 2, "online": false}, {"id": 3}]})", Listed{{3, true, 0}}},
        {"manager unavailable", R"({"monitorPanelUnavailable": true, "displays": [{"id": 1}]})", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::useMachine(c.json);
        const auto displays = monitorpanel::displays();
        ASSERT_EQ(displays.has_value(), c.listed.has_value());
        // With the manager unavailable, the has_value check above is all that can be compared.
        if (!displays)
            continue;
        Listed listed;
        for (const monitorpanel::PanelDisplay& d : *displays)
            listed.emplace_back(d.displayID, d.canChangeOrientation, d.orientation);
        EXPECT_EQ(listed, *c.listed);
    }
}

// setOrientation takes a 64-bit target. -1 and (1 << 32) | 2 = 4294967298 must not reach display
// 2, even though the second has the same low 32 bits as 2.
TEST_F(ScreensTest, OnlyDisplaysTheManagerListsAndCanTurnAreTurned)
{
    struct Case {
        const char* what;
        const char* display; // display 2's description besides its id and bounds
        bool panelUnavailable;
        int64_t target;
        bool turns;
    };
    const std::vector<Case> cases{
        {"can rotate", "", false, 2, true},
        {"cannot rotate", R"(, "rotation": {"canRotate": false})", false, 2, false},
        {"not listed", R"(, "rotation": null)", false, 2, false},
        {"detached", R"(, "online": false)", false, 2, false},
        {"manager unavailable", "", true, 2, false},
        {"unknown display", "", false, 8, false},
        {"no display", "", false, -1, false},
        {"beyond display identifiers", "", false, int64_t(1) << 32 | 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Builds a one-display machine where only display 2's extra fields and the manager's
        // availability change between cases.
        auto machine = testing_support::useMachine(QByteArray(R"({"monitorPanelUnavailable": )")
                                                   + (c.panelUnavailable ? "true" : "false")
                                                   + R"(, "displays": [{"id": 2, "bounds": {"width": 1920, "height": 1080})"
                                                   + c.display + "}]}");
        NoticeRecorder recorder;
        monitorpanel::setOrientation(c.target, 90);
        processEvents();
        EXPECT_EQ(machine->orientation(2), c.turns ? 90 : 0);
        // A turn by 90 swaps the described 1920x1080 to 1080x1920; otherwise the size is
        // untouched.
        EXPECT_EQ(machine->display(2)->bounds.size(), c.turns ? QSize(1080, 1920) : QSize(1920, 1080));
        EXPECT_EQ(machine->orientationCalls().size(), c.turns ? 1u : 0u);
        // A turn produces two notices, begin and then moved combined with setMode; a refused turn
        // produces none.
        EXPECT_EQ(recorder.notices.size(), c.turns ? 2u : 0u);
    }
}

// Compares the fields every logged alert has; callers check informativeText separately where it
// matters.
void expectAlert(const alerts::Alert& a, alerts::Style style, const char* message, const QStringList& buttons)
{
    EXPECT_EQ(a.style, style);
    EXPECT_EQ(a.messageText, QLatin1String(message));
    EXPECT_EQ(a.buttons, buttons);
}

TEST_F(ScreensTest, AlertsGoToThePresenterAndIntoTheLog)
{
    alerts::Alert warning{alerts::Style::warning, QStringLiteral("Turn off?"), QStringLiteral("The display goes dark."),
                          {QStringLiteral("Turn Off"), QStringLiteral("Cancel")}};
    alerts::Alert notice{alerts::Style::informational, QStringLiteral("Done"), QString(), {QStringLiteral("OK")}};

    // Without a presenter, runModal returns -1. The alert is still logged, which is why five
    // alerts are counted later.
    EXPECT_EQ(alerts::runModal(warning), -1) << "no presenter: the alert cannot be shown";

    std::vector<QString> presented;
    alerts::setPresenter([&presented](const alerts::Alert& a) {
        presented.push_back(a.messageText);
        // Answers with the last button's index: the warning's two buttons give 1, and the notice's
        // single button gives 0.
        return int(a.buttons.size()) - 1;
    });
    EXPECT_EQ(alerts::runModal(warning), 1);
    EXPECT_EQ(alerts::runModal(notice), 0);
    EXPECT_EQ(presented, (std::vector<QString>{QStringLiteral("Turn off?"), QStringLiteral("Done")}));

    // A presenter may show another alert while it answers one.
    alerts::setPresenter([](const alerts::Alert& a) {
        if (a.style == alerts::Style::critical)
            return alerts::runModal({alerts::Style::informational, QStringLiteral("Nested"), QString(), {}}) + 5;
        return 2;
    });
    EXPECT_EQ(alerts::runModal({alerts::Style::critical, QStringLiteral("Critical"), QString(), {}}), 7);

    const auto shown = alerts::shownAlerts();
    // The five logged alerts are the unanswered warning, the warning, Done, Critical and Nested.
    // Critical is logged before Nested, so an alert enters the log before its presenter runs.
    ASSERT_EQ(shown.size(), 5u) << "every alert asked for, answered or not";
    expectAlert(shown[0], alerts::Style::warning, "Turn off?", warning.buttons);
    EXPECT_EQ(shown[0].informativeText, QStringLiteral("The display goes dark."));
    expectAlert(shown[1], alerts::Style::warning, "Turn off?", warning.buttons);
    expectAlert(shown[2], alerts::Style::informational, "Done", notice.buttons);
    expectAlert(shown[3], alerts::Style::critical, "Critical", {});
    expectAlert(shown[4], alerts::Style::informational, "Nested", {});

    alerts::clearShownAlerts();
    EXPECT_TRUE(alerts::shownAlerts().empty());
    alerts::setPresenter(nullptr);
    // With the presenter cleared again, runModal goes back to returning -1.
    EXPECT_EQ(alerts::runModal(notice), -1);
}

TEST_F(ScreensTest, AlertsFromManyThreadsAreAllLoggedAndAnswered)
{
    // Atomic because runModal is called from four threads at once, and the presenter may run on
    // any of them.
    std::atomic<int> answered{0};
    alerts::setPresenter([&answered](const alerts::Alert&) {
        ++answered;
        return 0;
    });
    constexpr int perThread = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < perThread; ++i)
                alerts::runModal({alerts::Style::informational, QStringLiteral("From a thread"), QString(), {}});
        });
    for (auto& t : threads)
        t.join();
    // 4 threads × 50 alerts = 200. None may be lost, either from the presenter's answers or from
    // the log.
    EXPECT_EQ(answered.load(), 4 * perThread);
    EXPECT_EQ(alerts::shownAlerts().size(), size_t(4 * perThread));
}

// A malformed description, and the start of the error message expected for it: the path to the
// offending field.
struct BadField {
    const char* name;
    const char* json;
    const char* errorStart;
};
void PrintTo(const BadField& c, std::ostream* os) { *os << c.name; }

// Not derived from ScreensTest, because it only parses descriptions and never installs a machine.
class BadScreenFieldTest : public ::testing::TestWithParam<BadField> {};

TEST_P(BadScreenFieldTest, IsRejectedNamingTheField)
{
    QString error;
    // fromJson must refuse the whole description and report the reason through error.
    EXPECT_EQ(SimMachine::fromJson(QByteArray(GetParam().json), &error), nullptr);
    EXPECT_TRUE(error.startsWith(QLatin1String(GetParam().errorStart))) << "error: " << error.toStdString();
}

// "screen" must be an object and "rotation" must be an object or null. Degrees must be a whole
// number such as 0, 90, 180 or 270; odd angles, negatives, a full turn, fractions and text are
// rejected. CanRotateText puts the bad field on the second display, so the error path must carry
// index 1.
INSTANTIATE_TEST_SUITE_P(
    Descriptions, BadScreenFieldTest,
    ::testing::Values(
        BadField{"ScreenText", R"({"displays": [{"id": 1, "screen": "NO"}]})", "machine.displays[0].screen:"},
        BadField{"ScreenArray", R"({"displays": [{"id": 1, "screen": []}]})", "machine.displays[0].screen:"},
        BadField{"RotationBool", R"({"displays": [{"id": 1, "rotation": true}]})", "machine.displays[0].rotation:"},
        BadField{"RotationNumber", R"({"displays": [{"id": 1, "rotation": 90}]})", "machine.displays[0].rotation:"},
        BadField{"DegreesOdd", R"({"displays": [{"id": 1, "rotation": {"degrees": 45}}]})", "machine.displays[0].rotation.degrees:"},
        BadField{"DegreesNegative", R"({"displays": [{"id": 1, "rotation": {"degrees": -90}}]})",
                 "machine.displays[0].rotation.degrees:"},
        BadField{"DegreesFullTurn", R"({"displays": [{"id": 1, "rotation": {"degrees": 360}}]})",
                 "machine.displays[0].rotation.degrees:"},
        BadField{"DegreesFraction", R"({"displays": [{"id": 1, "rotation": {"degrees": 90.5}}]})",
                 "machine.displays[0].rotation.degrees:"},
        BadField{"DegreesText", R"({"displays": [{"id": 1, "rotation": {"degrees": "90"}}]})",
                 "machine.displays[0].rotation.degrees:"},
        BadField{"CanRotateText", R"({"displays": [{"id": 0}, {"id": 1, "rotation": {"canRotate": "yes"}}]})",
                 "machine.displays[1].rotation.canRotate:"},
        BadField{"PanelUnavailableText", R"({"monitorPanelUnavailable": "yes"})", "machine.monitorPanelUnavailable:"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
