/*
 * Checks the arrangement geometry and the editor model's handling of the arrangement. The first
 * tests pass rectangle lists straight to resolveOverlaps, keepClearOfFixed and freePosition and
 * compare the vectors they return. The later tests start a simulated machine with a built-in panel
 * and two external displays, build a PresetEditorViewModel over its connected displays and call
 * its arrangement methods. prepareArrangement defers its work, so those tests call nextTurn before
 * reading the result. Each row change is written back through setRow, so the model reacts to it as
 * it would in the editor.
 */
#include "platform/GuiApplication.h"

#include "EditorTestSupport.h"

#include "editors/ArrangementLayout.h"

#include <QSignalSpy>

using namespace editors_testing;

namespace {

// --- resolveOverlaps, rectangles before -> after ---

struct OverlapCase {
    // The case's name, printed by PrintTo and turned into the test name by the instantiation's
    // generator, so under gtest's rules each must be unique and made of letters, digits or
    // underscores.
    const char* name;
    std::vector<DisplayArrangementItem> before;
    // The expected vector is compared item for item, so order counts: MainComesFirst expects the
    // main item first although it was given second.
    std::vector<DisplayArrangementItem> after;
    // UUIDs of items that must stay where they are; empty by default, so only the cases that list
    // one have anything fixed.
    std::set<QString> fixed = {};
};

// Lets gtest print a failing case by its name instead of as raw bytes.
void PrintTo(const OverlapCase& c, std::ostream* os)
{
    *os << c.name;
}

// Short UUID strings for the rectangle-level tests, which take items only and need no display
// behind them.
const QString a = QStringLiteral("A");
const QString b = QStringLiteral("B");
const QString c = QStringLiteral("C");

class ResolveOverlapsTest : public ::testing::TestWithParam<OverlapCase> {};

// FixedItemNeverMoves traced: C ends 100 right of A, and the pair, spanning 0..200 by 0..100,
// moves by (400, 400) so its bottom edge rests on top of the fixed B at (500, 500), giving A (400,
// 400) and C (500, 400). In JoiningKeepsTheHeight A moves right by 200 only, to meet C's left edge
// at 300, and keeps y 0.
TEST_P(ResolveOverlapsTest, MovesItemsApart)
{
    EXPECT_EQ(arrangementlayout::resolveOverlaps(GetParam().before, GetParam().fixed), GetParam().after);
}

// In the gap cases A spans 0 to 100. B at 101.5 leaves a gap of 1.5, which counts as contact, so B
// stays. At 102 the gap of 2 does not count, so B is put right of A at (100, 0) with its y reset
// to 0. At 99 the overlap of one is ignored and B stays. In OverlapMovesToTheFirstFreeSide, C
// overlaps B and right of A is taken, so C lands left of A at (-100, 0) although right of B is
// free.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResolveOverlapsTest,
    ::testing::Values(
        OverlapCase{"TwoAtTheSameOrigin", {item(a, 0, 0, 1920, 1080, true), item(b, 0, 0, 1920, 1080)},
                    {item(a, 0, 0, 1920, 1080, true), item(b, 1920, 0, 1920, 1080)}},
        OverlapCase{"FarAwayGoesRightOfTheFirst", {item(a, 0, 0, 1920, 1080, true), item(b, 9000, 5000, 1512, 982)},
                    {item(a, 0, 0, 1920, 1080, true), item(b, 1920, 0, 1512, 982)}},
        OverlapCase{"MainComesFirst", {item(b, 1920, 0, 1920, 1080), item(a, 0, 0, 1920, 1080, true)},
                    {item(a, 0, 0, 1920, 1080, true), item(b, 1920, 0, 1920, 1080)}},
        // Right of the first is taken by B: C goes to the first free place instead of onto B.
        OverlapCase{"ContactRuleNeverStacks",
                    {item(a, 0, 0, 1920, 1080, true), item(b, 1920, 0, 1920, 1080), item(c, 10000, 0, 1920, 1080)},
                    {item(a, 0, 0, 1920, 1080, true), item(b, 1920, 0, 1920, 1080), item(c, -1920, 0, 1920, 1080)}},
        OverlapCase{"OnePointFiveApartTouch", {item(a, 0, 0, 100, 100, true), item(b, 101.5, 20, 100, 100)},
                    {item(a, 0, 0, 100, 100, true), item(b, 101.5, 20, 100, 100)}},
        OverlapCase{"TwoApartDoNot", {item(a, 0, 0, 100, 100, true), item(b, 102, 20, 100, 100)},
                    {item(a, 0, 0, 100, 100, true), item(b, 100, 0, 100, 100)}},
        OverlapCase{"OnePointOverlapIsNone", {item(a, 0, 0, 100, 100, true), item(b, 99, 0, 100, 100)},
                    {item(a, 0, 0, 100, 100, true), item(b, 99, 0, 100, 100)}},
        OverlapCase{"OverlapMovesToTheFirstFreeSide",
                    {item(a, 0, 0, 100, 100, true), item(b, 100, 0, 100, 100), item(c, 150, 50, 100, 100)},
                    {item(a, 0, 0, 100, 100, true), item(b, 100, 0, 100, 100), item(c, -100, 0, 100, 100)}},
        OverlapCase{"LoneItemStays", {item(a, 5, 5, 100, 100)}, {item(a, 5, 5, 100, 100)}},
        // A fixed item (a display that is not connected) stays where it is; the others, apart from it, move
        // together, as arranged, the shortest way to touch it.
        OverlapCase{"FixedItemNeverMoves",
                    {item(a, 0, 0, 100, 100, true), item(b, 500, 500, 100, 100), item(c, 50, 0, 100, 100)},
                    {item(a, 400, 400, 100, 100, true), item(b, 500, 500, 100, 100), item(c, 500, 400, 100, 100)}, {b}},
        // The main item, which nothing else moves, stands on a fixed one: it moves off with the others.
        OverlapCase{"TheMainItemMovesOffAFixedOneWithTheOthers",
                    {item(a, 0, 0, 100, 100, true), item(b, 100, 0, 100, 100), item(c, 0, 0, 100, 100)},
                    {item(a, 100, 0, 100, 100, true), item(b, 200, 0, 100, 100), item(c, 0, 0, 100, 100)}, {c}},
        // Level with the fixed item, the others keep their height.
        OverlapCase{"JoiningKeepsTheHeight",
                    {item(a, 0, 0, 100, 100, true), item(c, 300, -30, 100, 100)},
                    {item(a, 200, 0, 100, 100, true), item(c, 300, -30, 100, 100)}, {c}},
        // B stands on the fixed C, which comes later: B moves clear of it, C stays.
        OverlapCase{"OthersMoveClearOfAFixedItem",
                    {item(a, 0, 0, 100, 100, true), item(b, 100, 0, 100, 100), item(c, 100, 0, 100, 100)},
                    {item(a, 0, 0, 100, 100, true), item(b, -100, 0, 100, 100), item(c, 100, 0, 100, 100)}, {c}},
        OverlapCase{"TouchingOnlyAFixedItemIsInContact",
                    {item(a, 0, 0, 100, 100, true), item(b, 200, 0, 100, 100), item(c, 100, 0, 100, 100)},
                    {item(a, 0, 0, 100, 100, true), item(b, 200, 0, 100, 100), item(c, 100, 0, 100, 100)}, {c}}),
    [](const ::testing::TestParamInfo<OverlapCase>& info) { return std::string(info.param.name); });

