/*
 * Tests the display arrangement canvas at three levels: the plain geometry functions in
 * `arrangementcanvas`, the `DisplayArrangementView` widget, and `ArrangementViewWrapper` over
 * `PresetEditorViewModel`. The geometry functions scale a layout into a canvas, snap a dropped
 * display beside a neighbour, turn a canvas drag into display points, and move a display by an
 * arrow key. The widget is driven by mouse and key events sent directly to it, through a binding
 * that stores the written layout in the fixture and counts writes and refreshes. Arrow-key cases
 * are written once for Down and rotated by `turned` so the same expectations cover all four
 * arrows.
 */
#include "platform/GuiApplication.h"

#include "EditorTestSupport.h"

#include "editors/ArrangementCanvas.h"
#include "editors/ArrangementLayout.h"
#include "ui/KeyboardFocus.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

using namespace editors_testing;
namespace canvas = arrangementcanvas;

// Lets GoogleTest print a failing arrangement as one line per item: its UUID, origin, size and a
// "main" marker.
void PrintTo(const DisplayArrangement& arrangement, std::ostream* os)
{
    for (const DisplayArrangementItem& i : arrangement.items)
        *os << "\n  " << i.displayUuid.toStdString() << " at " << i.origin.x() << "," << i.origin.y() << " size "
            << i.size.width() << "x" << i.size.height() << (i.isMain ? " main" : "");
}

