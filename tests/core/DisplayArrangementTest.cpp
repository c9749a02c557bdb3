/*
 * Tests where arrangementFreeOrigin places a new item and what
 * DisplayStore::applyResolutionsAndArrangement leaves on a simulated machine. The free-origin
 * suite works on plain rectangles. The apply suite installs a four-display desk with three
 * displays in the store. It records telemetry through a sink and skipped-arrangement notices
 * through the notification center, and lets configuration faults decide what the simulated system
 * refuses. Each case then compares the return value, modes, bounds, main display, signals, printed
 * lines, notices and begun transactions. Notices arrive only once the event loop runs, so they are
 * checked after processEvents.
 */
#include "ConfigurationFaultsSupport.h"
#include "TestSupport.h"

#include "core/DisplayArrangement.h"
#include "core/DisplayStore.h"
#include "core/SettingsKeys.h"
#include "core/TelemetryStore.h"
#include "platform/Notifications.h"
#include "platform/sim/SimConfiguration.h"

#include <QCoreApplication>

#include <cmath>
#include <limits>

using platform::sim::SimConfigurationFaults;
using platform::sim::SimMachine;
using testing_support::useMachine;

namespace {

using testing_support::beginFails;
using testing_support::completeFails;
using testing_support::originRefused;


// Free places next to what is already placed.
struct FreeOriginCase {
    const char* name;
    std::vector<QRectF> placed;
    QSizeF size;
    QPointF expected;
};
// Lets gtest name a failing case by its name instead of dumping its bytes.
void PrintTo(const FreeOriginCase& c, std::ostream* os)
{
    *os << c.name;
}

class FreeOriginTest : public ::testing::TestWithParam<FreeOriginCase> {};

TEST_P(FreeOriginTest, TakesTheFirstCandidateThatLeavesRoom)
{
    // Items get a placeholder name and no main flag; only their rectangles matter for the free
    // origin.
    std::vector<ArrangementItem> placed;
    for (const QRectF& r : GetParam().placed)
        placed.push_back({QStringLiteral("X"), r.topLeft(), r.size(), false});
    // A candidate is blocked only when it overlaps a placed item by more than one point in both
    // directions. For example, (150,99) overlaps the candidate (100,0,100,100) by 50 across but by
    // just 1 down, so (100,0) is still free.
    EXPECT_EQ(arrangementFreeOrigin(placed, GetParam().size), GetParam().expected);
}

// Candidates are tried right of, left of, below and above the first placed item, then around the
// next item. In NextItemWhenTheFirstIsSurrounded, all four sides of (0,0) are taken, so the result
// is right of the item at (100,0), which is (200,0).
INSTANTIATE_TEST_SUITE_P(
    Cases, FreeOriginTest,
    ::testing::Values(
        FreeOriginCase{"NothingPlaced", {}, QSizeF(1512, 982), QPointF(0, 0)},
        FreeOriginCase{"RightOfTheFirst", {QRectF(0, 0, 1920, 1080)}, QSizeF(1512, 982), QPointF(1920, 0)},
        FreeOriginCase{"LeftWhenTheRightIsTaken", {QRectF(0, 0, 1920, 1080), QRectF(1920, 0, 2560, 1440)}, QSizeF(1512, 982),
                       QPointF(-1512, 0)},
        FreeOriginCase{"BelowWhenBothSidesAreTaken",
                       {QRectF(0, 0, 100, 100), QRectF(100, 0, 100, 100), QRectF(-100, 0, 100, 100)}, QSizeF(100, 100),
                       QPointF(0, 100)},
        FreeOriginCase{"AboveWhenOnlyThatIsFree",
                       {QRectF(0, 0, 100, 100), QRectF(100, 0, 100, 100), QRectF(-100, 0, 100, 100), QRectF(0, 100, 100, 100)},
                       QSizeF(100, 100), QPointF(0, -100)},
        FreeOriginCase{"NextItemWhenTheFirstIsSurrounded",
                       {QRectF(0, 0, 100, 100), QRectF(100, 0, 100, 100), QRectF(-100, 0, 100, 100), QRectF(0, 100, 100, 100),
                        QRectF(0, -100, 100, 100)},
                       QSizeF(100, 100), QPointF(200, 0)},
        // An overlap of 1 point or less counts as room; more does not.
        FreeOriginCase{"OverlapOfOnePoint", {QRectF(0, 0, 100, 100), QRectF(199, 0, 100, 100)}, QSizeF(100, 100), QPointF(100, 0)},
        FreeOriginCase{"OverlapOfMoreThanOnePoint", {QRectF(0, 0, 100, 100), QRectF(198.5, 0, 100, 100)}, QSizeF(100, 100),
                       QPointF(-100, 0)},
        FreeOriginCase{"OverlapInOneDirectionOnly", {QRectF(0, 0, 100, 100), QRectF(150, 99, 100, 100)}, QSizeF(100, 100),
                       QPointF(100, 0)}),
    [](const auto& info) { return std::string(info.param.name); });

// These match the uuids in deskJson for displays 1 to 4, which ties arrangement items to those
// displays.
const QString uuidA = QStringLiteral("AAAAAAAA-0000-4000-8000-000000000001");
const QString uuidB = QStringLiteral("AAAAAAAA-0000-4000-8000-000000000002");
const QString uuidC = QStringLiteral("AAAAAAAA-0000-4000-8000-000000000003");
const QString uuidD = QStringLiteral("AAAAAAAA-0000-4000-8000-000000000004");

// The panel (1, main), a DELL right of it (2), a detached monitor (3) and an AOC below the panel (4).
const QByteArray deskJson = R"({
  "displays": [
    {"id": 1, "builtIn": true, "main": true, "uuid": "AAAAAAAA-0000-4000-8000-000000000001", "bounds": {"x": 0, "y": 0, "width": 1920, "height": 1080}},
    {"id": 2, "uuid": "AAAAAAAA-0000-4000-8000-000000000002", "bounds": {"x": 1920, "y": 0, "width": 2560, "height": 1440}},
    {"id": 3, "online": false, "uuid": "AAAAAAAA-0000-4000-8000-000000000003", "bounds": {"x": 0, "y": -1080, "width": 1920, "height": 1080}},
    {"id": 4, "uuid": "AAAAAAAA-0000-4000-8000-000000000004", "bounds": {"x": 0, "y": 1080, "width": 1512, "height": 982}}
  ],
  "displayModes": {
    "1": {"modes": [{"number": 0, "width": 1920, "height": 1080}, {"number": 1, "width": 1680, "height": 1050}]},
    "2": {"modes": [{"number": 0, "width": 2560, "height": 1440}, {"number": 1, "width": 1920, "height": 1080},
                    {"number": 2147483647, "width": 3840, "height": 2160}, {"number": 2147483648, "width": 1280, "height": 720}]},
    "4": {"modes": [{"number": 0, "width": 1512, "height": 982, "density": 2}]}
  }
})";

