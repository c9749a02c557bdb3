/*
 * Checks the functions that decide what a display's section in the preset editor shows, the picker
 * lists built from a display's options, the PresetPicker widget, and what picker choices and
 * switches write into a PresetEditorViewModel. The first tests call presetSettingsLayout,
 * presetSectionHeader, presetSectionBody and the entry builders directly, with hand-made rows and
 * contexts, and compare whole results. The later fixture starts a simulated machine of a panel and
 * two external displays, with colour profiles and reference modes. It rebuilds each section's
 * state from the model through presetSectionState after every edit, to check how
 * choosePresetRowEntry and setPresetRowSwitch change the rows, the sync source, the main display
 * and the arrangement.
 */
#include "platform/GuiApplication.h"

#include "EditorTestSupport.h"

#include "core/DisplayPreferences.h"
#include "editors/PresetDisplaySections.h"
#include "ui/Scheme.h"

#include <QSignalSpy>
#include <QStandardItemModel>

using namespace editors_testing;

namespace {

using T = DisplayType;
using Input = PickableDisplayInputSource;
// Equals 7789, the vendor in lg's machine JSON; both the layout test and the input count below
// check that this vendor brings lgInputs.
constexpr uint32_t lgVendor = 0x1E6D;
// Matches the vendor in dell's machine JSON.
constexpr uint32_t dellVendor = 4268;

// A row holding only what the layout and header functions read: the UUID, a name of "Display " and
// the UUID's first four characters, power-off and input; every other field keeps its default.
DisplayPresetViewModel rowOf(const QString& uuid, bool powerOff = false, Input input = Input::none)
{
    DisplayPresetViewModel row;
    row.lastKnownDisplayUUID = uuid;
    row.lastKnownDisplayName = QStringLiteral("Display ") + uuid.left(4);
    row.shouldPowerOff = powerOff;
    row.inputSource = input;
    return row;
}

// Flattens entries to one string each so whole lists compare at a glance: a divider as ---, a
// group label in brackets, and a checked choice with a trailing tick. The divider test comes
// first, so a divider's title and checkmark are never shown.
QStringList titles(const PresetPickerEntries& entries)
{
    QStringList out;
    for (const PresetPickerEntry& e : entries)
        out.append(e.kind == PresetPickerEntry::Kind::divider       ? QStringLiteral("---")
                   : e.kind == PresetPickerEntry::Kind::groupLabel ? QStringLiteral("[") + e.title + QStringLiteral("]")
                   : e.checkmark                                    ? e.title + QStringLiteral(" ✓")
                                                                    : e.title);
    return out;
}

} // namespace

