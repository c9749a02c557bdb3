/*
 * Tests for the per-display control card, which is built from a connected simulated display and
 * the preferences store and then driven the way a user would drive it. Synthetic mouse events, key
 * clicks and menu choices go in. The tests then check what reaches the simulated monitor, what the
 * card shows, which widgets survive a re-render and which notices appear. Each test calls start()
 * before showCard() or RootView, so a store and connected displays exist. showCard() replaces any
 * earlier card, and TearDown destroys the card before the base fixture tears down the store.
 */
#include "platform/GuiApplication.h"

#include "PanelTestSupport.h"

#include "app/RootView.h"
#include "core/DDC.h"
#include "core/DisplayPreferences.h"
#include "core/InternalDisplayTracker.h"
#include "core/SmartTVControllers.h"
#include "panel/ControlModeChooser.h"
#include "panel/DisplayControl.h"
#include "panel/NeoSlider.h"
#include "panel/SteppedSlider.h"
#include "panel/SyncControls.h"
#include "platform/Screens.h"
#include "platform/sim/SimMonitor.h"
#include "ui/Animation.h"
#include "ui/DisplayText.h"
#include "ui/KeyboardFocus.h"

#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace std::chrono_literals;
using namespace testing_support;
using platform::sim::SimMachine;

namespace {

// Sends one mouse event straight to the widget with sendEvent, so it is handled at once without
// the event loop; `at` is in the widget's own coordinates.
void mouse(QWidget* w, QEvent::Type type, QPointF at)
{
    // Qt reports the buttons still held after the event: press and move hold the left button and
    // release holds none, so a press, moves and a release read as one drag.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

// A click at `fraction` of the widget's width, halfway down.
void clickAt(QWidget* w, double fraction)
{
    // For example, a width of 200 and a fraction of 0.305 put the click at x 61; the tests pair
    // fractions like 0.305 with an expected value of 30.
    const QPointF at(w->width() * fraction, w->height() / 2.0);
    mouse(w, QEvent::MouseButtonPress, at);
    mouse(w, QEvent::MouseButtonRelease, at);
}

// A Samsung set that records the keys it is sent.
class RecordingSamsung : public SamsungSmartController {
public:
    // Every key passed to sendKey, in the order it was sent.
    std::vector<SamsungRemoteKey> keys;
    // The connection calls do nothing and the controller always reports itself connected and
    // authorised, so sent keys land in `keys` with no network involved.
    void setConnectionInfo(const QString&, const QString&) override {}
    void connect() override {}
    void sendKey(SamsungRemoteKey key) override { keys.push_back(key); }
    bool isConnectedAndAuthorised() const override { return true; }
};

class DisplayControlTest : public PanelStoreTest {
protected:
    void SetUp() override
    {
        PanelStoreTest::SetUp();
        // Animations are off for each test and turned back on in TearDown.
        ui::setAnimationsEnabled(false);
        // Clears any RootView hooks an earlier test set, so they do not carry into this one.
        RootView::hooks() = {};
    }
    void TearDown() override
    {
        // The card goes first, while the store it was built from still exists; tracking stops
        // before the base fixture's teardown.
        card.reset();
        InternalDisplayTracker::shared().stopTracking();
        ui::setAnimationsEnabled(true);
        PanelStoreTest::TearDown();
    }
    DisplayControl& showCard(uint32_t id)
    {
        // Assigning here destroys any earlier card; processEvents lets the work queued by show()
        // run before the test inspects the card.
        card = std::make_unique<DisplayControl>(connected(id), 0, *store);
        card->show();
        QCoreApplication::processEvents();
        return *card;
    }
    // The kinds of the card's current rows, in the card's order.
    QList<SliderRowKind> kinds() const
    {
        QList<SliderRowKind> out;
        for (const SliderRow& r : card->rows())
            out << r.kind;
        return out;
    }

    std::unique_ptr<DisplayControl> card;
};

} // namespace

// A card of a closed panel renders nothing when its display changes; it renders once as it comes on screen.
TEST_F(DisplayControlTest, ACardOffScreenRendersWhenItComesOnScreen)
{
    // The card is shown once, then hidden; changes made while it is hidden must leave its title as
    // it was until it is shown again.
    start();
    DisplayControl& shown = showCard(2);
    const QString before = shown.title();
    shown.hide();
    editPreference(2, [](DisplayPreference& p) { p.displayName = QStringLiteral("Renamed"); });
    connected(2)->setVolume(12);
    QCoreApplication::processEvents();
    EXPECT_EQ(shown.title(), before);

    // No processEvents after show(): the title and volume are expected to be up to date as soon as
    // show() returns.
    shown.show();
    EXPECT_EQ(shown.title(), QStringLiteral("Renamed"));
    EXPECT_EQ(shown.slider(SliderRowKind::volume)->model().percentage(), 12);
}

// The chevron stands at the top right, beside the brightness slider: Tab reaches it there, not after
// "More" at the bottom of the card.
TEST_F(DisplayControlTest, TabReachesTheChevronWhereItStands)
{
    start();
    DisplayControl& shown = showCard(2);
    // The chevron must follow the brightness slider directly in tab order and come before "More".
    // Every stop after it must lie below the chevron's vertical middle.
    const QList<QWidget*> stops = ui::tabStops(&shown);
    auto* chevron = shown.findChild<QWidget*>(QStringLiteral("ExpandChevron"));
    ASSERT_TRUE(chevron);
    const qsizetype at = stops.indexOf(chevron);
    ASSERT_GT(at, 0);
    QWidget* more = shown.button(DisplayControlButtonType::more);
    ASSERT_TRUE(more);
    EXPECT_LT(at, stops.indexOf(more));
    EXPECT_EQ(stops.at(at - 1), shown.slider(SliderRowKind::brightness));
    // The y of a widget's top edge in card coordinates, so widgets in different parents can be
    // compared.
    const auto top = [&shown](const QWidget* w) { return w->mapTo(&shown, QPoint(0, 0)).y(); };
    for (qsizetype i = at + 1; i < stops.size(); ++i)
        EXPECT_GT(top(stops[i]), top(chevron) + chevron->height() / 2) << stops[i]->objectName().toStdString();
}

// A menu that picks one of several (the control mode) opens on the one chosen, so the arrow keys start there.
TEST_F(DisplayControlTest, AChoiceMenuOpensOnTheChosenRow)
{
    start();
    DisplayControl& shown = showCard(2);
    shown.openMenu(DisplayControlButtonType::controlMode);
    QMenu* menu = shown.openedMenu();
    ASSERT_TRUE(menu && menu->isVisible());
    QString chosen;
    // The chosen row is read from the menu model's checked item, independently of the QMenu, and
    // then compared with the menu's active action.
    for (const CardMenuItem& item : shown.menuFor(DisplayControlButtonType::controlMode))
        if (item.kind == CardMenuItem::Kind::check && item.checked)
            chosen = item.title;
    ASSERT_FALSE(chosen.isEmpty());
    ASSERT_TRUE(menu->activeAction());
    EXPECT_EQ(menu->activeAction()->text(), chosen);
    menu->close();
}

TEST_F(DisplayControlTest, ADragOfTheBrightnessSliderReachesTheMonitor)
{
    start();
    showCard(2);
    NeoSlider* brightness = card->slider(SliderRowKind::brightness);
    ASSERT_TRUE(brightness);
    // Only the writes this drag causes are left for setsSeen to report.
    SimMachine::current().monitor(2)->clearTransactions();
    const double w = brightness->width();
    const double y = brightness->height() / 2.0;
    mouse(brightness, QEvent::MouseButtonPress, {w * 0.2, y});
    // Ten moves of 0.05 from 0.205 end at 0.705 of the width; the release there writes 70, so the
    // expected write string ends in 70.
    for (int step = 1; step <= 10; ++step)
        mouse(brightness, QEvent::MouseMove, {w * (0.205 + 0.05 * step), y});
    // No write goes out while the pointer moves; the single write comes on release.
    EXPECT_EQ(setsSeen(2), QStringList()) << "held back while the pointer moves";
    mouse(brightness, QEvent::MouseButtonRelease, {w * 0.705, y});
    EXPECT_EQ(setsSeen(2), QStringList{QStringLiteral("10 70")});
    EXPECT_EQ(connected(2)->brightness(), 70);

    // The contrast slider writes its own code; the card follows the published value.
    NeoSlider* contrast = card->slider(SliderRowKind::contrast);
    ASSERT_TRUE(contrast);
    // A click at 0.255 sets contrast to 25, and the write appears under a different code from
    // brightness.
    clickAt(contrast, 0.255);
    EXPECT_EQ(setsSeen(2).last(), QStringLiteral("12 25"));
}

// Each key on a focused slider is one write to the monitor, and the slider keeps the focus while the card
// renders the new value.
TEST_F(DisplayControlTest, KeysOnAFocusedSliderReachTheMonitorAndTheFocusStays)
{
    start();
    showCard(2);
    // Key clicks go to the focus widget, which needs an active window to receive them.
    QApplication::setActiveWindow(card.get());
    NeoSlider* brightness = card->slider(SliderRowKind::brightness);
    ASSERT_TRUE(brightness);
    brightness->setFocus(Qt::TabFocusReason);
    // Brightness starts at 50, and clearSets drops the write that set it, so only the key writes
    // are counted.
    connected(2)->setBrightness(50);
    QCoreApplication::processEvents();
    clearSets(2);
    // Traced from 50: Right gives 51, PageUp adds 10 for 61, Down gives 60, Home gives 0 and End
    // gives 100. That is one write per key, five in all.
    const struct {
        Qt::Key key;
        const char* seen;
    } keys[] = {{Qt::Key_Right, "10 51"}, {Qt::Key_PageUp, "10 61"}, {Qt::Key_Down, "10 60"}, {Qt::Key_Home, "10 0"},
                {Qt::Key_End, "10 100"}};
    for (const auto& k : keys) {
        SCOPED_TRACE(k.seen);
        // The key goes to whatever has focus now, so if a render replaced or unfocused the slider
        // the next check would fail.
        QTest::keyClick(QApplication::focusWidget(), k.key);
        QCoreApplication::processEvents();
        EXPECT_EQ(setsSeen(2).value(setsSeen(2).size() - 1), QString::fromLatin1(k.seen));
        EXPECT_EQ(QApplication::focusWidget(), card->slider(SliderRowKind::brightness));
    }
    EXPECT_EQ(setsSeen(2).size(), 5);
}

TEST_F(DisplayControlTest, RendersKeepTheWidgetsThatHoldState)
{
    start();
    showCard(2);
    NeoSlider* brightness = card->slider(SliderRowKind::brightness);
    ASSERT_TRUE(brightness);
    const double y = brightness->height() / 2.0;
    // A press at x 10 and a move to x 40 leave the slider mid-drag for the changes below.
    mouse(brightness, QEvent::MouseButtonPress, {10, y});
    mouse(brightness, QEvent::MouseMove, {40, y});
    ASSERT_TRUE(brightness->model().isDragging());

    // Sync starts (a new button), the name changes and a value changes, mid-drag.
    store->syncDisplays(connected(3));
    // The name holds angle brackets, and title() must return it exactly as stored.
    editPreference(2, [](DisplayPreference& p) { p.displayName = QStringLiteral("Left <desk>"); });
    connected(2)->setVolume(12);
    QCoreApplication::processEvents();

    // Pointer equality shows the render kept the same slider object, and with it the drag state.
    EXPECT_EQ(card->slider(SliderRowKind::brightness), brightness);
    EXPECT_TRUE(brightness->model().isDragging());
    EXPECT_TRUE(card->button(DisplayControlButtonType::syncOffset));
    EXPECT_EQ(card->title(), QStringLiteral("Left <desk>"));
    EXPECT_EQ(card->slider(SliderRowKind::volume)->model().percentage(), 12);
    mouse(brightness, QEvent::MouseButtonRelease, {40, y});

    // Sync ends: the button goes from every card.
    store->syncDisplays(connected(3));
    // Calling syncDisplays again with the same display ends the sync started above.
    QCoreApplication::processEvents();
    EXPECT_FALSE(card->button(DisplayControlButtonType::syncOffset));
}

TEST_F(DisplayControlTest, CollapsingHidesTheLowerRowsAndHiddenControlsTakeNoRow)
{
    start();
    showCard(2);
    // An expanded card shows brightness, contrast and volume plus the button row.
    EXPECT_EQ(kinds(), (QList<SliderRowKind>{SliderRowKind::brightness, SliderRowKind::contrast, SliderRowKind::volume,
                                             SliderRowKind::buttonRow}));
    // Collapsed, only the brightness row remains, and the contrast row has no widget at all.
    card->toggleExpanded();
    EXPECT_EQ(kinds(), QList<SliderRowKind>{SliderRowKind::brightness});
    EXPECT_FALSE(card->rowWidget(SliderRowKind::contrast));
    // The card is expanded again first, so the hidden-control check is made on the full list; no
    // processEvents is needed for the rows to follow the saved preference.
    card->toggleExpanded();
    editPreference(2, [](DisplayPreference& p) { p.showsContrastControl = false; });
    EXPECT_EQ(kinds(), (QList<SliderRowKind>{SliderRowKind::brightness, SliderRowKind::volume, SliderRowKind::buttonRow}));
}

TEST_F(DisplayControlTest, TheResolutionButtonNeedsModesWhenTheCardComesOnScreen)
{
    // chop(2) removes the last two characters, and the appended text restores the close and adds a
    // displayModes entry that gives display 3 one mode and a fault flag.
    QByteArray machine = fourDisplayMachine("arm64");
    machine.chop(2);
    machine += R"(], "displayModes": {"3": {"faults": {"count": true}, "modes": [{"number": 0, "width": 1920, "height": 1080}]}}})";
    start(machine);
    showCard(2);
    // Display 2 keeps the machine's own modes, so its card offers a resolution button and a
    // non-empty list.
    EXPECT_TRUE(card->supportsResolutionChanges());
    EXPECT_TRUE(card->button(DisplayControlButtonType::resolution));
    EXPECT_FALSE(card->supportedResolutions().empty());

    // Display 3's card must offer neither, even though one mode is listed for it.
    showCard(3);
    EXPECT_FALSE(card->supportsResolutionChanges());
    EXPECT_FALSE(card->button(DisplayControlButtonType::resolution));
    EXPECT_TRUE(card->supportedResolutions().empty());
}

TEST_F(DisplayControlTest, SamsungStepperSendsKeysToTheControllerOfTheMoment)
{
    start();
    // The test keeps a shared_ptr so it can still read the recorded keys after the display drops
    // the controller.
    auto samsung = std::make_shared<RecordingSamsung>();
    connected(2)->setSamsungController(samsung);
    // With this control mode and visual control enabled, the rows are steppers rather than
    // sliders.
    editPreference(2, [](DisplayPreference& p) {
        p.preferredControlMode = DisplayType::samsungSmart;
        p.samsungSmartRealVisualControlEnabled = true;
    });
    showCard(2);
    SteppedSlider* brightness = card->stepper(SliderRowKind::brightness);
    ASSERT_TRUE(brightness);
    // Left steps down and right steps up, giving brightness down, contrast up and volume up in
    // that order.
    brightness->click(StepperButton::left);
    card->stepper(SliderRowKind::contrast)->click(StepperButton::right);
    card->stepper(SliderRowKind::volume)->click(StepperButton::right);
    EXPECT_EQ(samsung->keys, (std::vector<SamsungRemoteKey>{SamsungRemoteKey::KEY_BRIGHTNESSDOWN,
                                                            SamsungRemoteKey::KEY_CONTRASTUP, SamsungRemoteKey::KEY_VOLUP}));

    // The controller is dropped: the row turns back into a slider, and a late click does nothing.
    connected(2)->setSamsungController(nullptr);
    // A key sent after the controller is gone must not reach the old controller, so the count
    // stays at 3.
    card->sendSmartKey(SmartKeys::samsungBrightness, true);
    QCoreApplication::processEvents();
    EXPECT_EQ(samsung->keys.size(), 3u);
    EXPECT_TRUE(card->slider(SliderRowKind::brightness));
}

TEST_F(DisplayControlTest, TheSyncRangePopoverSavesWhatItHoldsWhenItCloses)
{
    start();
    showCard(2);
    store->syncDisplays(connected(3));
    QCoreApplication::processEvents();
    CardButton* button = card->button(DisplayControlButtonType::syncOffset);
    ASSERT_TRUE(button);
    button->click();
    ASSERT_TRUE(card->isSyncOffsetPopoverPresented());
    SyncOffsetSettingView* view = card->syncOffsetView();
    ASSERT_TRUE(view);
    RangeSlider* volume = view->slider(ControlType::volume);
    const QRectF track = volume->track();
    // Maps a value from 0 to 1 to a pixel x on the track through the thumb-centre function, so the
    // press at 1.0 lands on the upper thumb.
    const auto x = [track](double v) { return track.left() + rangeSliderThumbCentre(v, track.width()); };
    const double y = track.center().y();
    mouse(volume, QEvent::MouseButtonPress, {x(1.0), y});
    mouse(volume, QEvent::MouseMove, {x(0.3), y});
    mouse(volume, QEvent::MouseButtonRelease, {x(0.3), y});
    // Closing the popover saves the range, and the upper volume bound of 0.3 is checked in the
    // stored preference.
    card->setSyncOffsetPopoverPresented(false);
    QCoreApplication::processEvents();
    EXPECT_FALSE(card->isSyncOffsetPopoverPresented());
    EXPECT_EQ(DisplayPreferencesStore::shared().preference(*connected(2))->syncOffsetForVolumeMax, 0.3);

    // The host's next change reaches this client scaled into its range.
    SimMachine::current().monitor(2)->clearTransactions();
    // With the range's upper bound at 0.3, a host volume of 80 becomes 80 × 0.3 = 24 on this
    // client, which is the value at the end of the expected write.
    connected(3)->setVolume(80);
    EXPECT_EQ(setsSeen(2), QStringList{QStringLiteral("62 24")});
}

TEST_F(DisplayControlTest, TheRootViewShowsARealCardPerDisplay)
{
    start();
    // The root view creates one card for each connected display; each card's display must be the
    // store's current object.
    RootView root(*store);
    for (const DisplayPtr& d : store->connectedDisplays()) {
        auto* shown = qobject_cast<DisplayControl*>(root.cardFor(d->id()));
        ASSERT_TRUE(shown) << d->id();
        EXPECT_EQ(shown->display(), d);
    }
    // A refresh hands the cards the new objects.
    store->refreshDisplays();
    // Waits up to 10 seconds for the refresh to finish, then checks by pointer that every card
    // holds the replacement display object.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !store->isRefreshing(); }, 10000));
    QCoreApplication::processEvents();
    for (const DisplayPtr& d : store->connectedDisplays())
        EXPECT_EQ(qobject_cast<DisplayControl*>(root.cardFor(d->id()))->display(), d);
}

namespace {

// Chooses the row with this title in a card menu (submenus too), as a click would.
bool chooseIn(const CardMenu& menu, const QString& title)
{
    // Searches depth first: a submenu is searched before the rows after it, and the first row
    // whose title matches wins.
    for (const CardMenuItem& item : menu) {
        if (item.kind == CardMenuItem::Kind::submenu && chooseIn(item.children, title))
            return true;
        if (item.kind != CardMenuItem::Kind::submenu && item.title == title) {
            // A matching row without an action still counts as chosen and returns true.
            if (item.action)
                item.action();
            return true;
        }
    }
    return false;
}

} // namespace

TEST_F(DisplayControlTest, AResolutionSwitchThatFailsIsReportedAndNumbersTooLargeAreRefused)
{
    QByteArray machine = fourDisplayMachine("x86_64");
    machine.chop(2);
    // completeError makes a configuration change fail. Mode 3000000000 is above the signed 32-bit
    // maximum of 2147483647, so read as a signed 32-bit value it is negative.
    machine += R"(], "displayConfiguration": {"completeError": 1004},
        "displayModes": {"2": {"current": 0, "modes": [{"number": 0, "width": 2560, "height": 1440},
                                                       {"number": 3000000000, "width": 1920, "height": 1080}]}}})";
    start(machine);
    // Clears the presenter and the alert record, so only this test's alert is counted.
    platform::alerts::setPresenter(nullptr);
    platform::alerts::clearShownAlerts();
    showCard(2);
    ASSERT_TRUE(chooseIn(card->menuFor(DisplayControlButtonType::resolution), QStringLiteral("1920x1080 at 60Hz")));
    // Exactly one alert is expected for the attempt to switch to the oversized mode number.
    ASSERT_EQ(platform::alerts::shownAlerts().size(), 1u) << "a mode number the system would read as negative";
    EXPECT_EQ(platform::alerts::shownAlerts()[0].messageText, QStringLiteral("Lumivo couldn't switch this display to 1920x1080 at 60Hz."));
    platform::alerts::clearShownAlerts();
}

