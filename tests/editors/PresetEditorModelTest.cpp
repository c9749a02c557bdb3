/*
 * Tests the preset editor's view model against a simulated machine. Each test first calls start()
 * with display JSON, and only then builds a PresetEditorViewModel: from the store's connected
 * displays for a new preset, or from a stored Preset for editing one. The tests then check the
 * rows, the arrangement, the sync source, the reference mode and colour profile menus, and what
 * makePreset() writes back. The display JSON blobs, the reference mode list and stateOf() are
 * shared setup that the tests combine.
 */
#include "platform/GuiApplication.h"

#include "EditorTestSupport.h"

#include "core/SettingsKeys.h"

#include <QSignalSpy>

using namespace editors_testing;

namespace {

// The three displays sit in one row: the built-in panel at the origin, the Dell starting at x =
// 1512 (its right edge) and the LG ending at x = 0 (starting at -2560). The built-in panel alone
// carries the main flag.
const QByteArray builtIn = displayJson(1, builtInUUID, 0, 0, 1512, 982, R"("builtIn": true, "main": true)");
const QByteArray dell = displayJson(2, dellUUID, 1512, 0, 2560, 1440, R"("vendor": 4268, "ddc": {})");
const QByteArray lg = displayJson(3, lgUUID, -2560, 0, 2560, 1440, R"("vendor": 7789, "ddc": {})");

// The built-in panel offers three reference modes, the second of them active.
const QByteArray referenceModes = R"json("referenceModes": [{"display": 1, "active": 1, "presets": [
    {"index": 0, "name": "Built-in Display (P3-500 nits)", "uniqueID": "AQE="},
    {"index": 1, "name": "Photography (P3-D65)", "uniqueID": "AgI="},
    {"index": 2, "name": "Internet & Web (sRGB)"}]}])json";

// Fixes the brightness, contrast and volume at 50 and XDR at 0, so that saved states differ only
// in the fields each test sets afterwards.
SavedDisplayState stateOf(const QString& uuid, const char* name)
{
    SavedDisplayState s;
    s.displayName = QString::fromUtf8(name);
    s.displayUuid = uuid;
    s.brightness = 50;
    s.contrast = 50;
    s.volume = 50;
    s.xdrBrightness = 0;
    return s;
}

class ModelTest : public EditorTest {};

// A single display leaves nothing to arrange, so the model exposes no arrangement or main display
// even though the display appears in arrangementDisplays().
TEST_F(ModelTest, NewPresetWithOneDisplay)
{
    start(machineJson(builtIn));
    PresetEditorViewModel model(store->connectedDisplays());
    ASSERT_EQ(model.displays().size(), 1u);
    EXPECT_EQ(model.arrangement(), std::nullopt);
    EXPECT_EQ(model.mainDisplayUUID(), std::nullopt);
    EXPECT_EQ(model.arrangementDisplays().size(), 1u);
    EXPECT_FALSE(model.isEditingPreset());
    EXPECT_EQ(model.initialPresetName(), std::nullopt);
    const Preset& preset = model.preset();
    EXPECT_TRUE(preset.name.isEmpty());
    EXPECT_EQ(preset.order, 0);
    EXPECT_EQ(preset.isLegacyPreset, false);
    ASSERT_TRUE(preset.displayState);
    EXPECT_TRUE(preset.displayState->empty());
    EXPECT_EQ(preset.uuidMap, (std::map<uint32_t, QString>{{1, builtInUUID}}));

    // Asking to include the arrangement still saves none with one display, and the name is kept
    // exactly as typed, surrounding spaces included.
    model.setIncludeArrangement(true);
    model.setPresetName(QStringLiteral("  Evening  "));
    const Preset made = model.makePreset();
    EXPECT_EQ(made.name, QStringLiteral("  Evening  "));
    EXPECT_EQ(made.displayArrangement, std::nullopt);
    EXPECT_EQ(made.allDisplaySettings, std::nullopt);
    ASSERT_EQ(made.displayState->size(), 1u);
    EXPECT_EQ(made.displayState->front().displayUuid, builtInUUID);
    // makePreset() carries over the creation time of the model's working preset rather than taking
    // a new one.
    EXPECT_EQ(made.createdOn, preset.createdOn);
}

