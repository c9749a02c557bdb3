/*
 * Tests the panel's sliders: the pure functions that place NeoSlider's fill, knob and label, turn
 * a pointer position into a value and decide when a mark pulses; NeoSliderModel, which holds back
 * writes while a drag is moving and fades the number after it; the NeoSlider widget's pointer,
 * keyboard and wheel handling; and SteppedSlider's two end buttons. The Sliders fixture runs on
 * virtual time, so tests move clock forward to let timers run, and it keeps animations off unless
 * a test turns them on. Its bind turns a Bound into the slider's IntBinding and logs each write
 * with its virtual time, and mouse events are sent directly so the handlers have run when each
 * helper returns.
 */
#include "platform/GuiApplication.h"

#include "panel/NeoSlider.h"
#include "panel/SliderLook.h"
#include "panel/SteppedSlider.h"
#include "core/SettingsKeys.h"
#include "ui/Animation.h"

#include "SymbolInk.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>

#include <QAbstractAnimation>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A bound value that records every write with the virtual time it came at.
struct Bound {
    // The value the binding reads; tests set it directly to stand for a change made elsewhere.
    int value = 0;
    struct Write {
        int value;
        // Absolute virtual time of the write; tests subtract the time the case started so
        // expectations read from 0ms.
        std::chrono::milliseconds at;
        // Defaulted equality lets whole vectors of writes be compared in one EXPECT_EQ.
        bool operator==(const Write&) const = default;
    };
    std::vector<Write> writes;
};

class Sliders : public testing_support::VirtualTimeTest {
protected:
    // Turns animations off for each test for as long as the fixture lives, so the shown value
    // jumps straight to the model's; the hidden-slider test turns them back on itself.
    ui::AnimationsOff still;

    // Both lambdas hold the Bound by reference, so the Bound must outlive the binding and the
    // slider holding it, which is why each test declares it first. Each write stores the value and
    // appends it with the current virtual time.
    IntBinding bind(Bound& bound)
    {
        return {[&bound] { return bound.value; },
                [&bound, this](int v) {
                    bound.value = v;
                    bound.writes.push_back({v, std::chrono::duration_cast<std::chrono::milliseconds>(clock.now())});
                }};
    }

    std::chrono::milliseconds now() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(clock.now());
    }
};

using Write = Bound::Write;

// Pointer input as the window system delivers it.
void mouse(QWidget* w, QEvent::Type type, QPoint at)
{
    // The buttons state is the one after the event: press and move report the left button held,
    // release reports none, as the window system does.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    // The global position is mapped from the widget, and sendEvent delivers at once without the
    // event loop.
    QMouseEvent event(type, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::LeftButton, held, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &event);
}
void press(QWidget* w, QPoint at) { mouse(w, QEvent::MouseButtonPress, at); }
void move(QWidget* w, QPoint at) { mouse(w, QEvent::MouseMove, at); }
void release(QWidget* w, QPoint at) { mouse(w, QEvent::MouseButtonRelease, at); }
// Press and release at one point with no move between, a click that does not drag.
void clickAt(QWidget* w, QPoint at)
{
    press(w, at);
    release(w, at);
}

} // namespace

