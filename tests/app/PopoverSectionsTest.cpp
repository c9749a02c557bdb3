/*
 * Tests for the popover's All Displays toggles and its Presets section, each run against a
 * simulated machine that is described as JSON. The fixture installs a display store for that
 * machine and turns animations off. It answers every alert with 0, which later tests treat as
 * agreeing and 1 as cancelling, and it counts telemetry signals and preset activations so a test
 * can check what a click caused. Parameterised suites cover which toggles show and in what state,
 * what a tap does, how presets split between buttons and the More menu, and which typed names a
 * new preset accepts. Other tests cover how names are drawn, refreshes from the store, settings
 * and notifications, and use from the keyboard.
 */
#include "platform/GuiApplication.h"

#include "HoverToolTip.h"
#include "TestSupport.h"

#include "app/GlobalControlsView.h"
#include "app/PresetsSection.h"
#include "core/DDC.h"
#include "core/SettingsKeys.h"
#include "core/TelemetryStore.h"
#include "panel/ActionButton.h"
#include "panel/MenuRows.h"
#include "platform/Notifications.h"
#include "platform/Screens.h"
#include "platform/sim/SimAppearance.h"
#include "presets/PresetStore.h"
#include "presets/PresetWindows.h"
#include "presets/StoredPresets.h"
#include "ui/Animation.h"
#include "ui/DisplayText.h"
#include "ui/PopoverLayout.h"
#include "ui/Scheme.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QToolTip>
#include <QTest>
#include <QVBoxLayout>

#include <atomic>
#include <chrono>
#include <thread>
#include <tuple>

using namespace testing_support;
using namespace std::chrono_literals;
using globalcontrols::Item;
using platform::sim::SimMachine;

namespace {

// The nightShift and trueTone arguments are spliced into the JSON unquoted, so they must be JSON
// objects such as the constants below. With displays false the display list is empty. For example,
// machineWith("dark", noNightShift, noTrueTone) describes osVersion 15 with one built-in display.
QByteArray machineWith(const char* appearance, const char* nightShift, const char* trueTone, int osVersion = 15,
                       bool displays = true)
{
    return QByteArray(R"({"architecture": "arm64", "osVersion": )") + QByteArray::number(osVersion)
        + R"(, "appearance": ")" + appearance + R"(", "nightShift": )" + nightShift + R"(, "trueTone": )" + trueTone
        + R"(, "displays": [)"
        + (displays ? R"({"id": 1, "builtIn": true, "vendor": 1552, "model": 40960, "uuid": "37D8832A-2D66-02CA-B9F7-8F30A301B230"})"
                    : "")
        + "]}";
}

// JSON fragments for machineWith. Only the supported, available and enabled flags differ between
// them, and the suites below choose a machine by combining them.
constexpr const char* nightShiftOff = R"({"supported": true, "enabled": false})";
constexpr const char* nightShiftOn = R"({"supported": true, "enabled": true})";
constexpr const char* noNightShift = R"({"supported": false})";
constexpr const char* trueToneOn = R"({"supported": true, "available": true, "enabled": true})";
constexpr const char* trueToneOff = R"({"supported": true, "available": true, "enabled": false})";
// Supported but not available: the TrueToneUnavailableIsHidden case expects no True Tone button
// for this state, unlike noTrueTone, which is not supported at all.
constexpr const char* trueToneUnavailable = R"({"supported": true, "available": false, "enabled": false})";
constexpr const char* noTrueTone = R"({"supported": false, "available": false})";

class PopoverSectionsTest : public OwnStoreTest<DisplayStore> {
protected:
    // Every step after the base SetUp is undone in TearDown, so that no test leaks alerts, sinks,
    // animation state or global-domain keys into the next one.
    void SetUp() override
    {
        OwnStoreTest::SetUp();
        // The global domain is where the scheme-switch test writes the dark appearance, so it is
        // reset before the test and again after it.
        platform::DefaultsDomain::named(QStringLiteral("NSGlobalDomain")).resetForTesting();
        ui::setAnimationsEnabled(false);
        platform::alerts::clearShownAlerts();
        // Until a test sets its own presenter, every alert is answered with button 0 and nothing
        // blocks on a dialog.
        platform::alerts::setPresenter([](const platform::alerts::Alert&) { return 0; });
        // The "launch" signal is dropped so that signals_ holds only what the test itself caused,
        // such as "dark_mode_toggled".
        TelemetryStore::shared().setSink([this](const QString& signal, const TelemetryStore::Parameters&) {
            if (signal != QLatin1String("launch"))
                signals_.append(signal);
        });
        // The fixture's context object owns this connection, so it ends with the fixture instead
        // of counting activations into a later test.
        QObject::connect(&PresetStore::shared(), &PresetStore::onChange, &context, [this](PresetChangeType change) {
            if (change == PresetChangeType::presetActivated)
                ++activations;
        });
    }
    void TearDown() override
    {
        // The presets window is closed before namePrompt is cleared, because a test's prompt
        // lambda may capture locals that will not outlive the test.
        closePresetsWindow();
        presetsection::namePrompt() = nullptr;
        platform::alerts::setPresenter(nullptr);
        platform::alerts::clearShownAlerts();
        TelemetryStore::shared().setSink(nullptr);
        ui::setAnimationsEnabled(true);
        platform::DefaultsDomain::named(QStringLiteral("NSGlobalDomain")).resetForTesting();
        OwnStoreTest::TearDown();
    }
    // This can be called again within one test (the OS loop, and the no-displays test) to switch
    // to another simulated machine with a fresh store.
    DisplayStore& startOn(const QByteArray& json)
    {
        useMachine(json);
        // The system's settings show the machine's appearance.
        auto& appearance = SimMachine::current().appearance();
        // Sets the simulated system appearance to the machine's own value (dark() read from it),
        // so the dark mode button starts in the state the JSON gave.
        appearance.changeAppearance(appearance.dark());
        DisplayStore& s = installStore();
        refreshAndWait(s);
        return s;
    }
    // Stored as they came (names from outside, some of which a new preset could not have).
    static void addPresets(const QStringList& names)
    {
        for (const QString& name : names) {
            // Every field except the name keeps its default, so these presets differ only by name.
            Preset p;
            p.name = name;
            testing_support::appendStoredBefore(p);
        }
    }
    // A view on screen of the presets `names`, every one shown up front.
    static std::unique_ptr<PresetsContainerView> viewShowingAll(const QStringList& names)
    {
        addPresets(names);
        // Writing names.size() puts every name on a button up front and leaves the More menu
        // empty.
        SettingsKeys::presetsShownUpfront().write(int(names.size()));
        auto view = std::make_unique<PresetsContainerView>();
        view->show();
        // Lets the layout settle, so the tests that use this can read button geometry and widths
        // at once.
        QCoreApplication::processEvents();
        return view;
    }
    // The message texts of all alerts shown since the last clearShownAlerts, in the order they
    // were shown.
    static QStringList alertMessages()
    {
        QStringList out;
        for (const auto& alert : platform::alerts::shownAlerts())
            out.append(alert.messageText);
        return out;
    }