TEST_F(ModelTest, NewPresetMakesExactlyOneMainDisplay)
{
    // Runs once with no display flagged main and once with both flagged. In either case only the
    // first item ends up main, here the Dell. start() is called again on each pass, so each pass
    // gets a fresh machine.
    for (const char* mains : {"none", "both"}) {
        SCOPED_TRACE(mains);
        const bool both = QByteArray(mains) == "both";
        start(machineJson(displayJson(2, dellUUID, 0, 0, 2560, 1440, both ? R"("main": true)" : "") + ","
                          + displayJson(3, lgUUID, 2560, 0, 2560, 1440, both ? R"("main": true)" : "")));
        PresetEditorViewModel model(store->connectedDisplays());
        ASSERT_TRUE(model.arrangement());
        const auto& items = model.arrangement()->items;
        ASSERT_EQ(items.size(), 2u);
        EXPECT_TRUE(items[0].isMain);
        EXPECT_FALSE(items[1].isMain);
        // The second item keeps its JSON geometry: it starts at x = 2560, the right edge of the
        // first display.
        EXPECT_EQ(items[1].origin, QPointF(2560, 0));
        EXPECT_EQ(items[1].size, QSizeF(2560, 1440));
        EXPECT_EQ(model.mainDisplayUUID(), dellUUID);
    }
}

// The stored preset has three saved states, and the middle one is for a display that is not
// connected. The stored arrangement places that unplugged display next to the built-in panel.
TEST_F(ModelTest, EditingAPresetWithADisconnectedDisplay)
{
    start(machineJson(builtIn + "," + dell));
    Preset stored;
    stored.name = QStringLiteral("Desk");
    stored.isLegacyPreset = false;
    SavedDisplayState away = stateOf(unpluggedUUID, "Projector");
    away.includedInPreset = false;
    away.referenceMode = SavedDisplayReferenceMode{QStringLiteral("Cinema"), std::nullopt, 4};
    stored.displayState = std::vector{stateOf(builtInUUID, "Color LCD"), away, stateOf(dellUUID, "DELL")};
    stored.displayArrangement = DisplayArrangement{{item(builtInUUID, 0, 0, 1512, 982, true), item(unpluggedUUID, 1512, 0, 1920, 1080)}};
    stored.allDisplaySettings = AllDisplaySettingsState{PresetToggleBehavior::turnOn, std::nullopt, std::nullopt};

    // Building the model from a stored Preset switches it into editing mode and records the stored
    // name as the initial one.
    PresetEditorViewModel model(stored);
    EXPECT_TRUE(model.isEditingPreset());
    EXPECT_EQ(model.initialPresetName(), QStringLiteral("Desk"));
    ASSERT_EQ(model.displays().size(), 3u);
    const DisplayPresetViewModel& row = model.displays()[1];
    // A row with no connected display has a null display pointer and falls back on the name and
    // UUID saved in the preset.
    EXPECT_EQ(row.display, nullptr);
    EXPECT_EQ(row.lastKnownDisplayName, QStringLiteral("Projector"));
    EXPECT_EQ(row.lastKnownDisplayUUID, unpluggedUUID);
    EXPECT_EQ(model.displays()[2].display, connected(2));
    EXPECT_FALSE(model.isArrangementDisplay(1));
    EXPECT_TRUE(model.isArrangementDisplay(2));
    EXPECT_FALSE(model.isArrangementDisplay(3));
    // A negative argument is rejected rather than used to index the rows.
    EXPECT_FALSE(model.isArrangementDisplay(-1));
    EXPECT_TRUE(model.hasDisconnectedArrangementDisplays());
    EXPECT_TRUE(model.includeArrangement());
    EXPECT_EQ(model.mainDisplayUUID(), builtInUUID);
    EXPECT_EQ(model.allDisplaySettings().darkMode, PresetToggleBehavior::turnOn);
    // The disconnected display's name comes from its saved state, so the editor can label it.
    EXPECT_EQ(model.displayNamesByUUID().value(unpluggedUUID), QStringLiteral("Projector"));

    // Saved again, the disconnected display's state is stored as it was read.
    const Preset made = model.makePreset();
    ASSERT_EQ(made.displayState->size(), 3u);
    // Comparing the full JSON shows that the excluded flag and the unmatched reference mode (index
    // 4) both come through unchanged.
    EXPECT_EQ((*made.displayState)[1].toJson(), away.toJson());
    EXPECT_EQ(made.allDisplaySettings, stored.allDisplaySettings);
    // The canvas cannot move a display that is not connected: the unchanged layout keeps its place.
    EXPECT_EQ(made.displayArrangement, stored.displayArrangement);
    // Once the layout changes, the arrangement rows' items are kept as changed and the unplugged
    // display's item as stored.
    model.setMainDisplayUUID(builtInUUID);
    // Moves the built-in panel from y = 0 to y = 10. The saved arrangement then takes that moved
    // item from the model and the unplugged display's item from the stored layout.
    OptionalDisplayArrangement changed = model.arrangement();
    changed->items[0].origin = QPointF(0, 10);
    model.setArrangement(changed);
    EXPECT_EQ(model.makePreset().displayArrangement,
              (DisplayArrangement{{item(builtInUUID, 0, 10, 1512, 982, true), stored.displayArrangement->items[1]}}));

    // Without the unplugged display in the stored layout, editing is allowed.
    stored.displayArrangement->items[1] = item(dellUUID, 1512, 0, 2560, 1440);
    // With the Dell's item in place of the unplugged one, every display in the layout is
    // connected, so the flag clears.
    EXPECT_FALSE(PresetEditorViewModel(stored).hasDisconnectedArrangementDisplays());
}

