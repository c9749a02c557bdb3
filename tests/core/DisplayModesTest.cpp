/*
 * Tests how the list of modes offered for one display is built, and how a request to switch that
 * display's mode is carried out and reported, against a simulated machine described in JSON. Each
 * case loads a machine through useMachine with display 2 and its mode table, then calls
 * displayModes or switchDisplayMode and compares the outcome with its expectations. For switches,
 * the outcome covers the return value, the simulated configuration's state and the captured
 * stdout. Faults set on the simulated configuration or written into the table drive the failure
 * paths. The two parameterised suites take their cases from ListCase and SwitchCase and name each
 * test after the case's name field.
 */
#include "TestSupport.h"

#include "core/DisplayModes.h"
#include "platform/sim/SimConfiguration.h"

#include <QCoreApplication>

using platform::sim::SimConfigurationFaults;
using platform::sim::SimMachine;
using testing_support::useMachine;

namespace {

// Builds a fault set in which only beginning a configuration fails, with the given error code;
// every other field keeps its default-constructed value.
SimConfigurationFaults beginFails(int32_t error)
{
    SimConfigurationFaults f;
    f.begin = error;
    return f;
}

// Builds a fault set in which only completing a configuration fails, with the given error code;
// every other field keeps its default-constructed value.
SimConfigurationFaults completeFails(int32_t error)
{
    SimConfigurationFaults f;
    f.complete = error;
    return f;
}


// Reduces modes to their numbers, in list order, so a case can state both which modes are listed
// and their order as one plain vector.
std::vector<uint32_t> numbers(const std::vector<DisplayMode>& modes)
{
    std::vector<uint32_t> out;
    for (const DisplayMode& m : modes)
        out.push_back(m.modeNumber);
    return out;
}

// Splices the table in as raw text under key "2", next to a single 2560×1440 display with id 2.
// The table must therefore be a complete JSON object of its own; it is not checked here.
QByteArray machineWithModes(const char* table)
{
    return QByteArray(R"({"displays": [{"id": 2, "bounds": {"x": 0, "y": 0, "width": 2560, "height": 1440}}],
                          "displayModes": {"2": )") + table + "}}";
}

// A mode table and the list the resolution menu gets from it.
struct ListCase {
    const char* name;
    // JSON for display 2: "current" names the current mode number, "modes" lists the modes and
    // "faults" names queries that should fail.
    const char* table;
    // Expected mode numbers, in the order the list should give them.
    std::vector<uint32_t> order;
    // Number of the mode expected to be marked current, or nullopt when none should be.
    std::optional<uint32_t> current;
};
// GoogleTest finds this printer by argument-dependent lookup and prints only the name, so a
// failure message shows the case name rather than a dump of the table.
void PrintTo(const ListCase& c, std::ostream* os)
{
    *os << c.name;
}

class DisplayModeListTest : public testing_support::CleanDefaultsTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(DisplayModeListTest, OrdersFiltersAndMarksTheCurrentMode)
{
    useMachine(machineWithModes(GetParam().table));
    const DisplayModeList list = displayModes(2);
    EXPECT_EQ(numbers(list.modes), GetParam().order);
    // Compares by number rather than by membership, because list.current can hold a mode that
    // list.modes leaves out (as in CurrentModeWithoutADensity).
    EXPECT_EQ(list.current ? std::optional(list.current->modeNumber) : std::nullopt, GetParam().current);
    // isCurrent has to agree with the expected number for every listed mode; the streamed number
    // shows which mode disagreed.
    for (const DisplayMode& m : list.modes)
        EXPECT_EQ(list.isCurrent(m), GetParam().current == m.modeNumber) << m.modeNumber;
}

