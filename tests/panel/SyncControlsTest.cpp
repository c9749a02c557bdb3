/*
 * Tests the sync controls: the sync button's look and toggling, the range slider's pure geometry
 * and key helpers, the slider widget's focus and drawing, and the per-display offset editor that
 * saves ranges to preferences. The fixture owns its DisplayStore on a four-display arm64 machine
 * and collects every telemetry signal except "launch" into signals_. It also clears the alert
 * presenter and the shown list, so tests read alerts back through shownAlerts. Save timing is
 * checked on the virtual clock, and drags are sent as synthetic mouse events.
 */
#include "platform/GuiApplication.h"

#include "TestSupport.h"

#include "core/DisplayPreferences.h"
#include "core/InternalDisplayTracker.h"
#include "core/TelemetryStore.h"
#include "panel/RangeSlider.h"
#include "panel/SyncControls.h"
#include "platform/Screens.h"
#include "ui/Animation.h"
#include "ui/KeyboardFocus.h"
#include "ui/Scheme.h"

#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>

using namespace std::chrono_literals;
using namespace testing_support;

namespace {

// One telemetry event as the sink received it; the defaulted == lets whole lists be compared in
// one check.
struct Signal {
    QString name;
    TelemetryStore::Parameters parameters;
    bool operator==(const Signal&) const = default;
};

class SyncControls : public OwnStoreTest<DisplayStore> {
protected:
    void SetUp() override
    {
        OwnStoreTest::SetUp();
        platform::alerts::setPresenter(nullptr);
        platform::alerts::clearShownAlerts();
        // Launch signals are filtered out, so signals_ holds only what the tests trigger.
        TelemetryStore::shared().setSink([this](const QString& name, const TelemetryStore::Parameters& p) {
            if (name != QLatin1String("launch"))
                signals_.push_back({name, p});
        });
        useMachine(fourDisplayMachine("arm64"));
        installStore();
    }
    void TearDown() override
    {
        // TearDown removes the sink, because its lambda captures this, and stops the internal
        // display tracker.
        TelemetryStore::shared().setSink(nullptr);
        InternalDisplayTracker::shared().stopTracking();
        platform::alerts::clearShownAlerts();
        OwnStoreTest::TearDown();
    }

    // Builds a plain external display, which is not connected to the store until a test does so.
    DisplayPtr display(uint32_t id, const QString& name)
    {
        return std::make_shared<Display>(id, name, DisplayType::external, QStringLiteral("GPU"), 50, 50, 50);
    }
    // Dereferences the stored record, so the store must return one for d.
    DisplayPreference preference(const DisplayPtr& d) { return *DisplayPreferencesStore::shared().preference(*d); }

    ui::AnimationsOff still;
    std::vector<Signal> signals_;
};

// A display the stores cannot file anything under.
class DisplayWithoutUUID : public Display {
public:
    using Display::Display;
    // Returning no UUID gives the stores no key to file this display under.
    std::optional<QString> displayUUID() const override { return std::nullopt; }
};

// Sends a press, one move and a release straight to the widget in its own coordinates, with the
// left button held during the move and released at the end.
void drag(QWidget* w, QPointF from, QPointF to)
{
    const auto send = [w](QEvent::Type type, QPointF at, Qt::MouseButtons held) {
        // The global position is mapped from the local one, so the event's two positions agree.
        QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &e);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    send(QEvent::MouseMove, to, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::NoButton);
}

} // namespace

TEST(SyncButtonLook, ShowsTheStateItsTitleAndColour)
{
    using S = DisplaySyncState;
    struct Case {
        S state;
        ui::ColorScheme scheme;
        bool hovered;
        SyncButtonLook expected;
    };
    const QColor secondaryLight = ui::palette(ui::ColorScheme::light).secondaryText;
    // Each case gives a title, a symbol, a colour and a fourth flag. The flag follows hovered,
    // except for a client, where it is true even when not hovered. The host's colour differs
    // between the two schemes.
    const std::vector<Case> cases{
        {S::none, ui::ColorScheme::light, false, {"Sync all displays to this", "lock.circle", secondaryLight, false}},
        {S::none, ui::ColorScheme::light, true, {"Sync all displays to this", "lock.circle", secondaryLight, true}},
        {S::syncHost, ui::ColorScheme::light, true, {"Stop syncing to this display", "lock.circle", QColor(14, 112, 14), true}},
        {S::syncHost, ui::ColorScheme::dark, false, {"Stop syncing to this display", "lock.circle", QColor(48, 209, 88), false}},
        // A client always names its host.
        {S::syncClient, ui::ColorScheme::light, false, {"In sync with Desk & Co", "lock.rotation", QColor(0, 122, 255), true}},
    };
    // The host name's '&' appears unescaped in the client title.
    for (const Case& c : cases)
        EXPECT_EQ(syncButtonLook(c.state, QStringLiteral("Desk & Co"), c.scheme, c.hovered), c.expected)
            << int(c.state) << c.hovered;
}