TEST_F(DisplayControlTest, MenusActOnTheStoredPreferenceAndTheCardFollows)
{
    start();
    showCard(2);
    // Choosing "Shows Contrast" here turns the contrast row off, and the card follows once events
    // run.
    ASSERT_TRUE(chooseIn(card->menuFor(DisplayControlButtonType::more), QStringLiteral("Shows Contrast")));
    QCoreApplication::processEvents();
    EXPECT_FALSE(card->rowWidget(SliderRowKind::contrast));
    // Switching to software control saves the mode in the stored preference and removes the input
    // button.
    ASSERT_TRUE(chooseIn(card->menuFor(DisplayControlButtonType::controlMode), QStringLiteral("Software Control")));
    QCoreApplication::processEvents();
    EXPECT_EQ(DisplayPreferencesStore::shared().preference(*connected(2))->preferredControlMode, DisplayType::software);
    EXPECT_FALSE(card->button(DisplayControlButtonType::inputSelection)) << "only a DDC monitor offers its inputs";
    // The resets went to the monitor over DDC before the mode changed: contrast 70, then brightness 100.
    const QStringList sets = setsSeen(2);
    ASSERT_GE(sets.size(), 2);
    // Only the last two writes are checked, because earlier writes from start-up may still be in
    // the log.
    EXPECT_EQ(sets.mid(sets.size() - 2), (QStringList{QStringLiteral("12 70"), QStringLiteral("10 100")}));
}