// Which settings an included, connected display shows, over display kinds, control modes, vendor, sync
// source and arrangement.
TEST(PresetSettingsLayout, FollowsControlModeVendorSyncAndArrangement)
{
    // Two rows and no sync source; the single-row cases show that the sync toggle appears only
    // with more than one row.
    const PresetSectionContext two{.rowCount = 2};
    const PresetSectionContext sourceIsOther{.rowCount = 2, .syncSourceIndex = 0, .syncSourceName = QStringLiteral("Studio")};
    const PresetSectionContext sourceIsThis{.rowCount = 2, .syncSourceIndex = 1, .syncSourceName = QStringLiteral("Desk")};
    // Makes the row under test, dell at index 0, an arrangement display and the main one, with two
    // of three rows arranged.
    const PresetSectionContext arranged{.rowCount = 3, .arrangementRowCount = 2, .includeArrangement = true,
                                        .isArrangementDisplay = true, .mainDisplayUUID = dellUUID};
    const PresetSectionContext arrangementOff{.rowCount = 3, .arrangementRowCount = 2, .includeArrangement = false,
                                              .isArrangementDisplay = true};
    // With only one arranged display, the row is saved with the arrangement but offered no
    // main-display switch.
    const PresetSectionContext oneArranged{.rowCount = 2, .arrangementRowCount = 1, .includeArrangement = true,
                                           .isArrangementDisplay = true};
    const PresetSectionContext modes{.rowCount = 1, .hasReferenceModes = true};
    const PresetSettingsLayout base{.settings = true};
    // Copies a layout, applies change and returns the copy, so each expectation reads as base plus
    // its own differences.
    const auto with = [&](PresetSettingsLayout layout, const std::function<void(PresetSettingsLayout&)>& change) {
        change(layout);
        return layout;
    };
    // What an external monitor adds to base: the power-off switch and the input choice.
    const auto externalInputs = [](PresetSettingsLayout& l) {
        l.powerOff = true;
        l.inputSource = true;
    };
    struct Case {
        const char* name;
        T mode;
        uint32_t vendor;
        DisplayPresetViewModel row;
        int index;
        PresetSectionContext context;
        PresetSettingsLayout expected;
    };
    // A powered-off row shows only the power-off switch, and only while the display is external;
    // on an internal display the same row shows nothing, even with two rows. An lgSmart set gets
    // inputs but no power-off, and lgInputs only with lgVendor; a software-driven display with
    // lgVendor gets neither.
    const std::vector<Case> cases = {
        {"built-in panel, one row", T::internal, 0x610, rowOf(builtInUUID), 0, {.rowCount = 1}, base},
        {"natively driven panel", T::nativelySupported, 0x610, rowOf(builtInUUID), 0, {.rowCount = 1}, base},
        {"external monitor", T::external, dellVendor, rowOf(dellUUID), 0, {.rowCount = 1}, with(base, externalInputs)},
        {"external LG monitor", T::external, lgVendor, rowOf(lgUUID), 0, {.rowCount = 1},
         with(base, [&](auto& l) { externalInputs(l); l.lgInputs = true; })},
        {"LG webOS set", T::lgSmart, lgVendor, rowOf(lgUUID), 0, {.rowCount = 1},
         with(base, [](auto& l) { l.inputSource = true; l.lgInputs = true; })},
        {"another maker's smart set", T::lgSmart, dellVendor, rowOf(lgUUID), 0, {.rowCount = 1},
         with(base, [](auto& l) { l.inputSource = true; })},
        {"LG vendor driven in software", T::software, lgVendor, rowOf(lgUUID), 0, {.rowCount = 1}, base},
        {"Samsung set", T::samsungSmart, 19501, rowOf(lgUUID), 0, {.rowCount = 1}, base},
        {"external, powered off", T::external, dellVendor, rowOf(dellUUID, true), 0, two, {.powerOff = true}},
        {"powered off, no longer external", T::internal, dellVendor, rowOf(dellUUID, true), 0, two, {}},
        {"two rows, no source", T::internal, 0, rowOf(builtInUUID), 1, two,
         with(base, [](auto& l) { l.sync = PresetSyncControl::toggle; })},
        {"another row is the source", T::internal, 0, rowOf(builtInUUID), 1, sourceIsOther,
         with(base, [](auto& l) { l.sync = PresetSyncControl::syncedTo; l.syncedToName = QStringLiteral("Studio"); })},
        {"this row is the source", T::internal, 0, rowOf(builtInUUID), 1, sourceIsThis,
         with(base, [](auto& l) { l.sync = PresetSyncControl::toggle; })},
        {"saved with the arrangement, main", T::internal, 0, rowOf(dellUUID), 0, arranged,
         with(base, [](auto& l) {
             l.sync = PresetSyncControl::toggle;
             // setAsMain is offered because two displays are arranged and this row is one of them;
             // isMain is set because the context's mainDisplayUUID is this row's UUID.
             l.setAsMain = true;
             l.isMain = true;
             l.savedWithArrangement = true;
         })},
        {"arrangement off", T::internal, 0, rowOf(dellUUID), 0, arrangementOff,
         with(base, [](auto& l) { l.sync = PresetSyncControl::toggle; })},
        {"switching input: no main display switch", T::external, dellVendor, rowOf(dellUUID, false, Input::hdmi1), 0,
         {.rowCount = 3, .arrangementRowCount = 2, .includeArrangement = true},
         with(base, [&](auto& l) { externalInputs(l); l.sync = PresetSyncControl::toggle; })},
        {"one arrangement display", T::internal, 0, rowOf(builtInUUID), 0, oneArranged,
         with(base, [](auto& l) { l.sync = PresetSyncControl::toggle; l.savedWithArrangement = true; })},
        {"display presets offered", T::internal, 0, rowOf(builtInUUID), 0, modes,
         with(base, [](auto& l) { l.color = PresetColorPicker::referenceMode; })},
    };
    // The input-switching case leaves isArrangementDisplay false, so although the arrangement is
    // on it gets no main switch and no saved-with-arrangement mark.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PresetSectionDisplayFacts facts{QStringLiteral("Name"), c.mode, c.vendor};
        EXPECT_EQ(presetSettingsLayout(c.row, c.index, facts, c.context), c.expected);
    }
}