    QObject context;
    // Telemetry signal names received by the sink, excluding "launch".
    QStringList signals_;
    // Counts presetActivated changes from PresetStore; tests compare it after a click or a menu
    // choice.
    int activations = 0;
};

// --- All Displays ---

struct ToggleStatesCase {
    const char* name;
    QByteArray machine;
    // The expected visible buttons in their order; `on` is parallel to it and gives each one's
    // expected state.
    QList<Item> items;
    QList<bool> on;
};
void PrintTo(const ToggleStatesCase& c, std::ostream* os) { *os << c.name; }

class GlobalToggleStatesTest : public PopoverSectionsTest, public ::testing::WithParamInterface<ToggleStatesCase> {};

TEST_P(GlobalToggleStatesTest, ShowsTheButtonsTheMacHasInTheirStates)
{
    const ToggleStatesCase& c = GetParam();
    startOn(c.machine);
    GlobalControlsView view;
    EXPECT_EQ(view.visibleItems(), c.items);
    QList<bool> on;
    // Each visible button's image and its "On"/"Off" badge must agree with its own isOn, whatever
    // that state is.
    for (Item item : view.visibleItems()) {
        ASSERT_TRUE(view.button(item));
        on.append(view.button(item)->isOn());
        const auto look = globalcontrols::buttonSpec(item);
        EXPECT_EQ(view.button(item)->currentImage(), view.button(item)->isOn() ? look.activeImage : look.inactiveImage);
        EXPECT_EQ(view.button(item)->badgeText(), view.button(item)->isOn() ? QStringLiteral("On") : QStringLiteral("Off"));
    }
    EXPECT_EQ(on, c.on);
}

// In AllThree the appearance is light, so dark mode is off while night shift and True Tone are on.
// In DarkModeAlone the machine supports neither night shift nor True Tone, so dark mode is the
// only button.
INSTANTIATE_TEST_SUITE_P(
    Machines, GlobalToggleStatesTest,
    ::testing::Values(
        ToggleStatesCase{"DarkModeAlone", machineWith("dark", noNightShift, noTrueTone), {Item::darkMode}, {true}},
        ToggleStatesCase{"AllThree", machineWith("light", nightShiftOn, trueToneOn),
                         {Item::darkMode, Item::nightShift, Item::trueTone}, {false, true, true}},
        ToggleStatesCase{"TrueToneOff", machineWith("light", nightShiftOff, trueToneOff),
                         {Item::darkMode, Item::nightShift, Item::trueTone}, {false, false, false}},
        ToggleStatesCase{"TrueToneUnavailableIsHidden", machineWith("light", nightShiftOff, trueToneUnavailable),
                         {Item::darkMode, Item::nightShift}, {false, false}}),
    [](const auto& info) { return std::string(info.param.name); });

struct TapCase {
    const char* name;
    const char* trueTone;
    Item item;
    bool shownAfter;
    // Picks out, from the simulated appearance, the list of requests it received for this button.
    // Each entry is the state that was asked for, so {true} means one request to turn the setting
    // on.
    std::function<std::vector<bool>(const platform::sim::SimAppearance&)> requests;
    std::vector<bool> expected;
    const char* signal;
};
void PrintTo(const TapCase& c, std::ostream* os) { *os << c.name; }

class GlobalToggleTapTest : public PopoverSectionsTest, public ::testing::WithParamInterface<TapCase> {};

TEST_P(GlobalToggleTapTest, ShowsTheNewStateAtOnceAndAsksTheSystem)
{
    const TapCase& c = GetParam();
    startOn(machineWith("light", nightShiftOff, c.trueTone));
    GlobalControlsView view;
    view.show();
    GlobalToggleButton* button = view.button(c.item);
    ASSERT_TRUE(button);
    // The tap is checked twice: right after the click with no events processed, and again after
    // processing. The state shown at once must already be the new one and must not fall back once
    // the system answers.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(button->isOn(), c.shownAfter) << "before the system answers";
    EXPECT_EQ(c.requests(SimMachine::current().appearance()), c.expected);
    EXPECT_TRUE(signals_.contains(QString::fromLatin1(c.signal)));
    QCoreApplication::processEvents();
    EXPECT_EQ(view.button(c.item)->isOn(), c.shownAfter) << "and after";
}

// Each case starts from light appearance with night shift off. True Tone is on or off as given, so
// a tap asks for the opposite: false for TrueToneWhileEnabled, true for TrueToneWhileDisabled.
INSTANTIATE_TEST_SUITE_P(
    Buttons, GlobalToggleTapTest,
    ::testing::Values(
        TapCase{"DarkMode", trueToneOn, Item::darkMode, true, [](const auto& a) { return a.appearanceSwitches(); }, {true},
                "dark_mode_toggled"},
        TapCase{"NightShift", trueToneOn, Item::nightShift, true, [](const auto& a) { return a.nightShiftRequests(); },
                {true}, "night_shift_toggled"},
        TapCase{"TrueToneWhileEnabled", trueToneOn, Item::trueTone, false,
                [](const auto& a) { return a.trueToneRequests(); }, {false}, "true_tone_toggled"},
        TapCase{"TrueToneWhileDisabled", trueToneOff, Item::trueTone, true,
                [](const auto& a) { return a.trueToneRequests(); }, {true}, "true_tone_toggled"}),
    [](const auto& info) { return std::string(info.param.name); });

// The True Tone button must appear as soon as screenParametersDidChange is posted. The ASSERT
// follows the post with no event processing, so the view has to rebuild its buttons while the
// notification is handled.
TEST_F(PopoverSectionsTest, TrueToneAppearsWhenTheScreensChangeAndDarkModeFollowsTheSystem)
{
    startOn(machineWith("light", nightShiftOff, trueToneUnavailable));
    GlobalControlsView view;
    view.show();
    EXPECT_FALSE(view.button(Item::trueTone));
    SimMachine::current().appearance().setTrueTone({true, true, true});
    platform::NotificationCenter::shared().post(platform::screens::screenParametersDidChange);
    ASSERT_TRUE(view.button(Item::trueTone)) << "shown without reopening the popover";
    EXPECT_TRUE(view.button(Item::trueTone)->isOn());

    // Switched in the system's own settings while the popover is open.
    SimMachine::current().appearance().changeAppearance(true);
    // An appearance change made outside the popover arrives asynchronously, so it is polled for up
    // to 5 s instead of expected at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.button(Item::darkMode)->isOn(); }, 5000));
}

// The section listens for night shift changes only while it is shown. After hide, a change must
// leave the stale "on" state, and a show must read the current state again.
TEST_F(PopoverSectionsTest, TheNightShiftBlockIsHeldOnlyWhileTheSectionIsShown)
{
    startOn(machineWith("light", nightShiftOff, trueToneOn));
    auto& appearance = SimMachine::current().appearance();
    GlobalControlsView view;
    view.show();
    appearance.changeNightShift(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.button(Item::nightShift)->isOn(); }, 5000));

    // What the block queued runs before the section goes.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);

    view.hide();
    appearance.changeNightShift(false);
    // The status notice and anything it queues, but not the window system's own events (an activation
    // of the application also reads the states, rightly).
    for (int i = 0; i < 3; ++i)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    EXPECT_TRUE(view.button(Item::nightShift)->isOn()) << "no block installed: the hidden section heard nothing";

    view.show();
    // Checked without processing events: showing the section reads the states right away.
    EXPECT_FALSE(view.button(Item::nightShift)->isOn()) << "read afresh when shown";
    appearance.changeNightShift(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.button(Item::nightShift)->isOn(); }, 5000)) << "the block is back";
}

