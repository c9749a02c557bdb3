/*
 * Checks the simulated HDR display objects against JSON machine descriptions. Each test installs a
 * machine through testing_support::useMachine, reads objects with hdr::displays() and writes with
 * hdr::setPreferredMode. It then inspects the machine's own HDR state and its log of accepted
 * writes. Plugging, unplugging and switching HDR off happen on the installed machine between
 * calls, and the next hdr call sees the change. A parameterised suite feeds malformed hdr blocks
 * to SimMachine::fromJson and checks that the error opens with the offending field's path.
 */
#include "platform/HDR.h"
#include "platform/sim/SimMachine.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>

using platform::sim::SimHDRDisplay;
using platform::sim::SimHDRWrite;
using platform::sim::SimMachine;
namespace hdr = platform::hdr;

namespace {

class SimHDRTest : public ::testing::Test {
protected:
    // Each test installs a machine as the process-wide current one, so clearing it here keeps one
    // test's displays from answering the next test's hdr calls.
    void TearDown() override { SimMachine::setCurrent(nullptr); }
};

// Display 1 has no hdr block, 2 has preferences with a preferred mode, 3 opts out of preferences
// with noPreferences, and 4 starts unplugged; the tests below rely on objects coming back in this
// order.
constexpr const char* described = R"({"displays": [
  {"id": 1, "builtIn": true},
  {"id": 2, "hdr": {"supported": ["SDR", "HDR10"], "preferred": ["SDR"], "preferredMode": "SDR"}},
  {"id": 3, "hdr": {"supported": ["HDR10"], "allowed": ["HDR10"], "noPreferences": true}},
  {"id": 4, "online": false, "hdr": {"supported": ["SDR", "HLG"]}}
]})";

TEST_F(SimHDRTest, ObjectsOfAttachedDisplaysAreListedAsDescribed)
{
    const auto machine = testing_support::useMachine(described);
    ASSERT_TRUE(machine);
    const auto objects = hdr::displays();
    ASSERT_TRUE(objects);
    ASSERT_EQ(objects->size(), 2u) << "display 1 has no object, display 4 is unplugged";

    // Objects follow the description's order among the displays that get one, so index 0 is
    // display 2.
    const hdr::DisplayObject& two = objects->at(0);
    EXPECT_EQ(two.displayID, 2u);
    EXPECT_EQ(two.supportedHDRModes, QStringList({"SDR", "HDR10"}));
    // No allowed list was described, and it reads back as empty rather than as the supported list.
    EXPECT_TRUE(two.allowedHDRModes.isEmpty());
    EXPECT_EQ(two.preferredHDRModes, QStringList({"SDR"}));
    ASSERT_TRUE(two.preferences);
    EXPECT_EQ(two.preferences->preferredHdrMode, std::optional<QString>("SDR"));

    const hdr::DisplayObject& three = objects->at(1);
    EXPECT_EQ(three.displayID, 3u);
    // noPreferences leaves the object with no preferences record at all, which differs from a
    // record that has no preferred mode.
    EXPECT_FALSE(three.preferences);

    // Plugging display 4 makes it appear on the next call, after the displays already listed; an
    // hdr block without preferredMode gives it a preferences record whose mode is empty.
    machine->plug(4);
    const auto afterPlug = hdr::displays();
    ASSERT_TRUE(afterPlug);
    ASSERT_EQ(afterPlug->size(), 3u);
    EXPECT_EQ(afterPlug->at(2).displayID, 4u);
    ASSERT_TRUE(afterPlug->at(2).preferences);
    EXPECT_FALSE(afterPlug->at(2).preferences->preferredHdrMode);
}

TEST_F(SimHDRTest, APreferredModeWriteIsStoredAndRecordedOnlyWhereItCanLand)
{
    const auto machine = testing_support::useMachine(described);
    ASSERT_TRUE(machine);

    // An accepted write updates the simulated display and shows up in the next hdr::displays()
    // call.
    EXPECT_TRUE(hdr::setPreferredMode(2, "HDR10"));
    EXPECT_EQ(machine->hdr().display(2)->preferredMode, std::optional<QString>("HDR10"));
    EXPECT_EQ(hdr::displays()->at(0).preferences->preferredHdrMode, std::optional<QString>("HDR10"));

    // Each refusal below has a different cause, and none of them may touch stored state: display 4
    // still has no preferred mode afterwards.
    EXPECT_FALSE(hdr::setPreferredMode(1, "HDR10")) << "no object";
    EXPECT_FALSE(hdr::setPreferredMode(3, "SDR")) << "no preferences";
    EXPECT_FALSE(hdr::setPreferredMode(4, "HLG")) << "unplugged";
    EXPECT_FALSE(hdr::setPreferredMode(9, "HDR10")) << "no such display";
    EXPECT_FALSE(machine->hdr().display(4)->preferredMode);

    // After unplugging, a write to display 2 is refused and its earlier HDR10 stays; the log holds
    // only the one accepted write, so refused calls are not recorded.
    machine->unplug(2);
    EXPECT_FALSE(hdr::setPreferredMode(2, "SDR"));
    EXPECT_EQ(machine->hdr().display(2)->preferredMode, std::optional<QString>("HDR10"));
    EXPECT_EQ(machine->hdr().writes(), (std::vector<SimHDRWrite>{{2, "HDR10"}}));
}

