/*
 * Tests HDR mode naming and switching through the shared HDRControl, each against a simulated
 * machine built from JSON by useMachine. A test installs a machine and then checks hdrState,
 * Display::isHDRSupported and toggleHDR, along with the preferred-mode writes the simulated HDR
 * backend records. The tables cover how mode names are classed, how candidate modes are gathered
 * and deduplicated, and which object shapes can or cannot be switched. The last test uses the
 * machine that is current by default instead of installing one.
 */
#include "core/Display.h"
#include "core/HDRControl.h"
#include "platform/sim/SimMachine.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>

using platform::sim::SimHDRWrite;
using platform::sim::SimMachine;
using testing_support::useMachine;

namespace {

HDRControl& control()
{
    return HDRControl::shared();
}

// A throwaway Display is built only to ask isHDRSupported; the toggle tests expect it to be true
// exactly when hdrState is not unavailable.
bool hdrSupported(uint32_t id)
{
    return Display(id, QStringLiteral("Display"), DisplayType::external, QStringLiteral("GPU"), 50, 50, 50).isHDRSupported();
}

// A machine whose display 2 has the given HDR object.
QByteArray machineWith(const char* hdrJson)
{
    // For example, machineWith(R"({"supported": ["SDR"]})") gives a built-in display 1 with no HDR
    // object and display 2 with {"supported": ["SDR"]}.
    return QByteArray(R"({"displays": [{"id": 1, "builtIn": true}, {"id": 2, "hdr": )") + hdrJson + "}]}";
}

class HDRControlTest : public testing_support::CleanDefaultsTest {};

// In every row, isHDRMode is true exactly when the name has an HDR keyword and is not SDR-named,
// so a switched-off HDR mode counts as SDR.
TEST_F(HDRControlTest, ModeNamesAreClassifiedByKeywords)
{
    struct Case {
        const char* mode;
        bool hdrKeyword;
        bool sdrNamed;
        bool hdrMode;
    };
    const Case cases[] = {
        {"HDR10", true, false, true},
        {"Dolby Vision", true, false, true},
        {"HLG", true, false, true},
        {"PQ", true, false, true},
        {"High Dynamic Range", true, false, true},
        {"SDR", false, true, false},
        {"Standard", false, true, false},
        {"Standard Dynamic Range", false, true, false},
        {"Disabled", false, true, false},
        {"sRGB", false, false, false},
        // A switched-off HDR mode is not HDR.
        {"HDR Off", true, true, false},
        {"Dolby Vision disabled", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(control().containsHDRKeyword(c.mode), c.hdrKeyword);
        EXPECT_EQ(control().isSDRNamed(c.mode), c.sdrNamed);
        EXPECT_EQ(control().isHDRMode(c.mode), c.hdrMode);
    }
}

// candidates lists the allowed modes, or the supported ones if none are allowed, followed by the
// supported modes. uniqueModes drops empty names and case-insensitive repeats, keeping the first
// spelling. For example, [HDR10, sdr] plus [SDR, HDR10, HLG] becomes [HDR10, sdr, HLG].
TEST_F(HDRControlTest, CandidatesAreTheAllowedOrSupportedModesThenTheSupportedOnesWithoutRepeats)
{
    platform::hdr::DisplayObject d;
    d.supportedHDRModes = {"SDR", "HDR10"};
    EXPECT_EQ(HDRControl::candidates(d), QStringList({"SDR", "HDR10", "SDR", "HDR10"}));
    EXPECT_EQ(HDRControl::uniqueModes(HDRControl::candidates(d)), QStringList({"SDR", "HDR10"}));

    d.allowedHDRModes = {"HDR10", "sdr"};
    d.supportedHDRModes = {"SDR", "HDR10", "HLG"};
    EXPECT_EQ(HDRControl::uniqueModes(HDRControl::candidates(d)), QStringList({"HDR10", "sdr", "HLG"}));

    EXPECT_EQ(HDRControl::uniqueModes({"hdr10", "HDR10", "", "SDR"}), QStringList({"hdr10", "SDR"}));
    // firstSDRMode prefers an SDR-named mode even if it comes later, and falls back to the first
    // mode that is not HDR; firstHDRMode skips switched-off modes such as "HDR Off".
    EXPECT_EQ(control().firstSDRMode({"HDR10", "sRGB", "Standard"}), std::optional<QString>("Standard"));
    EXPECT_EQ(control().firstSDRMode({"HDR10", "sRGB"}), std::optional<QString>("sRGB"));
    EXPECT_EQ(control().firstSDRMode({"HDR10", "HLG"}), std::nullopt);
    EXPECT_EQ(control().firstHDRMode({"SDR", "HDR Off", "Dolby Vision"}), std::optional<QString>("Dolby Vision"));
}

struct ToggleCase {
    const char* name;
    // JSON for display 2's HDR object, spliced in by machineWith.
    const char* hdr; // display 2's HDR object
    HDRState before;
    bool toggled;
    std::optional<QString> modeAfter; // what the machine's preferences hold afterwards
    HDRState after;
};
// Lets gtest print the case name instead of raw bytes when a parameter fails.
void PrintTo(const ToggleCase& c, std::ostream* os) { *os << c.name; }

class HDRToggleTest : public HDRControlTest, public ::testing::WithParamInterface<ToggleCase> {};

// A successful toggle must leave exactly one write, {2, modeAfter}; a refused one leaves none and
// keeps the old preferred mode.
TEST_P(HDRToggleTest, SwitchesThePreferredModeTheMachineHolds)
{
    const ToggleCase& c = GetParam();
    const auto machine = useMachine(machineWith(c.hdr));
    ASSERT_TRUE(machine);

    EXPECT_EQ(control().hdrState(2), c.before);
    EXPECT_EQ(hdrSupported(2), c.before != HDRState::unavailable);
    EXPECT_EQ(control().toggleHDR(2), c.toggled);
    EXPECT_EQ(machine->hdr().display(2)->preferredMode, c.modeAfter);
    EXPECT_EQ(control().hdrState(2), c.after);
    if (c.toggled)
        EXPECT_EQ(machine->hdr().writes(), (std::vector<SimHDRWrite>{{2, *c.modeAfter}}));
    else
        EXPECT_TRUE(machine->hdr().writes().empty()) << "nothing written";
}

// An empty preferred mode falls back to the preferred list, an empty name is never a target, and a
// display with only HDR modes, or with no HDR mode at all, cannot be switched.
INSTANTIATE_TEST_SUITE_P(
    Objects, HDRToggleTest,
    ::testing::Values(
        ToggleCase{"SdrToHdrFromSupportedWhenNoneAllowed", R"({"supported": ["SDR", "HDR10"], "preferredMode": "SDR"})",
                   HDRState::sdr, true, "HDR10", HDRState::hdr},
        ToggleCase{"HdrToSdr", R"({"supported": ["SDR", "HDR10"], "preferredMode": "HDR10"})", HDRState::hdr, true, "SDR",
                   HDRState::sdr},
        ToggleCase{"AllowedModesComeFirst",
                   R"({"allowed": ["HLG", "SDR"], "supported": ["SDR", "HDR10", "HLG"], "preferredMode": "SDR"})",
                   HDRState::sdr, true, "HLG", HDRState::hdr},
        ToggleCase{"FirstSpellingOfARepeatedMode", R"({"supported": ["hdr10", "HDR10", "SDR"], "preferredMode": "SDR"})",
                   HDRState::sdr, true, "hdr10", HDRState::hdr},
        ToggleCase{"NoCurrentModeCountsAsSdr", R"({"supported": ["HDR10", "Dolby Vision"]})", HDRState::sdr, true, "HDR10",
                   HDRState::hdr},
        ToggleCase{"OnlyHdrModesHaveNoWayBack", R"({"supported": ["HDR10", "Dolby Vision"], "preferredMode": "Dolby Vision"})",
                   HDRState::hdr, false, "Dolby Vision", HDRState::hdr},
        ToggleCase{"EmptyPreferenceFallsBackToThePreferredList",
                   R"({"supported": ["SDR", "HDR10"], "preferred": ["HDR10"], "preferredMode": ""})", HDRState::hdr, true,
                   "SDR", HDRState::sdr},
        ToggleCase{"StandardIsTheSdrTarget", R"({"supported": ["Dolby Vision", "sRGB", "Standard"], "preferredMode": "Dolby Vision"})",
                   HDRState::hdr, true, "Standard", HDRState::sdr},
        ToggleCase{"SwitchedOffHdrModeIsSdr", R"({"supported": ["HDR Off", "HDR10"], "preferredMode": "HDR Off"})",
                   HDRState::sdr, true, "HDR10", HDRState::hdr},
        ToggleCase{"BackToTheSwitchedOffMode", R"({"supported": ["HDR Off", "HDR10"], "preferredMode": "HDR10"})",
                   HDRState::hdr, true, "HDR Off", HDRState::sdr},
        ToggleCase{"AnEmptyNameIsNoTarget", R"({"supported": ["", "HDR10"], "preferredMode": "HDR10"})", HDRState::hdr, false,
                   "HDR10", HDRState::hdr},
        ToggleCase{"NoHdrModeIsUnavailable", R"({"supported": ["SDR", "sRGB"], "preferredMode": "SDR"})",
                   HDRState::unavailable, false, "SDR", HDRState::unavailable}),
    [](const auto& info) { return std::string(info.param.name); });

// Without preferences the state is still read from the preferred list, but toggleHDR refuses and
// writes nothing.
TEST_F(HDRControlTest, ObjectWithoutPreferencesShowsItsStateButCannotBeSwitched)
{
    const auto machine = useMachine(machineWith(R"({"supported": ["SDR", "HDR10"], "preferred": ["HDR10"], "noPreferences": true})"));
    ASSERT_TRUE(machine);
    EXPECT_EQ(control().hdrState(2), HDRState::hdr);
    EXPECT_TRUE(hdrSupported(2));
    EXPECT_FALSE(control().toggleHDR(2));
    EXPECT_TRUE(machine->hdr().writes().empty());
}

TEST_F(HDRControlTest, DisplaysWithoutAnObjectHaveNoHDR)
{
    struct Case {
        const char* name;
        QByteArray json;
        uint32_t display;
    };
    // These are four ways to lack an object: display 1 without HDR data, a missing HDR class, an
    // offline display and the unknown id 7.
    const Case cases[] = {
        {"no object", machineWith(R"({"supported": ["SDR", "HDR10"]})"), 1},
        {"class missing", R"({"hdrUnavailable": true, "displays": [{"id": 2, "hdr": {"supported": ["SDR", "HDR10"]}}]})", 2},
        {"unplugged", R"({"displays": [{"id": 2, "online": false, "hdr": {"supported": ["SDR", "HDR10"]}}]})", 2},
        {"unknown display", machineWith(R"({"supported": ["SDR", "HDR10"]})"), 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto machine = useMachine(c.json);
        ASSERT_TRUE(machine);
        EXPECT_FALSE(control().caDisplay(c.display));
        EXPECT_EQ(control().hdrState(c.display), HDRState::unavailable);
        EXPECT_FALSE(hdrSupported(c.display));
        EXPECT_FALSE(control().toggleHDR(c.display));
        EXPECT_TRUE(machine->hdr().writes().empty());
    }
}

// hdrState reads the machine on each call, so a mode change made outside HDRControl, or an unplug,
// shows up at once.
TEST_F(HDRControlTest, AStateChangedByTheSystemIsSeenAtOnce)
{
    const auto machine = useMachine(machineWith(R"({"supported": ["SDR", "HDR10"], "preferredMode": "SDR"})"));
    ASSERT_TRUE(machine);
    EXPECT_EQ(control().hdrState(2), HDRState::sdr);
    auto object = *machine->hdr().display(2);
    object.preferredMode = "HDR10";
    machine->hdr().setDisplay(2, object);
    EXPECT_EQ(control().hdrState(2), HDRState::hdr);

    machine->unplug(2);
    EXPECT_EQ(control().hdrState(2), HDRState::unavailable);
    EXPECT_FALSE(control().toggleHDR(2));
}

// On the default machine only display 3 supports HDR; two toggles take it from SDR to HDR10 and
// back, recorded as two writes in order.
TEST_F(HDRControlTest, TheEmbeddedMachinesLGMonitorSwitchesBothWays)
{
    SimMachine& machine = SimMachine::current();
    EXPECT_TRUE(hdrSupported(3));
    EXPECT_FALSE(hdrSupported(1));
    EXPECT_FALSE(hdrSupported(2));
    EXPECT_EQ(control().hdrState(3), HDRState::sdr);
    ASSERT_TRUE(control().toggleHDR(3));
    EXPECT_EQ(machine.hdr().display(3)->preferredMode, std::optional<QString>("HDR10"));
    ASSERT_TRUE(control().toggleHDR(3));
    EXPECT_EQ(machine.hdr().display(3)->preferredMode, std::optional<QString>("SDR"));
    EXPECT_EQ(machine.hdr().writes(), (std::vector<SimHDRWrite>{{3, "HDR10"}, {3, "SDR"}}));
}

} // namespace