// A preset in the older format has only display records in data and no displayState, so the editor
// shows no rows and no arrangement.
TEST_F(ModelTest, OlderFormatPresetOpensWithoutRows)
{
    start(machineJson(builtIn + "," + dell));
    Preset older;
    older.name = QStringLiteral("Quick");
    older.data.push_back(PresetDisplayRecord{1, QStringLiteral("Color LCD"), DisplayType::internal, QString(), 40, 50, 60, 0});
    PresetEditorViewModel model(older);
    EXPECT_TRUE(model.displays().empty());
    EXPECT_EQ(model.arrangement(), std::nullopt);
    EXPECT_FALSE(model.includeArrangement());
    EXPECT_FALSE(model.hasDisconnectedArrangementDisplays());
}

TEST_F(ModelTest, OneSyncSourceAtATime)
{
    start(machineJson(builtIn + "," + dell + "," + lg));
    PresetEditorViewModel model(store->connectedDisplays());
    ASSERT_EQ(model.displays().size(), 3u);
    // Mimics the view: it writes the row first, then asks the model to clear the flag on every
    // other row.
    const auto setSource = [&](int index, bool on) {
        DisplayPresetViewModel row = model.displays()[size_t(index)];
        row.isSyncSource = on;
        model.setRow(index, row);
        model.makeSyncSourceExclusive(index);
    };
    EXPECT_EQ(model.syncSourceIndex(), std::nullopt);
    setSource(0, true);
    EXPECT_EQ(model.syncSourceIndex(), 0);
    QSignalSpy writes(&model, &PresetEditorViewModel::displaysChanged);
    setSource(2, true);
    EXPECT_FALSE(model.displays()[0].isSyncSource);
    EXPECT_TRUE(model.displays()[2].isSyncSource);
    EXPECT_EQ(model.syncSourceIndex(), 2);
    // Switching the source from row 0 to row 2 emits displaysChanged once for setRow and then
    // three more times, one per row, from makeSyncSourceExclusive: 4 in all.
    EXPECT_EQ(writes.count(), 1 + 3); // the view's write, then one per row

    // Invalid indexes do nothing.
    model.makeSyncSourceExclusive(3);
    // Indexes -1, 3 and 7 all fall outside the three rows, so the source stays at 2 and no row is
    // added.
    model.makeSyncSourceExclusive(-1);
    model.setRow(7, DisplayPresetViewModel());
    EXPECT_EQ(model.syncSourceIndex(), 2);
    EXPECT_EQ(model.displays().size(), 3u);

    // Clearing the only source leaves the model with none.
    setSource(2, false);
    EXPECT_EQ(model.syncSourceIndex(), std::nullopt);

    // Saving: only the source keeps its levels.
    setSource(1, true);
    // With row 1 as the source, the other rows are saved with empty brightness, so they follow the
    // source rather than storing their own level.
    const Preset made = model.makePreset();
    EXPECT_FALSE((*made.displayState)[0].brightness);
    EXPECT_TRUE((*made.displayState)[1].brightness);
    EXPECT_FALSE((*made.displayState)[2].brightness);
}