namespace {

// Display UUIDs for the test layouts; B is the display being dragged, snapped or moved in most
// cases.
const QString a = QStringLiteral("A");
const QString b = QStringLiteral("B");
const QString c = QStringLiteral("C");

// The worked layout: two 1920 × 1080 displays side by side.
DisplayArrangement sideBySide()
{
    // A is main at the origin and B touches A's right edge, so the whole layout spans 3840 × 1080
    // display points.
    return DisplayArrangement{{item(a, 0, 0, 1920, 1080, true), item(b, 1920, 0, 1920, 1080)}};
}

TEST(CanvasGeometryTest, WorkedNumbers)
{
    const DisplayArrangement layout = sideBySide();
    // The expected scale is 238/1920, which is 476/3840: the layout's 3840 points become 476
    // canvas points within the 560 × 160 area.
    const double scale = canvas::scaleFactor(layout, 560, 160);
    EXPECT_NEAR(scale, 0.1239583333, 1e-9);
    // Each display scales to 1920 × 0.12396 = 238 by 1080 × 0.12396 = 133.875.
    const auto items = canvas::scaledItems(layout, 560, 160);
    ASSERT_EQ(items.size(), 2u);
    for (const auto& scaled : items) {
        EXPECT_NEAR(scaled.scaledSize.width(), 238, 1e-9);
        EXPECT_NEAR(scaled.scaledSize.height(), 133.875, 1e-9);
    }
    // Centres in canvas coordinates, the padding of 20 added.
    const auto centre = [](const canvas::ScaledDisplayItem& s) { return s.scaledOrigin + QPointF(20, 20) + QPointF(s.scaledSize.width() / 2, s.scaledSize.height() / 2); };
    // The layout is centred in the 560 × 160 area: (560 − 476) / 2 = 42 and (160 − 133.875) / 2 =
    // 13.0625. A's centre x is 42 + 20 + 119 = 181, B's is 181 + 238 = 419, and both centre y
    // values are 13.0625 + 20 + 66.9375 = 100.
    EXPECT_NEAR(centre(items[0]).x(), 181, 1e-9);
    EXPECT_NEAR(centre(items[0]).y(), 100, 1e-9);
    EXPECT_NEAR(centre(items[1]).x(), 419, 1e-9);
    EXPECT_NEAR(centre(items[1]).y(), 100, 1e-9);
    // A scaled width of 50 gives 30, while both 100 and 238 give 40.
    EXPECT_EQ(canvas::menuBarWidth(238), 40);
    EXPECT_EQ(canvas::menuBarWidth(50), 30);
    EXPECT_EQ(canvas::menuBarWidth(100), 40);
}

TEST(CanvasGeometryTest, NothingToDrawOrDrop)
{
    // No items, a layout without height, and a canvas narrower than twice its padding.
    EXPECT_TRUE(canvas::scaledItems(DisplayArrangement{}, 560, 160).empty());
    // With nothing to measure, the scale falls back to 1.0 rather than dividing by a zero extent.
    EXPECT_EQ(canvas::scaleFactor(DisplayArrangement{}, 560, 160), 1.0);
    // Both items have zero height, so the layout has no height to scale.
    const DisplayArrangement flat{{item(a, 0, 0, 100, 0), item(b, 100, 0, 100, 0)}};
    EXPECT_TRUE(canvas::scaledItems(flat, 560, 160).empty());
    EXPECT_EQ(canvas::scaleFactor(flat, 560, 160), 1.0);
    // The inner widths here are −10, 0 and −40, none wider than zero. The same full canvas widths
    // make a drag of B commit nothing.
    for (const double width : {30.0, 40.0, 0.0}) {
        SCOPED_TRACE(width);
        EXPECT_TRUE(canvas::scaledItems(sideBySide(), width - 40, 160).empty());
        EXPECT_EQ(canvas::committedDrag(sideBySide(), b, QSizeF(-50, 0), width), std::nullopt);
    }
    // A drag of a UUID that is not in the layout is rejected.
    EXPECT_EQ(canvas::committedDrag(sideBySide(), QStringLiteral("gone"), QSizeF(10, 0), 600), std::nullopt);
    // A NaN origin cannot be snapped and yields no landing place.
    EXPECT_EQ(canvas::snappedOrigin(sideBySide(), b, QPointF(std::nan(""), 0), QSizeF(1920, 1080)), std::nullopt);
}

// Drops, the proposed origin in display points before -> where the display lands.
struct SnapCase {
    const char* name;
    DisplayArrangement layout;
    QPointF proposed;
    std::optional<QPointF> landed;
};

void PrintTo(const SnapCase& s, std::ostream* os)
{
    *os << s.name;
}

// Runs each `SnapCase` as its own named test, with the name taken from the case.
class SnapTest : public ::testing::TestWithParam<SnapCase> {};

TEST_P(SnapTest, LandsBesideTheNearestNeighbour)
{
    const SnapCase& s = GetParam();
    // B always has a 1920 × 1080 size. The layout still holds B's own entry, which does not count
    // as a neighbour.
    EXPECT_EQ(canvas::snappedOrigin(s.layout, b, s.proposed, QSizeF(1920, 1080)), s.landed);
}

// OverlapsTheLeftEnd: B at −1900..20 overlaps A by 20 and moves to −1920, touching A's left edge.
// SharesNoExtent: at (4000, 2000) B's x and y ranges both miss A's 0..1920 and 0..1080, so there
// is nowhere to land. AlreadyTouching keeps its origin. Alone: with no neighbour, the proposed
// origin stands.
INSTANTIATE_TEST_SUITE_P(
    Cases, SnapTest,
    ::testing::Values(
        SnapCase{"OverlapsTheLeftEnd", sideBySide(), QPointF(-1900, 0), QPointF(-1920, 0)},
        SnapCase{"SharesNoExtent", sideBySide(), QPointF(4000, 2000), std::nullopt},
        SnapCase{"AlreadyTouching", sideBySide(), QPointF(1920, 37.5), QPointF(1920, 37.5)},
        SnapCase{"Alone", DisplayArrangement{{item(b, 0, 0, 1920, 1080)}}, QPointF(123, 456), QPointF(123, 456)},
        // Right of A is taken by C: B goes below A, the next nearest place, keeping its x.
        SnapCase{"NearestPlaceTaken",
                 DisplayArrangement{{item(a, 0, 0, 1920, 1080), item(b, 5000, 0, 1920, 1080), item(c, 1920, 0, 1000, 1080)}},
                 QPointF(1900, 500), QPointF(1900, 1080)}),
    [](const ::testing::TestParamInfo<SnapCase>& info) { return std::string(info.param.name); });

TEST(CanvasGeometryTest, OverlapsOfAPointOrLessDoNotCount)
{
    // A is at 0..100 on both axes; B's own frame at 500..600 is excluded from the check.
    const DisplayArrangement layout{{item(a, 0, 0, 100, 100), item(b, 500, 500, 100, 100)}};
    struct Case {
        QRectF rect;
        bool overlaps;
    };
    // An overlap of 1 point on an axis (x 99..100) or exact touching does not count, but 1.5
    // points on both axes (98.5..100) does. A rect inside B's own frame never counts.
    for (const Case& c : {Case{QRectF(99, 0, 100, 100), false}, Case{QRectF(98.5, 98.5, 100, 100), true},
                          Case{QRectF(100, 0, 100, 100), false}, Case{QRectF(99, 99, 100, 100), false},
                          Case{QRectF(50, 50, 10, 10), true}, Case{QRectF(520, 520, 10, 10), false}}) {
        SCOPED_TRACE(c.rect.x());
        // Only displays other than B are tested against the rect.
        EXPECT_EQ(canvas::overlapsOtherDisplay(layout, b, c.rect), c.overlaps);
    }
}

TEST(CanvasGeometryTest, CanvasPointsBecomeDisplayPoints)
{
    // 119 canvas points to the left are 960 display points; dropped one display height lower, B lands
    // below A and keeps that x.
    const auto moved = canvas::committedDrag(sideBySide(), b, QSizeF(-119, 133.875), 600);
    ASSERT_TRUE(moved);
    // With the canvas 600 wide the scale is 0.12396 again. −119 / 0.12396 = −960, so B's x goes
    // from 1920 to 960, and 133.875 / 0.12396 = 1080 moves it onto A's bottom edge. A is
    // untouched.
    EXPECT_EQ(moved->items[1], item(b, 960, 1080, 1920, 1080));
    EXPECT_EQ(moved->items[0], sideBySide().items[0]);
    // Dropped 20 points into A's left end, B lands touching it at the same height.
    const double scale = canvas::scaleFactor(sideBySide(), 560, 160);
    // −3820 display points puts B at 1920 − 3820 = −1900, 20 points into A. It then snaps to −1920
    // as in OverlapsTheLeftEnd.
    const auto pulled = canvas::committedDrag(sideBySide(), b, QSizeF(-3820 * scale, 0), 600);
    ASSERT_TRUE(pulled);
    EXPECT_NEAR(pulled->items[1].origin.x(), -1920, 1e-9);
    EXPECT_EQ(pulled->items[1].origin.y(), 0);
    // Off into empty space: rejected.
    EXPECT_FALSE(canvas::committedDrag(sideBySide(), b, QSizeF(260, 260), 600));
}

// --- the arrow keys ---

enum class Arrow { down, up, right, left };

const char* arrowName(Arrow arrow)
{
    // Names an arrow in the SCOPED_TRACE labels.
    switch (arrow) {
    case Arrow::down: return "Down";
    case Arrow::up: return "Up";
    case Arrow::right: return "Right";
    case Arrow::left: return "Left";
    }
    // Reached only for a value outside the four enumerators.
    return "";
}

QPointF directionOf(Arrow arrow)
{
    // Unit vectors in display coordinates, where y grows downward.
    switch (arrow) {
    case Arrow::down: return QPointF(0, 1);
    case Arrow::up: return QPointF(0, -1);
    case Arrow::right: return QPointF(1, 0);
    case Arrow::left: return QPointF(-1, 0);
    }
    return {};
}

// A layout drawn for Down, turned so that `arrow` meets it as Down did: mirrored top to bottom for Up,
// x and y exchanged for Right, and then mirrored left to right for Left.
QRectF turned(const QRectF& r, Arrow arrow)
{
    // For example, B at (1000, 300) sized 600 × 400 becomes (1000, −700) for Up, (300, 1000) sized
    // 400 × 600 for Right, and (−700, 1000) for Left. Down's direction (0, 1) maps to each key's
    // own direction.
    switch (arrow) {
    case Arrow::down: return r;
    case Arrow::up: return QRectF(r.x(), -r.y() - r.height(), r.width(), r.height());
    case Arrow::right: return QRectF(r.y(), r.x(), r.height(), r.width());
    case Arrow::left: return QRectF(-r.y() - r.height(), r.x(), r.height(), r.width());
    }
    return r;
}

DisplayArrangement turned(const DisplayArrangement& layout, Arrow arrow)
{
    // Every item is turned, not only the one that moves, so neighbours keep their relation to B.
    // UUIDs and the main flag are kept.
    DisplayArrangement result = layout;
    for (DisplayArrangementItem& i : result.items) {
        const QRectF frame = turned(i.frame(), arrow);
        i.origin = frame.topLeft();
        i.size = frame.size();
    }
    return result;
}

// B, 600 × 400, pressed Down next to A, 1000 × 1000 at the origin, and C: where it lands (none: it stays),
// and whether the opposite key then brings it back. Each case is tried turned for each of the four keys.
struct KeyCase {
    const char* name;
    std::vector<DisplayArrangementItem> others;
    QPointF from;
    double step;
    std::optional<QPointF> landed;
    bool oppositeBringsBack;
};

DisplayArrangement keyLayout(const KeyCase& k, const QPointF& origin)
{
    // A, 1000 × 1000, is main at the origin, and B, 600 × 400, is placed at `origin`. Any
    // case-specific displays follow them.
    DisplayArrangement layout{{item(a, 0, 0, 1000, 1000, true), item(b, origin.x(), origin.y(), 600, 400)}};
    layout.items.insert(layout.items.end(), k.others.begin(), k.others.end());
    return layout;
}

TEST(CanvasKeysTest, EachArrowMovesAStepAlongItsNeighboursAndNeverJumps)
{
    // The expected landing points assume a step of 10 for `keyStep` and 100 for `largeKeyStep`;
    // the widget test's Down and Shift+Down expect the same.
    const double step = canvas::keyStep;
    const double large = canvas::largeKeyStep;
    // Worked examples: with C's right edge at 1005, B moving from y 600 to 610 would overlap C at
    // x 1000..1005, so it also shifts right 5. A jut of 15 is more than the step of 10, so B
    // stays. B at y 595 stops at 600 against C rather than going to 605. B at x 995 on top of A
    // ends beside A at (1000, −390). C touching B only over y 0..5 would be cut off by a 10-point
    // move, while one touching over 100 points is not.
    const KeyCase cases[] = {
        {"slides along its neighbour", {}, QPointF(1000, 300), step, QPointF(1000, 310), true},
        {"slides along by the larger step", {}, QPointF(1000, 300), large, QPointF(1000, 400), true},
        {"blocked by the neighbour it stands on", {}, QPointF(200, -400), step, std::nullopt, false},
        {"blocked, also for the larger step", {}, QPointF(200, -400), large, std::nullopt, false},
        // The key that threw a display across the layout: B, above A and reaching past A's left edge,
        // went round A to land below it.
        {"blocked, with room beside the neighbour", {}, QPointF(-300, -400), step, std::nullopt, false},
        {"would touch no display", {}, QPointF(1000, 995), step, std::nullopt, false},
        // C below A juts 5 points under B's left edge: B slides past it, 5 points across.
        {"slides past a neighbour jutting in by less than the step", {item(c, 0, 1000, 1005, 600)}, QPointF(1000, 600), step,
         QPointF(1005, 610), true},
        {"blocked by a neighbour jutting in by more than the step", {item(c, 0, 1000, 1015, 600)}, QPointF(1000, 600), step,
         std::nullopt, false},
        {"past that neighbour by the larger step", {item(c, 0, 1000, 1015, 600)}, QPointF(1000, 600), large,
         QPointF(1015, 700), true},
        // C lies 5 points below B, all across its way: B goes on until it touches C.
        {"stops against a neighbour nearer than the step", {item(c, 0, 1000, 2000, 600)}, QPointF(1000, 595), step,
         QPointF(1000, 600), false},
        {"slides onto a neighbour's side at hand", {}, QPointF(995, -400), step, QPointF(1000, -390), false},
        // C, right of B and touching only B, would be left apart.
        {"would leave another display apart", {item(c, 1600, -395, 500, 400)}, QPointF(1000, 0), step, std::nullopt, false},
        {"takes a display that stays joined", {item(c, 1600, -300, 500, 400)}, QPointF(1000, 0), step, QPointF(1000, 10), true},
    };
    for (const KeyCase& k : cases)
        for (const Arrow arrow : {Arrow::down, Arrow::up, Arrow::right, Arrow::left}) {
            SCOPED_TRACE(std::string(k.name) + ", " + arrowName(arrow));
            const DisplayArrangement before = turned(keyLayout(k, k.from), arrow);
            // Only B is ever moved; the key's direction is turned to match the turned layout.
            const auto moved = canvas::movedByKey(before, b, directionOf(arrow), k.step);
            if (!k.landed) {
                EXPECT_EQ(moved, std::nullopt);
                continue;
            }
            ASSERT_TRUE(moved);
            // The whole layout is compared, so any change to A or C fails the case.
            EXPECT_EQ(*moved, turned(keyLayout(k, *k.landed), arrow)) << "only B moves";
            // The reverse key from the landing point is expected to restore the start exactly only
            // where `oppositeBringsBack` is set. For example, after a stop against C at 600, the
            // reverse step goes to 590, not back to 595.
            const auto back = canvas::movedByKey(*moved, b, -directionOf(arrow), k.step);
            if (k.oppositeBringsBack)
                EXPECT_EQ(back, before);
            else
                EXPECT_NE(back, before);
        }
}

TEST(CanvasKeysTest, ADisplayThatIsMissingOrAloneMovesFreely)
{
    // B is not in this layout, so there is nothing to move.
    EXPECT_EQ(canvas::movedByKey(DisplayArrangement{{item(a, 0, 0, 1920, 1080, true), item(c, 1920, 0, 1920, 1080)}}, b,
                                 QPointF(0, 1), canvas::keyStep),
              std::nullopt);
    // A step of 0 moves nothing and reports no move.
    EXPECT_EQ(canvas::movedByKey(sideBySide(), b, QPointF(0, 1), 0), std::nullopt);
    // With no neighbour to stay joined to, a lone display moves the full step: x goes from 5 to
    // −5.
    const auto alone = canvas::movedByKey(DisplayArrangement{{item(b, 5, 5, 1920, 1080)}}, b, QPointF(-1, 0), canvas::keyStep);
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->items[0].origin, QPointF(-5, 5));
}

