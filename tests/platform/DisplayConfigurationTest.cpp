/*
 * Tests the display-configuration calls against a simulated machine that a JSON description sets
 * up. The query tests read each display's mode table. Each transaction is begun, given mode,
 * origin and mirror requests, then completed or cancelled, and the machine changes only at
 * completion. Changes are announced through reconfiguration callbacks, which are delivered only
 * when the Qt event loop runs. Parameterized suites cover completed transactions, refused or
 * failed ones that must leave the machine untouched, and parser errors that name the faulty field.
 * Each fixture installs its machine in SetUp, and TearDown drains pending events before clearing
 * the current machine.
 */
#include "ConfigurationFaultsSupport.h"
#include "platform/DisplayConfiguration.h"
#include "platform/DisplayFacts.h"
#include "platform/Screens.h"
#include "platform/sim/SimConfiguration.h"
#include "platform/sim/SimMachine.h"

#include "SimHardwareSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cmath>
#include <functional>

namespace screens = platform::screens;
namespace dc = platform::displayconfig;
using platform::sim::SimConfigurationFaults;
using platform::sim::SimMachine;

namespace {

using testing_support::beginFails;
using testing_support::completeFails;
using testing_support::originRefused;

// Builds a fault set under which configureMode on this one display returns `error`; requests for
// other displays are unaffected.
SimConfigurationFaults modeRefused(uint32_t displayID, int32_t error)
{
    SimConfigurationFaults f;
    f.mode[displayID] = error;
    return f;
}

// Same as modeRefused, but for configureMirror.
SimConfigurationFaults mirrorRefused(uint32_t displayID, int32_t error)
{
    SimConfigurationFaults f;
    f.mirror[displayID] = error;
    return f;
}


// One reconfiguration callback call. Defaulted equality lets whole vectors of notices be compared
// in EXPECT_EQ.
struct Notice {
    uint32_t displayID = 0;
    uint32_t flags = 0;
    bool operator==(const Notice&) const = default;
};
// Lets gtest print a mismatching notice with its flags in hex, which makes combined bits readable.
void PrintTo(const Notice& n, std::ostream* os)
{
    *os << "{" << n.displayID << ", 0x" << std::hex << n.flags << std::dec << "}";
}

constexpr uint32_t begin = screens::beginConfiguration;
constexpr uint32_t shape = screens::desktopShapeChanged;
// The expectations always see a move together with the desktop-shape bit, so `moved` carries both.
constexpr uint32_t moved = screens::moved | screens::desktopShapeChanged;

// Collects every reconfiguration callback call for as long as it lives.
class NoticeRecorder {
public:
    NoticeRecorder()
    {
        // The callback captures `this`, so the destructor must remove it by token before the
        // recorder goes away.
        m_token = screens::registerReconfigurationCallback([this](uint32_t id, uint32_t flags) { notices.push_back({id, flags}); });
    }
    ~NoticeRecorder() { screens::removeReconfigurationCallback(m_token); }
    std::vector<Notice> notices;

private:
    int m_token = 0;
};

// Notices arrive from the main loop, not from within completeConfiguration, so tests run the Qt
// event loop a few passes before reading a recorder.
void processEvents()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// A main panel (1) with two modes, a monitor (2) right of it whose table reaches the 32-bit edges, a
// detached monitor (3), a portrait monitor (5) left of the panel, and a monitor (6) described without modes.
const QByteArray machineJson = R"({
  "displays": [
    {"id": 1, "builtIn": true, "main": true, "bounds": {"x": 0, "y": 0, "width": 1920, "height": 1080}},
    {"id": 2, "bounds": {"x": 1920, "y": 0, "width": 2560, "height": 1440}},
    {"id": 3, "online": false, "bounds": {"x": 0, "y": 1080, "width": 1920, "height": 1080}},
    {"id": 5, "rotation": {"degrees": 90}, "bounds": {"x": -1080, "y": 0, "width": 1080, "height": 1920}},
    {"id": 6, "bounds": {"x": 0, "y": -900, "width": 1440, "height": 900}}
  ],
  "displayModes": {
    "1": {"modes": [{"number": 0, "width": 1920, "height": 1080, "density": 2},
                    {"number": 7, "width": 1280, "height": 800, "density": 2, "refreshRate": 120}]},
    "2": {"modes": [{"number": 0, "width": 2560, "height": 1440, "pixelWidth": 3840, "pixelHeight": 2160, "density": 1.5},
                    {"number": 1, "width": 1920, "height": 1080},
                    {"number": 2147483647, "width": 3840, "height": 2160, "flags": 4294967295},
                    {"number": 2147483648, "width": 1280, "height": 720},
                    {"number": 4294967295, "width": 1024, "height": 768}]},
    "3": {"modes": [{"number": 0, "width": 1920, "height": 1080}, {"number": 1, "width": 1280, "height": 720}]},
    "5": {"modes": [{"number": 0, "width": 1920, "height": 1080}, {"number": 1, "width": 2560, "height": 1440}]}
  }
})";