// Each expectation lists track width, fill width, knob offset and label offset. From 23 to 24 the
// label offset falls from 61 to 7 as the number moves from beside the knob into the fill, matching
// the label colour switch tested below.
TEST(NeoSliderGeometry, PlacesFillKnobAndLabel)
{
    struct Case {
        double width;
        double p;
        NeoSliderGeometry expected; // track, fill, knob, label
    };
    // With 200 wide the knob runs from 0 to 178 and the fill ends at the full width at 100; widths
    // under one knob, here 0 and 10, clamp the track to 22 and keep everything else at 0.
    const Case cases[] = {
        {200, 0, {200, 22, 0, 26}},
        {200, 6, {200, 22, 1, 27}},
        {200, 7, {200, 27, 3, 29}},
        {200, 10, {200, 27, 9, 35}},
        {200, 23, {200, 51, 35, 61}},
        {200, 24, {200, 53, 37, 7}},
        {200, 50, {200, 105, 89, 59}},
        {200, 100, {200, 200, 178, 148}},
        // Values outside 0...100 draw as the nearest end.
        {200, -20, {200, 22, 0, 26}},
        {200, 150, {200, 200, 178, 148}},
        // No width: the track is one knob wide and nothing moves.
        {0, 0, {22, 22, 0, 0}},
        {0, 50, {22, 22, 0, 0}},
        {0, 100, {22, 22, 0, 0}},
        {10, 80, {22, 22, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "W=" << c.width << " p=" << c.p);
        const NeoSliderGeometry g = neoSliderGeometry(c.width, c.p);
        EXPECT_DOUBLE_EQ(g.trackWidth, c.expected.trackWidth);
        EXPECT_DOUBLE_EQ(g.fillWidth, c.expected.fillWidth);
        EXPECT_DOUBLE_EQ(g.knobOffset, c.expected.knobOffset);
        EXPECT_DOUBLE_EQ(g.labelOffset, c.expected.labelOffset);
    }
    // A knob of no size on no width divides nothing by zero.
    const NeoSliderGeometry none = neoSliderGeometry(0, 50, 0, 22);
    EXPECT_EQ(none, (NeoSliderGeometry{0, 0, 0, 0}));
}

// The value is the pointer's share of the width, truncated and clamped to 0...100: 49.9 of 100
// gives 49, 99.99 gives 99, 1 of 300 gives 0, 100 of 200 gives 50, and -30 or 480 give the ends.
TEST(NeoSliderGeometry, PointerPositionGivesATruncatedValue)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double x;
        double width;
        std::optional<int> expected;
    };
    // Zero or negative width, a NaN position or width, and an infinite position yield no value, so
    // the caller leaves the slider as it is.
    const Case cases[] = {
        {49.9, 100, 49},  {50, 100, 50},    {0, 100, 0},     {100, 100, 100}, {99.99, 100, 99},
        {-30, 100, 0},    {480, 100, 100},  {100, 200, 50},  {1, 300, 0},
        // No width, or no finite ratio: the change is ignored.
        {50, 0, std::nullopt}, {0, 0, std::nullopt}, {10, -5, std::nullopt},
        {std::nan(""), 100, std::nullopt}, {inf, 100, std::nullopt}, {10, std::nan(""), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "x=" << c.x << " W=" << c.width);
        EXPECT_EQ(neoSliderValueAt(c.x, c.width), c.expected);
    }
}