// The layout of the preset "Evening Dim": the LG left of the built-in panel, the DELL above it, the AOC
// below it.
const QString builtIn = QStringLiteral("built-in");
// UUIDs of the "Evening Dim" layout; the LG is item 2, whose origin the next test tracks.
const QString lg = QStringLiteral("LG");
const QString dell = QStringLiteral("DELL");
const QString aoc = QStringLiteral("AOC");

DisplayArrangement eveningDim()
{
    // Built-in panel at 0..1512 × 0..982; DELL above it at y −1440..0; LG left of both at x
    // −2560..0 spanning y −300..1140; AOC under the panel from y 982.
    return DisplayArrangement{{item(builtIn, 0, 0, 1512, 982, true), item(dell, 0, -1440, 2560, 1440),
                               item(lg, -2560, -300, 2560, 1440), item(aoc, 0, 982, 1920, 1080)}};
}

TEST(CanvasKeysTest, UpRightLeftKeepTheLGBesideTheBuiltInPanel)
{
    DisplayArrangement layout = eveningDim();
    struct Key {
        QPointF direction;
        QPointF origin; // the LG's, after the key
    };
    // The keys are applied one after another to the same layout. Up lifts the LG to −310. Right
    // would overlap the panel and DELL, and Left would leave it touching nothing, so both keep
    // −310. Down returns it to −300.
    for (const Key& k : {Key{QPointF(0, -1), QPointF(-2560, -310)}, Key{QPointF(1, 0), QPointF(-2560, -310)},
                         Key{QPointF(-1, 0), QPointF(-2560, -310)}, Key{QPointF(0, 1), QPointF(-2560, -300)}}) {
        SCOPED_TRACE(QStringLiteral("%1,%2").arg(k.direction.x()).arg(k.direction.y()).toStdString());
        // A refused key leaves the layout as it was, and the expectation still holds for that
        // state.
        if (const auto moved = canvas::movedByKey(layout, lg, k.direction, canvas::keyStep))
            layout = *moved;
        DisplayArrangement expected = eveningDim();
        expected.items[2].origin = k.origin;
        EXPECT_EQ(layout, expected);
    }
}