// The system's layout with stored places of displays that are not connected: only a display standing on one
// moves (beside it); the others stay as the system has them, even where each touches only a later one.
TEST(KeepClearOfFixedTest, OnlyADisplayOnAFixedPlaceMoves)
{
    // The stored place of a display that is not connected; only the second keepClearOfFixed call
    // marks it fixed.
    const QString d = QStringLiteral("D");
    const std::vector<DisplayArrangementItem> system{item(a, 0, 0, 100, 100, true), item(b, 200, 0, 100, 100),
                                                     item(c, 100, 0, 100, 100)};
    // With nothing fixed the system layout comes back unchanged, including B, whose only contact
    // is C later in the list.
    EXPECT_EQ(arrangementlayout::keepClearOfFixed(system, {}), system);

    std::vector<DisplayArrangementItem> withStored = system;
    // D is appended on B's place, 200..300, so B is the one standing on a fixed place.
    withStored.push_back(item(d, 200, 0, 100, 100));
    // B moves to (300, 0), just right of D; A, C and D keep their places, and the input order is
    // kept.
    const std::vector<DisplayArrangementItem> expected{item(a, 0, 0, 100, 100, true), item(b, 300, 0, 100, 100),
                                                       item(c, 100, 0, 100, 100), item(d, 200, 0, 100, 100)};
    EXPECT_EQ(arrangementlayout::keepClearOfFixed(withStored, {d}), expected);
}