// The view is 24 wider than the content width, which is 12 on each side. With content width W, the
// view is W + 24 and every button must lie between 0 and W.
TEST_F(PopoverSectionsTest, ButtonsWrapWithinTheSectionWidth)
{
    startOn(machineWith("light", nightShiftOff, trueToneOn));
    GlobalControlsView view;
    view.show();
    QCoreApplication::processEvents();
    const int contentWidth = ui::popoverContentWidth();
    EXPECT_EQ(view.width(), contentWidth + 24);
    for (Item item : view.visibleItems()) {
        const QRect r = view.button(item)->geometry();
        EXPECT_GE(r.left(), 0);
        EXPECT_LE(r.right(), contentWidth) << "inside the 12-point inset";
    }
}

// --- Presets ---

struct PresetsCase {
    const char* name;
    int presets;
    // qint64 so a case can hold values written by hand, such as -4 or 1000, that the settings
    // window would not allow.
    qint64 maxVisible;
    int buttons;
    QStringList more; // names in the More menu; empty: no More
    // The full "+ Create Preset" label is expected only when there are no presets; otherwise the
    // cases expect just "+ ".
    QString createTitle;
};
void PrintTo(const PresetsCase& c, std::ostream* os) { *os << c.name; }

class PresetsSectionTest : public PopoverSectionsTest, public ::testing::WithParamInterface<PresetsCase> {};

TEST_P(PresetsSectionTest, ShowsTheFirstPresetsMoreAndCreate)
{
    const PresetsCase& c = GetParam();
    startOn(machineWith("light", nightShiftOff, trueToneOn));
    QStringList names;
    for (int i = 1; i <= c.presets; ++i)
        names.append(QStringLiteral("Preset %1").arg(i));
    addPresets(names);
    SettingsKeys::presetsShownUpfront().write(c.maxVisible);

    PresetsContainerView view;
    QStringList shown;
    for (PresetButton* b : view.presetButtons())
        shown.append(b->preset().name);
    // The first c.buttons names, in stored order, become buttons. The rest go to the More menu in
    // order, each name wrapped by ui::isolatedName.
    EXPECT_EQ(shown, names.mid(0, c.buttons));
    MorePresetsButton* more = view.moreButton();
    ASSERT_EQ(bool(more), !c.more.isEmpty());
    if (more) {
        QStringList rows;
        for (QAction* a : more->menu()->actions())
            rows.append(a->text());
        QStringList expected;
        for (const QString& name : c.more)
            expected.append(ui::isolatedName(name));
        EXPECT_EQ(rows, expected);
    }
    ASSERT_TRUE(view.createButton());
    EXPECT_EQ(view.createButton()->options().title, c.createTitle);
    // Whatever the count, the create item comes after every preset button and after More.
    EXPECT_EQ(view.items().back().kind, presetsection::ItemKind::create) << "always last";
}

// "+ Create Preset" is given the text colour for its label by hand: that of the scheme of the moment.
// The switch comes through the global domain, as the system's does, so the section is not rebuilt.
TEST_F(PopoverSectionsTest, TheCreateButtonsLabelFollowsASwitchOfTheScheme)
{
    // The view is built once and the scheme is switched twice under it, dark then light. Each
    // switch must recolour the existing create button without the section being rebuilt.
    startOn(machineWith("light", nightShiftOff, trueToneOn));
    PresetsContainerView view;
    view.show();
    ASSERT_TRUE(view.createButton());
    auto& global = platform::DefaultsDomain::named(QStringLiteral("NSGlobalDomain"));
    for (const ui::ColorScheme scheme : {ui::ColorScheme::dark, ui::ColorScheme::light}) {
        testing_support::setDarkAppearance(scheme == ui::ColorScheme::dark, global);
        EXPECT_EQ(view.createButton()->palette().color(QPalette::PlaceholderText), ui::palette(scheme).text)
            << (scheme == ui::ColorScheme::dark ? "dark" : "light");
    }
}