// Whichever display of that layout a key moves, by either step, it moves no further than the step either
// way, overlaps nothing and leaves the layout in one piece.
TEST(CanvasKeysTest, NoKeyThrowsADisplayAcrossTheLayout)
{
    // Flood fill from item 0 along the `touches` relation; the layout is in one piece only if
    // every item is reached.
    const auto together = [](const DisplayArrangement& layout) {
        std::vector<size_t> reached{0};
        for (size_t next = 0; next < reached.size(); ++next)
            for (size_t i = 0; i < layout.items.size(); ++i)
                if (std::find(reached.begin(), reached.end(), i) == reached.end()
                    && arrangementlayout::touches(layout.items[reached[next]].frame(), layout.items[i].frame()))
                    reached.push_back(i);
        return reached.size() == layout.items.size();
    };
    int moves = 0;
    // 4 displays × 4 arrows × 2 steps = 32 attempts, each from a fresh copy of the layout.
    for (size_t index = 0; index < eveningDim().items.size(); ++index)
        for (const Arrow arrow : {Arrow::down, Arrow::up, Arrow::right, Arrow::left})
            for (const double step : {canvas::keyStep, canvas::largeKeyStep}) {
                const DisplayArrangement layout = eveningDim();
                const DisplayArrangementItem& mover = layout.items[index];
                SCOPED_TRACE(mover.displayUuid.toStdString() + ", " + arrowName(arrow) + ", " + std::to_string(step));
                const auto moved = canvas::movedByKey(layout, mover.displayUuid, directionOf(arrow), step);
                if (!moved)
                    continue;
                ++moves;
                // How far the mover went. Each axis must be within the step, and the move must
                // have a positive part along the arrow.
                const QPointF by = moved->items[index].origin - mover.origin;
                EXPECT_LE(std::abs(by.x()), step);
                EXPECT_LE(std::abs(by.y()), step);
                EXPECT_GT(QPointF::dotProduct(by, directionOf(arrow)), 0);
                EXPECT_FALSE(canvas::overlapsOtherDisplay(*moved, mover.displayUuid, moved->items[index].frame()));
                EXPECT_TRUE(together(*moved));
            }
    // At least one attempt must move, so the checks above are not vacuous.
    EXPECT_GT(moves, 0);
}