TEST_F(DisplayControlTest, AValueTheMonitorRefusesGoesBackWithAWordOnTheCard)
{
    start(fourDisplayMachine("arm64")); // the AOC monitor answers no DDC/CI
    // This display never answered DDC, which the refusal text below depends on.
    ASSERT_TRUE(connected(4)->ddcNeverAnswered);
    showCard(4);
    const int before = connected(4)->brightness();
    NeoSlider* brightness = card->slider(SliderRowKind::brightness);
    ASSERT_TRUE(brightness);
    // The click asks for 30; settleWrites lets the refused write finish, and the brightness stays
    // at its earlier value.
    clickAt(brightness, 0.305);
    settleWrites(*store);
    QCoreApplication::processEvents();
    EXPECT_EQ(connected(4)->brightness(), before) << "the slider goes back";
    EXPECT_EQ(card->writeNotice(),
              ui::isolatedName(QStringLiteral("AOC 24B2XH")) + QStringLiteral(" did not take the brightness change: it did not answer. This monitor has never answered "
                             "over DDC; choose Software Control in its Control Mode menu to dim it instead."));

    // A monitor that takes its values says nothing.
    showCard(2);
    NeoSlider* dell = card->slider(SliderRowKind::brightness);
    // The same click at 0.405 on a monitor that answers sets 40 and leaves the notice empty.
    clickAt(dell, 0.405);
    settleWrites(*store);
    QCoreApplication::processEvents();
    EXPECT_EQ(connected(2)->brightness(), 40);
    EXPECT_EQ(card->writeNotice(), QString());
}