// Only the built-in panel reports reference modes in the machine JSON. The panel's saved mode
// (index 7, "Retired Mode") matches none of the three it offers.
TEST_F(ModelTest, ReferenceModeMenus)
{
    start(machineJson(builtIn + "," + dell, referenceModes));
    Preset stored;
    stored.name = QStringLiteral("Photo");
    SavedDisplayState panel = stateOf(builtInUUID, "Color LCD");
    panel.referenceMode = SavedDisplayReferenceMode{QStringLiteral("Retired Mode"), QByteArray("\x09", 1), 7};
    SavedDisplayState monitor = stateOf(dellUUID, "DELL");
    monitor.colorProfile = SavedColorProfile{QStringLiteral("Mine"), QStringLiteral("file:///tmp/mine.icc")};
    stored.displayState = std::vector{panel, monitor};
    PresetEditorViewModel model(stored);

    ASSERT_EQ(model.referenceModesByDisplayUUID().count(builtInUUID), 1u);
    EXPECT_EQ(model.referenceModesByDisplayUUID().count(dellUUID), 0u);
    // A mode the display no longer offers is listed first.
    const auto menu = model.referenceModes(model.displays()[0]);
    // The unmatched saved mode is added ahead of the three offered modes, giving four entries; it
    // has no description because the display does not supply one.
    ASSERT_EQ(menu.size(), 4u);
    EXPECT_EQ(menu[0].name, QStringLiteral("Retired Mode"));
    EXPECT_EQ(menu[0].modeDescription, std::nullopt);
    EXPECT_EQ(menu[1].name, QStringLiteral("Built-in Display (P3-500 nits)"));

    // An offered mode saved without its unique identifier is found by index and name.
    DisplayPresetViewModel row = model.displays()[0];
    // Once the row's mode matches an offered one by index and name, no extra entry is needed and
    // the menu drops back to three.
    row.referenceMode = SavedDisplayReferenceMode{QStringLiteral("Internet & Web (sRGB)"), std::nullopt, 2};
    model.setRow(0, row);
    EXPECT_EQ(model.referenceModes(model.displays()[0]).size(), 3u);

    const auto& offered = model.referenceModesByDisplayUUID().at(builtInUUID);
    EXPECT_TRUE(model.isCurrentReferenceMode(offered[1], model.displays()[0]));
    EXPECT_FALSE(model.isCurrentReferenceMode(offered[0], model.displays()[0]));
    // Same index and name, another identifier: still the current one.
    DisplayReferenceMode renamedId = offered[1];
    renamedId.uniqueID = QByteArray("\x05", 1);
    // Changing only the unique identifier still counts as current, so a matching index and name
    // are enough.
    EXPECT_TRUE(model.isCurrentReferenceMode(renamedId, model.displays()[0]));
    // The Dell row has no reference mode, so no offered mode is current for it.
    EXPECT_FALSE(model.isCurrentReferenceMode(offered[1], model.displays()[1]));

    // Displays with reference modes have no current colour profile.
    EXPECT_EQ(model.currentColorProfilesByDisplayUUID().count(builtInUUID), 0u);

    // Saving: the panel keeps its mode and drops any profile; the DELL keeps its profile.
    row.colorProfile = SavedColorProfile{QStringLiteral("X"), QStringLiteral("file:///x.icc")};
    // Gives the panel row a profile as well, to show that saving drops it because the panel uses
    // reference modes.
    model.setRow(0, row);
    const Preset made = model.makePreset();
    EXPECT_EQ((*made.displayState)[0].referenceMode, row.referenceMode);
    EXPECT_EQ((*made.displayState)[0].colorProfile, std::nullopt);
    EXPECT_EQ((*made.displayState)[1].colorProfile, monitor.colorProfile);
    EXPECT_EQ((*made.displayState)[1].referenceMode, std::nullopt);

    // referenceModesDidChange() announces itself once through objectWillChange and re-reads the
    // modes. The current mode then follows the machine JSON's "active": 1 entry.
    QSignalSpy announced(&model, &PresetEditorViewModel::objectWillChange);
    model.referenceModesDidChange();
    EXPECT_EQ(announced.count(), 1);
    EXPECT_EQ(model.referenceModesByDisplayUUID().at(builtInUUID).size(), 3u);
    EXPECT_EQ(model.currentReferenceModesByDisplayUUID().at(builtInUUID).name, QStringLiteral("Photography (P3-D65)"));
}

// Clearing the display preferences first means any write made while building the menu would show
// up as a non-empty read afterwards.
TEST_F(ModelTest, ColourProfileMenuStoresNothing)
{
    start(machineJson(builtIn + "," + dell));
    PresetEditorViewModel model(store->connectedDisplays());
    SettingsKeys::displayPreferences().write(std::nullopt);
    DisplayPresetViewModel row = model.displays()[1];
    row.colorProfile = SavedColorProfile{QStringLiteral("Mine"), QStringLiteral("file:///tmp/mine.icc")};
    const DisplayColorProfileSelection selection = model.colorProfileSelection(row);
    EXPECT_EQ(SettingsKeys::displayPreferences().read(), std::nullopt);
    // The row's own profile is offered, among the recommended ones.
    EXPECT_TRUE(std::any_of(selection.recommended.begin(), selection.recommended.end(),
                            [](const DisplayColorProfile& p) { return p.name == QStringLiteral("Mine"); }));
}