// Expected orders sort by density, highest first, then by pixel count, largest first, then by
// table order. In the first case, modes 1 and 3 tie at density 2 and 2560×1440, so they keep table
// order. Mode 2 (1280×720) follows, then 5 at density 1.5, then the modes without a density: 4
// (3840×2160) before 0 (1920×1080). The last case shows that numbers of 2147483648 and above stay
// unsigned, both when sorting and when marking the current mode.
INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayModeListTest,
    ::testing::Values(
        ListCase{"DensityThenPixelsThenTheSystemsOrder", R"({"current": 3, "modes": [
            {"number": 0, "width": 1920, "height": 1080}, {"number": 1, "width": 2560, "height": 1440, "density": 2},
            {"number": 2, "width": 1280, "height": 720, "density": 2}, {"number": 3, "width": 2560, "height": 1440, "density": 2},
            {"number": 4, "width": 3840, "height": 2160}, {"number": 5, "width": 2560, "height": 1440, "density": 1.5}]})",
                 {1, 3, 2, 5, 4, 0}, 3},
        // In 32 bits 100000 × 50000 wraps to 705032704 and 65536 × 65536 to 0: both would sort below 30000 × 30000.
        ListCase{"PixelCountsBeyond32Bits", R"({"modes": [
            {"number": 0, "width": 30000, "height": 30000}, {"number": 1, "width": 100000, "height": 50000},
            {"number": 2, "width": 65536, "height": 65536}]})",
                 {1, 2, 0}, 0},
        ListCase{"NonFiniteDensitiesAreLeftOut", R"({"current": 4, "modes": [
            {"number": 0, "width": 1920, "height": 1080, "density": "NaN"}, {"number": 1, "width": 1920, "height": 1080, "density": "Infinity"},
            {"number": 2, "width": 1920, "height": 1080, "density": "-Infinity"}, {"number": 3, "width": 1920, "height": 1080},
            {"number": 4, "width": 1280, "height": 800, "density": 2}, {"number": 5, "width": 2560, "height": 1440, "density": "NaN"}]})",
                 {4, 3}, 4},
        // The current mode is known even when the list leaves it out.
        ListCase{"CurrentModeWithoutADensity", R"({"current": 0, "modes": [
            {"number": 0, "width": 2560, "height": 1440, "density": "NaN"}, {"number": 1, "width": 1920, "height": 1080}]})",
                 {1}, 0},
        ListCase{"UndescribableModesAreLeftOut", R"({"current": 1, "modes": [
            {"number": 0, "width": 2560, "height": 1440, "unreadable": true}, {"number": 1, "width": 1920, "height": 1080}]})",
                 {1}, 1},
        ListCase{"CurrentModeThatCannotBeDescribed", R"({"current": 0, "modes": [
            {"number": 0, "width": 2560, "height": 1440, "unreadable": true}, {"number": 1, "width": 1920, "height": 1080}]})",
                 {1}, std::nullopt},
        // A failed query marks nothing current, not mode 0.
        ListCase{"CurrentModeQueryFails", R"({"faults": {"current": true}, "modes": [
            {"number": 0, "width": 2560, "height": 1440}, {"number": 1, "width": 1920, "height": 1080}]})",
                 {0, 1}, std::nullopt},
        ListCase{"CountQueryFails", R"({"faults": {"count": true}, "modes": [{"number": 0, "width": 2560, "height": 1440}]})",
                 {}, std::nullopt},
        ListCase{"NoModes", R"({"modes": []})", {}, std::nullopt},
        ListCase{"NumbersAtThe32BitEdges", R"({"current": 4294967295, "modes": [
            {"number": 2147483647, "width": 1920, "height": 1080}, {"number": 2147483648, "width": 2560, "height": 1440},
            {"number": 4294967295, "width": 3840, "height": 2160}, {"number": 0, "width": 1280, "height": 720}]})",
                 {4294967295u, 2147483648u, 2147483647u, 0}, 4294967295u}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DisplayModeListCurrent, NeedsTheSameNumberAndSize)
{
    DisplayModeList list;
    list.current = DisplayMode{3, 0, 1920, 1080};
    // Number 3 and size 1920×1080 match the current mode, so this counts as current even though
    // the second value differs and two more values are given.
    EXPECT_TRUE(list.isCurrent(DisplayMode{3, 5, 1920, 1080, 3840, 2160}));
    EXPECT_FALSE(list.isCurrent(DisplayMode{3, 0, 1920, 1200}));
    EXPECT_FALSE(list.isCurrent(DisplayMode{4, 0, 1920, 1080}));
    // With no current mode, nothing is current, not even a default-constructed mode.
    list.current.reset();
    EXPECT_FALSE(list.isCurrent(DisplayMode{}));
}