// Shorthand for an arrangement item; isMain is off unless a caller sets it.
ArrangementItem item(const QString& uuid, QPointF origin, QSizeF size, bool isMain = false)
{
    return {uuid, origin, size, isMain};
}

const QSizeF panelSize(1920, 1080);
const QSizeF dellSize(2560, 1440);
const QSizeF aocSize(1512, 982);
// Bounds as deskJson places each display; a case expects these back when it leaves that display
// alone.
const QRect panelAtHome(0, 0, 1920, 1080);
const QRect dellAtHome(1920, 0, 2560, 1440);
const QRect aocAtHome(0, 1080, 1512, 982);

// Display 2 is main at (1920,0), with the panel to its left and display 4 below the panel.
const std::vector<ArrangementItem> dellMainRightOfPanel{
    item(uuidB, {1920, 0}, dellSize, true), item(uuidA, {0, 0}, panelSize), item(uuidD, {0, 1080}, aocSize)};
// Names display 3, which is offline in deskJson and absent from the store, so this arrangement
// cannot be applied in full.
const std::vector<ArrangementItem> withDetached{item(uuidA, {0, 0}, panelSize, true), item(uuidC, {0, -1080}, panelSize)};

// Telemetry for withDetached: two items, three displays connected in the store, one of them
// missing.
const char* const missingSignal = "arrangement_error arrangement_count=2 connected_count=3 missing_count=1 reason=missing_displays";
// Printed, with one DisplayArrangementSkipped notice, whenever an arrangement is dropped because
// its displays are not all connected.
const char* const skippedLine = "[Lumivo] Display arrangement skipped: not all displays from preset are connected";