TEST(FreePositionTest, TriesEachSideOfEachPlacedItem)
{
    const DisplayArrangementItem moving = item(c, 0, 0, 100, 100);
    // With nothing placed there is no side to try, so the result is empty rather than the item's
    // own place.
    EXPECT_EQ(arrangementlayout::freePosition(moving, {}), std::nullopt);
    // Right of the first placed item is tried first: A is only 50 high, yet the 100-high item goes
    // to A's top edge at (100, 0).
    EXPECT_EQ(arrangementlayout::freePosition(moving, {item(a, 0, 0, 100, 50)}), QPointF(100, 0));
    // Right of A is taken by B, so left of A, (-100, 0), comes next.
    EXPECT_EQ(arrangementlayout::freePosition(moving, {item(a, 0, 0, 100, 100), item(b, 100, 0, 100, 100)}), QPointF(-100, 0));
    // With right and left of A taken, below A at (0, 100) follows; the placed item at (-100, 0)
    // blocks even though it has the moving item's UUID c.
    EXPECT_EQ(arrangementlayout::freePosition(
                  moving, {item(a, 0, 0, 100, 100), item(b, 100, 0, 100, 100), item(c, -100, 0, 100, 100)}),
              QPointF(0, 100));
}

// --- the model's arrangement operations on small machines ---

const QByteArray builtIn = displayJson(1, builtInUUID, 0, 0, 1512, 982, R"("builtIn": true, "main": true)");
// dell sits right of the panel at x 1512, the panel's width, and lg left of it at -2560; each
// touches only the panel, which the prepare test relies on once the panel leaves.
const QByteArray dell = displayJson(2, dellUUID, 1512, 0, 2560, 1440, R"("vendor": 4268)");
const QByteArray lg = displayJson(3, lgUUID, -2560, 0, 2560, 1440, R"("vendor": 7789)");
// Mode lists keyed by display id: display 2 runs mode 0 at 2560x1440 and display 3 runs mode 1 at
// 2560x1440, and each also offers 1920x1080 under its other number.
const QByteArray modeLists = R"("displayModes": {
    "2": {"current": 0, "modes": [
      {"number": 0, "width": 2560, "height": 1440, "density": 1.5},
      {"number": 1, "width": 1920, "height": 1080, "density": 2.0}]},
    "3": {"current": 1, "modes": [
      {"number": 0, "width": 1920, "height": 1080, "density": 1.0},
      {"number": 1, "width": 2560, "height": 1440, "density": 1.0}]}})";

// Only display 2's modes, for the rotation test's machines, which have the panel and display 2
// alone.
const QByteArray dellModes = R"("displayModes": {"2": {"current": 0, "modes": [
      {"number": 0, "width": 2560, "height": 1440, "density": 1.5},
      {"number": 1, "width": 1920, "height": 1080, "density": 2.0}]}})";

class ArrangementModelTest : public EditorTest {
protected:
    void startThree() { start(machineJson(builtIn + "," + dell + "," + lg, modeLists)); }
    // Copies the row at index, lets change alter the copy and stores it with setRow, so the model
    // reacts to the edit as it would in the editor.
    static void edit(PresetEditorViewModel& model, int index, const std::function<void(DisplayPresetViewModel&)>& change)
    {
        DisplayPresetViewModel row = model.displays()[size_t(index)];
        change(row);
        model.setRow(index, row);
    }
};