class DisplayConfigurationTest : public ::testing::Test {
protected:
    void SetUp() override { machine = testing_support::useMachine(machineJson); }
    void TearDown() override
    {
        processEvents(); // notices still queued must not reach the next test
        // Clears the process-wide current machine so the next test's calls cannot reach this one.
        SimMachine::setCurrent(nullptr);
    }
    // The current mode number as the simulated configuration holds it, read directly rather than
    // through the API under test.
    std::optional<uint32_t> current(uint32_t id) const { return machine->configuration().currentMode(id); }
    QRect bounds(uint32_t id) const { return machine->display(id)->bounds; }
    // Collects every display flagged main; the tests expect exactly one.
    std::vector<uint32_t> mainDisplays() const
    {
        std::vector<uint32_t> ids;
        for (const auto& d : machine->displays())
            if (d.main)
                ids.push_back(d.id);
        return ids;
    }
    std::shared_ptr<SimMachine> machine;
};

TEST_F(DisplayConfigurationTest, QueriesReadTheModeTable)
{
    // modeCount counts the table entries, and describeMode takes a position in the table, not a
    // mode number.
    EXPECT_EQ(dc::modeCount(2), 5u);
    EXPECT_EQ(dc::currentModeNumber(2), 0u) << "the mode of the display's size is current by default";
    // Fields run: number, flags, logical size, pixel size, depth, refresh rate, density. An
    // explicit pixel size is kept as given.
    EXPECT_EQ(dc::describeMode(2, 0), (dc::ModeDescription{0, 0, 2560, 1440, 3840, 2160, 8, 60, 1.5f}));
    // Position 2 holds the number 2147483647 and flags 4294967295, both carried through unchanged.
    // Without a density the pixel size equals the logical size, with the defaults of depth 8, 60
    // Hz and density 1.
    EXPECT_EQ(dc::describeMode(2, 2), (dc::ModeDescription{2147483647u, 4294967295u, 3840, 2160, 3840, 2160, 8, 60, 1.0f}));
    EXPECT_EQ(dc::describeMode(2, 4)->modeNumber, 4294967295u);
    EXPECT_EQ(dc::describeMode(2, 5), std::nullopt) << "past the end";
    // Position 1 holds the mode numbered 7. No pixel size is given, so it is derived from the
    // density: 1280×2 = 2560 and 800×2 = 1600.
    EXPECT_EQ(dc::describeMode(1, 1), (dc::ModeDescription{7, 0, 1280, 800, 2560, 1600, 8, 120, 2.0f}));

    // A display described without modes has one of its own size; a built-in panel's is HiDPI.
    EXPECT_EQ(dc::modeCount(6), 1u);
    // Display 6 is not built in, so its single mode has density 1.
    EXPECT_EQ(dc::describeMode(6, 0), (dc::ModeDescription{0, 0, 1440, 900, 1440, 900, 8, 60, 1.0f}));
    EXPECT_EQ(dc::currentModeNumber(6), 0u);

    // An unknown display gives no answer rather than zero.
    EXPECT_EQ(dc::modeCount(99), std::nullopt);
    EXPECT_EQ(dc::currentModeNumber(99), std::nullopt);
    EXPECT_EQ(dc::mirroredDisplay(2), std::nullopt);
}