// Applying a preset's modes and arrangement, and what the machine shows afterwards.
struct ApplyCase {
    ApplyCase(const char* name, std::map<uint32_t, uint32_t> resolutions,
              std::optional<std::vector<ArrangementItem>> arrangement, SimConfigurationFaults faults, bool result,
              std::map<uint32_t, uint32_t> modes, std::map<uint32_t, QRect> bounds, uint32_t main, QStringList signalsSent,
              std::vector<const char*> lines = {}, bool skippedNotice = false, int begun = 1)
        : name(name), resolutions(std::move(resolutions)), arrangement(std::move(arrangement)), faults(std::move(faults)),
          result(result), modes(std::move(modes)), bounds(std::move(bounds)), main(main), signalsSent(std::move(signalsSent)),
          lines(std::move(lines)), skippedNotice(skippedNotice), begun(begun)
    {
    }
    const char* name;
    // Display id to mode number. deskJson gives display 2 modes 2147483647 and 2147483648 so cases
    // can sit on both sides of the signed 32-bit limit.
    std::map<uint32_t, uint32_t> resolutions;
    // nullopt leaves the arrangement alone. An empty list instead counts as an arrangement without
    // a main item and is reported as an error.
    std::optional<std::vector<ArrangementItem>> arrangement;
    SimConfigurationFaults faults;
    // A skipped arrangement does not make the call return false when modes were applied, as in
    // ArrangementNamesADetachedDisplay and NoMainItem. Any refused mode or origin does make it
    // return false.
    bool result;
    std::map<uint32_t, uint32_t> modes; // current mode of each display afterwards
    std::map<uint32_t, QRect> bounds;   // afterwards
    uint32_t main;                      // afterwards
    QStringList signalsSent;            // "signal key=value ..."
    std::vector<const char*> lines;     // printed, among others
    // Whether the skipped line is printed and one notice is delivered.
    bool skippedNotice;
    // How many configuration transactions were begun: 0 when nothing is left to apply or when
    // beginning fails.
    int begun;
};
void PrintTo(const ApplyCase& c, std::ostream* os)
{
    *os << c.name;
}

class ApplyResolutionsAndArrangementTest : public testing_support::OwnStoreTest<DisplayStore>,
                                           public ::testing::WithParamInterface<ApplyCase> {
protected:
    void SetUp() override
    {
        OwnStoreTest::SetUp();
        // Kept so each case can set faults on its configuration and read back modes and bounds.
        machine = useMachine(deskJson);
        SettingsKeys::analyticsEnabledPreference().write(true);
        // Each signal other than launch becomes one line, "name key=value ...", in the order the
        // parameters iterate.
        TelemetryStore::shared().setSink([this](const QString& s, const TelemetryStore::Parameters& p) {
            if (s == QLatin1String("launch"))
                return;
            QString text = s;
            for (auto it = p.begin(); it != p.end(); ++it)
                text += QLatin1Char(' ') + it.key() + QLatin1Char('=') + it.value();
            signalsSent.append(text);
        });
        auto& s = installStore();
        // Only displays 1, 2 and 4 are connected in the store, which is why an arrangement naming
        // display 3 counts as missing.
        s.setConnectedDisplays({
            std::make_shared<Display>(1, QStringLiteral("Built-in Display"), DisplayType::internal, QStringLiteral("GPU"), 50, 0, 0),
            std::make_shared<Display>(2, QStringLiteral("DELL U2720Q"), DisplayType::external, QStringLiteral("GPU"), 50, 70, 30),
            std::make_shared<Display>(4, QStringLiteral("AOC 24B2XH"), DisplayType::external, QStringLiteral("GPU"), 50, 70, 30),
        });
        // Collects each notice's object and user info, so cases can count them and one test can
        // inspect them.
        platform::NotificationCenter::shared().observeWithUserInfo(
            QStringLiteral("DisplayArrangementSkipped"), &observer,
            [this](const QVariant& object, const QVariantMap& userInfo) { notices.append({object, userInfo}); });
    }
    void TearDown() override
    {
        // The sink captures this fixture, so it is removed before the fixture goes away.
        TelemetryStore::shared().setSink(nullptr);
        OwnStoreTest::TearDown();
    }

    std::shared_ptr<SimMachine> machine;
    QStringList signalsSent;
    QObject observer;
    QList<std::pair<QVariant, QVariantMap>> notices;
};