TEST_F(ArrangementModelTest, ModeSizeFindsTheModeByNumber)
{
    startThree();
    // modeSize takes a mode number and then a display id: mode 1 of display 2 and mode 0 of
    // display 3 are both 1920x1080, while an unknown mode or display gives no size.
    EXPECT_EQ(PresetEditorViewModel::modeSize(1, 2), QSizeF(1920, 1080));
    EXPECT_EQ(PresetEditorViewModel::modeSize(0, 3), QSizeF(1920, 1080));
    EXPECT_EQ(PresetEditorViewModel::modeSize(7, 2), std::nullopt);
    EXPECT_EQ(PresetEditorViewModel::modeSize(0, 99), std::nullopt);
}

// Target sizes of a row: the chosen mode or the bounds, turned once by the rotation the display will have.
TEST_F(ArrangementModelTest, TargetSizeCountsTheRotationOnce)
{
    struct Case {
        const char* name;
        int presentRotation;  // how the display stands now
        uint32_t resolution;  // the row's choice
        int32_t rotation;     // the row's choice
        QSizeF expected;
    };
    // keep and same are the row's don't-change markers, so the bounds' size or the present
    // rotation stands.
    constexpr uint32_t keep = DisplayPresetViewModel::unchangedResolution;
    constexpr int32_t same = DisplayPresetViewModel::unchangedRotation;
    const std::vector<Case> cases{
        {"UnchangedUpright", 0, keep, same, QSizeF(2560, 1440)},
        {"ModeUpright", 0, 1, same, QSizeF(1920, 1080)},
        {"ModeTurned", 0, 0, 90, QSizeF(1440, 2560)},
        {"UnknownModeFallsBackToTheBounds", 0, 9, 270, QSizeF(1440, 2560)},
        {"AlreadyTurnedKeepsItsShape", 90, keep, same, QSizeF(1440, 2560)},
        {"AlreadyTurnedRowSaysNinety", 90, keep, 90, QSizeF(1440, 2560)},
        {"AlreadyTurnedBackUpright", 90, keep, 0, QSizeF(2560, 1440)},
        {"AlreadyTurnedWithAMode", 90, 1, same, QSizeF(1080, 1920)},
        {"UpsideDownIsNoTurn", 180, 1, same, QSizeF(1920, 1080)},
    };
    // Traced: AlreadyTurnedBackUpright has portrait bounds of 1440x2560, whose present turn of 90
    // is taken off to give 2560x1440, and the row's 0 adds none. AlreadyTurnedWithAMode turns mode
    // 1's upright 1920x1080 by the kept 90 to 1080x1920. An unknown mode 9 falls back to the
    // 2560x1440 bounds, which 270 turns to 1440x2560.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both branches write the same JSON shape, so every present rotation is reported, 0
        // included.
        const QByteArray turned = c.presentRotation == 90 ? R"("rotation": {"degrees": 90})"
                                                          : R"("rotation": {"degrees": )" + QByteArray::number(c.presentRotation) + "}";
        // Only 90 gets portrait bounds; at 180 the bounds stay landscape, since an upside-down
        // display keeps its shape.
        const bool portrait = c.presentRotation == 90;
        // Each case restarts the machine, so the row under test is always index 1, display 2.
        start(machineJson(builtIn + "," + displayJson(2, dellUUID, 1512, 0, portrait ? 1440 : 2560, portrait ? 2560 : 1440, turned), dellModes));
        PresetEditorViewModel model(store->connectedDisplays());
        edit(model, 1, [&](DisplayPresetViewModel& r) {
            r.resolution = c.resolution;
            r.rotationDegrees = c.rotation;
        });
        EXPECT_EQ(model.targetSize(model.displays()[1]), c.expected);
    }
}

