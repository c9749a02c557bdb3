/*
 * Checks the editor's row model without widgets: the pickable input-source list, the shared
 * all-display switches, building a row from a live display or from a stored state, and turning a
 * row back into a saved state. savedDisplayState(row, hasSyncSource, hasReferenceModes) is the way
 * back in every case, so the tests pin which stored fields survive which conditions. The round
 * trips run as one parameterised suite: a stored state plus an optional connected display make a
 * row, an optional edit acts on it, and the saved result is compared with the expected state.
 * Saved states are compared through their JSON form rather than field by field.
 */
#include "TestSupport.h"

#include "editors/PresetEditorRows.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

const QString uuid = QStringLiteral("9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34");
const SavedColorProfile profile{QStringLiteral("sRGB IEC61966-2.1"), QStringLiteral("file:///System/Library/ColorSync/Profiles/sRGB%20Profile.icc")};
// The mode's contents carry no meaning here; the round trips only need them to come back unchanged
// or be dropped.
const SavedDisplayReferenceMode mode{QStringLiteral("Photography (P3-D65)"), QByteArray("\x0a\x31", 2), 1};

// A connected display with a UUID that the system gives it (display 2 of the embedded machine).
DisplayPtr connected(int brightness = 70, int contrast = 50, int volume = 30)
{
    // Display id 2 with the given levels; its defaults of 70/50/30 are the values the new-row test
    // expects to see copied into the row.
    auto display = std::make_shared<Display>(2, QStringLiteral("DELL U2720Q"), DisplayType::external, QStringLiteral("GPU"),
                                             brightness, contrast, volume);
    return display;
}

// Same UUID as the connected display, so a row built from this state pairs with connected(); its
// levels of 40/60/20 differ from the display's 70/50/30, so the round trips show that stored
// levels, not live ones, are saved.
SavedDisplayState state(std::optional<int> brightness = 40)
{
    SavedDisplayState s;
    s.displayName = QStringLiteral("Stored DELL");
    s.displayUuid = uuid;
    s.brightness = brightness;
    s.contrast = 60;
    s.volume = 20;
    s.xdrBrightness = 0;
    return s;
}

// States compare by their stored form.
std::optional<QJsonObject> stored(const std::optional<SavedDisplayState>& s)
{
    // Absent stays absent, so an expected nullopt only matches a row that saves nothing.
    return s ? std::optional(s->toJson()) : std::nullopt;
}

class RowsTest : public testing_support::CleanDefaultsTest {};

TEST_F(RowsTest, InputChoicesByRawValueAndName)
{
    using namespace PickableDisplayInputSources;
    // A known raw value maps to its choice and -1 maps to the none choice, while an unknown value
    // such as 21 gives nullopt rather than none.
    EXPECT_EQ(fromRawValue(192), PickableDisplayInputSource::lgDisplayPort3);
    EXPECT_EQ(fromRawValue(-1), PickableDisplayInputSource::none);
    EXPECT_EQ(fromRawValue(21), std::nullopt);
    // 22 choices are 9 standard ones, the none choice and 12 vendor-specific ones; none sits at
    // index 9, right after the standard block.
    EXPECT_EQ(allCases().size(), 22u);
    EXPECT_EQ(allCases()[9], PickableDisplayInputSource::none);
    EXPECT_EQ(standardCases().size(), 9u);
    EXPECT_EQ(standardCases().back(), PickableDisplayInputSource::usbc2);
    EXPECT_EQ(lgSpecificCases().size(), 12u);
    EXPECT_EQ(lgSpecificCases().front(), PickableDisplayInputSource::lgDisplayPort1);
    // The usbc choice is titled as the second Thunderbolt / USB-C port, so titles are checked as
    // text and not derived from case names.
    EXPECT_EQ(title(PickableDisplayInputSource::usbc), QStringLiteral("Thunderbolt / USB-C 2"));
    EXPECT_EQ(title(PickableDisplayInputSource::lgThunderbolt4), QStringLiteral("LG Monitor Specific: Thunderbolt / USB-C 4"));
    EXPECT_EQ(title(PickableDisplayInputSource::none), QStringLiteral("None"));
    // Every input has the choice of its own name, and back.
    for (const DisplayInputSource source : DisplayInputSources::allCases()) {
        // A real input never maps to none, because none is what fromInputSource gives for an
        // absent input (checked below).
        const PickableDisplayInputSource choice = fromInputSource(source);
        EXPECT_NE(choice, PickableDisplayInputSource::none);
        EXPECT_EQ(inputSource(choice), source);
        EXPECT_EQ(title(choice), DisplayInputSources::title(source));
    }
    EXPECT_EQ(fromInputSource(std::nullopt), PickableDisplayInputSource::none);
    EXPECT_EQ(inputSource(PickableDisplayInputSource::none), std::nullopt);
}