TEST_P(ApplyResolutionsAndArrangementTest, LeavesTheMachineAsExpected)
{
    const ApplyCase& c = GetParam();
    // Faults are set before the call, so the simulated configuration refuses exactly what the case
    // names.
    machine->configuration().setFaults(c.faults);

    testing::internal::CaptureStdout();
    EXPECT_EQ(store->applyResolutionsAndArrangement(c.resolutions, c.arrangement), c.result);
    const QString out = QString::fromStdString(testing::internal::GetCapturedStdout());
    EXPECT_TRUE(notices.isEmpty()) << "the notice comes in a later turn of the main loop";
    // Runs the event loop so any posted notice is delivered before notices are counted.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();

    for (const auto& [id, mode] : c.modes)
        EXPECT_EQ(machine->configuration().currentMode(id), mode) << "display " << id;
    for (const auto& [id, rect] : c.bounds)
        EXPECT_EQ(machine->display(id)->bounds, rect) << "display " << id;
    // Exactly one display is main afterwards, the one the case names.
    for (const auto& d : machine->displays())
        EXPECT_EQ(d.main, d.id == c.main) << "display " << d.id;
    // When the arrangement is skipped, the modes still go through on their own. Error reasons for
    // that transaction end in _resolutions_only and omit has_arrangement. A refused origin or mode
    // is skipped while the rest is applied and still signalled.
    EXPECT_EQ(signalsSent, c.signalsSent);
    for (const char* line : c.lines)
        EXPECT_TRUE(out.contains(QString::fromUtf8(line))) << line << "\nin:\n" << out.toStdString();
    // The printed line and the notice always go together.
    EXPECT_EQ(out.contains(QString::fromUtf8(skippedLine)), c.skippedNotice);
    EXPECT_EQ(notices.size(), c.skippedNotice ? 1 : 0);
    EXPECT_EQ(machine->configuration().begunCount(), c.begun);
    // Modes and origins share one transaction, so no case may complete more than one.
    EXPECT_LE(machine->configuration().completed().size(), 1u) << "one transaction at most";
}