TEST_F(SyncControls, WithOneDisplayTheButtonOnlyExplains)
{
    const DisplayPtr only = display(2, QStringLiteral("DELL"));
    store->setConnectedDisplays({only});
    // With one connected display, toggling shows one warning with a single button, sends no signal
    // and leaves nothing synced.
    toggleSync(*store, only);
    const auto alerts = platform::alerts::shownAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].style, platform::alerts::Style::warning);
    EXPECT_EQ(alerts[0].messageText, QStringLiteral("There's no other display connected to sync to this display.\n\n"
                                                    "Connect more than one display to enable syncing controls."));
    EXPECT_EQ(alerts[0].buttons, QStringList{QStringLiteral("Got it")});
    EXPECT_TRUE(signals_.empty());
    EXPECT_FALSE(store->syncedDisplay());
}

TEST_F(SyncControls, ClicksStartMoveAndEndSyncAndReportWhatHappened)
{
    const DisplayPtr builtIn = display(1, QStringLiteral("Color LCD"));
    const DisplayPtr dell = display(2, QStringLiteral("DELL"));
    const DisplayPtr lg = display(3, QStringLiteral("LG"));
    store->setConnectedDisplays({builtIn, dell, lg});
    // Gives the second display a user name, so the client's title can be checked against that name
    // rather than the hardware name.
    auto named = preference(dell);
    named.displayName = QStringLiteral("Left desk");
    DisplayPreferencesStore::shared().save(named);

    DisplaySyncButton dellButton(*store, dell);
    DisplaySyncButton lgButton(*store, lg);
    // A start reports enabled together with the count of connected displays, which is three here.
    const TelemetryStore::Parameters started{{"enabled", "true"}, {"displayCount", "3"}};

    dellButton.click();
    EXPECT_EQ(store->syncedDisplay(), dell);
    dellButton.refresh();
    lgButton.refresh();
    EXPECT_EQ(dellButton.look().title, QStringLiteral("Stop syncing to this display"));
    EXPECT_EQ(lgButton.look().title, QStringLiteral("In sync with Left desk")) << "the host's own name, not its hardware name";
    EXPECT_EQ(lgButton.look().symbol, QStringLiteral("lock.rotation"));

    // A client's click makes it the host: sync goes on, and the signal says so.
    lgButton.click();
    EXPECT_EQ(store->syncedDisplay(), lg);
    lgButton.click();
    EXPECT_FALSE(store->syncedDisplay());

    // The host's click and the client's takeover each report a start, and the final click reports
    // only enabled=false.
    EXPECT_EQ(signals_, (std::vector<Signal>{{"sync_pressed", started}, {"sync_pressed", started},
                                             {"sync_pressed", {{"enabled", "false"}}}}));
}