// Both bounds are included: presetNames(2, 4) gives "Preset 2", "Preset 3", "Preset 4".
QStringList presetNames(int from, int to)
{
    QStringList out;
    for (int i = from; i <= to; ++i)
        out.append(QStringLiteral("Preset %1").arg(i));
    return out;
}

// The number shown up front is clamped to 1...20. SixOfFive shows 5 buttons with Preset 6 in More.
// ZeroShowsOne and NegativeShowsOne show 1 button with the rest in More. AtMostTwenty, with 23
// presets and 1000 requested, shows 20 buttons with Presets 21 to 23 in More.
INSTANTIATE_TEST_SUITE_P(
    Counts, PresetsSectionTest,
    ::testing::Values(PresetsCase{"None", 0, 5, 0, {}, QStringLiteral("+ Create Preset")},
                      PresetsCase{"FiveOfFive", 5, 5, 5, {}, QStringLiteral("+ ")},
                      PresetsCase{"SixOfFive", 6, 5, 5, {QStringLiteral("Preset 6")}, QStringLiteral("+ ")},
                      PresetsCase{"OneShown", 4, 1, 1, presetNames(2, 4), QStringLiteral("+ ")},
                      // A hand-edited setting outside the settings window's 1...20.
                      PresetsCase{"ZeroShowsOne", 3, 0, 1, presetNames(2, 3), QStringLiteral("+ ")},
                      PresetsCase{"NegativeShowsOne", 3, -4, 1, presetNames(2, 3), QStringLiteral("+ ")},
                      PresetsCase{"AtMostTwenty", 23, 1000, 20, presetNames(21, 23), QStringLiteral("+ ")}),
    [](const auto& info) { return std::string(info.param.name); });

// A string stored where the preset list belongs must be handled like no presets: no buttons, no
// More, and the full create label.
TEST_F(PopoverSectionsTest, AnUnreadablePresetListShowsOnlyTheCreateButton)
{
    startOn(machineWith("light", nightShiftOff, trueToneOn));
    platform::DefaultsDomain::standard().setObject(QStringLiteral("com_quenmark_lumivo_presets"), QStringLiteral("not a list"));
    PresetsContainerView view;
    EXPECT_TRUE(view.presetButtons().isEmpty());
    EXPECT_FALSE(view.moreButton());
    EXPECT_EQ(view.createButton()->options().title, QStringLiteral("+ Create Preset"));
}

// Another program rewrites the settings file in place, slowly: half of it, then the rest 300 ms later.
// The section keeps reading the presets meanwhile; reading never writes, so nothing is lost or set aside.
TEST_F(PopoverSectionsTest, ASettingsFileHeldHalfWrittenLosesNothing)
{
    // The two presets and the extra key are written before the view reads anything. The extra key
    // catches any rewrite of the file that drops keys it does not know.
    startOn(machineWith("light", nightShiftOff, trueToneOn));
    addPresets({QStringLiteral("Work"), QStringLiteral("Night")});
    platform::DefaultsDomain& settings = platform::DefaultsDomain::standard();
    ASSERT_TRUE(settings.setObject(QStringLiteral("com_lumivo_test_kept"), QStringLiteral("kept")));
    PresetsContainerView view;
    view.show();
    const QString path = settings.filePath();
    QFile original(path);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray document = original.readAll();
    original.close();
    // Parsed from the bytes read while the file was still whole; this is what the file must hold
    // again at the end.
    const QJsonObject before = QJsonDocument::fromJson(document).object();
    ASSERT_TRUE(before.contains(QStringLiteral("com_quenmark_lumivo_presets")));

    std::atomic<bool> half{false};
    std::atomic<bool> finished{false};
    // The thread truncates the file in place, writes and flushes the first half, then writes the
    // rest 300 ms later. The section therefore sees a truncated, unparsable file for a while.
    std::thread writer([&] {
        QFile inPlace(path);
        if (inPlace.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            inPlace.write(document.left(document.size() / 2));
            inPlace.flush();
            half = true;
            std::this_thread::sleep_for(300ms);
            inPlace.write(document.mid(document.size() / 2));
        }
        // Also set when the file cannot be opened, so the wait loop below still ends.
        half = true;
        finished = true;
    });
    while (!half)
        std::this_thread::sleep_for(1ms);
    QStringList shownMeanwhile;
    // While the file is half written, the view is refreshed about every 10 ms. Any list other than
    // Work, Night is remembered, so an empty or changed list shown at any point fails the test.
    while (!finished) {
        view.refresh();
        QCoreApplication::processEvents();
        QStringList shown;
        for (PresetButton* b : view.presetButtons())
            shown.append(b->preset().name);
        if (shown != QStringList{QStringLiteral("Work"), QStringLiteral("Night")})
            shownMeanwhile = shown;
        std::this_thread::sleep_for(10ms);
    }
    writer.join();
    QTest::qWait(100);
    view.refresh();

    EXPECT_TRUE(shownMeanwhile.isEmpty()) << "the section showed " << shownMeanwhile.join(QLatin1Char(',')).toStdString();
    QFile after(path);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    // Reading the broken file must not write back: the document must equal the one from before,
    // key for key.
    EXPECT_EQ(QJsonDocument::fromJson(after.readAll()).object(), before) << "no key lost, no empty list written";
    // No copy named after the file with an ".unreadable-" suffix may be left beside it.
    EXPECT_TRUE(QDir(QFileInfo(path).absolutePath()).entryList({QFileInfo(path).fileName() + QStringLiteral(".unreadable-*")}).isEmpty());
    EXPECT_EQ(settings.object(QStringLiteral("com_lumivo_test_kept")), QVariant(QStringLiteral("kept")));
    EXPECT_EQ(view.presetButtons().size(), 2);
}