// Up to 23 the number takes the scheme's text colour and the flag stays false; from 24 it is black
// at alpha 179 with the flag true, in either scheme.
TEST(NeoSliderGeometry, LabelSitsRightOfTheKnobInTheTextColourUpTo23)
{
    struct Case {
        int p;
        ui::ColorScheme scheme;
        NeoSliderLabel expected;
    };
    const QColor dark(0, 0, 0, 179);
    const QColor lightText = ui::palette(ui::ColorScheme::light).text;
    const QColor darkText = ui::palette(ui::ColorScheme::dark).text;
    const Case cases[] = {
        {0, ui::ColorScheme::light, {"0", lightText, false}},
        {23, ui::ColorScheme::light, {"23", lightText, false}},
        {23, ui::ColorScheme::dark, {"23", darkText, false}},
        {24, ui::ColorScheme::light, {"24", dark, true}},
        {100, ui::ColorScheme::dark, {"100", dark, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.p);
        EXPECT_EQ(neoSliderLabel(c.p, c.scheme), c.expected);
    }
}

// The number reads at 4.5:1 where it is drawn: beside the fill on the grey track over the card (white
// there read at 1.9:1 in light), and on the white fill.
TEST(NeoSliderGeometry, TheNumberReadsOnTheTrackAndOnTheFill)
{
    using testing_support::over;
    // The track is sliderGrey at half opacity laid over the card background; 10 is drawn beside
    // the knob on that track and 80 inside the white fill, and each must reach 4.5:1 there after
    // its own alpha is composited.
    for (const ui::ColorScheme scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        SCOPED_TRACE(scheme == ui::ColorScheme::dark ? "dark" : "light");
        QColor grey = sliderGrey;
        grey.setAlphaF(0.5);
        const QColor track = over(grey, ui::palette(scheme).cardBackground);
        const NeoSliderLabel beside = neoSliderLabel(10, scheme);
        EXPECT_GE(ui::contrastRatio(over(beside.color, track), track), 4.5);
        const NeoSliderLabel inside = neoSliderLabel(80, scheme);
        EXPECT_GE(ui::contrastRatio(over(inside.color, Qt::white), Qt::white), 4.5);
    }
}

// Arguments run (to, from). A pulse needs a mark as the target and a different previous value: 50,
// 0 and 100 pulse when reached, 51 and 25 do not, and staying on a mark does not.
TEST(NeoSliderGeometry, ReachingAMarkFromElsewherePulses)
{
    struct Case {
        int to;
        int from;
        bool pulses;
    };
    const Case cases[] = {{50, 49, true}, {50, 50, false}, {0, 3, true}, {100, 99, true}, {51, 50, false},
                          {100, 100, false}, {25, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << "->" << c.to);
        EXPECT_EQ(neoSliderPulses(c.to, c.from), c.pulses);
    }
}

// The model holds back a drag's writes only when both its constructor flag and the setting are on.
// Then a value is written once the pointer has rested on it, between 10ms and 25ms by these cases,
// and at the drag's end only if the bound value differs from the last change.
TEST_F(Sliders, HeldBackWritesWaitForThePointerToRestOrTheDragToEnd)
{
    struct Step {
        std::chrono::milliseconds wait; // before this change
        double x;                       // of 100 wide; negative ends the drag
    };
    struct Case {
        const char* name;
        bool debounces;
        bool settingOn;
        int bound;
        std::vector<Step> steps;
        std::vector<Write> expected;
    };
    // Changes 10ms apart never rest long enough, so only the drag's end writes.
    const std::vector<Step> steady{{0ms, 10}, {10ms, 20}, {10ms, 30}, {10ms, -1}};
    // In the second case 40 rests 25ms and is written at 25ms, just before 45 arrives; the end 5ms
    // later writes 45 at 30ms. In the fourth, the drag ends on the bound value 30, so the
    // held-back 40 is dropped and nothing is written.
    const Case cases[] = {
        {"never rests: one write at the end", true, true, 0, steady, {{30, 30ms}}},
        {"rests 25 ms, then moves on",
         true,
         true,
         0,
         {{0ms, 40}, {25ms, 45}, {5ms, -1}},
         {{40, 25ms}, {45, 30ms}}},
        {"rests at the end value: nothing more at the end",
         true,
         true,
         0,
         {{0ms, 40}, {30ms, -1}},
         {{40, 25ms}}},
        {"ends where the bound value is: no write", true, true, 30, {{0ms, 40}, {10ms, 30}, {10ms, -1}}, {}},
        {"not held back: every change", false, true, 0, steady, {{10, 0ms}, {20, 10ms}, {30, 20ms}}},
        {"setting off: every change", true, false, 0, steady, {{10, 0ms}, {20, 10ms}, {30, 20ms}}},
        {"a click without movement", true, true, 0, {{0ms, 73}, {0ms, -1}}, {{73, 0ms}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsKeys::sliderDebounceEnabledForAppleSilicon().write(c.settingOn);
        // A fresh Bound and model per case; the setting is written before the model is built.
        Bound bound{c.bound, {}};
        const auto start = now();
        NeoSliderModel model(bind(bound), c.debounces);
        for (const Step& step : c.steps) {
            clock.advance(step.wait);
            if (step.x < 0)
                model.dragEnded();
            else
                model.dragChanged(step.x, 100);
        }
        // A further second lets any leftover timer run, so the checks below show that no write is
        // still pending and that the model agrees with the bound value.
        clock.advance(1s);
        for (auto& w : bound.writes)
            w.at -= start;
        EXPECT_EQ(bound.writes, c.expected);
        EXPECT_FALSE(model.hasPendingWrite());
        EXPECT_EQ(model.percentage(), bound.value);
    }
}

// A change with no width or with a NaN position neither starts a drag, shows the number nor moves
// the value, and ending the drag that never began writes nothing.
TEST_F(Sliders, AChangeWithoutWidthIsIgnored)
{
    Bound bound{40, {}};
    NeoSliderModel model(bind(bound), true);
    model.dragChanged(12, 0);
    model.dragChanged(std::nan(""), 100);
    EXPECT_FALSE(model.isDragging());
    EXPECT_EQ(model.labelOpacity(), 0.0);
    EXPECT_EQ(model.percentage(), 40);
    model.dragEnded();
    clock.advance(1s);
    EXPECT_TRUE(bound.writes.empty());
}

// The number shows at full opacity while dragging and for exactly one second after the end: still
// 1 at 999ms, 0 at 1000ms.
TEST_F(Sliders, TheNumberShowsWhileDraggingAndFadesASecondAfter)
{
    Bound bound{10, {}};
    NeoSliderModel model(bind(bound), true);
    EXPECT_EQ(model.labelOpacity(), 0.0);
    model.dragChanged(30, 100);
    EXPECT_TRUE(model.isDragging());
    EXPECT_EQ(model.labelOpacity(), 1.0);
    model.dragEnded();
    EXPECT_FALSE(model.isDragging());
    clock.advance(999ms);
    EXPECT_EQ(model.labelOpacity(), 1.0);
    clock.advance(1ms);
    EXPECT_EQ(model.labelOpacity(), 0.0);

    // A new drag within the second keeps the number up.
    model.dragChanged(40, 100);
    model.dragEnded();
    clock.advance(500ms);
    model.dragChanged(45, 100);
    clock.advance(2s);
    EXPECT_EQ(model.labelOpacity(), 1.0);
    model.dragEnded();
    clock.advance(1s);
    EXPECT_EQ(model.labelOpacity(), 0.0);
}

// The highlight token counts pulses: it rises each time a drag or an outside change lands on 0, 50
// or 100 from another value, and stays put on repeats and on 37.
TEST_F(Sliders, OutsideChangesMoveTheValueWithoutTheNumberAndPulseAtMarks)
{
    Bound bound{20, {}};
    NeoSliderModel model(bind(bound), false);
    struct Step {
        const char* what;
        int value; // drag to value (of 100 wide), or set from outside
        bool fromOutside;
        int tokenAfter;
    };
    const Step steps[] = {
        {"drag onto 50", 50, false, 1},  {"stay on 50", 50, false, 1}, {"outside to 100", 100, true, 2},
        {"outside to 100 again", 100, true, 2}, {"drag to 0", 0, false, 3}, {"outside to 37", 37, true, 3},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.fromOutside) {
            bound.value = s.value;
            model.externalValueChanged();
        } else {
            model.dragChanged(s.value, 100);
        }
        EXPECT_EQ(model.percentage(), s.value);
        EXPECT_EQ(model.highlightToken(), s.tokenAfter);
    }
    // Once the drag is over and the number has faded, an outside change moves the value without
    // showing the number again.
    model.dragEnded();
    clock.advance(2s);
    bound.value = 64;
    model.externalValueChanged();
    EXPECT_EQ(model.percentage(), 64);
    EXPECT_EQ(model.labelOpacity(), 0.0);
}

// The slider is never shown here, so each outside change sets the shown value and label position
// at once and creates no animation, even with animations enabled.
TEST_F(Sliders, AHiddenSliderTakesOutsideChangesWithoutAnimating)
{
    // A closed panel keeps its cards: their sliders must not animate, nor pulse, on every change.
    ui::setAnimationsEnabled(true);
    Bound bound{20, {}};
    NeoSlider slider(bind(bound), "sun.max", true, false);
    slider.resize(200, 22);
    for (const int value : {37, 50, 100, 0}) {
        SCOPED_TRACE(value);
        bound.value = value;
        slider.externalValueChanged();
        EXPECT_EQ(slider.shownPercentage(), qreal(value));
        EXPECT_EQ(slider.labelX(), neoSliderGeometry(200, value).labelOffset);
        EXPECT_TRUE(slider.findChildren<QAbstractAnimation*>().isEmpty());
    }

    // On screen it follows its spring again.
    slider.show();
    bound.value = 60;
    slider.externalValueChanged();
    EXPECT_FALSE(slider.findChildren<QAbstractAnimation*>().isEmpty());
    EXPECT_NE(slider.shownPercentage(), 60.0);
}

// On a 200 wide slider the press at x 100 writes 50 straight away; moving to 300, past the right
// edge, clamps to 100. With animations off the shown value is 100 as soon as the drag ends.
TEST_F(Sliders, TheWidgetTurnsPointerInputIntoValues)
{
    Bound bound{5, {}};
    NeoSlider slider(bind(bound), "sun.max", true, false);
    slider.resize(200, 22);
    slider.show();
    press(&slider, QPoint(100, 11));
    EXPECT_EQ(bound.value, 50);
    move(&slider, QPoint(300, 11));
    EXPECT_EQ(bound.value, 100);
    release(&slider, QPoint(300, 11));
    EXPECT_FALSE(slider.model().isDragging());
    EXPECT_EQ(slider.shownPercentage(), 100.0);

    // Squeezed to nothing: input is ignored and painting still works.
    slider.resize(0, 22);
    press(&slider, QPoint(0, 11));
    release(&slider, QPoint(0, 11));
    EXPECT_EQ(bound.value, 100);
    slider.grab();
}

// The extra brightness slider draws no icon, holds back outside updates and keeps the image name
// it was given.
TEST_F(Sliders, TheExtraBrightnessSliderHoldsBackWrites)
{
    Bound bound{0, {}};
    UltraBrightSlider slider(bind(bound), "sun.max.circle.fill");
    EXPECT_FALSE(slider.showsIcon());
    EXPECT_TRUE(slider.model().debouncesExternalUpdates());
    EXPECT_EQ(slider.image(), "sun.max.circle.fill");
}

// grab paints without showing the slider. At 50 on 200 wide the fill ends at 105 and the knob
// starts at 89, so x 60 and x 100 fall on white and x 150 on the grey track; row 11 is the middle
// of the 22 high widget.
TEST_F(Sliders, PaintsTheFillUpToTheValue)
{
    Bound bound{50, {}};
    NeoSlider slider(bind(bound), "speaker.wave.2", true, false);
    slider.resize(200, 22);
    const QImage image = slider.grab().toImage();
    const auto whiteAt = [&](int x) { return qGray(image.pixel(x, 11)) > 245; };
    EXPECT_TRUE(whiteAt(60)) << "inside the fill";
    EXPECT_TRUE(whiteAt(100)) << "on the knob";
    EXPECT_FALSE(whiteAt(150)) << "on the track";
}

// Each button is a 22 wide square at its end: left covers [0, 22), right [178, 200) on 200 wide,
// and points at or past the edge or below the height hit nothing.
TEST(Steppers, ButtonsSitAtTheEnds)
{
    struct Case {
        double x;
        double y;
        double width;
        StepperButton expected;
    };
    // On 30 wide the two squares overlap between 8 and 22, where the left one is chosen, so 15 is
    // left and 25 right; zero width or a NaN position hits nothing.
    const Case cases[] = {
        {0, 11, 200, StepperButton::left},    {21.9, 11, 200, StepperButton::left},
        {22, 11, 200, StepperButton::none},   {100, 11, 200, StepperButton::none},
        {178, 11, 200, StepperButton::right}, {199.9, 11, 200, StepperButton::right},
        {200, 11, 200, StepperButton::none},  {-1, 11, 200, StepperButton::none},
        {5, 30, 200, StepperButton::none},
        // Narrower than two buttons: the left one wins where they overlap.
        {15, 11, 30, StepperButton::left},    {25, 11, 30, StepperButton::right},
        {0, 11, 0, StepperButton::none},      {std::nan(""), 11, 200, StepperButton::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "x=" << c.x << " W=" << c.width);
        EXPECT_EQ(stepperButtonAt(c.x, c.y, c.width), c.expected);
    }
}

// A click runs its button's action once and shrinks that button to 0.9 for exactly 120ms, after
// which the scale returns to 1.
TEST_F(Sliders, AStepperClickRunsItsActionOnceAndShowsThePressedFace)
{
    int down = 0;
    SteppedSlider stepper("speaker.wave.2", [&] { ++down; }, nullptr);
    stepper.click(StepperButton::left);
    EXPECT_EQ(down, 1);
    EXPECT_TRUE(stepper.leftPressed());
    EXPECT_FALSE(stepper.rightPressed());
    EXPECT_EQ(stepper.leftScale(), 0.9);
    clock.advance(119ms);
    EXPECT_TRUE(stepper.leftPressed());
    clock.advance(1ms);
    EXPECT_FALSE(stepper.leftPressed());
    EXPECT_EQ(stepper.leftScale(), 1.0);

    // Without an action the button only animates.
    stepper.click(StepperButton::right);
    EXPECT_TRUE(stepper.rightPressed());
    clock.advance(120ms);
    EXPECT_FALSE(stepper.rightPressed());
    EXPECT_EQ(down, 1);
}

// Only a press and release on the same button count: the right click at 190 runs up, a press on
// the left released on the right runs nothing, and a click in the middle hits no button.
TEST_F(Sliders, AStepperClicksOnlyWhenPressedAndReleasedOnTheSameButton)
{
    int down = 0;
    int up = 0;
    SteppedSlider stepper("sun.max", [&] { ++down; }, [&] { ++up; });
    stepper.resize(200, 22);
    stepper.show();
    clickAt(&stepper, QPoint(190, 11));
    EXPECT_EQ(up, 1);
    press(&stepper, QPoint(5, 11));
    release(&stepper, QPoint(190, 11));
    clickAt(&stepper, QPoint(100, 11));
    EXPECT_EQ(down, 0);
    EXPECT_EQ(up, 1);
    clock.advance(1s);
}

// From the keyboard a slider is Qt's: a focus stop whose arrow, page and Home/End keys move it. Each move
// is written at once, held back or not, as a drag's end is, and the number shows for a second.
TEST_F(Sliders, KeysMoveAFocusedSliderAndEachMoveIsWrittenAtOnce)
{
    struct Case {
        int from;
        Qt::Key key;
        int expected; // the same as `from`: nothing is written
    };
    // Arrows move by 1, page keys by 10 and Home and End jump to the ends, clamped to 0...100;
    // where the key cannot move the value, the expectation equals the start and no write is
    // expected.
    const Case cases[] = {
        {50, Qt::Key_Right, 51}, {50, Qt::Key_Up, 51},         {50, Qt::Key_Left, 49},     {50, Qt::Key_Down, 49},
        {50, Qt::Key_PageUp, 60}, {50, Qt::Key_PageDown, 40}, {50, Qt::Key_Home, 0},      {50, Qt::Key_End, 100},
        {95, Qt::Key_PageUp, 100}, {3, Qt::Key_PageDown, 0},  {100, Qt::Key_Right, 100}, {0, Qt::Key_Left, 0},
    };
    // The setting is on, so a slider that held back writes would do so here; each key must still
    // give exactly one write at once, on both slider kinds.
    SettingsKeys::sliderDebounceEnabledForAppleSilicon().write(true);
    for (const bool ultraBright : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << (ultraBright ? "extra brightness " : "") << c.from << " key " << c.key);
            Bound bound{c.from, {}};
            std::unique_ptr<NeoSlider> slider = ultraBright
                ? std::make_unique<UltraBrightSlider>(bind(bound), QStringLiteral("sun.max.circle.fill"))
                : std::make_unique<NeoSlider>(bind(bound), QStringLiteral("sun.max"), true, true);
            // StrongFocus makes the slider a focus stop for both Tab and click.
            EXPECT_EQ(slider->focusPolicy(), Qt::StrongFocus);
            const auto start = now();
            QTest::keyClick(slider.get(), c.key);
            for (auto& w : bound.writes)
                w.at -= start;
            EXPECT_EQ(bound.writes, (c.expected == c.from ? std::vector<Write>{} : std::vector<Write>{{c.expected, 0ms}}));
            EXPECT_EQ(slider->model().percentage(), c.expected);
            // The widget's own value must follow the model so the next key starts from the right
            // place.
            EXPECT_EQ(slider->value(), c.expected);
            EXPECT_FALSE(slider->model().hasPendingWrite());
            if (c.expected != c.from) {
                EXPECT_EQ(slider->model().labelOpacity(), 1.0);
                clock.advance(1s);
                EXPECT_EQ(slider->model().labelOpacity(), 0.0);
            }
        }
    }
}