// The header and what stands below it, over connection, inclusion and the sync source.
TEST(PresetSectionHeader, NamesTheDisplayAndOffersValuesOnlyWhereTheyApply)
{
    // The display's own name appears in no expectation, since a connected row's title comes from
    // facts.
    const DisplayPtr connected = std::make_shared<Display>(2, QStringLiteral("DELL U2720Q"), T::external, QString(), 50, 50, 50);
    // The title carries markup and an ampersand so that the header is shown passing them through
    // as they are.
    const PresetSectionDisplayFacts facts{QStringLiteral("My <b>Desk</b> & Co"), T::external, dellVendor};
    const auto row = [&](bool isConnected, bool included) {
        DisplayPresetViewModel r = rowOf(dellUUID);
        // Disconnected rows take this last known name as their title, and nothing else in their
        // header is set.
        r.lastKnownDisplayName = QStringLiteral("Projector & Co");
        r.display = isConnected ? connected : nullptr;
        r.includedInPreset = included;
        return r;
    };
    const QString in = QStringLiteral("Included in preset"), out = QStringLiteral("Will not be affected by this preset");
    struct Case {
        const char* name;
        DisplayPresetViewModel row;
        std::optional<int> syncSource;
        PresetSectionHeader header;
        PresetSectionBody body;
    };
    // A disconnected row gets the notConnected body whether or not it is included. The first flag
    // after the status turns off when another row is the sync source or when the display is left
    // out. The row's own index is 3, so source 3 is this row itself and keeps the flag on.
    const std::vector<Case> cases = {
        {"disconnected, included", row(false, true), std::nullopt, {QStringLiteral("Projector & Co")}, PresetSectionBody::notConnected},
        {"disconnected, left out", row(false, false), std::nullopt, {QStringLiteral("Projector & Co")}, PresetSectionBody::notConnected},
        {"included, no source", row(true, true), std::nullopt, {facts.title, in, true, true}, PresetSectionBody::settings},
        {"included, the source", row(true, true), 3, {facts.title, in, true, true}, PresetSectionBody::settings},
        {"included, synced to another", row(true, true), 0, {facts.title, in, false, true}, PresetSectionBody::settings},
        {"left out", row(true, false), std::nullopt, {facts.title, out, false, true}, PresetSectionBody::empty},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Facts are passed only for connected rows, as stateOf does for the model.
        const auto shownFacts = c.row.display ? std::optional(facts) : std::nullopt;
        EXPECT_EQ(presetSectionHeader(c.row, shownFacts, 3, c.syncSource), c.header);
        EXPECT_EQ(presetSectionBody(c.row), c.body);
    }
}