TEST_F(PopoverSectionsTest, NamesFromOutsideAreShownAsTheyAre)
{
    startOn(machineWith("light", nightShiftOff, trueToneOn));
    // Names with markup, an ampersand, a 120-character word and a tab. Only the first three get
    // buttons; the last two go to More.
    const QString longName = QString(120, QLatin1Char('W'));
    const QStringList names{QStringLiteral("<b>Bold</b>"), QStringLiteral("Work & Play"), longName,
                            QStringLiteral("<img src=x>"), QStringLiteral("Tab\there")};
    addPresets(names);
    SettingsKeys::presetsShownUpfront().write(3);
    PresetsContainerView view;
    view.show();
    QCoreApplication::processEvents();
    ASSERT_EQ(view.presetButtons().size(), 3);
    for (PresetButton* b : view.presetButtons()) {
        EXPECT_EQ(b->accessibleName(), b->preset().name);
        EXPECT_LE(b->sizeHint().width(), ui::popoverContentWidth()) << "a long name wraps instead of widening the popover";
        EXPECT_LE(b->geometry().right(), ui::popoverContentWidth());
    }
    PresetButton* bold = view.presetButtons()[0];
    // If the tags were taken as markup, the label would be about as wide as "Bold". Being wider
    // than that plus 20 shows the tags are drawn as text.
    EXPECT_GT(bold->sizeHint().width(), QFontMetrics(bold->font()).horizontalAdvance(QStringLiteral("Bold")) + 20)
        << "the tags are text, not markup";
    EXPECT_GT(view.presetButtons()[2]->sizeHint().height(), view.presetButtons()[0]->sizeHint().height())
        << "the long name takes more lines";

    QStringList rows;
    for (QAction* a : view.moreButton()->menu()->actions())
        rows.append(a->text());
    // The More rows for names[3] and names[4] are those names isolated, passed through menuText,
    // and not interpreted.
    EXPECT_EQ(rows, (QStringList{menuText(ui::isolatedName(names[3])), menuText(ui::isolatedName(names[4]))}));
}

TEST_F(PopoverSectionsTest, ALongNameKeepsToTwoLinesWithTheWholeNameAsTooltip)
{
    startOn(machineWith("light", nightShiftOff, trueToneOn));
    // "Long" repeated 40 times with spaces, then cut to 200 characters below: a long name that has
    // places to break, next to a 200-character word that has none.
    const QString spaced = QStringList(40, QStringLiteral("Long")).join(QLatin1Char(' '));
    const QStringList names{QStringLiteral("Day"), QString(200, QLatin1Char('W')), spaced.left(200),
                            QStringLiteral(u"Evil \u202Eeman"), QStringLiteral("Two\nlines")};
    const auto view = viewShowingAll(names);
    ASSERT_EQ(view->presetButtons().size(), names.size());
    // The height of "Day", a name on one line, is the unit for the height checks below.
    const int oneLine = view->presetButtons()[0]->sizeHint().height();
    for (PresetButton* b : view->presetButtons()) {
        SCOPED_TRACE(b->preset().name.toStdString());
        const QString shown = b->shownName(b->width());
        // U+2068 and U+2069 open and close a first-strong isolate, so a direction character inside
        // a name, like the U+202E case, cannot reorder the text around it.
        EXPECT_TRUE(shown.startsWith(QChar(0x2068)) && shown.endsWith(QChar(0x2069))) << "isolated";
        EXPECT_EQ(b->toolTip(), b->preset().name);
        EXPECT_LT(b->height(), 2 * oneLine) << "two lines at most";
        EXPECT_LE(b->geometry().right(), ui::popoverContentWidth());
    }
    // Indices 1 and 2 are the two 200-character names: each is cut with an ellipsis and takes a
    // second line.
    for (int i : {1, 2}) {
        const QString shown = view->presetButtons()[i]->shownName(view->presetButtons()[i]->width());
        EXPECT_TRUE(shown.contains(QChar(0x2026))) << "cut short";
        EXPECT_GT(view->presetButtons()[i]->height(), oneLine) << "a long name has its second line";
    }
    // The name with U+202E fits and is shown whole, only isolated, with the override kept inside
    // the isolate.
    EXPECT_EQ(view->presetButtons()[3]->shownName(view->presetButtons()[3]->width()), ui::isolatedName(names[3]));
}

// A name of words on two lines breaks between two of them, never inside one ("to s" / "ee"); a word longer
// than a line still breaks inside.
TEST_F(PopoverSectionsTest, ANameOnTwoLinesBreaksBetweenWords)
{
    startOn(machineWith("light", nightShiftOff, trueToneOn));
    const QStringList names{QStringLiteral("A preset with a name of sixty characters, to see wrapping xx"),
                            QStringLiteral("Quote \"this\" and 'that' in a name that is long enough to wrap"),
                            QString(60, QLatin1Char('W'))};
    const auto view = viewShowingAll(names);
    ASSERT_EQ(view->presetButtons().size(), names.size());
    for (PresetButton* b : view->presetButtons()) {
        SCOPED_TRACE(b->preset().name.toStdString());
        // Every name here is long enough to need exactly two lines, and joining the lines must
        // give the drawn name back.
        const QStringList lines = b->shownLines(b->width());
        ASSERT_EQ(lines.size(), 2) << "the name needs its second line";
        EXPECT_EQ(lines.join(QString()), b->shownName(b->width())) << "the lines are the name drawn";
        const bool words = b->preset().name.contains(QLatin1Char(' '));
        // The first line ends with a space exactly when the name has spaces, which means the break
        // fell between words. The 60-letter name has no space and is broken inside its single
        // word.
        EXPECT_EQ(lines[0].endsWith(QLatin1Char(' ')), words) << "first line: " << lines[0].toStdString();
    }
}