// Checks which displays the saved arrangement keeps. The arrangement is saved only when included,
// and when no item is flagged main the first item becomes main.
TEST_F(ModelTest, MakePresetKeepsTheArrangementOfTheDisplaysThatStayVisible)
{
    start(machineJson(builtIn + "," + dell + "," + lg));
    PresetEditorViewModel model(store->connectedDisplays());
    model.setArrangement(DisplayArrangement{{item(builtInUUID, 0, 0, 1512, 982), item(dellUUID, 1512, 0, 2560, 1440),
                                             item(lgUUID, -2560, 0, 2560, 1440)}});
    EXPECT_EQ(model.makePreset().displayArrangement, std::nullopt); // not included

    model.setIncludeArrangement(true);
    auto made = model.makePreset().displayArrangement;
    ASSERT_TRUE(made);
    EXPECT_EQ(made->items.size(), 3u);
    EXPECT_TRUE(made->items[0].isMain); // none was main: the first becomes it

    struct Change {
        const char* name;
        std::function<void(DisplayPresetViewModel&)> edit;
    };
    // Each change takes a row out of the arrangement: powering the display off, switching its
    // input, or excluding it from the preset.
    for (const Change& change : {Change{"powered off", [](DisplayPresetViewModel& r) { r.shouldPowerOff = true; }},
                                 Change{"switches input", [](DisplayPresetViewModel& r) { r.inputSource = PickableDisplayInputSource::hdmi1; }},
                                 Change{"excluded", [](DisplayPresetViewModel& r) { r.includedInPreset = false; }}}) {
        SCOPED_TRACE(change.name);
        PresetEditorViewModel edited(store->connectedDisplays());
        // Each pass starts from the same three-item layout with no main flag, so earlier passes
        // cannot affect it.
        edited.setArrangement(model.arrangement());
        edited.setIncludeArrangement(true);
        DisplayPresetViewModel row = edited.displays()[0];
        change.edit(row);
        edited.setRow(0, row);
        EXPECT_EQ(edited.arrangementDisplays().size(), 2u);
        made = edited.makePreset().displayArrangement;
        ASSERT_TRUE(made);
        ASSERT_EQ(made->items.size(), 2u);
        // With the built-in row gone, the Dell becomes the first item and so the main one.
        EXPECT_EQ(made->items[0].displayUuid, dellUUID);
        EXPECT_TRUE(made->items[0].isMain);
        // A second row leaving the arrangement leaves too few displays.
        row = edited.displays()[1];
        change.edit(row);
        edited.setRow(1, row);
        // One display left is too few to arrange, so no arrangement is saved.
        EXPECT_EQ(edited.makePreset().displayArrangement, std::nullopt);
    }
}

// Unplugging the Dell after the model is built must leave its row in place, with its values
// intact.
TEST_F(ModelTest, RowOutlivesItsDisplayBeingUnplugged)
{
    start(machineJson(builtIn + "," + dell));
    PresetEditorViewModel model(store->connectedDisplays());
    const DisplayPresetViewModel before = model.displays()[1];
    store->setConnectedDisplays({connected(1)});
    // The row stays, not connected now: it keeps what was set for the display and is saved as it stands.
    const DisplayPresetViewModel& row = model.displays()[1];
    EXPECT_EQ(row.display, nullptr);
    EXPECT_EQ(row.brightness, before.brightness);
    EXPECT_EQ(row.lastKnownDisplayName, before.lastKnownDisplayName);
    // The row can still be saved: its UUID and last known name stand in for the missing display.
    const auto saved = savedDisplayState(row, false, false);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->displayUuid, dellUUID);
    EXPECT_EQ(saved->displayName, before.lastKnownDisplayName);
}

// Goes through Qt's property system, as a view binding would. objectWillChange must fire before
// includeArrangementChanged, and by the time the changed signal fires the new value must already
// be readable. The context object scopes both connections to this test.
TEST_F(ModelTest, PublishedWritesAnnounceFirst)
{
    start(machineJson(builtIn + "," + dell));
    PresetEditorViewModel model(store->connectedDisplays());
    std::vector<QString> order;
    QObject context;
    QObject::connect(&model, &PresetEditorViewModel::objectWillChange, &context, [&] { order.push_back(QStringLiteral("will")); });
    QObject::connect(&model, &PresetEditorViewModel::includeArrangementChanged, &context, [&] {
        order.push_back(model.includeArrangement() ? QStringLiteral("on") : QStringLiteral("off"));
    });
    model.setProperty("includeArrangement", true);
    EXPECT_EQ(order, (std::vector<QString>{QStringLiteral("will"), QStringLiteral("on")}));
}

} // namespace