// Every list begins with its don't-change entry and a disabled divider, unless the arrangement keeps the
// setting; group labels and dividers cannot be chosen; names stay as they are.
TEST(PresetPickerEntries, ListsInTheirOrder)
{
    // Items without a mode become group labels; those with a mode become choices keyed by mode
    // number.
    DisplayResolutionItem hiDPI{std::nullopt, QStringLiteral("HiDPI")};
    DisplayResolutionItem retina{DisplayMode{.modeNumber = 7, .width = 1512, .height = 982}, QStringLiteral("1512x982 at 120Hz")};
    DisplayResolutionItem standard{std::nullopt, QStringLiteral("Standard")};
    DisplayResolutionItem full{DisplayMode{.modeNumber = 3, .width = 3024, .height = 1964}, QStringLiteral("3024x1964 at 120Hz")};
    const std::vector<DisplayResolutionItem> items{hiDPI, retina, standard, full};
    EXPECT_EQ(titles(resolutionEntries(false, items)),
              (QStringList{"Don't change resolution", "---", "[HiDPI]", "1512x982 at 120Hz", "[Standard]", "3024x1964 at 120Hz"}));
    // True means the arrangement keeps the resolution: no don't-change entry and no divider, so
    // the mode-3 choice sits at index 3.
    const PresetPickerEntries kept = resolutionEntries(true, items);
    EXPECT_EQ(titles(kept), (QStringList{"[HiDPI]", "1512x982 at 120Hz", "[Standard]", "3024x1964 at 120Hz"}));
    EXPECT_EQ(presetPickerIndex(kept, resolutionKey(3)), 3);
    EXPECT_EQ(presetPickerIndex(kept, resolutionKey(DisplayPresetViewModel::unchangedResolution)), -1)
        << "the marker is no entry while the arrangement keeps the resolution";
    EXPECT_EQ(presetPickerIndex(kept, resolutionKey(99)), -1) << "a mode the display no longer offers";
    // An empty mode list still gets the don't-change entry and its divider.
    EXPECT_EQ(titles(resolutionEntries(false, {})), (QStringList{"Don't change resolution", "---"}));

    EXPECT_EQ(titles(rotationEntries(false)),
              (QStringList{"Don't change rotation", "---", "No Rotation", "Rotate by 90°", "Rotate by 180°", "Rotate by 270°"}));
    EXPECT_EQ(titles(rotationEntries(true)), (QStringList{"No Rotation", "Rotate by 90°", "Rotate by 180°", "Rotate by 270°"}));
    // The unchanged marker is found at the don't-change entry, index 0.
    EXPECT_EQ(presetPickerIndex(rotationEntries(false), rotationKey(DisplayPresetViewModel::unchangedRotation)), 0);

    const QStringList standardInputs{"DisplayPort 1", "DisplayPort 2", "HDMI 1", "HDMI 2", "HDMI 3", "HDMI 4",
                                     "Thunderbolt / USB-C 1", "Thunderbolt / USB-C 2", "Thunderbolt / USB-C 3"};
    EXPECT_EQ(titles(inputSourceEntries(false)), (QStringList{"Don't change input source", "---"} + standardInputs));
    const PresetPickerEntries lg = inputSourceEntries(true);
    // 2 leading entries, 9 standard inputs, a divider and 12 entries for lgVendor, 24 in all.
    ASSERT_EQ(lg.size(), 2u + 9u + 1u + 12u);
    EXPECT_EQ(lg[11].kind, PresetPickerEntry::Kind::divider);
    EXPECT_EQ(lg[12].title, QStringLiteral("LG Monitor Specific: DisplayPort 1"));
    EXPECT_EQ(lg.back().title, QStringLiteral("LG Monitor Specific: Thunderbolt / USB-C 4"));
    // The vendor's entries start at index 12, so the third of them sits at 14.
    EXPECT_EQ(presetPickerIndex(lg, inputSourceKey(Input::lgDisplayPort3)), 14);
    // Input::none maps to the don't-change entry.
    EXPECT_EQ(presetPickerIndex(lg, inputSourceKey(Input::none)), 0);

    // The first mode has an identifier and the second has none; only the predicate decides the
    // tick, here index 2.
    const std::vector<DisplayReferenceMode> modes{{QStringLiteral("Photography & Print"), std::nullopt, QByteArray("\x02\x02"), 1},
                                                 {QStringLiteral("<b>Web</b>"), std::nullopt, std::nullopt, 2}};
    const PresetPickerEntries presets =
        referenceModeEntries(modes, [](const DisplayReferenceMode& m) { return m.index == 2; });
    EXPECT_EQ(titles(presets), (QStringList{"Don't change macOS display preset", "---", "Photography & Print", "<b>Web</b> ✓"}));
    // An entry with an identifier is keyed from it; one without is keyed by its index and its
    // name, markup included.
    EXPECT_EQ(presets[2].key, QStringLiteral("AgI="));
    EXPECT_EQ(presets[3].key, QStringLiteral("2:<b>Web</b>"));
    // A saved mode is found by its identifier even though its name and index have changed.
    EXPECT_EQ(presetPickerIndex(presets, referenceModeKey(SavedDisplayReferenceMode{QStringLiteral("Renamed"), QByteArray("\x02\x02"), 9})), 2);
    EXPECT_EQ(presetPickerIndex(presets, referenceModeKey(std::nullopt)), 0);

    // A profile carries a name, a file URL and the description the list shows.
    const DisplayColorProfile sRGB{QStringLiteral("sRGB"), QUrl::fromLocalFile(QStringLiteral("/p/sRGB Profile.icc")), QStringLiteral("sRGB")};
    const DisplayColorProfile dell{QStringLiteral("DELL"), QUrl::fromLocalFile(QStringLiteral("/p/DELL.icc")), QStringLiteral("DELL & Co")};
    // The current profile holds sRGB's name and its fully encoded file URL, the same form the
    // edits test stores in a row.
    const SavedColorProfile current{QStringLiteral("sRGB"), sRGB.url.toString(QUrl::FullyEncoded)};
    // Entries keep the order given, dell before sRGB, with the current one ticked.
    const PresetPickerEntries profiles = colorProfileEntries({{dell}, {sRGB}}, current);
    EXPECT_EQ(titles(profiles), (QStringList{"Don't change color profile", "---", "DELL & Co", "sRGB ✓"}));
    EXPECT_EQ(presetPickerIndex(profiles, colorProfileKey(current)), 3);
    EXPECT_EQ(titles(colorProfileEntries({}, std::nullopt)), (QStringList{"Don't change color profile", "---"}));

    // The toggle list has no divider after its don't-change entry.
    EXPECT_EQ(titles(toggleBehaviorEntries()), (QStringList{"Don't change", "Turn on", "Turn off"}));
    // Each behaviour survives a round trip through its raw string, and an empty string maps to
    // none.
    for (PresetToggleBehavior b : {PresetToggleBehavior::dontChange, PresetToggleBehavior::turnOn, PresetToggleBehavior::turnOff})
        EXPECT_EQ(PresetToggleBehaviors::fromRawValue(PresetToggleBehaviors::rawValue(b)), b);
    EXPECT_EQ(PresetToggleBehaviors::fromRawValue(QString()), std::nullopt);
}