// However long a name in the More menu, the menu stays narrow: the name is cut in the middle (its start and
// its end tell names apart) and hovering the row shows it whole.
TEST_F(PopoverSectionsTest, TheMoreMenuCutsLongNamesInTheMiddle)
{
    startOn(machineWith("light", nightShiftOff, trueToneOn));
    // Repeats "Evening reading " until it reaches at least 300 characters, then keeps 299 of them
    // and appends 'Z'. The result is a 300-character name that starts with "Evening" and ends with
    // "Z".
    QString words;
    while (words.size() < 300)
        words += QStringLiteral("Evening reading ");
    words = words.left(299) + QLatin1Char('Z');
    // 5 + 7990 + 5 = 8000 characters with no spaces, so only a cut in the middle keeps both
    // "Begin" and "Final".
    const QString letters = QStringLiteral("Begin") + QString(7990, QLatin1Char('m')) + QStringLiteral("Final");
    // With five up front, A to E become buttons and the More menu holds words, "Late & early" and
    // letters, in that order, which is why there are three rows.
    addPresets({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D"), QStringLiteral("E"),
                words, QStringLiteral("Late & early"), letters});
    SettingsKeys::presetsShownUpfront().write(5);
    PresetsContainerView view;
    view.show();
    ASSERT_TRUE(view.moreButton());
    QMenu* menu = view.moreButton()->menu();
    menu->popup(QPoint(0, 0));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    EXPECT_LT(menu->width(), 600);
    EXPECT_LT(menu->sizeHint().width(), 600);

    const QList<QAction*> rows = menu->actions();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[1]->text(), menuText(ui::isolatedName(QStringLiteral("Late & early")))) << "a name that fits shows whole";
    // Each tuple is a row, its full name and the text its shown label must start and end with. The
    // check goes just inside the isolate marks.
    for (const auto& [row, name, start, end] : {std::tuple{rows[0], words, QStringLiteral("Evening"), QStringLiteral("Z")},
                                                std::tuple{rows[2], letters, QStringLiteral("Begin"), QStringLiteral("Final")}}) {
        SCOPED_TRACE(name.left(10).toStdString());
        const QString shown = row->text();
        EXPECT_TRUE(shown.startsWith(QChar(0x2068) + start)) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(end + QChar(0x2069))) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QChar(0x2026)));
        // Hovered for real: the menu's own tooltip event.
        EXPECT_EQ(testing_support::hoverToolTip(menu, menu->actionGeometry(row).center()).text, name);
        // Hiding the tooltip lets the next row's hover produce a fresh tooltip of its own.
        QToolTip::hideText();
    }
    menu->hide();
}

TEST_F(PopoverSectionsTest, AClickAppliesThePresetAndLightsTheButtonForAWhile)
{
    startOn(machineWith("light", nightShiftOff, trueToneOn));
    addPresets({QStringLiteral("Night")});
    PresetsContainerView view;
    view.show();
    PresetButton* button = view.presetButtons().value(0);
    ASSERT_TRUE(button);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(activations, 1);
    EXPECT_TRUE(button->isActive());
    // 500 ms on the test clock, then events are processed. The refresh that follows the activation
    // must keep the same button object, still lit.
    clock.advance(500ms);
    QCoreApplication::processEvents(); // the refresh after the activation keeps the lit button
    ASSERT_EQ(view.presetButtons().value(0), button);
    // The second click, at 500 ms, applies the preset again but does not restart the light. At 500
    // + 300 = 800 ms the light is off, measured from the first click, and it stays off 500 ms
    // later.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(activations, 2) << "each click applies it";
    clock.advance(300ms);
    EXPECT_FALSE(button->isActive()) << "0.8 s after the first click, whatever came after";
    clock.advance(500ms);
    EXPECT_FALSE(button->isActive());
}

TEST_F(PopoverSectionsTest, AChoiceInMoreAppliesWithoutHighlight)
{
    startOn(machineWith("light", nightShiftOff, trueToneOn));
    addPresets({QStringLiteral("A"), QStringLiteral("B")});
    SettingsKeys::presetsShownUpfront().write(1);
    PresetsContainerView view;
    ASSERT_TRUE(view.moreButton());
    // A preset chosen from More is applied once, and none of the front buttons lights up for it.
    view.moreButton()->menu()->actions().value(0)->trigger();
    EXPECT_EQ(activations, 1);
    for (PresetButton* b : view.presetButtons())
        EXPECT_FALSE(b->isActive());
}

TEST_F(PopoverSectionsTest, AClickedPresetAsksBeforeItsPowerOff)
{
    // An Intel machine with the built-in display and an external display 2 that has a DDC entry.
    // Only display 2's state in the preset asks for power off.
    startOn(R"({"architecture": "x86_64", "displays": [
        {"id": 1, "builtIn": true, "vendor": 1552, "model": 40960, "uuid": "37D8832A-2D66-02CA-B9F7-8F30A301B230"},
        {"id": 2, "vendor": 4268, "model": 41350, "uuid": "9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34", "ddc": {}}]})");
    Preset off;
    off.name = QStringLiteral("Lights Out");
    off.isLegacyPreset = false;
    SavedDisplayState dell;
    dell.displayUuid = QStringLiteral("9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34");
    dell.shouldPowerOff = true;
    // The store appends this after "Day", so the order is Day, Lights Out. With one preset up
    // front Lights Out sits in More; with five it is button 1.
    off.displayState = std::vector<SavedDisplayState>{dell};
    addPresets({QStringLiteral("Day")});
    ASSERT_EQ(PresetStore::shared().addPreset(off), PresetStoreResult::done);
    // Writes are drained and posted events delivered before counting. The count is how many writes
    // sent to simulated display 2 equal this encoded VCP command.
    const auto powerOffs = [] {
        DisplayStore::shared().drainWrites();
        QCoreApplication::sendPostedEvents();
        int n = 0;
        for (const QString& w : simWrites(2))
            n += w == hex(DDC::setVCPFeature(0xD6, 5, false));
        return n;
    };
    SettingsKeys::presetsShownUpfront().write(1);
    PresetsContainerView view;
    ASSERT_TRUE(view.moreButton());
    // Answering 1 cancels the warning: the alert is shown, but no command reaches the display.
    platform::alerts::setPresenter([](const platform::alerts::Alert&) { return 1; }); // Cancel
    view.moreButton()->menu()->actions().value(0)->trigger();
    EXPECT_EQ(alertMessages().size(), 1) << "the power-off warning, asked from the menu";
    EXPECT_EQ(powerOffs(), 0);

    // A second view, built after the setting change, puts Lights Out on a button, so the same
    // warning is also checked for a click.
    SettingsKeys::presetsShownUpfront().write(5);
    PresetsContainerView shown;
    PresetButton* button = shown.presetButtons().value(1);
    ASSERT_TRUE(button);
    ASSERT_EQ(button->preset().name, off.name);
    // Answering 0 accepts: the warning is shown again, the disclaimer setting is stored as
    // accepted, and exactly one power-off write goes out.
    platform::alerts::setPresenter([](const platform::alerts::Alert&) { return 0; }); // I Agree
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(alertMessages().size(), 2);
    EXPECT_TRUE(alertMessages().back().startsWith(QStringLiteral("Turning off your monitor")));
    EXPECT_TRUE(SettingsKeys::powerOffDisclaimerAccepted().read());
    EXPECT_EQ(powerOffs(), 1);
}