TEST_F(DisplayConfigurationTest, QueriesFailAsTheTableSays)
{
    // A one-display machine whose table marks mode 9 unreadable, gives two odd densities and makes
    // the current-mode query fail.
    machine = testing_support::useMachine(R"({"displays": [{"id": 1}], "displayModes": {"1": {
        "modes": [{"number": 4, "width": 1920, "height": 1080}, {"number": 9, "width": 1600, "height": 900, "unreadable": true},
                  {"number": 5, "width": 1280, "height": 720, "density": "NaN"}, {"number": 6, "width": 1280, "height": 720, "density": "-Infinity"}],
        "current": 9, "faults": {"current": true}}}})");
    EXPECT_EQ(dc::modeCount(1), 4u);
    // With the current query failing there is no answer, even though the table names 9 as current.
    EXPECT_EQ(dc::currentModeNumber(1), std::nullopt);
    // The unreadable mode still counts toward modeCount but cannot be described.
    EXPECT_EQ(dc::describeMode(1, 1), std::nullopt);
    EXPECT_TRUE(std::isnan(dc::describeMode(1, 2)->density));
    // A NaN density cannot scale, so the pixel width falls back to the logical width of 1280.
    EXPECT_EQ(dc::describeMode(1, 2)->pixelWidth, 1280u) << "no density to scale by";
    EXPECT_EQ(dc::describeMode(1, 3)->density, -INFINITY);

    // Copies the table, flips which query fails and writes it back, so the other query is checked
    // on the same table.
    auto table = *machine->configuration().modeTable(1);
    table.currentFails = false;
    table.countFails = true;
    machine->configuration().setModeTable(1, table);
    EXPECT_EQ(dc::modeCount(1), std::nullopt);
    EXPECT_EQ(dc::currentModeNumber(1), 9u);
}

// One transaction that completes, and what the machine shows afterwards.
struct AppliedCase {
    const char* name;
    std::function<void(const dc::ConfigurationRef&)> configure; // every call must succeed
    std::map<uint32_t, uint32_t> currentModes;
    std::map<uint32_t, QRect> bounds;
    uint32_t main;
    std::vector<Notice> notices;
};
void PrintTo(const AppliedCase& c, std::ostream* os)
{
    *os << c.name;
}

class AppliedTransactionTest : public DisplayConfigurationTest, public ::testing::WithParamInterface<AppliedCase> {};

// Begins a transaction, applies the case's calls and checks that nothing moves before completion.
// It then completes permanently, drains the event loop and compares the machine and the notices
// with the case.
TEST_P(AppliedTransactionTest, ChangesTheMachineAtCompletionAndAnnouncesIt)
{
    const AppliedCase& c = GetParam();
    NoticeRecorder recorder;
    dc::ConfigurationRef configuration;
    ASSERT_EQ(dc::beginConfiguration(&configuration), dc::success);
    ASSERT_TRUE(configuration);
    c.configure(configuration);
    // Snapshot taken after configuring, to confirm the requests alone add or remove no display.
    const auto displaysBefore = machine->displays();
    EXPECT_EQ(machine->displays().size(), displaysBefore.size());
    EXPECT_EQ(current(1), 0u) << "nothing changes before completion";

    EXPECT_EQ(dc::completeConfiguration(configuration, dc::ConfigureOption::permanently), dc::success);
    EXPECT_TRUE(recorder.notices.empty()) << "notices arrive on the main loop";
    processEvents();

    for (const auto& [id, mode] : c.currentModes)
        EXPECT_EQ(current(id), mode) << "display " << id;
    for (const auto& [id, rect] : c.bounds)
        EXPECT_EQ(bounds(id), rect) << "display " << id;
    // Exactly one main display, and the public isMain query agrees with the simulated flag.
    EXPECT_EQ(mainDisplays(), std::vector<uint32_t>{c.main});
    EXPECT_TRUE(platform::displays::isMain(c.main));
    EXPECT_EQ(recorder.notices, c.notices);

    // The simulated configuration logs each completion and each begin, so this checks one of each
    // and that the completion succeeded with the option passed in.
    const auto completed = machine->configuration().completed();
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(completed[0].result, 0);
    EXPECT_EQ(completed[0].option, 2);
    EXPECT_EQ(machine->configuration().begunCount(), 1);
}