// --- the widget ---

class CanvasWidgetTest : public testing_support::CleanDefaultsTest {
protected:
    // Animations are switched off so the widget reaches its final state without waiting on timers.
    void SetUp() override
    {
        CleanDefaultsTest::SetUp();
        ui::setAnimationsEnabled(false);
    }
    void TearDown() override
    {
        // The view is destroyed before animations are switched back on and defaults are cleaned.
        view.reset();
        ui::setAnimationsEnabled(true);
        CleanDefaultsTest::TearDown();
    }
    void make(bool disabled = false, std::optional<QString> message = std::nullopt)
    {
        // The layout binding reads the fixture's `layout` member and counts each write. The second
        // binding always yields A and has no setter. Only A has a display name, and the last
        // callback counts refresh requests.
        view = std::make_unique<DisplayArrangementView>(
            ViewBinding<DisplayArrangement>{[this] { return layout; },
                                            [this](const DisplayArrangement& value) {
                                                layout = value;
                                                ++writes;
                                            }},
            ViewBinding<std::optional<QString>>{[] { return std::optional(a); }, nullptr},
            QMap<QString, QString>{{a, QStringLiteral("Built-in")}}, disabled, message, [this] { ++refreshes; });
        // At 600 × 200 the inner area is 560 × 160, so frames match the worked numbers of
        // `CanvasGeometryTest`.
        view->resize(600, 200);
        view->show();
        // Lets the show and resize events be handled before the test reads geometry.
        QCoreApplication::processEvents();
    }
    void press(QPointF at) { send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton); }
    void move(QPointF to) { send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton); }
    void release(QPointF at) { send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton); }
    void send(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        // `sendEvent` delivers the event synchronously, so the view's state can be checked right
        // after each call.
        QMouseEvent event(type, at, view->mapToGlobal(at), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &event);
    }
    // Drags from `from` by `by` in small steps, as a pointer would.
    void drag(QPointF from, QPointF by)
    {
        press(from);
        // Four intermediate moves, then the release at the end point.
        for (int step = 1; step <= 4; ++step)
            move(from + by * step / 4.0);
        release(from + by);
    }

    // Each test starts from the side-by-side layout. Tests may replace it directly, and the view
    // reads it back through the binding.
    DisplayArrangement layout = sideBySide();
    int writes = 0;
    int refreshes = 0;
    std::unique_ptr<DisplayArrangementView> view;
};