// The picker shows names verbatim, refuses dividers and labels, and keeps its list while the entries stay.
TEST(PresetPickerWidget, ShowsEntriesVerbatimAndChoosesOnlyChoices)
{
    PresetPicker picker;
    const PresetPickerEntries entries{PresetPickerEntry::choice(QStringLiteral("Keep"), QStringLiteral("k")),
                                      PresetPickerEntry::divider(), PresetPickerEntry::groupLabel(QStringLiteral("Group")),
                                      PresetPickerEntry::choice(QStringLiteral("Movie && <i>Games</i> & more"), QStringLiteral("m"))};
    picker.setEntries(entries);
    QSignalSpy chosen(&picker, &PresetPicker::chosen);
    EXPECT_EQ(picker.itemText(3), QStringLiteral("Movie && <i>Games</i> & more"));
    auto* items = qobject_cast<QStandardItemModel*>(picker.model());
    ASSERT_TRUE(items);
    // The divider and the group label are disabled items of the combo box's standard model; the
    // choice is enabled.
    EXPECT_FALSE(items->item(1)->isEnabled());
    EXPECT_FALSE(items->item(2)->isEnabled());
    EXPECT_TRUE(items->item(3)->isEnabled());

    picker.setCurrentKey(QStringLiteral("gone"));
    EXPECT_EQ(picker.currentIndex(), -1) << "a value no entry has shows no entry";
    // Index 7 is past the end and indexes 1 and 2 are not choices, so none of them emits chosen.
    for (int index : {1, 2, 7})
        picker.choose(index);
    EXPECT_EQ(chosen.size(), 0);
    picker.choose(3);
    ASSERT_EQ(chosen.size(), 1);
    // chosen carries the entry's key, not its title.
    EXPECT_EQ(chosen.front().front().toString(), QStringLiteral("m"));

    picker.setEntries(entries);
    // Setting equal entries again keeps the very same model and the current choice.
    EXPECT_EQ(picker.model(), items) << "the same entries leave an open list alone";
    EXPECT_EQ(picker.currentKey(), QStringLiteral("m"));
    picker.setEntries({PresetPickerEntry::choice(QStringLiteral("Other"), QStringLiteral("o")),
                       PresetPickerEntry::choice(QStringLiteral("Movie"), QStringLiteral("m"))});
    // With different entries, the current key m is looked up again and found at index 1.
    EXPECT_EQ(picker.currentIndex(), 1) << "new entries keep the choice by its key";
}