TEST_F(ArrangementModelTest, RefreshTakesTheSystemLayoutAndModes)
{
    // lg reports portrait bounds and a 90 turn here, so the refresh has to take both its mode and
    // its rotation from the system.
    start(machineJson(builtIn + "," + dell + "," + displayJson(3, lgUUID, -1440, 0, 1440, 2560, R"("rotation": {"degrees": 90})"), modeLists));
    PresetEditorViewModel model(store->connectedDisplays());
    // A made-up layout with dell as main and tiny sizes, which the refresh must replace entirely.
    model.setArrangement(DisplayArrangement{{item(dellUUID, 0, 0, 10, 10, true), item(lgUUID, 10, 0, 10, 10)}});
    model.setMainDisplayUUID(dellUUID);
    model.refreshArrangementFromSystem();
    // Rows take the modes the system runs: display 2 its current mode 0 with no turn, display 3
    // its current mode 1 turned by 90.
    EXPECT_EQ(model.displays()[1].resolution, 0u);
    EXPECT_EQ(model.displays()[1].rotationDegrees, 0);
    EXPECT_EQ(model.displays()[2].resolution, 1u);
    EXPECT_EQ(model.displays()[2].rotationDegrees, 90);
    const DisplayArrangement expected{{item(builtInUUID, 0, 0, 1512, 982, true), item(dellUUID, 1512, 0, 2560, 1440),
                                       item(lgUUID, -1440, 0, 1440, 2560)}};
    EXPECT_EQ(model.arrangement(), expected);
    // The main display goes back to the panel, the system's main, although the model had dell.
    EXPECT_EQ(model.mainDisplayUUID(), builtInUUID);

    // Fewer than two displays taking part: the refresh keeps what there was.
    edit(model, 1, [](DisplayPresetViewModel& r) { r.shouldPowerOff = true; });
    edit(model, 2, [](DisplayPresetViewModel& r) { r.includedInPreset = false; });
    // With dell powered off and lg excluded only the panel takes part, so the layout stays as it
    // was.
    model.refreshArrangementFromSystem();
    EXPECT_EQ(model.arrangement(), expected);
}

TEST_F(ArrangementModelTest, PrepareDropsDisplaysThatLeaveAndMovesTheMainDisplay)
{
    startThree();
    PresetEditorViewModel model(store->connectedDisplays());
    ASSERT_EQ(model.mainDisplayUUID(), builtInUUID);
    // Choosing an input source for the panel takes the panel out of the arrangement.
    edit(model, 0, [](DisplayPresetViewModel& r) { r.inputSource = PickableDisplayInputSource::hdmi1; });
    model.prepareArrangement();
    EXPECT_EQ(model.arrangement()->items.size(), 3u); // not before the next turn
    nextTurn();
    // The LG, touching nothing once the panel left, goes right of the new main display.
    const DisplayArrangement expected{{item(dellUUID, 1512, 0, 2560, 1440, true), item(lgUUID, 4072, 0, 2560, 1440)}};
    // dell becomes main where it stood, not at the origin, and lg, 2560 wide, goes right of it at
    // 1512 + 2560 = 4072.
    EXPECT_EQ(model.arrangement(), expected);
    EXPECT_EQ(model.mainDisplayUUID(), dellUUID);

    // Back in: its item comes back where the system has it, and nothing overlaps.
    edit(model, 0, [](DisplayPresetViewModel& r) { r.inputSource = PickableDisplayInputSource::none; });
    model.prepareArrangement();
    nextTurn();
    const DisplayArrangement back{{item(dellUUID, 1512, 0, 2560, 1440, true), item(lgUUID, 4072, 0, 2560, 1440),
                                   item(builtInUUID, 0, 0, 1512, 982)}};
    // The panel comes back at its system place, appended after the kept items; spanning 0..1512,
    // it touches dell's left edge, so nothing moves and dell stays main.
    EXPECT_EQ(model.arrangement(), back);

    // One display left: no arrangement.
    edit(model, 1, [](DisplayPresetViewModel& r) { r.shouldPowerOff = true; });
    edit(model, 2, [](DisplayPresetViewModel& r) { r.includedInPreset = false; });
    model.prepareArrangement();
    nextTurn();
    // Only the panel is left taking part, so the layout and the main display are both cleared.
    EXPECT_EQ(model.arrangement(), std::nullopt);
    EXPECT_EQ(model.mainDisplayUUID(), std::nullopt);
}