TEST_F(CanvasWidgetTest, OneDragWritesOneArrangement)
{
    make();
    // The frames are in canvas coordinates and match the worked centres: B at (419, 100).
    const auto frames = view->displayFrames();
    EXPECT_NEAR(frames.at(b).center().x(), 419, 1e-9);
    EXPECT_NEAR(frames.at(b).center().y(), 100, 1e-9);
    press(QPointF(419, 100));
    move(QPointF(400, 140));
    EXPECT_EQ(view->draggingDisplayUUID(), b);
    // The offset is the pointer's movement from the press: (400 − 419, 140 − 100).
    EXPECT_EQ(view->dragOffset(), QSizeF(-19, 40));
    EXPECT_EQ(view->dragEmphasis(), 1); // lit while dragged
    EXPECT_NEAR(view->displayFrames().at(b).center().x(), 400, 1e-9); // follows the pointer exactly
    // A total offset of (−119, 133.875) is the drag traced in CanvasPointsBecomeDisplayPoints, so
    // B lands at (960, 1080).
    move(QPointF(300, 233.875));
    release(QPointF(300, 233.875));
    // The intermediate moves write nothing; the single write happens on release.
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(layout.items[1].origin, QPointF(960, 1080));
    EXPECT_EQ(view->draggingDisplayUUID(), std::nullopt);
    EXPECT_EQ(view->dragOffset(), QSizeF());
    EXPECT_EQ(view->dragEmphasis(), 0);
    EXPECT_TRUE(layout.items[0].isMain); // a drop changes only the origin
}

TEST_F(CanvasWidgetTest, RejectedDropWritesNothing)
{
    make();
    // An offset of (260, 260) is about 2097 display points each way, leaving B touching nothing,
    // so the drop is rejected.
    drag(QPointF(419, 100), QPointF(260, 260)); // shares no extent with A
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(layout, sideBySide());
    EXPECT_EQ(view->draggingDisplayUUID(), std::nullopt);
}

TEST_F(CanvasWidgetTest, ShortMovesAndClicksDoNothing)
{
    make();
    // The movement is about 9.2 points, under the drag threshold. The click on A and the
    // double-click on B must not write either.
    drag(QPointF(419, 100), QPointF(-6, 7)); // under 10 points
    QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(181, 100));
    QTest::mouseDClick(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(419, 100));
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(view->draggingDisplayUUID(), std::nullopt);
}

TEST_F(CanvasWidgetTest, RefreshButtonInTheCorner)
{
    make();
    QAbstractButton* button = view->refreshButton();
    ASSERT_TRUE(button);
    EXPECT_TRUE(button->isVisible());
    // An 8-point margin from the bottom-right corner. `QRect::bottomRight` is inclusive, hence the
    // extra 1.
    EXPECT_EQ(button->geometry().bottomRight(), QPoint(600 - 8 - 1, 200 - 8 - 1));
    EXPECT_EQ(button->toolTip(), QStringLiteral("Refresh to current display arrangement"));
    button->click();
    EXPECT_EQ(refreshes, 1);
}

TEST_F(CanvasWidgetTest, DisabledCanvasCoversItselfAndIgnoresDrags)
{
    // Disabled with no message, so the default cover text is shown.
    make(true);
    EXPECT_EQ(view->disabledText(), QStringLiteral("Arrangement editing is disabled"));
    EXPECT_FALSE(view->refreshButton()->isVisible());
    drag(QPointF(419, 100), QPointF(-200, 0));
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(view->draggingDisplayUUID(), std::nullopt);
    EXPECT_EQ(view->displayFrames().size(), 2u); // still drawn beneath the cover

    // A later message replaces the cover text, and re-enabling brings the refresh button back.
    view->setDisabled(true, QStringLiteral("Because"));
    EXPECT_EQ(view->disabledText(), QStringLiteral("Because"));
    view->setDisabled(false, std::nullopt);
    EXPECT_TRUE(view->refreshButton()->isVisible());
}