TEST_F(SimHDRTest, WithoutTheClassNoDisplayHasAnObject)
{
    const auto machine = testing_support::useMachine(R"({"hdrUnavailable": true, "displays": [
        {"id": 2, "hdr": {"supported": ["SDR", "HDR10"]}}]})");
    ASSERT_TRUE(machine);
    // With hdrUnavailable the call returns no list at all, not an empty one, and the write is
    // refused without reaching the log.
    EXPECT_FALSE(hdr::displays());
    EXPECT_FALSE(hdr::setPreferredMode(2, "HDR10"));
    EXPECT_TRUE(machine->hdr().writes().empty());

    // Switching availability back on the live machine is enough: the same description now yields
    // display 2's object.
    machine->hdr().setUnavailable(false);
    ASSERT_TRUE(hdr::displays());
    EXPECT_EQ(hdr::displays()->size(), 1u);
}

TEST_F(SimHDRTest, EmbeddedDefaultGivesTheLGMonitorHDR)
{
    SimMachine::setCurrent(SimMachine::embeddedDefault());
    const auto objects = hdr::displays();
    ASSERT_TRUE(objects);
    ASSERT_EQ(objects->size(), 1u);
    EXPECT_EQ(objects->at(0).displayID, 3u);
    EXPECT_TRUE(objects->at(0).supportedHDRModes.contains("HDR10"));
}

// One malformed description: name labels the instantiated test, json is the input, and errorStart
// is the prefix the error must begin with.
struct BadHDR {
    const char* name;
    const char* json;
    const char* errorStart;
};
void PrintTo(const BadHDR& c, std::ostream* os) { *os << c.name; }

class BadHDRTest : public ::testing::TestWithParam<BadHDR> {};

TEST_P(BadHDRTest, IsRejectedNamingTheField)
{
    QString error;
    // fromJson returns null on rejection and fills the error; only the prefix is compared, so the
    // wording after the path may change.
    EXPECT_EQ(SimMachine::fromJson(QByteArray(GetParam().json), &error), nullptr);
    EXPECT_TRUE(error.startsWith(QLatin1String(GetParam().errorStart))) << "error: " << error.toStdString();
}

// ModeWithoutPreferences shows that noPreferences and preferredMode cannot be combined, with the
// error at preferredMode. ModeNotText points at index 1 of allowed in the second display.
// UnknownField reports the misspelled key itself.
INSTANTIATE_TEST_SUITE_P(
    Descriptions, BadHDRTest,
    ::testing::Values(
        BadHDR{"NotAnObject", R"({"displays": [{"id": 1, "hdr": ["HDR10"]}]})", "machine.displays[0].hdr:"},
        BadHDR{"ListNotAList", R"({"displays": [{"id": 1, "hdr": {"supported": "HDR10"}}]})",
               "machine.displays[0].hdr.supported:"},
        BadHDR{"ModeNotText", R"({"displays": [{"id": 1}, {"id": 2, "hdr": {"allowed": ["SDR", 10]}}]})",
               "machine.displays[1].hdr.allowed[1]:"},
        BadHDR{"PreferredModeNotText", R"({"displays": [{"id": 1, "hdr": {"preferredMode": 1}}]})",
               "machine.displays[0].hdr.preferredMode:"},
        BadHDR{"ModeWithoutPreferences", R"({"displays": [{"id": 1, "hdr": {"noPreferences": true, "preferredMode": "SDR"}}]})",
               "machine.displays[0].hdr.preferredMode:"},
        BadHDR{"UnknownField", R"({"displays": [{"id": 1, "hdr": {"suported": []}}]})", "machine.displays[0].hdr.suported:"},
        BadHDR{"UnavailableNotBool", R"({"hdrUnavailable": "yes"})", "machine.hdrUnavailable:"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