// In MainItemMovedToTheOrigin, display 2 moves from (1920,0) to (0,0), so every item shifts by
// (-1920,0): the panel goes to (-1920,0) and display 4 goes from (0,1080) to (-1920,1080). In
// OriginTruncatedTowardZero, (-1919.6,0.9) becomes (-1919,0). In
// UnlistedDisplayPlacedNextToTheMainOne, display 4 lands at (1920,0), right of the 1920-wide main
// panel.
INSTANTIATE_TEST_SUITE_P(
    Cases, ApplyResolutionsAndArrangementTest,
    ::testing::Values(
        ApplyCase{"NothingToDo", {}, std::nullopt, {}, true, {{1, 0}, {2, 0}}, {{1, panelAtHome}, {2, dellAtHome}}, 1, {}, {}, false, 0},
        ApplyCase{"ModesOfTwoDisplays", {{1, 1}, {2, 1}}, std::nullopt, {}, true, {{1, 1}, {2, 1}},
                  {{1, QRect(0, 0, 1680, 1050)}, {2, QRect(1920, 0, 1920, 1080)}}, 1, {"preset_resolutions_applied"}},
        // The main item goes to the origin and the others keep their places around it.
        ApplyCase{"MainItemMovedToTheOrigin", {}, dellMainRightOfPanel, {}, true, {},
                  {{2, QRect(0, 0, 2560, 1440)}, {1, QRect(-1920, 0, 1920, 1080)}, {4, QRect(-1920, 1080, 1512, 982)}}, 2,
                  {"preset_arrangement_applied"}},
        ApplyCase{"ModesAndArrangementTogether", {{2, 1}}, dellMainRightOfPanel, {}, true, {{2, 1}},
                  {{2, QRect(0, 0, 1920, 1080)}, {1, QRect(-1920, 0, 1920, 1080)}}, 2,
                  {"preset_resolutions_applied", "preset_arrangement_applied"}},
        // A connected display the arrangement lacks is placed right of the main one, top edges aligned.
        ApplyCase{"UnlistedDisplayPlacedNextToTheMainOne", {},
                  std::vector{item(uuidA, {0, 0}, panelSize, true), item(uuidB, {-2560, 0}, dellSize)}, {}, true, {},
                  {{1, panelAtHome}, {2, QRect(-2560, 0, 2560, 1440)}, {4, QRect(1920, 0, 1512, 982)}}, 1,
                  {"preset_arrangement_applied"}},
        ApplyCase{"OriginTruncatedTowardZero", {},
                  std::vector{item(uuidA, {0, 0}, panelSize, true), item(uuidB, {-1919.6, 0.9}, dellSize), item(uuidD, {0, 1080}, aocSize)},
                  {}, true, {}, {{1, panelAtHome}, {2, QRect(-1919, 0, 2560, 1440)}, {4, aocAtHome}}, 1, {"preset_arrangement_applied"}},
        ApplyCase{"ArrangementNamesADetachedDisplay", {{2, 1}}, withDetached, {}, true, {{2, 1}},
                  {{1, panelAtHome}, {2, QRect(1920, 0, 1920, 1080)}, {4, aocAtHome}}, 1,
                  {missingSignal, "preset_resolutions_applied"}, {}, true},
        ApplyCase{"ArrangementNamesADetachedDisplayWithoutModes", {}, withDetached, {}, false, {},
                  {{1, panelAtHome}, {2, dellAtHome}, {4, aocAtHome}}, 1, {missingSignal}, {}, true, 0},
        ApplyCase{"NoMainItem", {{1, 1}}, std::vector{item(uuidA, {0, 0}, panelSize), item(uuidB, {1920, 0}, dellSize)}, {}, true,
                  {{1, 1}}, {{2, dellAtHome}}, 1,
                  {"arrangement_error arrangement_count=2 reason=no_main_display", "preset_resolutions_applied"}},
        ApplyCase{"EmptyArrangement", {}, std::vector<ArrangementItem>{}, {}, false, {}, {{2, dellAtHome}}, 1,
                  {"arrangement_error arrangement_count=0 reason=no_main_display"}, {}, false, 0},
        ApplyCase{"BeginFails", {{2, 1}}, dellMainRightOfPanel, beginFails(1000), false, {{2, 0}},
                  {{1, panelAtHome}, {2, dellAtHome}}, 1,
                  {"display_config_error error_code=1000 has_arrangement=true reason=begin_failed resolution_count=1"},
                  {"Failed to begin display configuration: failure (1000)"}, false, 0},
        ApplyCase{"CompletionFails", {{2, 1}}, dellMainRightOfPanel, completeFails(1004), false, {{2, 0}},
                  {{1, panelAtHome}, {2, dellAtHome}, {4, aocAtHome}}, 1,
                  {"display_config_error error_code=1004 has_arrangement=true reason=complete_failed resolution_count=1"},
                  {"Failed to complete display configuration: cannot complete (1004)"}},
        ApplyCase{"CompletionOfModesAloneFails", {{2, 1}}, std::nullopt, completeFails(1004), false, {{2, 0}},
                  {{2, dellAtHome}}, 1,
                  {"display_config_error error_code=1004 has_arrangement=false reason=complete_failed resolution_count=1"}},
        ApplyCase{"ModesOnlyTransactionFailsToBegin", {{2, 1}}, withDetached, beginFails(1000), false, {{2, 0}},
                  {{2, dellAtHome}}, 1,
                  {missingSignal, "display_config_error error_code=1000 reason=begin_failed_resolutions_only resolution_count=1"},
                  {"Failed to begin display configuration: failure (1000)"}, true, 0},
        ApplyCase{"ModesOnlyTransactionFailsToComplete", {{2, 1}}, withDetached, completeFails(1004), false, {{2, 0}},
                  {{2, dellAtHome}}, 1,
                  {missingSignal, "display_config_error error_code=1004 reason=complete_failed_resolutions_only resolution_count=1"},
                  {"Failed to complete display configuration: cannot complete (1004)"}, true},
        // A refused origin is skipped; the rest is applied, and the caller learns that not all of it was.
        ApplyCase{"OriginRefused", {}, dellMainRightOfPanel, originRefused(4, 1001), false, {},
                  {{2, QRect(0, 0, 2560, 1440)}, {1, QRect(-1920, 0, 1920, 1080)}, {4, aocAtHome}}, 2,
                  {"display_config_error display_name=AOC 24B2XH error_code=1001 reason=origin_failed", "preset_arrangement_applied"},
                  {"Failed to configure display origin for AOC 24B2XH: illegal argument (1001)"}},
        ApplyCase{"OriginBeyondTheDisplaySpace", {},
                  std::vector{item(uuidA, {0, 0}, panelSize, true), item(uuidB, {1e12, 0}, dellSize), item(uuidD, {0, 1080}, aocSize)},
                  {}, false, {}, {{1, panelAtHome}, {2, dellAtHome}, {4, aocAtHome}}, 1, {"preset_arrangement_applied"},
                  {"Failed to configure display origin for DELL U2720Q: the origin is outside the display space"}},
        ApplyCase{"OriginNotANumber", {},
                  std::vector{item(uuidA, {0, 0}, panelSize, true), item(uuidB, {std::numeric_limits<double>::quiet_NaN(), 0}, dellSize),
                              item(uuidD, {-1512, 0}, aocSize)},
                  {}, false, {}, {{2, dellAtHome}, {4, QRect(-1512, 0, 1512, 982)}}, 1, {"preset_arrangement_applied"},
                  {"Failed to configure display origin for DELL U2720Q: the origin is outside the display space"}},
        ApplyCase{"ModeOfTheLargestSignedNumber", {{2, 2147483647u}}, std::nullopt, {}, true, {{2, 2147483647u}},
                  {{2, QRect(1920, 0, 3840, 2160)}}, 1, {"preset_resolutions_applied"}},
        // A number the system's signed parameter would read as negative is refused; the other modes still apply.
        ApplyCase{"ModeNumberReadAsNegativeIsRefused", {{1, 1}, {2, 2147483648u}}, std::nullopt, {}, false, {{1, 1}, {2, 0}},
                  {{1, QRect(0, 0, 1680, 1050)}, {2, dellAtHome}}, 1, {"preset_resolutions_applied"},
                  {"[DisplayStore] Refused display mode 2147483648 for display 2"}},
        ApplyCase{"OnlyRefusedModes", {{2, 4294967295u}}, std::nullopt, {}, false, {{2, 0}}, {{2, dellAtHome}}, 1, {},
                  {"[DisplayStore] Refused display mode 4294967295 for display 2"}, false, 0},
        ApplyCase{"RefusedModeWithAnArrangement", {{2, 4294967295u}}, dellMainRightOfPanel, {}, false, {{2, 0}},
                  {{2, QRect(0, 0, 2560, 1440)}}, 2, {"preset_arrangement_applied"},
                  {"[DisplayStore] Refused display mode 4294967295 for display 2"}},
        ApplyCase{"ModeTheDisplayDoesNotHave", {{2, 5}}, std::nullopt, {}, false, {{2, 0}}, {{2, dellAtHome}}, 1, {},
                  {"[DisplayStore] Failed to configure display mode 5 for display 2: illegal argument (1001)"}}),
    [](const auto& info) { return std::string(info.param.name); });