TEST_F(RowsTest, SharedSwitchesStoreOnlyWhatChanges)
{
    using B = PresetToggleBehavior;
    // stored is what the preset holds, form is what the editor shows, and saved is what the form
    // writes back.
    struct Case {
        std::optional<AllDisplaySettingsState> stored;
        AllDisplaySettingsPresetViewModel form;
        std::optional<AllDisplaySettingsState> saved;
    };
    // Reading maps absent entries to dontChange and writing maps dontChange back to absent; a
    // state that is all dontChange, or has no entries at all, saves as no state.
    const std::vector<Case> cases{
        {std::nullopt, {}, std::nullopt},
        {AllDisplaySettingsState{B::turnOn, std::nullopt, std::nullopt}, {B::turnOn, B::dontChange, B::dontChange},
         AllDisplaySettingsState{B::turnOn, std::nullopt, std::nullopt}},
        {AllDisplaySettingsState{B::dontChange, B::turnOff, B::turnOn}, {B::dontChange, B::turnOff, B::turnOn},
         AllDisplaySettingsState{std::nullopt, B::turnOff, B::turnOn}},
        {AllDisplaySettingsState{B::dontChange, std::nullopt, B::dontChange}, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        // The form is built only from the stored state, so an empty form ({}) must equal the form
        // of an absent state.
        const auto form = AllDisplaySettingsPresetViewModel::fromState(c.stored);
        EXPECT_EQ(form, c.form);
        EXPECT_EQ(form.state(), c.saved);
    }
}

// A row made from a live display takes its name, UUID and levels, and sets include and expand on.
TEST_F(RowsTest, NewRowCopiesTheDisplayAndLeavesTheRestUnchanged)
{
    const DisplayPtr display = connected();
    display->setInitialValues(70, 50, 30, 0);
    const auto row = DisplayPresetViewModel::makeRow(display);
    EXPECT_EQ(row.display, display);
    EXPECT_EQ(row.lastKnownDisplayName, QStringLiteral("DELL U2720Q"));
    EXPECT_EQ(row.lastKnownDisplayUUID, uuid);
    EXPECT_TRUE(row.includedInPreset);
    EXPECT_FALSE(row.shouldPowerOff);
    EXPECT_FALSE(row.isSyncSource);
    EXPECT_EQ(row.brightness, 70);
    EXPECT_EQ(row.contrast, 50);
    EXPECT_EQ(row.volume, 30);
    EXPECT_EQ(row.xdrBrightness, 0);
    // The largest int32 rotation and the largest uint32 resolution mark "leave unchanged"; the
    // round-trip case below checks that the resolution marker equals
    // DisplayPresetViewModel::unchangedResolution.
    EXPECT_EQ(row.rotationDegrees, std::numeric_limits<int32_t>::max());
    EXPECT_EQ(row.resolution, std::numeric_limits<uint32_t>::max());
    EXPECT_EQ(row.inputSource, PickableDisplayInputSource::none);
    EXPECT_EQ(row.colorProfile, std::nullopt);
    EXPECT_EQ(row.referenceMode, std::nullopt);
    EXPECT_TRUE(row.expanded);
}

TEST_F(RowsTest, LevelsTheDisplayNeverReportedStayUnsetUntilTheUserSetsThem)
{
    // All levels start at 0, so a level that the display never reported can be told apart from a
    // real 0 only by the unknown mark.
    const DisplayPtr display = connected(0, 0, 0);
    display->markUnknown(ControlType::contrast);
    display->markUnknown(ControlType::volume);
    auto row = DisplayPresetViewModel::makeRow(display);
    EXPECT_EQ(row.brightness, 0); // a real 0 the display reported
    EXPECT_EQ(row.contrast, std::nullopt);
    EXPECT_EQ(row.volume, std::nullopt);
    // Meanwhile the slider shows what the display holds now.
    display->setInitialValues(0, 45, 0, 0);
    display->markUnknown(ControlType::contrast);
    EXPECT_EQ(row.shownLevel(PresetLevel::contrast), 45);

    // With no sync source and no reference modes, the unset levels stay absent in the saved state
    // instead of being written as 0 or 45.
    auto saved = savedDisplayState(row, false, false);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->brightness, 0);
    EXPECT_EQ(saved->contrast, std::nullopt);
    EXPECT_EQ(saved->volume, std::nullopt);

    row.setLevel(PresetLevel::contrast, 55);
    // 140 is past the top of the range; the saved value of 100 shows setLevel or the save clamps
    // it.
    row.setLevel(PresetLevel::volume, 140);
    saved = savedDisplayState(row, false, false);
    EXPECT_EQ(saved->contrast, 55);
    EXPECT_EQ(saved->volume, 100);
}

// Stored state -> row -> saved state, for connected and disconnected displays.
struct RoundTrip {
    // Used as the suite's case name through PrintTo and the name generator at the end.
    const char* name;
    SavedDisplayState stored;
    bool connected;
    bool hasSyncSource;
    bool hasReferenceModes;
    // Runs on the row before saving; null means the row is saved as it was built.
    std::function<void(DisplayPresetViewModel&)> edit;
    std::optional<SavedDisplayState> expected;
};

// gtest prints a failing parameter with this, so failures show the case name instead of a byte
// dump.
void PrintTo(const RoundTrip& c, std::ostream* os)
{
    *os << c.name;
}