TEST(RangeSliderModel, ThumbsFollowThePointerInStepsAndPushEachOther)
{
    // 308 wide: the thumbs' centres span 4 to 304.
    EXPECT_EQ(rangeSliderValueAt(4, 308), 0.0);
    EXPECT_EQ(rangeSliderValueAt(304, 308), 1.0);
    EXPECT_EQ(rangeSliderValueAt(500, 308), 1.0);
    EXPECT_EQ(rangeSliderValueAt(-20, 308), 0.0);
    // (154.1 - 4) / 300 = 0.50033, which rounds to 0.5 at a thousandth.
    EXPECT_NEAR(*rangeSliderValueAt(154.1, 308), 0.5, 1e-9) << "rounded to a thousandth";
    // (4.3 - 4) / 300 = 0.001, the smallest step above zero.
    EXPECT_NEAR(*rangeSliderValueAt(4.3, 308), 0.001, 1e-9);
    // A width of 8 leaves a span of 0 once both insets of 4 are taken off, so no value can be
    // computed.
    EXPECT_EQ(rangeSliderValueAt(10, 8), std::nullopt) << "no span to slide on";

    struct Case {
        ClosedRange from;
        RangeThumb thumb;
        double to;
        ClosedRange expected;
    };
    // A moved thumb pushes the other one when it passes it, and values clamp to 0..1.
    const Case cases[] = {
        {{0.2, 0.6}, RangeThumb::lower, 0.4, {0.4, 0.6}},
        {{0.2, 0.6}, RangeThumb::lower, 0.9, {0.9, 0.9}},
        {{0.2, 0.6}, RangeThumb::upper, 0.1, {0.1, 0.1}},
        {{0.2, 0.6}, RangeThumb::upper, 1.7, {0.2, 1.0}},
        {{0.2, 0.6}, RangeThumb::lower, -1, {0.0, 0.6}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dragRangeThumb(c.from, c.thumb, c.to), c.expected) << c.to;

    // Together at the bottom the upper thumb is taken, at the top the lower one; apart, the nearer.
    EXPECT_EQ(rangeThumbAt({0, 0}, 4, 18, 308, 36), RangeThumb::upper);
    EXPECT_EQ(rangeThumbAt({1, 1}, 304, 18, 308, 36), RangeThumb::lower);
    // With a range of 0.2..0.8 on a 308-wide slider, the thumb centres are at 4 + 0.2 * 300 = 64
    // and 4 + 0.8 * 300 = 244. So x = 70 picks the lower thumb, x = 230 the upper, and x = 154, 90
    // away from both, picks neither.
    EXPECT_EQ(rangeThumbAt({0.2, 0.8}, 70, 18, 308, 36), RangeThumb::lower);
    EXPECT_EQ(rangeThumbAt({0.2, 0.8}, 230, 18, 308, 36), RangeThumb::upper);
    EXPECT_EQ(rangeThumbAt({0.2, 0.8}, 154, 18, 308, 36), std::nullopt) << "between them, outside both hit areas";
}

TEST(RangeSliderKeys, TheArrowsMoveAThumbByAUnitOfTheLabelsAndThePageKeysByTen)
{
    struct Case {
        double from;
        Qt::Key key;
        bool rightToLeft;
        std::optional<double> expected;
    };
    // Arrows move by 0.01, page keys by 0.1, and Home and End jump to the ends, with results
    // clamped (0.995 + 0.01 gives 1.0, 0.05 - 0.1 gives 0.0). Right to left swaps only Left and
    // Right, Up still raises the value, and any other key gives nullopt.
    const Case cases[] = {
        {0.5, Qt::Key_Right, false, 0.51},  {0.5, Qt::Key_Up, false, 0.51},     {0.5, Qt::Key_Left, false, 0.49},
        {0.5, Qt::Key_Down, false, 0.49},   {0.5, Qt::Key_PageUp, false, 0.6}, {0.5, Qt::Key_PageDown, false, 0.4},
        {0.5, Qt::Key_Home, false, 0.0},    {0.5, Qt::Key_End, false, 1.0},     {0.995, Qt::Key_Right, false, 1.0},
        {0.05, Qt::Key_PageDown, false, 0.0}, {0.5, Qt::Key_Right, true, 0.49}, {0.5, Qt::Key_Left, true, 0.51},
        {0.5, Qt::Key_Up, true, 0.51},      {0.5, Qt::Key_Space, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " key " << c.key << (c.rightToLeft ? " right to left" : ""));
        const std::optional<double> to = rangeThumbValueForKey(c.from, c.key, c.rightToLeft);
        ASSERT_EQ(to.has_value(), c.expected.has_value());
        // EXPECT_NEAR, because sums like 0.5 + 0.01 are not exact in binary floating point.
        if (to)
            EXPECT_NEAR(*to, *c.expected, 1e-9);
    }
}

// Each thumb is a Tab stop of its own: Tab goes from the lower to the upper one and then on, Shift+Tab back.
TEST(RangeSliderKeys, TabVisitsBothThumbsAndTheKeysMoveTheFocusedOne)
{
    ui::AnimationsOff still;
    QWidget holder;
    // A button after the slider gives Tab somewhere to go once it leaves the upper thumb.
    auto* column = new QVBoxLayout(&holder);
    auto* slider = new RangeSlider({0.2, 0.8});
    auto* after = new QPushButton(QStringLiteral("After"));
    column->addWidget(slider);
    column->addWidget(after);
    holder.show();
    // The window is made active so that focus and key clicks reach the slider.
    QApplication::setActiveWindow(&holder);
    int endedEdits = 0;
    // Only edited(false), the end of an edit, is counted.
    QObject::connect(slider, &RangeSlider::edited, [&](bool editing) { endedEdits += editing ? 0 : 1; });

    // Focus given by Tab lands on the lower thumb first.
    slider->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(slider->focusedThumb(), RangeThumb::lower);
    QTest::keyClick(slider, Qt::Key_Right);
    EXPECT_NEAR(slider->range().lower, 0.21, 1e-9);
    EXPECT_EQ(endedEdits, 1) << "each move is a whole edit, saved like a drag's end";
    QTest::keyClick(slider, Qt::Key_Tab);
    EXPECT_TRUE(slider->hasFocus());
    EXPECT_EQ(slider->focusedThumb(), RangeThumb::upper);
    QTest::keyClick(slider, Qt::Key_End);
    EXPECT_EQ(slider->range().upper, 1.0);
    QTest::keyClick(slider, Qt::Key_Home);
    EXPECT_EQ(slider->range(), (ClosedRange{0.0, 0.0})) << "the upper thumb pushes the lower one down";
    QTest::keyClick(slider, Qt::Key_Tab);
    EXPECT_TRUE(after->hasFocus());
    // Shift+Tab from the next widget returns to the upper thumb, the last stop of the slider.
    QTest::keyClick(after, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(slider->hasFocus());
    EXPECT_EQ(slider->focusedThumb(), RangeThumb::upper);
    QTest::keyClick(slider, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(slider->hasFocus());
    EXPECT_EQ(slider->focusedThumb(), RangeThumb::lower);
    // Three ended edits: the Right arrow, End and Home; Tab and Shift+Tab move focus without
    // editing.
    EXPECT_EQ(endedEdits, 3);
}

// The ring of a focused thumb at either end of the track was cut off by the slider's edge: it is drawn
// whole, in room the slider keeps around its track.
TEST(RangeSliderKeys, TheRingOfAThumbAtEitherEndIsDrawnWhole)
{
    ui::AnimationsOff still;
    QWidget holder;
    auto* column = new QVBoxLayout(&holder);
    auto* slider = new RangeSlider({0.0, 1.0});
    column->addWidget(slider);
    holder.show();
    QApplication::setActiveWindow(&holder);
    // Marks the window as having had a keyboard focus change, which the ring check below relies
    // on.
    holder.setAttribute(Qt::WA_KeyboardFocusChange);
    slider->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(ui::showsFocusRing(slider));
    const QColor accent = ui::palette(ui::currentColorScheme()).accent;
    const QRectF track = slider->track();
    // Columns of the accent (in the image's pixels): the ring's sides, beyond the track's ends, inside the slider.
    const auto ringColumns = [&](int from, int to) {
        const QImage image = slider->grab().toImage();
        // Scales widget coordinates to image pixels; at a ratio of 2, widget columns 0..3 cover
        // pixels 0..7.
        const double ratio = image.devicePixelRatio();
        int columns = 0;
        for (int x = int(from * ratio); x < int((to + 1) * ratio); ++x) {
            bool accented = false;
            for (int y = 0; y < image.height() && !accented; ++y)
                accented = ui::contrastRatio(image.pixelColor(x, y), accent) < 1.2;
            columns += accented ? 1 : 0;
        }
        return columns;
    };
    EXPECT_EQ(slider->focusedThumb(), RangeThumb::lower);
    // The lower thumb sits at 0.0, so any of its ring visible left of the track proves it was not
    // clipped.
    EXPECT_GT(ringColumns(0, int(track.left()) - 1), 0) << "the lower thumb's ring left of the track";
    QTest::keyClick(slider, Qt::Key_Tab);
    ASSERT_EQ(slider->focusedThumb(), RangeThumb::upper);
    // ceil keeps the track's partly covered last pixel out of the count right of the track.
    EXPECT_GT(ringColumns(int(std::ceil(track.right())), slider->width() - 1), 0) << "the upper thumb's ring right of the track";
}

TEST_F(SyncControls, RangesOpenFromTheStoredRecordInOrder)
{
    struct Case {
        const char* what;
        std::optional<double> min, max;
        QString lower, upper;
    };
    // Labels show the stored fractions as whole percentages. A reversed pair opens sorted, and
    // values outside 0..1 open as 0 and 100.
    const std::vector<Case> cases{
        {"nothing stored", std::nullopt, std::nullopt, "0", "100"},
        {"a stored range", 0.25, 0.8, "25", "80"},
        {"reversed", 0.9, 0.3, "30", "90"},
        {"outside 0...1", -0.4, 1.6, "0", "100"},
    };
    const DisplayPtr dell = display(2, QStringLiteral("DELL"));
    for (const Case& c : cases) {
        auto p = preference(dell);
        p.syncOffsetForContrastMin = c.min;
        p.syncOffsetForContrastMax = c.max;
        DisplayPreferencesStore::shared().save(p);
        SyncOffsetSettingView view(dell);
        view.show();
        EXPECT_EQ(view.lowerLabel(ControlType::contrast), c.lower) << c.what;
        EXPECT_EQ(view.upperLabel(ControlType::contrast), c.upper) << c.what;
        // Whatever was stored, the slider must open with lower <= upper.
        EXPECT_LE(view.slider(ControlType::contrast)->range().lower, view.slider(ControlType::contrast)->range().upper);
    }

    // A display without a stored record keeps the initial range and saves nothing.
    const auto nameless = std::make_shared<DisplayWithoutUUID>(4, QStringLiteral("AOC"), DisplayType::software,
                                                               QStringLiteral("GPU"), 50, 50, 50);
    SyncOffsetSettingView view(nameless);
    view.show();
    EXPECT_EQ(view.lowerLabel(ControlType::brightness), QStringLiteral("1"));
    EXPECT_EQ(view.upperLabel(ControlType::volume), QStringLiteral("100"));
    // Saving ranges for a display without a UUID adds no record, so the count stays the same.
    const size_t stored = DisplayPreferencesStore::shared().loadPreferences()->size();
    view.saveRanges();
    EXPECT_EQ(DisplayPreferencesStore::shared().loadPreferences()->size(), stored);
}

TEST_F(SyncControls, EditsAreSavedASecondAfterTheyPauseOrWhenTheEditorCloses)
{
    const DisplayPtr dell = display(2, QStringLiteral("DELL"));
    // A new display's record starts with the full range.
    ASSERT_EQ(preference(dell).syncOffsetForBrightnessMin, 0.0);
    auto view = std::make_unique<SyncOffsetSettingView>(dell);
    view->resize(400, 300);
    view->show();
    RangeSlider* brightness = view->slider(ControlType::brightness);
    const QRectF track = brightness->track();
    // Maps a value to the x position of a thumb centre in the slider's coordinates.
    const auto x = [track](double v) { return track.left() + rangeSliderThumbCentre(v, track.width()); };
    const double y = track.center().y();

    // The lower thumb dragged past the upper one takes it along.
    for (int i = 0; i < 6; ++i) {
        drag(brightness, {x(i == 0 ? 0.0 : 0.1 * i), y}, {x(0.1 * (i + 1)), y});
        clock.advance(500ms);
    }
    EXPECT_EQ(preference(dell).syncOffsetForBrightnessMin, 0.0) << "nothing saved while the edits keep coming";
    // Dragging the lower thumb to 1.0 brings it level with the upper thumb.
    drag(brightness, {x(0.6), y}, {x(1.0), y});
    drag(view->slider(ControlType::volume), {x(1.0), y}, {x(0.4), y});
    // The save comes exactly one second after the last drag: nothing at 999 ms, everything at
    // 1000.
    clock.advance(999ms);
    EXPECT_EQ(preference(dell).syncOffsetForBrightnessMin, 0.0);
    clock.advance(1ms);
    auto saved = preference(dell);
    EXPECT_EQ(saved.syncOffsetForBrightnessMin, 1.0);
    EXPECT_EQ(saved.syncOffsetForBrightnessMax, 1.0);
    EXPECT_EQ(saved.syncOffsetForContrastMin, 0.0) << "untouched rows are saved too";
    EXPECT_EQ(saved.syncOffsetForContrastMax, 1.0);
    EXPECT_EQ(saved.syncOffsetForVolumeMin, 0.0);
    EXPECT_EQ(saved.syncOffsetForVolumeMax, 0.4);

    // An edit half a second before the editor closes is not lost.
    drag(view->slider(ControlType::contrast), {x(1.0), y}, {x(0.5), y});
    clock.advance(500ms);
    // Destroying the editor saves the pending contrast edit at once, instead of waiting for the
    // timer.
    view.reset();
    EXPECT_EQ(preference(dell).syncOffsetForContrastMax, 0.5);
    clock.advance(2s); // the cancelled timer does nothing later
    EXPECT_EQ(preference(dell).syncOffsetForContrastMax, 0.5);
}