// A DDC monitor put on the system's own protocol, which does not reach it: the card says so, not that
// the monitor did not answer.
TEST_F(DisplayControlTest, AMonitorTheSystemsProtocolDoesNotReachSaysSoOnTheCard)
{
    start(fourDisplayMachine("arm64"));
    showCard(2);
    // After this choice, writes go by the system protocol, which has no path to this monitor.
    ASSERT_TRUE(chooseIn(card->menuFor(DisplayControlButtonType::controlMode), QStringLiteral("Apple Display Protocol")));
    settleWrites(*store);
    QCoreApplication::processEvents();
    ASSERT_EQ(connected(2)->effectiveControlMode(), DisplayType::nativelySupported);
    const int before = connected(2)->brightness();
    NeoSlider* brightness = card->slider(SliderRowKind::brightness);
    ASSERT_TRUE(brightness);
    clickAt(brightness, 0.305);
    settleWrites(*store);
    QCoreApplication::processEvents();
    EXPECT_EQ(connected(2)->brightness(), before) << "the slider goes back";
    EXPECT_EQ(card->writeNotice(),
              ui::isolatedName(QStringLiteral("DELL U2720Q")) + QStringLiteral(" did not take the brightness change: Apple Display Protocol has no path to this monitor."));
}

// A control mode change whose new path does not take the levels shown says so on the card, whichever
// way it was made, and the card shows what the display holds.
TEST_F(DisplayControlTest, AModeChangeTheNewPathRefusesShowsItsNoticeAndWhatTheDisplayHolds)
{
    start(fourDisplayMachine("arm64")); // the AOC monitor answers no DDC/CI
    showCard(4);
    const int own = connected(4)->brightness();
    // The brightness was never read, so the card has no known level for it.
    ASSERT_FALSE(connected(4)->isKnown(ControlType::brightness)) << "never read";
    const QString notice = ui::isolatedName(QStringLiteral("AOC 24B2XH")) + QStringLiteral(" did not take the contrast change: it did not answer. This monitor has "
                                          "never answered over DDC; choose Software Control in its Control Mode menu to dim it instead.");
    // Each way switches the display to DDC by a different route; all of them must give the same
    // notice and the same state.
    struct Way {
        const char* name;
        std::function<void()> toDDC;
    };
    const std::vector<Way> ways = {
        {"the card's menu", [&] { ASSERT_TRUE(chooseIn(card->menuFor(DisplayControlButtonType::controlMode), QStringLiteral("DDC/CI"))); }},
        {"the chooser window", [&] { applyControlModeSelection(connected(4), DisplayControlMode::ddc()); }},
        {"elsewhere, as the tool does", [&] { store->changeControlMode(connected(4), DisplayType::external); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // Each pass starts from software control, where setting 40 is taken and no notice shows.
        ASSERT_TRUE(chooseIn(card->menuFor(DisplayControlButtonType::controlMode), QStringLiteral("Software Control")));
        connected(4)->setBrightness(40);
        settleWrites(*store);
        QCoreApplication::processEvents();
        EXPECT_EQ(card->writeNotice(), QString()) << "software dimming takes it";

        // The switch tries to apply the levels shown; the silent monitor refuses. Brightness
        // returns to the value it was found with and stays unknown, while the mode still becomes
        // external.
        way.toDDC();
        settleWrites(*store);
        QCoreApplication::processEvents();
        EXPECT_EQ(card->writeNotice(), notice);
        EXPECT_EQ(connected(4)->brightness(), own) << "the level it was found with, not the 40 it never took";
        EXPECT_FALSE(connected(4)->isKnown(ControlType::brightness));
        EXPECT_EQ(connected(4)->effectiveControlMode(), DisplayType::external);
    }
}

// On the last card of a panel that scrolls, a refusal's notice is brought into view; it goes when the
// display's control mode changes (its advice followed), whether from the card's menu or from elsewhere.
TEST_F(DisplayControlTest, ARefusalNoticeComesIntoViewAndGoesWithTheControlMode)
{
    start(fourDisplayMachine("arm64")); // the AOC monitor answers no DDC/CI
    RootView root(*store);
    // A height of 420 is shorter than the stacked cards, so the root view must scroll.
    root.resize(root.sizeHint().width(), 420); // shorter than its cards, as a panel the height of the screen
    root.show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(root.scrolls());
    ASSERT_FALSE(root.items().isEmpty());
    ASSERT_EQ(root.items().last().displayID, 4u) << "the AOC's card comes last";
    auto* aoc = qobject_cast<DisplayControl*>(root.cardFor(4));
    ASSERT_TRUE(aoc);
    auto* notice = aoc->findChild<QLabel*>(QStringLiteral("WriteNotice"));
    QScrollBar* bar = root.scrollArea()->verticalScrollBar();
    QWidget* viewport = root.scrollArea()->viewport();

    // Edits and saves the stored preference directly, bypassing the card, as a change from outside
    // the card would.
    const auto storeMode = [&](DisplayType mode) {
        auto preference = DisplayPreferencesStore::shared().preference(*connected(4));
        ASSERT_TRUE(preference);
        preference->preferredControlMode = mode;
        DisplayPreferencesStore::shared().save(*preference);
        QCoreApplication::processEvents();
    };
    struct Way {
        const char* name;
        std::function<void()> toSoftware;
    };
    const std::vector<Way> ways = {
        {"the card's menu",
         [&] { ASSERT_TRUE(chooseIn(aoc->menuFor(DisplayControlButtonType::controlMode), QStringLiteral("Software Control"))); }},
        {"elsewhere, as the tool does", [&] { storeMode(DisplayType::software); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // Each pass starts in external mode with no notice on the card.
        storeMode(DisplayType::external);
        ASSERT_TRUE(aoc->writeNotice().isEmpty());
        // The view is scrolled to the end before the notice exists; its appearance makes the card
        // taller, and the panel must scroll further to show it.
        bar->setValue(bar->maximum()); // scrolled down to the last card, its notice not there yet
        NeoSlider* brightness = aoc->slider(SliderRowKind::brightness);
        ASSERT_TRUE(brightness);
        clickAt(brightness, 0.305);
        settleWrites(*store);
        QCoreApplication::processEvents();
        ASSERT_FALSE(aoc->writeNotice().isEmpty());
        // The notice's rectangle in viewport coordinates must lie fully inside the visible
        // viewport.
        const QRect shown(notice->mapTo(viewport, QPoint(0, 0)), notice->size());
        EXPECT_TRUE(viewport->rect().contains(shown)) << "notice at " << shown.top() << "-" << shown.bottom() << " in "
                                                      << viewport->height();

        // Either route to software control must clear the notice.
        way.toSoftware();
        QCoreApplication::processEvents();
        EXPECT_EQ(aoc->writeNotice(), QString());
    }
}