// Takes the state by value, so the shared constants it starts from stay unchanged.
SavedDisplayState with(SavedDisplayState s, const std::function<void(SavedDisplayState&)>& change)
{
    change(s);
    return s;
}

class RowRoundTripTest : public RowsTest, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(RowRoundTripTest, SavesWhatTheRowHolds)
{
    const RoundTrip& c = GetParam();
    // A null DisplayPtr builds the row of a disconnected display from the stored state alone.
    auto row = DisplayPresetViewModel::makeRow(c.stored, c.connected ? connected() : DisplayPtr());
    if (c.edit)
        c.edit(row);
    EXPECT_EQ(stored(savedDisplayState(row, c.hasSyncSource, c.hasReferenceModes)), stored(c.expected));
}

// Carries rotation and an input but no resolution, so the round trip shows an absent resolution is
// not invented.
const SavedDisplayState rotated = with(state(), [](SavedDisplayState& s) {
    s.rotationDegrees = 90;
    s.inputSource = DisplayInputSource::hdmi2;
});
const SavedDisplayState both = with(state(), [](SavedDisplayState& s) {
    s.colorProfile = profile;
    s.referenceMode = mode;
});
// What a connected display's state stores: its current name, and included.
SavedDisplayState asConnected(SavedDisplayState s)
{
    s.displayName = QStringLiteral("DELL U2720Q");
    s.includedInPreset = true;
    return s;
}

// Sync rule: with a sync source present, a row that is not the source stores no levels and the
// source keeps its own. A stored 0 survives and an absent level stays absent. A display with
// reference modes keeps the mode and drops the profile; one without keeps the profile. A connected
// row left out saves nothing, while a disconnected one is saved as stored, name, profile, mode and
// exclusion included, and still follows the sync rule.
INSTANTIATE_TEST_SUITE_P(
    Cases, RowRoundTripTest,
    ::testing::Values(
        RoundTrip{"MarkersStayAbsent", rotated, true, false, false, nullptr, asConnected(rotated)},
        RoundTrip{"RowHoldsTheMarkers", rotated, true, false, false,
                  [](DisplayPresetViewModel& r) {
                      // The stored rotation and input reach the row, while the absent resolution
                      // becomes the unchanged marker.
                      EXPECT_EQ(r.rotationDegrees, 90);
                      EXPECT_EQ(r.resolution, DisplayPresetViewModel::unchangedResolution);
                      EXPECT_EQ(r.inputSource, PickableDisplayInputSource::hdmi2);
                  },
                  asConnected(rotated)},
        RoundTrip{"ChosenResolutionAndNoInput", state(), true, false, false,
                  [](DisplayPresetViewModel& r) {
                      // Real values replace the rotation and resolution markers, so both are
                      // saved; the input stays none and is saved as absent.
                      r.resolution = 3;
                      r.rotationDegrees = 0;
                  },
                  asConnected(with(state(), [](SavedDisplayState& s) {
                      s.resolution = 3;
                      s.rotationDegrees = 0;
                  }))},
        RoundTrip{"SyncClientStoresNoLevels", state(), true, true, false, nullptr,
                  asConnected(with(state(), [](SavedDisplayState& s) { s.brightness = s.contrast = s.volume = s.xdrBrightness = std::nullopt; }))},
        RoundTrip{"SyncSourceKeepsItsLevels", with(state(), [](SavedDisplayState& s) { s.isSyncSource = true; }), true, true, false,
                  nullptr, asConnected(with(state(), [](SavedDisplayState& s) { s.isSyncSource = true; }))},
        RoundTrip{"NoSyncSourceStoresAZero", state(0), true, false, false, nullptr, asConnected(state(0))},
        RoundTrip{"AbsentLevelStaysAbsent", state(std::nullopt), true, false, false, nullptr, asConnected(state(std::nullopt))},
        RoundTrip{"ReferenceModeWinsOnADisplayWithModes", both, true, false, true, nullptr,
                  asConnected(with(both, [](SavedDisplayState& s) { s.colorProfile.reset(); }))},
        RoundTrip{"ProfileOnADisplayWithoutModes", both, true, false, false, nullptr,
                  asConnected(with(both, [](SavedDisplayState& s) { s.referenceMode.reset(); }))},
        RoundTrip{"ExcludedConnectedDisplayLeavesNoTrace", state(), true, false, false,
                  [](DisplayPresetViewModel& r) { r.includedInPreset = false; }, std::nullopt},
        RoundTrip{"DisconnectedKeepsItsNameProfileAndMode", both, false, false, false, nullptr, both},
        RoundTrip{"DisconnectedExcludedStaysStored",
                  with(state(), [](SavedDisplayState& s) { s.includedInPreset = false; }), false, false, false, nullptr,
                  with(state(), [](SavedDisplayState& s) { s.includedInPreset = false; })},
        RoundTrip{"DisconnectedFollowsTheSyncRule", state(), false, true, false, nullptr,
                  with(state(), [](SavedDisplayState& s) { s.brightness = s.contrast = s.volume = s.xdrBrightness = std::nullopt; })}),
    [](const ::testing::TestParamInfo<RoundTrip>& info) { return std::string(info.param.name); });

} // namespace