// An outside change and a finished drag both update the keyboard value without writing, so the
// next Right key goes from 30 to 31.
TEST_F(Sliders, OutsideChangesAndDragsKeepTheKeyboardValueInStepAndTheWheelLeavesItAlone)
{
    Bound bound{20, {}};
    NeoSlider slider(bind(bound), QStringLiteral("sun.max"), true, false);
    slider.resize(100, 22);
    bound.value = 70;
    slider.externalValueChanged();
    EXPECT_EQ(slider.value(), 70);
    slider.model().dragChanged(30, 100);
    slider.model().dragEnded();
    EXPECT_EQ(slider.value(), 30);
    bound.writes.clear();
    // Neither of those was a change of the user's through the keyboard: nothing more was written.
    QTest::keyClick(&slider, Qt::Key_Right);
    // No virtual time has passed, so the write carries the current time unchanged.
    EXPECT_EQ(bound.writes, (std::vector<Write>{{31, now()}}));

    // A wheel notch upward over the slider is left unaccepted, so the scroll goes to whatever
    // contains the slider, and the value stays 31.
    QWheelEvent wheel(QPointF(50, 11), slider.mapToGlobal(QPointF(50, 11)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&slider, &wheel);
    EXPECT_FALSE(wheel.isAccepted()) << "the wheel scrolls what holds the slider";
    EXPECT_EQ(slider.value(), 31);
}

// Left, Down and Page Down press the left button, and Right, Up and Page Up the right one; Home,
// Space and Shift with an arrow do nothing, while the keypad modifier is still accepted. The
// pressed face shows exactly when an action ran.
TEST_F(Sliders, KeysPressAFocusedStepperSButtons)
{
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int down;
        int up;
    };
    const Case cases[] = {
        {Qt::Key_Left, Qt::NoModifier, 1, 0},   {Qt::Key_Down, Qt::NoModifier, 1, 0},   {Qt::Key_PageDown, Qt::NoModifier, 1, 0},
        {Qt::Key_Right, Qt::NoModifier, 0, 1},  {Qt::Key_Up, Qt::NoModifier, 0, 1},     {Qt::Key_PageUp, Qt::NoModifier, 0, 1},
        {Qt::Key_Home, Qt::NoModifier, 0, 0},   {Qt::Key_Space, Qt::NoModifier, 0, 0},  {Qt::Key_Right, Qt::ShiftModifier, 0, 0},
        {Qt::Key_Up, Qt::KeypadModifier, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key << " modifiers " << c.modifiers);
        int down = 0;
        int up = 0;
        SteppedSlider stepper(QStringLiteral("speaker.wave.2"), [&] { ++down; }, [&] { ++up; });
        EXPECT_EQ(stepper.focusPolicy(), Qt::StrongFocus);
        QTest::keyClick(&stepper, c.key, c.modifiers);
        EXPECT_EQ(down, c.down);
        EXPECT_EQ(up, c.up);
        EXPECT_EQ(stepper.leftPressed() || stepper.rightPressed(), c.down + c.up > 0) << "the pressed face shows";
        clock.advance(1s);
    }
}