TEST_F(PopoverSectionsTest, TheSectionFollowsTheStoreAndTheSetting)
{
    startOn(machineWith("light", nightShiftOff, trueToneOn));
    PresetsContainerView view;
    view.show();
    EXPECT_TRUE(view.presetButtons().isEmpty());
    addPresets({QStringLiteral("A"), QStringLiteral("B")});
    // Both a store change and a settings change reach a shown view asynchronously, so each is
    // polled for up to 5 s.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.presetButtons().size() == 2; }, 5000));
    SettingsKeys::presetsShownUpfront().write(1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.presetButtons().size() == 1 && view.moreButton(); }, 5000));

    // Off screen (the panel closed) it renders nothing, and catches up as it comes on screen.
    view.hide();
    SettingsKeys::presetsShownUpfront().write(5);
    QCoreApplication::processEvents();
    EXPECT_EQ(view.presetButtons().size(), 1);
    // Checked with no event processing: coming on screen makes the view catch up at once, to the
    // two buttons the setting of 5 allows.
    view.show();
    EXPECT_EQ(view.presetButtons().size(), 2);
}

TEST_F(PopoverSectionsTest, TheContextMenuEditsThePresetWhereWindowsExist)
{
    // The same steps run on OS 15 and on OS 12. Only from OS 13 does the context menu offer
    // editing; the OS 12 round checks only that the menu is empty.
    for (const int os : {15, 12}) {
        startOn(machineWith("light", nightShiftOff, trueToneOn, os));
        // Clears the preset left from the previous round, so each round sees only its own
        // "Evening".
        platform::DefaultsDomain::standard().resetForTesting();
        addPresets({QStringLiteral("Evening")});
        PresetsContainerView view;
        QMenu* menu = view.presetButtons().value(0)->makeContextMenu();
        if (os < 13) {
            EXPECT_TRUE(menu->actions().isEmpty());
            continue;
        }
        ASSERT_EQ(menu->actions().size(), 1);
        EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Edit Preset"));
        menu->actions()[0]->trigger();
        QWidget* window = PresetWindows::shared().presetsWindow();
        ASSERT_TRUE(window);
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Edit Preset ") + ui::isolatedName("Evening"));
        window->close();
    }
}

TEST_F(PopoverSectionsTest, CreatingWithoutDisplaysOrWithWindowsOpensNoNamePrompt)
{
    int prompts = 0;
    // Counts calls and answers as if cancelled. No path in this test may call it: without displays
    // an alert is shown, and on OS 15 the editor window opens instead.
    presetsection::namePrompt() = [&] {
        ++prompts;
        return std::optional<QString>();
    };
    startOn(machineWith("light", nightShiftOff, trueToneOn, 15, false));
    {
        PresetsContainerView view;
        view.createButton()->click();
        EXPECT_EQ(alertMessages(), QStringList{QStringLiteral(
                                       "No external displays are connected.\n\nPlease connect an external display to create presets.")});
        EXPECT_FALSE(PresetWindows::shared().presetsWindow());
    }
    // The no-displays alert is cleared, so the empty-list check below covers only the second
    // click.
    platform::alerts::clearShownAlerts();
    startOn(machineWith("light", nightShiftOff, trueToneOn, 15));
    PresetsContainerView view;
    view.createButton()->click();
    EXPECT_TRUE(alertMessages().isEmpty());
    ASSERT_TRUE(PresetWindows::shared().presetsWindow()) << "the preset editor takes over";
    EXPECT_EQ(PresetWindows::shared().presetsWindow()->windowTitle(), QStringLiteral("Presets"));
    EXPECT_EQ(prompts, 0);
}