// Switching one display's mode, and what the machine shows afterwards.
struct SwitchCase {
    const char* name;
    // Mode number passed to switchDisplayMode for display 2.
    uint32_t mode;
    SimConfigurationFaults faults;
    bool result;
    // Mode number the simulated configuration reports for display 2 after the call.
    uint32_t currentAfter;
    // Size of display 2's bounds after the call, which shows whether the switch really reached the
    // display.
    QSize sizeAfter;
    const char* line; // printed; empty for none
    // How many configurations the simulated machine counts as begun; 0 shows the request stopped
    // before a configuration was begun.
    int begun;
};
void PrintTo(const SwitchCase& c, std::ostream* os)
{
    *os << c.name;
}

class SwitchDisplayModeTest : public testing_support::CleanDefaultsTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(SwitchDisplayModeTest, ReportsWhatTheMachineDid)
{
    const SwitchCase& c = GetParam();
    // Display 2 starts in mode 0 at 2560×1440, and its table holds numbers on both sides of the
    // signed 32-bit limit, so refusals can be told apart from numbers the machine does not know.
    const auto machine = useMachine(machineWithModes(R"({"current": 0, "modes": [
        {"number": 0, "width": 2560, "height": 1440}, {"number": 1, "width": 1920, "height": 1080},
        {"number": 2147483647, "width": 3840, "height": 2160}, {"number": 2147483648, "width": 1280, "height": 720},
        {"number": 4294967295, "width": 1024, "height": 768}]})"));
    // Faults have to be set before the switch, since they act on the configuration calls the
    // switch makes.
    machine->configuration().setFaults(c.faults);

    // Only output printed during the switch is captured, so the empty-output check in the success
    // cases covers nothing but this call.
    testing::internal::CaptureStdout();
    EXPECT_EQ(switchDisplayMode(2, c.mode), c.result);
    const QString out = QString::fromStdString(testing::internal::GetCapturedStdout());
    // Runs pending Qt events before the checks below read the machine's state, so the checks see
    // anything delivered through the event loop.
    QCoreApplication::processEvents();

    EXPECT_EQ(machine->configuration().currentMode(2), c.currentAfter);
    EXPECT_EQ(machine->display(2)->bounds.size(), c.sizeAfter);
    EXPECT_EQ(machine->configuration().begunCount(), c.begun);
    // An empty expected line means the call must print nothing at all.
    if (*c.line)
        EXPECT_TRUE(out.contains(QString::fromUtf8(c.line))) << out.toStdString();
    else
        EXPECT_TRUE(out.isEmpty()) << out.toStdString();
    // A successful switch must complete exactly one configuration, and with option 2.
    if (c.result) {
        ASSERT_EQ(machine->configuration().completed().size(), 1u);
        EXPECT_EQ(machine->configuration().completed()[0].option, 2) << "made permanent";
    }
}

// Numbers 2147483648 and 4294967295 are in the table, yet both are refused with begun 0, while
// 2147483647 switches. Mode 5 is not in the table, so a configuration is begun and the machine's
// error is reported with its text and code. When beginning fails, begun stays 0. When completion
// fails, begun is 1 but display 2 stays in mode 0 at 2560×1440.
INSTANTIATE_TEST_SUITE_P(
    Cases, SwitchDisplayModeTest,
    ::testing::Values(
        SwitchCase{"Switches", 1, {}, true, 1, QSize(1920, 1080), "", 1},
        SwitchCase{"LargestSignedNumber", 2147483647, {}, true, 2147483647, QSize(3840, 2160), "", 1},
        SwitchCase{"SmallestNumberReadAsNegative", 2147483648u, {}, false, 0, QSize(2560, 1440),
                   "[DisplayStore] Refused display mode 2147483648 for display 2", 0},
        SwitchCase{"LargestNumber", 4294967295u, {}, false, 0, QSize(2560, 1440),
                   "[DisplayStore] Refused display mode 4294967295 for display 2", 0},
        SwitchCase{"NotAModeOfTheDisplay", 5, {}, false, 0, QSize(2560, 1440),
                   "[DisplayStore] Failed to configure display mode 5 for display 2: illegal argument (1001)", 1},
        SwitchCase{"BeginFails", 1, beginFails(1000), false, 0, QSize(2560, 1440),
                   "Failed to begin display configuration: failure (1000)", 0},
        SwitchCase{"CompletionFails", 1, completeFails(1004), false, 0, QSize(2560, 1440),
                   "Failed to complete display configuration: cannot complete (1004)", 1}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