// With withDetached and no modes, the call only skips the arrangement, and one turn of the loop
// delivers the notice.
TEST_F(ApplyResolutionsAndArrangementTest, SkippedNoticeCarriesItsMessageAndNoObject)
{
    testing::internal::CaptureStdout();
    store->applyResolutionsAndArrangement({}, withDetached);
    testing::internal::GetCapturedStdout();
    QCoreApplication::processEvents();
    ASSERT_EQ(notices.size(), 1);
    // The notice carries no object; its message travels in the user info alone.
    EXPECT_FALSE(notices[0].first.isValid());
    EXPECT_EQ(notices[0].second,
              (QVariantMap{{QStringLiteral("message"),
                            QStringLiteral("Not all displays from the preset are connected. The display arrangement was not applied.")}}));
}

TEST_F(ApplyResolutionsAndArrangementTest, OneTransactionHoldsEveryModeAndOrigin)
{
    // Two modes and a full arrangement must complete as a single transaction.
    ASSERT_TRUE(store->applyResolutionsAndArrangement({{1, 1}, {2, 1}}, dellMainRightOfPanel));
    const auto completed = machine->configuration().completed();
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(completed[0].option, 2) << "made permanent";
    // Modes appear in display id order, as the map iterates.
    EXPECT_EQ(completed[0].request.modes, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 1}, {2, 1}}));
    // Origins follow the arrangement's order, main item first, after the shift that puts the main
    // item at the origin.
    EXPECT_EQ(completed[0].request.origins,
              (std::vector<std::pair<uint32_t, QPoint>>{{2, QPoint(0, 0)}, {1, QPoint(-1920, 0)}, {4, QPoint(-1920, 1080)}}));
}

} // namespace