struct NameCase {
    const char* name;
    // nullopt stands for a cancelled prompt; an empty QString is an answer that was typed but is
    // empty.
    std::optional<QString> typed;
    QStringList alerts;
    QStringList storedAfter;
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class CreateByNameTest : public PopoverSectionsTest, public ::testing::WithParamInterface<NameCase> {};

// Where preset windows do not exist, the create button asks for a name.
TEST_P(CreateByNameTest, StoresAGoodNameAndRefusesTheRest)
{
    // OS 12 has no preset windows, so the create button goes through namePrompt. "Night" already
    // exists, for the duplicate cases.
    const NameCase& c = GetParam();
    startOn(machineWith("light", nightShiftOff, trueToneOn, 12));
    addPresets({QStringLiteral("Night")});
    presetsection::namePrompt() = [&] { return c.typed; };
    PresetsContainerView view;
    view.createButton()->click();
    EXPECT_EQ(alertMessages(), c.alerts);
    QStringList stored;
    // A store that cannot be read counts as an empty list, so such a failure shows as a mismatch
    // instead of a crash.
    for (const Preset& p : PresetStore::shared().loadPresets().value_or(std::vector<Preset>{}))
        stored.append(p.name);
    EXPECT_EQ(stored, c.storedAfter);
    EXPECT_FALSE(PresetWindows::shared().presetsWindow());
}

// Only "New" adds a preset; every refusal leaves just "Night" and shows exactly one alert. "Taken"
// has its own message for an exact match, while the other refusals use the store's own wording.
// TooLong is 300 characters against a limit of 256.
INSTANTIATE_TEST_SUITE_P(
    Names, CreateByNameTest,
    ::testing::Values(
        NameCase{"Cancelled", std::nullopt, {}, {QStringLiteral("Night")}},
        NameCase{"Empty", QString(), {QStringLiteral("Please enter a valid name for your preset.")}, {QStringLiteral("Night")}},
        NameCase{"Taken", QStringLiteral("Night"),
                 {QStringLiteral("A preset with the same name already exists.\n\nYou can manage your existing presets in Lumivo Preferences > Presets")},
                 {QStringLiteral("Night")}},
        NameCase{"New", QStringLiteral("Day"), {}, {QStringLiteral("Night"), QStringLiteral("Day")}},
        // The store keeps names unique ignoring case and refuses a blank one; its refusal is shown.
        NameCase{"TakenInAnotherCase", QStringLiteral("night"),
                 {PresetStore::describe(PresetStoreResult::nameTaken, QStringLiteral("night"))}, {QStringLiteral("Night")}},
        // A name that shows nothing is refused as an empty one.
        NameCase{"OnlySpaces", QStringLiteral("   "), {QStringLiteral("Please enter a valid name for your preset.")}, {QStringLiteral("Night")}},
        NameCase{"OnlyAZeroWidthSpace", QStringLiteral(u"\u200B"), {QStringLiteral("Please enter a valid name for your preset.")},
                 {QStringLiteral("Night")}},
        NameCase{"TakenButForAZeroWidthSpace", QStringLiteral(u"Night\u200B"),
                 {PresetStore::describe(PresetStoreResult::nameTaken, QStringLiteral(u"Night\u200B"))}, {QStringLiteral("Night")}},
        // Fillers show nothing; a control or direction character, or a name past the limit, is refused by name.
        NameCase{"OnlyHangulFillers", QStringLiteral(u"\u3164\u3164"), {QStringLiteral("Please enter a valid name for your preset.")},
                 {QStringLiteral("Night")}},
        NameCase{"EscapeSequence", QStringLiteral("Red\x1B[31m"),
                 {QStringLiteral("A preset name cannot contain control or text-direction characters; this one contains U+001B.")},
                 {QStringLiteral("Night")}},
        NameCase{"Override", QStringLiteral(u"\u202EthgiN"),
                 {QStringLiteral("A preset name cannot contain control or text-direction characters; this one contains U+202E.")},
                 {QStringLiteral("Night")}},
        NameCase{"TooLong", QString(300, QLatin1Char('n')),
                 {QStringLiteral("A preset name can have at most 256 characters; this one has 300.")}, {QStringLiteral("Night")}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

// --- From the keyboard ---

// Every control of the two sections is a Tab stop; Space and Enter press it as a click does.
TEST_F(PopoverSectionsTest, EveryControlOfTheSectionsAnswersSpaceAndEnter)
{
    // With one preset up front, More exists and holds "Day", so each of the four kinds of control
    // is present in one window.
    startOn(machineWith("light", nightShiftOff, trueToneOn, 15));
    addPresets({QStringLiteral("Night"), QStringLiteral("Day")});
    SettingsKeys::presetsShownUpfront().write(1);
    // Both sections share one active window, as they do in the popover. The layout takes ownership
    // of the two views, which go with the window.
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* presets = new PresetsContainerView;
    auto* toggles = new GlobalControlsView;
    column->addWidget(presets);
    column->addWidget(toggles);
    window.show();
    QApplication::setActiveWindow(&window);

    struct Case {
        const char* what;
        std::function<QAbstractButton*()> control;
        std::function<bool()> pressed;
        std::function<void()> undo;
    };
    // Each case has three parts: how to find the control, how to tell that it was pressed, and how
    // to undo the press. Undoing resets the activation count, hides the menu, clicks the toggle
    // back off, or closes the editor, so the second key starts from the same state as the first.
    const Case cases[] = {
        {"a preset", [&] { return static_cast<QAbstractButton*>(presets->presetButtons().value(0)); },
         [&] { return activations == 1; }, [&] { activations = 0; }},
        {"More", [&] { return static_cast<QAbstractButton*>(presets->moreButton()); },
         [&] { return presets->moreButton()->menu()->isVisible(); }, [&] { presets->moreButton()->menu()->hide(); }},
        {"a toggle", [&] { return static_cast<QAbstractButton*>(toggles->button(Item::nightShift)); },
         [&] { return toggles->button(Item::nightShift)->isOn(); },
         [&] { QTest::mouseClick(toggles->button(Item::nightShift), Qt::LeftButton); }},
        {"the create button", [&] { return static_cast<QAbstractButton*>(presets->createButton()); },
         [&] { return PresetWindows::shared().presetsWindow() != nullptr; }, [&] { closePresetsWindow(); }},
    };
    for (const Case& c : cases) {
        for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
            SCOPED_TRACE(testing::Message() << c.what << (key == Qt::Key_Space ? " by Space" : " by Return"));
            QAbstractButton* control = c.control();
            ASSERT_TRUE(control);
            // The TabFocus bit of the focus policy is what makes the control a Tab stop.
            EXPECT_TRUE(control->focusPolicy() & Qt::TabFocus);
            QApplication::setActiveWindow(&window); // again, after a menu or a window of the last press
            control->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(control->hasFocus());
            QTest::keyClick(control, key);
            EXPECT_TRUE(c.pressed());
            // The undo runs before the next key, and events are processed after it so the next
            // press starts clean.
            c.undo();
            QCoreApplication::processEvents();
        }
    }
}

// "More" and the create button are made anew when the presets change: the focus goes to the new one.
TEST_F(PopoverSectionsTest, TheFocusStaysOnMoreAndTheCreateButtonAcrossARefresh)
{
    startOn(machineWith("light", nightShiftOff, trueToneOn, 15));
    addPresets({QStringLiteral("Night"), QStringLiteral("Day")});
    SettingsKeys::presetsShownUpfront().write(1);
    PresetsContainerView view;
    view.show();
    QApplication::setActiveWindow(&view);
    // More is checked first, then the create button. Each gets focus, the presets change, and the
    // focus must be found on the newly made widget.
    for (const auto& control : std::vector<std::function<QWidget*()>>{[&] { return view.moreButton(); },
                                                                        [&] { return view.createButton(); }}) {
        QWidget* before = control();
        ASSERT_TRUE(before);
        before->setFocus(Qt::TabFocusReason);
        // "Later N", where N is the current count, gives each round a name that is new, so the
        // store changes each time.
        addPresets({QStringLiteral("Later %1").arg(PresetStore::shared().loadPresets()->size())});
        view.refresh();
        // A different pointer shows the refresh rebuilt the control instead of keeping the old
        // one.
        ASSERT_NE(control(), before) << "made anew";
        EXPECT_TRUE(control()->hasFocus());
    }
}