TEST_F(CanvasWidgetTest, TooNarrowOrTooFewDisplaysDrawsNothing)
{
    make();
    // A width of 36 leaves no inner width after padding 20 on each side, so no frames are computed
    // and a drag finds nothing to grab.
    view->resize(36, 200);
    QCoreApplication::processEvents();
    EXPECT_TRUE(view->displayFrames().empty());
    drag(QPointF(10, 100), QPointF(-20, 0));
    EXPECT_EQ(writes, 0);

    // The layout is replaced behind the binding; after the resize, a single display yields no
    // frames.
    layout = DisplayArrangement{{item(a, 0, 0, 1920, 1080, true)}};
    view->resize(600, 200);
    EXPECT_TRUE(view->displayFrames().empty());
}

// Each display is a Tab stop in reading order, before the refresh button; a focused display moves by the
// arrow keys, one write per key, by a step or with Shift a larger one; Space and Enter do nothing, and
// neither does a disabled canvas.
TEST_F(CanvasWidgetTest, TheArrowKeysMoveTheFocusedDisplay)
{
    make();
    QWidget* left = view->displayTile(a);
    QWidget* right = view->displayTile(b);
    ASSERT_TRUE(left && right);
    // Tab order is A's tile, then B's tile, then the refresh button. Each tile sits on its
    // display's frame rounded to whole pixels.
    EXPECT_EQ(ui::tabStops(view.get()), (QList<QWidget*>{left, right, view->refreshButton()}));
    EXPECT_EQ(right->geometry(), view->displayFrames().at(b).toAlignedRect());

    right->setFocus(Qt::TabFocusReason);
    struct Key {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QPointF origin; // B's, after the key
        int writes;
    };
    // Down moves B 10 and Shift+Down 100 more. Up with only the keypad modifier takes a plain step
    // back to 100. Right would overlap nothing it can stay joined to, so nothing is written. The
    // Control, Space and Enter keys write nothing either.
    const Key keys[] = {
        {Qt::Key_Down, Qt::NoModifier, QPointF(1920, 10), 1},
        {Qt::Key_Down, Qt::ShiftModifier, QPointF(1920, 110), 2},
        {Qt::Key_Up, Qt::KeypadModifier, QPointF(1920, 100), 3},
        {Qt::Key_Right, Qt::NoModifier, QPointF(1920, 100), 3}, // nowhere to go that way
        {Qt::Key_Down, Qt::ControlModifier, QPointF(1920, 100), 3},
        {Qt::Key_Space, Qt::NoModifier, QPointF(1920, 100), 3},
        {Qt::Key_Return, Qt::NoModifier, QPointF(1920, 100), 3},
        {Qt::Key_Enter, Qt::KeypadModifier, QPointF(1920, 100), 3},
    };
    for (const Key& k : keys) {
        SCOPED_TRACE(QKeySequence(k.key | k.modifiers).toString().toStdString());
        QKeyEvent press(QEvent::KeyPress, k.key, k.modifiers);
        QCoreApplication::sendEvent(right, &press);
        EXPECT_EQ(layout.items[1].origin, k.origin);
        EXPECT_EQ(layout.items[0], sideBySide().items[0]);
        EXPECT_EQ(writes, k.writes);
        // Arrows with Control and the keys that do nothing here go on to the window.
        const bool taken = k.modifiers != Qt::ControlModifier;
        EXPECT_EQ(press.isAccepted(), taken);
    }
    EXPECT_EQ(refreshes, 0);
    EXPECT_TRUE(right->hasFocus());
    EXPECT_EQ(right->geometry(), view->displayFrames().at(b).toAlignedRect()) << "the tile follows its display";

    // A disabled canvas disables its tiles, removes them from the tab order, and ignores even a
    // direct `moveDisplay` call: writes stay at 3.
    view->setDisabled(true, std::nullopt);
    EXPECT_FALSE(right->isEnabled());
    EXPECT_TRUE(ui::tabStops(view.get()).isEmpty());
    view->moveDisplay(b, QPointF(0, 1), false);
    EXPECT_EQ(writes, 3);

    // A display that leaves the layout takes its tile with it.
    view->setDisabled(false, std::nullopt);
    // B is replaced by C. `setDisplayNames` with an empty map rebuilds the tiles from the new
    // layout.
    layout = DisplayArrangement{{item(a, 0, 0, 1920, 1080, true), item(c, 1920, 0, 1920, 1080)}};
    view->setDisplayNames({});
    EXPECT_EQ(view->displayTile(b), nullptr);
    ASSERT_TRUE(view->displayTile(c));
    // C has no entry in the names map, so its tile is expected to be named "Display".
    EXPECT_EQ(view->displayTile(c)->accessibleName(), QStringLiteral("Display"));
}

// --- the wrapper over the editor's model ---

class WrapperTest : public EditorTest {};