// Each helper returns a step that asserts its call succeeded. An ASSERT inside the lambda only
// returns from the lambda, so later steps still run.
const auto configureMode = [](uint32_t id, int32_t mode) {
    return [=](const dc::ConfigurationRef& c) { ASSERT_EQ(dc::configureMode(c, id, mode), dc::success); };
};
const auto configureOrigin = [](uint32_t id, int32_t x, int32_t y) {
    return [=](const dc::ConfigurationRef& c) { ASSERT_EQ(dc::configureOrigin(c, id, x, y), dc::success); };
};
const auto configureMirror = [](uint32_t id, uint32_t master) {
    return [=](const dc::ConfigurationRef& c) { ASSERT_EQ(dc::configureMirror(c, id, master), dc::success); };
};
// Runs the steps left to right through a fold. Order matters: NewMainAtTheOrigin moves display 2
// to the origin before moving 1 away.
template <typename... F>
std::function<void(const dc::ConfigurationRef&)> all(F... steps)
{
    return [=](const dc::ConfigurationRef& c) { (steps(c), ...); };
}

// Worked cases. A portrait display's mode of 2560×1440 shows as 1440×2560 at the same origin. A
// mode equal to the current one changes nothing and gives no notice. Moving main display 1 to
// (100,50) shifts everything back by (−100,−50): display 2 goes from (1920,0) to (1820,−50), while
// offline display 3 stays put and gets no notice. Every begin notice comes before the change
// notices. A mirror takes its master's origin but keeps its own size.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppliedTransactionTest,
    ::testing::Values(
        AppliedCase{"ModeChangesSize", configureMode(2, 1), {{2, 1}}, {{2, QRect(1920, 0, 1920, 1080)}}, 1,
                    {{2, begin}, {2, screens::setMode | shape}}},
        AppliedCase{"ModeOfTheLargestSignedNumber", configureMode(2, 2147483647), {{2, 2147483647u}},
                    {{2, QRect(1920, 0, 3840, 2160)}}, 1, {{2, begin}, {2, screens::setMode | shape}}},
        AppliedCase{"ModeOfTheSameSize", configureMode(1, 0), {{1, 0}}, {{1, QRect(0, 0, 1920, 1080)}}, 1, {}},
        AppliedCase{"ModeOnAPortraitDisplayIsTurned", configureMode(5, 1), {{5, 1}}, {{5, QRect(-1080, 0, 1440, 2560)}}, 1,
                    {{5, begin}, {5, screens::setMode | shape}}},
        AppliedCase{"Origin", configureOrigin(2, -2560, 100), {{2, 0}}, {{2, QRect(-2560, 100, 2560, 1440)}}, 1,
                    {{2, begin}, {2, moved}}},
        AppliedCase{"ModeAndOriginTogether", all(configureMode(2, 1), configureOrigin(2, 0, 1080)), {{2, 1}},
                    {{2, QRect(0, 1080, 1920, 1080)}}, 1, {{2, begin}, {2, screens::setMode | moved}}},
        // The display put at the origin becomes the main display.
        AppliedCase{"NewMainAtTheOrigin", all(configureOrigin(2, 0, 0), configureOrigin(1, -1920, 0)), {},
                    {{1, QRect(-1920, 0, 1920, 1080)}, {2, QRect(0, 0, 2560, 1440)}, {5, QRect(-1080, 0, 1080, 1920)}}, 2,
                    {{1, begin}, {2, begin}, {1, moved}, {2, moved | screens::setMain}}},
        // With nothing left at the origin the system moves every display so that the main one is there.
        AppliedCase{"MainMovedAwayTakesTheOthersAlong", configureOrigin(1, 100, 50), {},
                    {{1, QRect(0, 0, 1920, 1080)}, {2, QRect(1820, -50, 2560, 1440)}, {5, QRect(-1180, -50, 1080, 1920)},
                     {3, QRect(0, 1080, 1920, 1080)}},
                    1, {{2, begin}, {5, begin}, {6, begin}, {2, moved}, {5, moved}, {6, moved}}},
        AppliedCase{"MirrorSitsOnItsMaster", configureMirror(2, 1), {}, {{2, QRect(0, 0, 2560, 1440)}}, 1,
                    {{2, begin}, {2, screens::mirror | moved}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Mirrors display 6 onto 1, then configures master 0. The second transaction ends the mirroring,
// and 1 remains the only main display.
TEST_F(DisplayConfigurationTest, MirroringEndsWithAMasterOfNone)
{
    for (uint32_t master : {1u, 0u}) {
        dc::ConfigurationRef configuration;
        ASSERT_EQ(dc::beginConfiguration(&configuration), dc::success);
        ASSERT_EQ(dc::configureMirror(configuration, 6, master), dc::success);
        ASSERT_EQ(dc::completeConfiguration(configuration, dc::ConfigureOption::forSession), dc::success);
    }
    // The recorder is made only after both completions, yet it receives all four notices, because
    // delivery waits for the event loop.
    NoticeRecorder recorder;
    processEvents();
    EXPECT_EQ(dc::mirroredDisplay(6), std::nullopt);
    EXPECT_EQ(recorder.notices, (std::vector<Notice>{{6, begin}, {6, screens::mirror | moved}, {6, begin}, {6, screens::unmirror}}));
    EXPECT_EQ(mainDisplays(), std::vector<uint32_t>{1});
}

// A call that is refused, or a transaction that fails: the machine is left as it was.
struct RefusedCase {
    const char* name;
    // Installed on the simulated configuration before `act` runs.
    SimConfigurationFaults faults;
    // Runs the calls and checks the one refused; `machine` for cases that change it in between.
    std::function<void(SimMachine& machine)> act;
};
void PrintTo(const RefusedCase& c, std::ostream* os)
{
    *os << c.name;
}

class RefusedTransactionTest : public DisplayConfigurationTest, public ::testing::WithParamInterface<RefusedCase> {};

// Records bounds, main flags and the current modes of the online displays with mode tables. It
// then runs the case and checks that all are unchanged and nothing is mirrored.
TEST_P(RefusedTransactionTest, ChangesNothing)
{
    const RefusedCase& c = GetParam();
    machine->configuration().setFaults(c.faults);
    const auto before = machine->displays();
    const auto modesBefore = std::vector{current(1), current(2), current(5)};
    NoticeRecorder recorder;

    c.act(*machine);
    processEvents();

    const auto after = machine->displays();
    // Compares by position, so the display list must come back in the same order. The unplugging
    // case restores it by plugging the display back.
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].bounds, before[i].bounds) << after[i].id;
        EXPECT_EQ(after[i].main, before[i].main) << after[i].id;
    }
    EXPECT_EQ((std::vector{current(1), current(2), current(5)}), modesBefore);
    EXPECT_EQ(dc::mirroredDisplay(2), std::nullopt);
    // Only the unplugging case announces something: the unplugging itself.
    for (const Notice& n : recorder.notices)
        EXPECT_EQ(n.displayID, 2u);
}

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in functions that
// return void.
dc::ConfigurationRef begun()
{
    dc::ConfigurationRef configuration;
    EXPECT_EQ(dc::beginConfiguration(&configuration), dc::success);
    return configuration;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedTransactionTest,
    ::testing::Values(
        RefusedCase{"BeginFails", beginFails(1000), [](SimMachine& m) {
                        dc::ConfigurationRef configuration;
                        // A failing begin returns its error unchanged and leaves the reference
                        // empty.
                        EXPECT_EQ(dc::beginConfiguration(&configuration), 1000);
                        EXPECT_FALSE(configuration);
                        // Any configure call on an empty reference is an illegal argument.
                        EXPECT_EQ(dc::configureMode(configuration, 2, 1), dc::illegalArgument);
                        // A failed begin is not counted as begun.
                        EXPECT_EQ(m.configuration().begunCount(), 0);
                    }},
        RefusedCase{"CompleteFails", completeFails(1004), [](SimMachine& m) {
                        const auto c = begun();
                        EXPECT_EQ(dc::configureMode(c, 2, 1), dc::success);
                        EXPECT_EQ(dc::configureOrigin(c, 1, -1920, 0), dc::success);
                        EXPECT_EQ(dc::configureMirror(c, 2, 1), dc::success);
                        // The completion error comes back unchanged and is logged along with the
                        // request that was submitted.
                        EXPECT_EQ(dc::completeConfiguration(c, dc::ConfigureOption::permanently), 1004);
                        ASSERT_EQ(m.configuration().completed().size(), 1u);
                        EXPECT_EQ(m.configuration().completed()[0].result, 1004);
                        // The logged request holds the single mode change made in this case.
                        EXPECT_EQ(m.configuration().completed()[0].request.modes.size(), 1u);
                    }},
        RefusedCase{"ModeRefusedForTheDisplay", modeRefused(2, 1001), [](SimMachine&) {
                        const auto c = begun();
                        // A refused request does not spoil the transaction. Completion still
                        // succeeds, with nothing left to apply.
                        EXPECT_EQ(dc::configureMode(c, 2, 1), 1001);
                        EXPECT_EQ(dc::completeConfiguration(c, dc::ConfigureOption::permanently), dc::success);
                    }},
        RefusedCase{"OriginRefusedForTheDisplay", originRefused(1, 1001), [](SimMachine&) {
                        const auto c = begun();
                        EXPECT_EQ(dc::configureOrigin(c, 1, -1920, 0), 1001);
                        EXPECT_EQ(dc::completeConfiguration(c, dc::ConfigureOption::permanently), dc::success);
                    }},
        RefusedCase{"MirrorRefusedForTheDisplay", mirrorRefused(2, 1010), [](SimMachine&) {
                        const auto c = begun();
                        EXPECT_EQ(dc::configureMirror(c, 2, 1), 1010);
                        EXPECT_EQ(dc::completeConfiguration(c, dc::ConfigureOption::permanently), dc::success);
                    }},
        RefusedCase{"BadArguments", {}, [](SimMachine&) {
                        const auto c = begun();
                        // A mode number above INT32_MAX arrives here as a negative int32, so
                        // negative numbers are refused rather than reinterpreted.
                        EXPECT_EQ(dc::configureMode(c, 2, -1), dc::illegalArgument) << "a mode number read as negative";
                        EXPECT_EQ(dc::configureMode(c, 2, INT32_MIN), dc::illegalArgument);
                        EXPECT_EQ(dc::configureMode(c, 2, 5), dc::illegalArgument) << "not in the table";
                        // Display 3 is offline, so it cannot be configured even though it has a
                        // mode table.
                        EXPECT_EQ(dc::configureMode(c, 3, 1), dc::illegalArgument) << "detached";
                        EXPECT_EQ(dc::configureMode(c, 99, 0), dc::illegalArgument) << "unknown";
                        EXPECT_EQ(dc::configureOrigin(c, 3, 0, 0), dc::illegalArgument);
                        // Origins outside the accepted range are reported as rangeCheck, not
                        // illegalArgument.
                        EXPECT_EQ(dc::configureOrigin(c, 2, 1'000'001, 0), dc::rangeCheck);
                        EXPECT_EQ(dc::configureOrigin(c, 2, 0, INT32_MIN), dc::rangeCheck);
                        EXPECT_EQ(dc::configureMirror(c, 2, 2), dc::illegalArgument) << "itself";
                        EXPECT_EQ(dc::configureMirror(c, 2, 3), dc::illegalArgument) << "a detached master";
                        EXPECT_EQ(dc::completeConfiguration(c, dc::ConfigureOption::permanently), dc::success);
                        // A completed transaction accepts no more requests and cannot be completed
                        // twice.
                        EXPECT_EQ(dc::configureMode(c, 2, 1), dc::illegalArgument) << "already completed";
                        EXPECT_EQ(dc::completeConfiguration(c, dc::ConfigureOption::permanently), dc::illegalArgument);
                        EXPECT_EQ(dc::completeConfiguration(nullptr, dc::ConfigureOption::permanently), dc::illegalArgument);
                    }},
        RefusedCase{"Cancelled", {}, [](SimMachine& m) {
                        const auto c = begun();
                        EXPECT_EQ(dc::configureMode(c, 2, 1), dc::success);
                        // After cancelling, completion is refused and nothing is logged.
                        dc::cancelConfiguration(c);
                        EXPECT_EQ(dc::completeConfiguration(c, dc::ConfigureOption::permanently), dc::illegalArgument);
                        EXPECT_TRUE(m.configuration().completed().empty());
                    }},
        RefusedCase{"DisplayUnpluggedBeforeCompletion", {}, [](SimMachine& m) {
                        const auto c = begun();
                        EXPECT_EQ(dc::configureMode(c, 1, 7), dc::success);
                        EXPECT_EQ(dc::configureOrigin(c, 2, 0, -1440), dc::success);
                        m.unplug(2);
                        // Display 2 vanished after its origin was requested, so the whole
                        // completion is refused. The mode change for display 1 is dropped too.
                        EXPECT_EQ(dc::completeConfiguration(c, dc::ConfigureOption::permanently), dc::illegalArgument);
                        // Plugs the display back so the fixture's comparison sees the same list of
                        // displays as before.
                        m.plug(2);
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DisplayConfigurationTest, AMirrorCannotBeAMaster)
{
    auto c = begun();
    ASSERT_EQ(dc::configureMirror(c, 2, 1), dc::success);
    ASSERT_EQ(dc::completeConfiguration(c, dc::ConfigureOption::permanently), dc::success);
    c = begun();
    // Display 2 now mirrors 1, so it cannot serve as a master.
    EXPECT_EQ(dc::configureMirror(c, 6, 2), dc::illegalArgument);
    // Moving a mirror to the origin is accepted, but it does not take the main role.
    EXPECT_EQ(dc::configureOrigin(c, 2, 0, 0), dc::success);
    ASSERT_EQ(dc::completeConfiguration(c, dc::ConfigureOption::permanently), dc::success);
    EXPECT_EQ(mainDisplays(), std::vector<uint32_t>{1}) << "a mirror never becomes the main display";
}

// Descriptions the parser refuses, with the field it names.
struct ParseCase {
    const char* name;
    const char* fragment; // root fields after "displays"
    const char* error;
};
void PrintTo(const ParseCase& c, std::ostream* os)
{
    *os << c.name;
}

// No fixture machine: each case only parses a description.
class ModeDescriptionParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ModeDescriptionParseTest, RefusesWithTheFieldNamed)
{
    // Every fragment is appended after a two-display list, so display ids 1 and 2 are known and
    // others are not.
    const QByteArray json = QByteArray(R"({"displays": [{"id": 1}, {"id": 2}], )") + GetParam().fragment + "}";
    QString error;
    // The parse fails with an empty result and fills `error` with a message that starts with the
    // dotted path of the bad field.
    EXPECT_FALSE(SimMachine::fromJson(json, &error));
    EXPECT_EQ(error, QString::fromUtf8(GetParam().error));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ModeDescriptionParseTest,
    ::testing::Values(
        ParseCase{"UnknownDisplay", R"("displayModes": {"7": {"modes": []}})", "machine.displayModes.7: names no display of the machine (7)"},
        ParseCase{"NotAnIdentifier", R"("displayModes": {"one": {"modes": []}})", "machine.displayModes.one: must be a display identifier in decimal"},
        ParseCase{"NoModes", R"("displayModes": {"1": {}})", "machine.displayModes.1.modes: must be an array of modes"},
        ParseCase{"ModeWithoutSize", R"("displayModes": {"1": {"modes": [{"number": 0}]}})", "machine.displayModes.1.modes[0]: needs number, width and height"},
        ParseCase{"NumberBeyond32Bits", R"("displayModes": {"1": {"modes": [{"number": 4294967296, "width": 1, "height": 1}]}})",
                  "machine.displayModes.1.modes[0].number: must be a whole number from 0 to 4294967295"},
        ParseCase{"NegativeNumber", R"("displayModes": {"1": {"modes": [{"number": -1, "width": 1, "height": 1}]}})",
                  "machine.displayModes.1.modes[0].number: must be a whole number from 0 to 4294967295"},
        ParseCase{"RepeatedNumber", R"("displayModes": {"2": {"modes": [{"number": 3, "width": 1, "height": 1}, {"number": 3, "width": 2, "height": 2}]}})",
                  "machine.displayModes.2.modes[1].number: 3 is the number of another mode"},
        ParseCase{"DensityText", R"("displayModes": {"1": {"modes": [{"number": 0, "width": 1, "height": 1, "density": "nan"}]}})",
                  "machine.displayModes.1.modes[0].density: must be a number, \"NaN\", \"Infinity\" or \"-Infinity\""},
        ParseCase{"CurrentNotListed", R"("displayModes": {"1": {"modes": [{"number": 0, "width": 1, "height": 1}], "current": 1}})",
                  "machine.displayModes.1.current: names no mode of the list (1)"},
        ParseCase{"UnknownModeField", R"("displayModes": {"1": {"modes": [{"number": 0, "width": 1, "height": 1, "hz": 60}]}})",
                  "machine.displayModes.1.modes[0].hz: is not a known field (known: number, width, height, pixelWidth, pixelHeight, refreshRate, density, flags, depth, unreadable)"},
        ParseCase{"ErrorCodeNotWhole", R"("displayConfiguration": {"completeError": 1.5})",
                  "machine.displayConfiguration.completeError: must be a whole number from -2147483648 to 2147483647"},
        ParseCase{"ErrorForUnknownDisplay", R"("displayConfiguration": {"originErrors": {"9": 1001}})",
                  "machine.displayConfiguration.originErrors.9: names no display of the machine (9)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Checks the built-in default machine. Every display must have a table of at least three modes,
// and its current mode must exist in the table with the display's own size.
TEST(DefaultMachineModes, EveryDisplayHasAFewModesAndShowsOneOfItsOwnSize)
{
    const auto machine = SimMachine::embeddedDefault();
    for (const auto& d : machine->displays()) {
        const auto table = machine->configuration().modeTable(d.id);
        ASSERT_TRUE(table);
        EXPECT_GE(table->modes.size(), 3u) << d.id;
        const auto current = std::find_if(table->modes.begin(), table->modes.end(),
                                          [&](const auto& m) { return m.number == table->current; });
        ASSERT_NE(current, table->modes.end()) << d.id;
        EXPECT_EQ(QSize(int(current->width), int(current->height)), d.bounds.size()) << d.id;
    }
}

} // namespace