namespace {

const QByteArray builtIn = displayJson(1, builtInUUID, 0, 0, 1512, 982, R"("builtIn": true, "main": true)");
// dell and lg carry a ddc member here, unlike the machines of the arrangement tests.
const QByteArray dell = displayJson(2, dellUUID, 1512, 0, 2560, 1440, R"("vendor": 4268, "ddc": {})");
const QByteArray lg = displayJson(3, lgUUID, -2560, 0, 2560, 1440, R"("vendor": 7789, "ddc": {})");
// Colour profiles with sRGB current on display 2, and reference modes for display 1 only, with
// index 1 active.
const QByteArray colour = R"json("colorProfiles": {
    "profiles": [{"path": "/Library/ColorSync/Profiles/Displays/DELL U2720Q.icc", "description": "DELL & Co"},
                 {"path": "/System/Library/ColorSync/Profiles/sRGB Profile.icc", "description": "sRGB IEC61966-2.1"}],
    "displays": [{"display": 2, "current": "/System/Library/ColorSync/Profiles/sRGB Profile.icc"}]},
  "referenceModes": [{"display": 1, "active": 1, "presets": [
    {"index": 0, "name": "Built-in Display (P3-500 nits)", "uniqueID": "AQE="},
    {"index": 1, "name": "Photography (P3-D65)", "uniqueID": "AgI="}]}])json";

// A group label is grey by hand; the kept list takes the grey of a scheme switched to meanwhile.
class PresetPickerSchemeTest : public testing_support::CleanDefaultsTest {};

TEST_F(PresetPickerSchemeTest, GroupLabelsTakeTheGreyOfASchemeSwitchedWhileKept)
{
    PresetPicker picker;
    picker.setEntries({PresetPickerEntry::choice(QStringLiteral("Keep"), QStringLiteral("k")),
                       PresetPickerEntry::groupLabel(QStringLiteral("Group"))});
    picker.show();
    auto* items = qobject_cast<QStandardItemModel*>(picker.model());
    ASSERT_TRUE(items);
    // The global defaults domain, whose dark-appearance setting the loop flips.
    auto& global = platform::DefaultsDomain::named(QStringLiteral("NSGlobalDomain"));
    // Dark first, then light, so the second pass checks a switch away from a scheme that was
    // already applied.
    for (const ui::ColorScheme scheme : {ui::ColorScheme::dark, ui::ColorScheme::light}) {
        testing_support::setDarkAppearance(scheme == ui::ColorScheme::dark, global);
        // The same model item, kept from before the switches, must take each scheme's secondary
        // text colour.
        EXPECT_EQ(items->item(1)->foreground().color(), ui::palette(scheme).secondaryText)
            << (scheme == ui::ColorScheme::dark ? "dark" : "light");
    }
}

class PresetSectionEditsTest : public EditorTest {
protected:
    void startThree() { start(machineJson(builtIn + "," + dell + "," + lg, colour)); }
    // Builds a section's state from the model: facts and resolution items only for a connected
    // row, none for a disconnected one.
    PresetSectionState stateOf(const PresetEditorViewModel& model, int index)
    {
        const DisplayPtr& d = model.displays()[size_t(index)].display;
        return presetSectionState(model, index, d ? std::optional(readPresetSectionFacts(*d)) : std::nullopt,
                                  d ? resolutionItems(d->id()) : std::vector<DisplayResolutionItem>{});
    }
};

} // namespace

// The facts come from the display's preference without storing one for a display that has none.
TEST_F(PresetSectionEditsTest, FactsReadThePreferenceWithoutStoringOne)
{
    startThree();
    // A snapshot of the stored preferences, showing that reading facts writes none.
    const auto before = DisplayPreferencesStore::shared().loadPreferences();
    const PresetSectionDisplayFacts lgFacts = readPresetSectionFacts(*connected(3));
    EXPECT_EQ(lgFacts.vendorNumber, lgVendor);
    EXPECT_EQ(lgFacts.controlMode, T::external);
    EXPECT_EQ(DisplayPreferencesStore::shared().loadPreferences(), before);

    // Once dell has a preference, its name and preferred control mode come from it, with the
    // name's markup kept.
    testing_support::editPreference(*connected(2), [](DisplayPreference& p) {
        p.displayName = QStringLiteral("Desk <b>left</b>");
        p.preferredControlMode = T::software;
    });
    const PresetSectionDisplayFacts dellFacts = readPresetSectionFacts(*connected(2));
    EXPECT_EQ(dellFacts.title, QStringLiteral("Desk <b>left</b>"));
    EXPECT_EQ(dellFacts.controlMode, T::software);
}