TEST_F(WrapperTest, EmptyPanelAsksForAnArrangementWhenItAppears)
{
    // Only the built-in display is connected.
    start(machineJson(displayJson(1, builtInUUID, 0, 0, 1512, 982, R"("main": true)")));
    PresetEditorViewModel model(store->connectedDisplays());
    QSignalSpy prepared(&model, &PresetEditorViewModel::arrangementChanged);
    ArrangementViewWrapper wrapper(&model);
    // Before anything is shown, the wrapper draws its empty panel at a height of 200.
    EXPECT_FALSE(wrapper.showsCanvas());
    EXPECT_EQ(wrapper.height(), 200);
    nextTurn();
    // The model is asked for an arrangement only once the wrapper is shown, and only once however
    // often it is redrawn.
    EXPECT_EQ(prepared.count(), 0); // not shown yet
    wrapper.show();
    nextTurn();
    EXPECT_EQ(prepared.count(), 1);
    nextTurn();
    EXPECT_EQ(prepared.count(), 1); // redrawing the empty panel asks no more
    EXPECT_FALSE(wrapper.showsCanvas());
}

TEST_F(WrapperTest, CanvasFollowsTheModel)
{
    start(machineJson(displayJson(1, builtInUUID, 0, 0, 1512, 982, R"("main": true)") + ","
                      + displayJson(2, dellUUID, 1512, 0, 2560, 1440)));
    PresetEditorViewModel model(store->connectedDisplays());
    ArrangementViewWrapper wrapper(&model);
    wrapper.resize(600, 200);
    wrapper.show();
    nextTurn();
    ASSERT_TRUE(wrapper.showsCanvas());
    EXPECT_FALSE(wrapper.canvas()->isArrangementDisabled());

    // The DELL is put at 9000. The refresh button then restores the connected displays'
    // arrangement, where the DELL sits at x 1512.
    model.setArrangement(DisplayArrangement{{item(builtInUUID, 0, 0, 1512, 982, true), item(dellUUID, 9000, 0, 2560, 1440)}});
    wrapper.canvas()->refreshButton()->click();
    EXPECT_EQ(model.arrangement()->items[1].origin, QPointF(1512, 0));

    // A drag writes the model's arrangement; the wrapper runs no overlap pass of its own.
    const auto frames = wrapper.canvas()->displayFrames();
    const QPointF from = frames.at(dellUUID).center();
    QMouseEvent press(QEvent::MouseButtonPress, from, wrapper.canvas()->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(wrapper.canvas(), &press);
    // A drag of half the DELL's frame height on the canvas is half of 1440 display points. The
    // DELL ends at y 720, still beside the panel, with x unchanged.
    const QPointF to = from + QPointF(0, frames.at(dellUUID).height() / 2);
    QMouseEvent move(QEvent::MouseMove, to, wrapper.canvas()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(wrapper.canvas(), &move);
    QMouseEvent release(QEvent::MouseButtonRelease, to, wrapper.canvas()->mapToGlobal(to), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(wrapper.canvas(), &release);
    EXPECT_NEAR(model.arrangement()->items[1].origin.y(), 720, 1e-6);
    EXPECT_EQ(model.arrangement()->items[1].origin.x(), 1512);

    model.setArrangement(std::nullopt);
    EXPECT_FALSE(wrapper.showsCanvas());
}

TEST_F(WrapperTest, StoredLayoutNamingAnUnpluggedDisplayIsLocked)
{
    start(machineJson(displayJson(1, builtInUUID, 0, 0, 1512, 982, R"("main": true)") + ","
                      + displayJson(2, dellUUID, 1512, 0, 2560, 1440)));
    Preset stored;
    stored.name = QStringLiteral("Away");
    // The stored preset names a display that is not in the connected machine.
    stored.displayArrangement = DisplayArrangement{{item(builtInUUID, 0, 0, 1512, 982, true), item(unpluggedUUID, 1512, 0, 1920, 1080)}};
    PresetEditorViewModel model(stored);
    ArrangementViewWrapper wrapper(&model);
    wrapper.resize(600, 200);
    wrapper.show();
    nextTurn();
    ASSERT_TRUE(wrapper.showsCanvas());
    EXPECT_TRUE(wrapper.canvas()->isArrangementDisabled());
    // The canvas is locked with its own cover text and no refresh button, but both displays are
    // still drawn.
    EXPECT_EQ(wrapper.canvas()->disabledText(), QStringLiteral("Not all displays saved in the layout are connected"));
    EXPECT_FALSE(wrapper.canvas()->refreshButton()->isVisible());
    // The unplugged display is drawn where it will be put, apart from the connected ones.
    EXPECT_EQ(wrapper.canvas()->displayFrames().size(), 2u);
    // Only the unplugged UUID is reported as not connected.
    EXPECT_EQ(wrapper.canvas()->notConnectedDisplays(), std::set<QString>{unpluggedUUID});
}

} // namespace