TEST_F(ArrangementModelTest, PrepareResizesKeptItemsAndRecapturesWhenTooFewAreLeft)
{
    startThree();
    PresetEditorViewModel model(store->connectedDisplays());
    edit(model, 1, [](DisplayPresetViewModel& r) { r.resolution = 1; });
    model.prepareArrangement();
    nextTurn();
    // Mode 1 shrinks dell's kept item to 1920x1080 at the same place.
    EXPECT_EQ(model.arrangement()->items[1], item(dellUUID, 1512, 0, 1920, 1080));

    // A stored layout naming only one of the displays is captured afresh.
    model.setArrangement(DisplayArrangement{{item(unpluggedUUID, 0, 0, 100, 100, true), item(lgUUID, 100, 0, 2560, 1440)}});
    model.setMainDisplayUUID(unpluggedUUID);
    model.prepareArrangement();
    nextTurn();
    ASSERT_EQ(model.arrangement()->items.size(), 3u);
    // The fresh capture puts the system's main, the panel, first and makes it main again in place
    // of unpluggedUUID.
    EXPECT_EQ(model.arrangement()->items[0], item(builtInUUID, 0, 0, 1512, 982, true));
    EXPECT_EQ(model.mainDisplayUUID(), builtInUUID);
}

TEST_F(ArrangementModelTest, SeveralPreparesRunOnceAndNoneAfterTheModelIsGone)
{
    startThree();
    PresetEditorViewModel model(store->connectedDisplays());
    // Counts arrangementChanged emissions to measure how much one run writes.
    QSignalSpy once(&model, &PresetEditorViewModel::arrangementChanged);
    model.prepareArrangement();
    nextTurn();
    // One run may emit more than once, so the baseline is whatever it emits, not 1.
    const auto writesOfOneRun = once.count();
    ASSERT_GT(writesOfOneRun, 0);
    once.clear();
    for (int i = 0; i < 3; ++i)
        model.prepareArrangement();
    nextTurn();
    // Three calls before the loop turns must emit no more than one, so pending prepares merge into
    // a single deferred run.
    EXPECT_EQ(once.count(), writesOfOneRun);

    // A model deleted while a prepare is still pending: the deferred run must not reach it, and
    // the test passes if nextTurn simply returns.
    auto* gone = new PresetEditorViewModel(store->connectedDisplays());
    gone->prepareArrangement();
    delete gone;
    nextTurn(); // nothing runs, nothing is touched
}

TEST_F(ArrangementModelTest, ResizingAnItemPushesItsNeighbourAside)
{
    startThree();
    PresetEditorViewModel model(store->connectedDisplays());
    // dell starts at mode 1's 1920x1080, and lg sits flush on its right at 1512 + 1920 = 3432.
    model.setArrangement(DisplayArrangement{{item(builtInUUID, 0, 0, 1512, 982, true), item(dellUUID, 1512, 0, 1920, 1080),
                                             item(lgUUID, 3432, 0, 2560, 1440)}});
    edit(model, 1, [](DisplayPresetViewModel& r) { r.resolution = 0; });
    // Resolution 0 makes dell 2560x1440, so it now ends at 1512 + 2560 = 4072, well past lg's left
    // edge at 3432.
    model.updateArrangementItemSize(dellUUID);
    // The DELL grows where it is; the LG it now overlaps moves to the first free place, left of the main display.
    const DisplayArrangement expected{{item(builtInUUID, 0, 0, 1512, 982, true), item(dellUUID, 1512, 0, 2560, 1440),
                                       item(lgUUID, -2560, 0, 2560, 1440)}};
    EXPECT_EQ(model.arrangement(), expected);

    // Unknown UUIDs and disconnected rows change nothing.
    model.updateArrangementItemSize(unpluggedUUID);
    EXPECT_EQ(model.arrangement(), expected);
}

} // namespace