// What the pickers and switches write: a display preset and a colour profile exclude each other, the
// main display follows its switch, one sync source at most, and arrangement changes follow.
TEST_F(PresetSectionEditsTest, ChoicesWriteTheRowAndWhatFollowsFromIt)
{
    startThree();
    PresetEditorViewModel model(store->connectedDisplays());
    ASSERT_EQ(model.displays().size(), 3u);

    // The built-in panel offers display presets: the current one is marked.
    PresetSectionState panel = stateOf(model, 0);
    // The panel, display 1, has reference modes, so its colour picker lists them with the active
    // index 1 ticked.
    EXPECT_EQ(panel.layout.color, PresetColorPicker::referenceMode);
    EXPECT_EQ(titles(panel.colors), (QStringList{"Don't change macOS display preset", "---", "Built-in Display (P3-500 nits)",
                                                 "Photography (P3-D65) ✓"}));
    // The DELL has none: its colour profiles, the current one marked, names as they are.
    PresetSectionState dellState = stateOf(model, 1);
    EXPECT_EQ(dellState.layout.color, PresetColorPicker::colorProfile);
    EXPECT_TRUE(titles(dellState.colors).contains(QStringLiteral("DELL & Co")));
    EXPECT_TRUE(titles(dellState.colors).contains(QStringLiteral("sRGB IEC61966-2.1 ✓")));
    // 11 is the don't-change entry, the divider and the 9 standard inputs; lg gets 24 with its
    // vendor's own entries.
    EXPECT_EQ(dellState.inputs.size(), 11u) << "no LG inputs for the DELL";
    EXPECT_EQ(stateOf(model, 2).inputs.size(), 24u) << "LG inputs for vendor 0x1E6D";

    const QString sRGB = QUrl::fromLocalFile(QStringLiteral("/System/Library/ColorSync/Profiles/sRGB Profile.icc")).toString(QUrl::FullyEncoded);
    DisplayPresetViewModel row = model.displays()[0];
    // Row 0 gets a profile first, to show that choosing a reference mode clears it.
    row.colorProfile = SavedColorProfile{QStringLiteral("sRGB"), sRGB};
    model.setRow(0, row);
    choosePresetRowEntry(model, 0, PresetRowSetting::referenceMode, QStringLiteral("AQE="));
    // The saved mode takes the chosen entry's name, identifier and index 0.
    EXPECT_EQ(model.displays()[0].referenceMode,
              (SavedDisplayReferenceMode{QStringLiteral("Built-in Display (P3-500 nits)"), QByteArray("\x01\x01"), 0}));
    EXPECT_EQ(model.displays()[0].colorProfile, std::nullopt);
    EXPECT_EQ(stateOf(model, 0).colorKey, QStringLiteral("AQE="));
    // Choosing the profile clears the reference mode and stores the profile under its description,
    // not the name the row had before.
    choosePresetRowEntry(model, 0, PresetRowSetting::colorProfile, sRGB);
    EXPECT_EQ(model.displays()[0].referenceMode, std::nullopt);
    ASSERT_TRUE(model.displays()[0].colorProfile);
    EXPECT_EQ(model.displays()[0].colorProfile->name, QStringLiteral("sRGB IEC61966-2.1"));
    // An empty key is the don't-change entry.
    choosePresetRowEntry(model, 0, PresetRowSetting::referenceMode, QString());
    EXPECT_EQ(model.displays()[0].referenceMode, std::nullopt);
    EXPECT_EQ(model.displays()[0].colorProfile, std::nullopt) << "either don't-change entry clears both";

    // Rotation and resolution keys.
    choosePresetRowEntry(model, 1, PresetRowSetting::rotation, rotationKey(90));
    EXPECT_EQ(model.displays()[1].rotationDegrees, 90);
    // A key that is not a number leaves the row at unchangedResolution.
    choosePresetRowEntry(model, 1, PresetRowSetting::resolution, QStringLiteral("not a number"));
    EXPECT_EQ(model.displays()[1].resolution, DisplayPresetViewModel::unchangedResolution);

    // Sync: the newest source is the only one; the others show whom they follow.
    setPresetRowSwitch(model, 0, PresetRowSetting::syncSource, true);
    // Switching on a second source clears the first, so index 2 is the only source.
    setPresetRowSwitch(model, 2, PresetRowSetting::syncSource, true);
    EXPECT_EQ(model.syncSourceIndex(), 2);
    EXPECT_FALSE(model.displays()[0].isSyncSource);
    // Row 1, which is not a source, shows the source row's name and loses its values button.
    EXPECT_EQ(stateOf(model, 1).layout.sync, PresetSyncControl::syncedTo);
    EXPECT_EQ(stateOf(model, 1).layout.syncedToName, model.displays()[2].lastKnownDisplayName);
    EXPECT_FALSE(stateOf(model, 1).header.showsValuesButton);
    // Turning the source off leaves none, and row 1 gets its toggle and values button back.
    setPresetRowSwitch(model, 2, PresetRowSetting::syncSource, false);
    EXPECT_EQ(model.syncSourceIndex(), std::nullopt);
    EXPECT_EQ(stateOf(model, 1).layout.sync, PresetSyncControl::toggle);
    EXPECT_TRUE(stateOf(model, 1).header.showsValuesButton);

    // Main display: on moves it, off changes nothing.
    model.setIncludeArrangement(true);
    EXPECT_TRUE(stateOf(model, 1).layout.setAsMain);
    EXPECT_TRUE(stateOf(model, 1).layout.savedWithArrangement);
    // With the arrangement on, the resolution and rotation lists drop their don't-change entries,
    // since the arrangement keeps those settings.
    EXPECT_EQ(presetPickerIndex(stateOf(model, 1).resolutions, resolutionKey(DisplayPresetViewModel::unchangedResolution)), -1);
    EXPECT_EQ(presetPickerIndex(stateOf(model, 1).rotations, rotationKey(DisplayPresetViewModel::unchangedRotation)), -1);
    // Switching on makes dell main both in the model and in its arrangement.
    setPresetRowSwitch(model, 1, PresetRowSetting::setAsMain, true);
    EXPECT_EQ(model.mainDisplayUUID(), dellUUID);
    ASSERT_TRUE(model.arrangement());
    EXPECT_EQ(model.arrangement()->mainDisplayUuid(), dellUUID);
    // Switching off names no other main display, so dell stays main.
    setPresetRowSwitch(model, 1, PresetRowSetting::setAsMain, false);
    EXPECT_EQ(model.mainDisplayUUID(), dellUUID);

    // Switching input takes the display out of the arrangement once the model has reconciled it.
    choosePresetRowEntry(model, 1, PresetRowSetting::inputSource, inputSourceKey(Input::hdmi2));
    EXPECT_EQ(model.displays()[1].inputSource, Input::hdmi2);
    EXPECT_FALSE(stateOf(model, 1).layout.setAsMain);
    EXPECT_FALSE(stateOf(model, 1).layout.savedWithArrangement);
    nextTurn();
    ASSERT_TRUE(model.arrangement());
    for (const DisplayArrangementItem& item : model.arrangement()->items)
        EXPECT_NE(item.displayUuid, dellUUID);
    // Key 21 names no input, so the row keeps hdmi2.
    choosePresetRowEntry(model, 1, PresetRowSetting::inputSource, QStringLiteral("21"));
    EXPECT_EQ(model.displays()[1].inputSource, Input::hdmi2) << "no such input";

    // Excluded: the status changes and the settings go.
    setPresetRowSwitch(model, 2, PresetRowSetting::included, false);
    EXPECT_EQ(stateOf(model, 2).body, PresetSectionBody::empty);
    EXPECT_EQ(stateOf(model, 2).header.status, QStringLiteral("Will not be affected by this preset"));
    // Powering off dell, an external display, leaves only the power-off switch in its layout.
    setPresetRowSwitch(model, 1, PresetRowSetting::powerOff, true);
    EXPECT_TRUE(model.displays()[1].shouldPowerOff);
    EXPECT_EQ(stateOf(model, 1).layout, (PresetSettingsLayout{.powerOff = true}));
}
