/*
 * Tests the control-mode chooser at several levels. They cover the fixed list of mode entries and
 * the DDC description text chosen by machine string, and what applying a selection does to a
 * connected display and its stored preference. They also cover the shared per-display chooser
 * windows that display cards open, and the chooser view's status line, colours, mouse and keyboard
 * handling. The fixture extends PanelStoreTest: animations go off before start(), and each test
 * ends by closing every registered window and flushing deferred deletions. Tests act through
 * synthetic clicks, tap() or QTest key clicks, then read back the selected mode, status text,
 * stored preference and the DDC writes recorded by setsSeen since the last clearSets.
 */
#include "platform/GuiApplication.h"

#include "PanelTestSupport.h"

#include "ui/DisplayText.h"
#include "panel/ControlModeChooser.h"
#include "panel/DisplayControl.h"
#include "platform/SecretStore.h"
#include "ui/Animation.h"
#include "ui/DisplayText.h"
#include "ui/KeyboardFocus.h"
#include "ui/Scheme.h"

#include <QLabel>
#include <QMouseEvent>
#include <QTest>

using namespace testing_support;

namespace {

// Fixture for the TEST_F cases only; the plain TEST cases exercise free functions and need no
// store or windows.
class ControlModeChooserTest : public PanelStoreTest {
protected:
    void SetUp() override
    {
        PanelStoreTest::SetUp();
        // Animations stay off for the whole test and are switched back on in TearDown, so the
        // setting does not leak into later suites.
        ui::setAnimationsEnabled(false);
        start();
    }
    void TearDown() override
    {
        // The ControlModeWindows registry is shared and outlives a test, so it is emptied here;
        // otherwise openCount in the one-window test would also count windows left by earlier
        // tests.
        ControlModeWindows::shared().closeAll();
        // Closed windows are freed by deferred delete, as the one-window test shows, so posting
        // those events now releases them before the base fixture's TearDown runs.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ui::setAnimationsEnabled(true);
        PanelStoreTest::TearDown();
    }
    static DisplayControlModeSelectionView* chooserIn(QWidget* window)
    {
        // A null window gives null, so callers can pass windowFor's result straight in; findChild
        // returns the first matching descendant.
        return window ? window->findChild<DisplayControlModeSelectionView*>() : nullptr;
    }
    static void click(QWidget* w)
    {
        // The press and release land at the widget's centre in local coordinates, with the global
        // position mapped from the same point.
        const QPointF at(w->width() / 2.0, w->height() / 2.0);
        QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        // sendEvent delivers at once, so the click's effects can be checked as soon as click
        // returns, with no event loop run.
        QCoreApplication::sendEvent(w, &press);
        // The buttons state is NoButton because no button is still held once the left one is
        // released.
        QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &release);
    }
};

} // namespace

// Pins the chooser's five entries in order: titles, display types, distinct ids, each enabled with
// a non-empty description. It also checks that all() gives equal entries every call and that
// forType maps each effective display type to its entry.
TEST(ControlModeDescriptions, FiveEntriesInTheChoosersOrderMadeOnce)
{
    const QList<DisplayControlMode> all = DisplayControlMode::all();
    QStringList titles;
    QList<DisplayType> modes;
    QSet<QUuid> ids;
    for (const DisplayControlMode& m : all) {
        titles << m.title;
        modes << m.mode;
        // A duplicated id would shrink this set below five, which the size check then catches.
        ids.insert(m.id);
        EXPECT_TRUE(m.enabled) << qPrintable(m.title);
        EXPECT_FALSE(m.description.isEmpty()) << qPrintable(m.title);
    }
    EXPECT_EQ(titles, (QStringList{"DDC / CI", "Apple Display Protocol", "Software Mode", "Samsung Smart", "LG Smart"}));
    EXPECT_EQ(modes, (QList<DisplayType>{DisplayType::external, DisplayType::nativelySupported, DisplayType::software,
                                         DisplayType::samsungSmart, DisplayType::lgSmart}));
    EXPECT_EQ(ids.size(), 5);
    // The comparison covers whole entries, ids included, so all() must not mint new ids on each
    // call.
    EXPECT_EQ(DisplayControlMode::all(), all) << "the same entries, ids included, every time";
    EXPECT_EQ(DisplayControlMode::ddc().unavailabilityReason, QStringLiteral("DDC/CI is not available on HDMI in M1"));
    EXPECT_TRUE(DisplayControlMode::appleDisplayProtocol().unavailabilityReason.isEmpty());
    EXPECT_TRUE(DisplayControlMode::appleDisplayProtocol().description.endsWith(
        QStringLiteral("if the \"Automatically adjusts brightness\" setting is enabled in System Preferences > Displays.")));

    // Six effective types against five entries: internal and nativelySupported both map to the
    // same entry, so forType is many-to-one.
    const struct {
        DisplayType effective;
        const DisplayControlMode* entry;
    } starts[] = {
        {DisplayType::internal, &DisplayControlMode::appleDisplayProtocol()},
        {DisplayType::nativelySupported, &DisplayControlMode::appleDisplayProtocol()},
        {DisplayType::external, &DisplayControlMode::ddc()},
        {DisplayType::software, &DisplayControlMode::software()},
        {DisplayType::samsungSmart, &DisplayControlMode::samsungSmart()},
        {DisplayType::lgSmart, &DisplayControlMode::lgSmart()},
    };
    for (const auto& s : starts)
        EXPECT_EQ(DisplayControlMode::forType(s.effective), *s.entry) << int(s.effective);
}

// ddcDescription appends the HDMI note only for the machine string "arm64" exactly. The match is
// case-sensitive, "arm64e" does not count, and a missing machine string gets the plain ending.
TEST(ControlModeDescriptions, TheHDMIParagraphIsForAppleSiliconOnly)
{
    const QString plainEnd = QStringLiteral("show in the built-in menus and interface.");
    // The note starts with two newlines, so it forms its own paragraph after the plain
    // description's last sentence.
    const QString note = QStringLiteral(
        "\n\nThe HDMI port in M1 Macs is currently not supported - the port doesn't forward DDC commands to the display for "
        "an unknown reason. Displays connected to the USB-C & Thunderbolt ports work just fine, and HDMI on M2 Macs also works.");
    const struct {
        std::optional<QString> machine;
        bool withNote;
    } cases[] = {{QStringLiteral("arm64"), true}, {QStringLiteral("x86_64"), false}, {QStringLiteral("arm64e"), false},
                 {QStringLiteral("ARM64"), false}, {std::nullopt, false}};
    for (const auto& c : cases) {
        const QString description = ddcDescription(c.machine);
        // value_or("none") only labels failure output for the nullopt case; m1HDMINote must return
        // an empty string whenever the note does not apply.
        EXPECT_EQ(m1HDMINote(c.machine), c.withNote ? note : QString()) << qPrintable(c.machine.value_or("none"));
        EXPECT_TRUE(description.endsWith(c.withNote ? note : plainEnd)) << qPrintable(c.machine.value_or("none"));
        EXPECT_TRUE(description.startsWith(QStringLiteral("Control your display using the Display Data Channel")));
    }
}

// Each case starts display 2 in the "before" mode with levels 40, 30 and 20, then applies the
// chosen entry. It checks the DDC writes made, the stored mode, that the shown levels are kept,
// that willChange fired, and that no smart controller is left. Smart modes here have no stored
// pairing, so both controller slots stay empty.
TEST_F(ControlModeChooserTest, ChoosingAModeStoresItAndMovesTheLevelsInAndOutOfSoftwareMode)
{
    const struct {
        const char* what;
        DisplayType before;
        const DisplayControlMode* chosen;
        QStringList sets; // reach the monitor over DDC, in order
        DisplayType after;
    } cases[] = {
        {"DDC", DisplayType::external, &DisplayControlMode::ddc(), {}, DisplayType::external},
        {"Apple", DisplayType::external, &DisplayControlMode::appleDisplayProtocol(), {}, DisplayType::nativelySupported},
        {"software from DDC", DisplayType::external, &DisplayControlMode::software(), {"12 70", "10 100"}, DisplayType::software},
        {"software again", DisplayType::software, &DisplayControlMode::software(), {}, DisplayType::software},
        // As the card's menu and the tool do: the monitor takes the levels shown back.
        {"DDC from software", DisplayType::software, &DisplayControlMode::ddc(), {"10 40", "12 30"}, DisplayType::external},
        // A smart set dims in software too: entered from DDC the monitor goes back to neutral; from software
        // the dimming goes on.
        {"Samsung, not paired", DisplayType::external, &DisplayControlMode::samsungSmart(), {"12 70", "10 100"}, DisplayType::samsungSmart},
        {"LG, not paired", DisplayType::software, &DisplayControlMode::lgSmart(), {}, DisplayType::lgSmart},
    };
    for (const auto& c : cases) {
        // Every iteration reuses display 2, so the starting mode is set from the table each time
        // rather than carried over from the previous case.
        editPreference(2, [&c](DisplayPreference& p) { p.preferredControlMode = c.before; });
        const DisplayPtr display = connected(2);
        display->setBrightness(40);
        display->setContrast(30);
        display->setVolume(20);
        // Clearing after the level setters means setsSeen counts only writes made by
        // applyControlModeSelection, not any the setters made.
        clearSets(2);
        int announcements = 0;
        // The connection is kept so it can be dropped right after the call; the lambda captures
        // the local counter by reference.
        const auto watch = QObject::connect(display.get(), &Display::willChange, [&announcements] { ++announcements; });
        applyControlModeSelection(display, *c.chosen);
        QObject::disconnect(watch);
        EXPECT_EQ(setsSeen(2), c.sets) << c.what;
        EXPECT_EQ(preference(2)->preferredControlMode, c.after) << c.what;
        // The old path is reset, but the levels shown stay: the new mode starts from them.
        EXPECT_EQ(display->brightness(), 40) << c.what;
        EXPECT_EQ(display->contrast(), 30) << c.what;
        EXPECT_EQ(display->volume(), 20) << c.what;
        // At least one announcement is required; the exact count is left open.
        EXPECT_GE(announcements, 1) << c.what;
        EXPECT_FALSE(display->samsungController()) << c.what;
        EXPECT_FALSE(display->lgController()) << c.what;
    }
}

// The titles and descriptions, greyed for a mode that cannot be chosen, follow a switch of the scheme.
TEST_F(ControlModeChooserTest, TheOpenChooserFollowsASwitchOfTheScheme)
{
    QList<DisplayControlMode> modes = DisplayControlMode::all();
    // Entry 1 is disabled and given a reason so the view has greyed labels to check.
    modes[1].enabled = false;
    modes[1].unavailabilityReason = QStringLiteral("Not available");
    DisplayControlModeSelectionView view(connected(2), modes, modes[0]);
    view.show();
    // The dark or light appearance is written to the global defaults domain, and the open view is
    // expected to pick up the change with no other call.
    auto& global = platform::DefaultsDomain::named(QStringLiteral("NSGlobalDomain"));
    for (const ui::ColorScheme scheme : {ui::ColorScheme::dark, ui::ColorScheme::light}) {
        SCOPED_TRACE(scheme == ui::ColorScheme::dark ? "dark" : "light");
        testing_support::setDarkAppearance(scheme == ui::ColorScheme::dark, global);
        const ui::Palette colours = ui::palette(scheme);
        int greys = 0;
        for (const QLabel* label : view.findChildren<QLabel*>()) {
            const QColor ink = label->palette().color(QPalette::Active, QPalette::WindowText);
            // Each label must use the current scheme's text or secondary colour, so a label still
            // in the previous scheme's colour fails.
            EXPECT_TRUE(ink == colours.text || ink == colours.secondaryText) << label->text().toStdString();
            greys += ink == colours.secondaryText;
        }
        // Two is a floor: the disabled entry's title and description must both be grey, and other
        // labels may be grey too.
        EXPECT_GE(greys, 2) << "the title and description of the mode that cannot be chosen";
    }
}

TEST_F(ControlModeChooserTest, ASmartModeConnectsANewControllerFromTheStoredPairingAndDropsTheOld)
{
    TemporarySecrets secrets;
    FakeControllerFactories factories;
    // ASSERT stops the test if the pairings for display 3 cannot be stored, since every later
    // expectation depends on them.
    ASSERT_TRUE(storePairings(3, secrets.store));
    // The display already has a controller of each kind.
    connected(3)->setSamsungController(std::make_shared<FakeSamsung>(factories.journal, QStringLiteral("old-samsung")));
    connected(3)->setLgController(std::make_shared<FakeLG>(factories.journal, QStringLiteral("old-lg")));
    // A weak_ptr watches the first controller without keeping it alive, so expired() later shows
    // whether anything still holds it.
    std::weak_ptr<SamsungSmartController> oldSamsung = connected(3)->samsungController();

    applyControlModeSelection(connected(3), DisplayControlMode::samsungSmart());
    applyControlModeSelection(connected(3), DisplayControlMode::lgSmart());
    // The journal order shows that each old controller is disconnected before the new one reads
    // the stored connection info and connects, and that the first smart switch finishes before the
    // second begins.
    EXPECT_EQ(*factories.journal, (QStringList{"old-samsung disconnect", "samsung1 info 127.0.0.2 48151623", "samsung1 connect",
                                               "old-lg disconnect", "lg1 info 127.0.0.3 lg-key", "lg1 connect"}));
    EXPECT_TRUE(oldSamsung.expired()) << "nothing keeps the replaced controller";
    // After switching to the LG mode, the Samsung slot still holds the controller made by the
    // factory from the pairing, not a cleared slot.
    EXPECT_EQ(connected(3)->samsungController(), factories.samsung[0].lock()) << "leaving Samsung mode keeps its controller";
    EXPECT_EQ(preference(3)->preferredControlMode, DisplayType::lgSmart);
    EXPECT_EQ(preference(3)->samsungSmartConnectionInfo->ipAddress, QStringLiteral("127.0.0.2")) << "the pairing stays";
    // Both slots are emptied before the fakes' factories and journal go out of scope at the end of
    // the test.
    connected(3)->setSamsungController(nullptr);
    connected(3)->setLgController(nullptr);
}

TEST_F(ControlModeChooserTest, OneWindowPerDisplayWhateverTheCardsDo)
{
    // Every openControlTypeExplanation call records open_control_tutorial, even when the window
    // already exists, which gives three entries from three calls.
    RecordedSignals signalsSent;
    auto card = std::make_unique<DisplayControl>(connected(2), 0, *store);
    card->bridge().openControlTypeExplanation();
    // Windows are looked up by display, not by card, which is why a replaced card finds the same
    // window.
    QWidget* window = ControlModeWindows::shared().windowFor(*connected(2));
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Lumivo"));
    EXPECT_EQ(chooserIn(window)->size(), QSize(900, 620));
    EXPECT_EQ(chooserIn(window)->selectedMode(), DisplayControlMode::ddc());

    // Asked again, and by the card of a later render: the same window.
    card->bridge().openControlTypeExplanation();
    // Replacing the card destroys the first one, and the window it opened stays registered.
    card = std::make_unique<DisplayControl>(connected(2), 0, *store);
    card->bridge().openControlTypeExplanation();
    EXPECT_EQ(ControlModeWindows::shared().windowFor(*connected(2)), window);
    EXPECT_EQ(ControlModeWindows::shared().openCount(), 1);
    EXPECT_EQ(signalsSent.sent, (QStringList{"open_control_tutorial", "open_control_tutorial", "open_control_tutorial"}));

    // Another display has its own; the built-in panel starts at Apple Display Protocol.
    DisplayControl other(connected(1), 1, *store);
    other.bridge().openControlTypeExplanation();
    EXPECT_EQ(ControlModeWindows::shared().openCount(), 2);
    EXPECT_EQ(chooserIn(ControlModeWindows::shared().windowFor(*connected(1)))->selectedMode(),
              DisplayControlMode::appleDisplayProtocol());

    // Closed, it is made anew on the next opening.
    QPointer<QWidget> closed = window;
    window->close();
    // Closing removes the registry entry at once, even though the widget is only deleted when
    // deferred deletes are processed.
    EXPECT_FALSE(ControlModeWindows::shared().windowFor(*connected(2)));
    card->bridge().openControlTypeExplanation();
    QWidget* fresh = ControlModeWindows::shared().windowFor(*connected(2));
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh, closed.data());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(closed) << "a closed window is released";
    // Two open windows: the fresh one for display 2 and display 1's.
    EXPECT_EQ(ControlModeWindows::shared().openCount(), 2);
}

TEST_F(ControlModeChooserTest, AWindowOutlivesTheCardThatOpenedItAndActsOnTheLiveDisplay)
{
    // The stored name, not the display's own, is what the status line must show, wrapped by
    // ui::isolatedName.
    editPreference(2, [](DisplayPreference& p) { p.displayName = QStringLiteral("Left & desk"); });
    auto card = std::make_unique<DisplayControl>(connected(2), 0, *store);
    card->bridge().openControlTypeExplanation();
    // The card goes first; the window must keep working with no card alive.
    card.reset();
    QCoreApplication::processEvents();
    DisplayControlModeSelectionView* chooser = chooserIn(ControlModeWindows::shared().windowFor(*connected(2)));
    ASSERT_TRUE(chooser);
    EXPECT_EQ(chooser->statusText(), ui::isolatedName(QStringLiteral("Left & desk")) + QStringLiteral(" is using DDC / CI."));
    EXPECT_EQ(chooser->findChild<QLabel*>(QStringLiteral("ControlModeStatus"))->text(), chooser->statusText());

    // A refresh may make new display objects: a click acts on the display as it is now.
    refreshAndWait(*store);
    clearSets(2);
    // Row 2 is Software Mode in all()'s order; coming from DDC, it produces the same two writes as
    // the software-from-DDC case above.
    click(chooser->row(2));
    EXPECT_EQ(chooser->display(), connected(2));
    EXPECT_EQ(chooser->selectedMode(), DisplayControlMode::software());
    EXPECT_EQ(chooser->statusText(), ui::isolatedName(QStringLiteral("Left & desk")) + QStringLiteral(" is using Software Mode."));
    EXPECT_EQ(preference(2)->preferredControlMode, DisplayType::software);
    EXPECT_EQ(setsSeen(2), (QStringList{"12 70", "10 100"}));
    // The live display's brightness reads 100 once software mode is applied.
    EXPECT_EQ(connected(2)->brightness(), 100);

    // Opened again from a later card: the same window and chooser.
    DisplayControl later(connected(2), 0, *store);
    later.bridge().openControlTypeExplanation();
    // The chooser pointer is unchanged, so a later card reuses the existing window rather than
    // building a new view.
    EXPECT_EQ(chooserIn(ControlModeWindows::shared().windowFor(*connected(2))), chooser);
}

// A name written right to left stands in the status line as it is, and the sentence still reads left to right.
TEST_F(ControlModeChooserTest, ARightToLeftNameLeavesTheStatusLineReadingLeftToRight)
{
    const QString name = QStringLiteral(u"\u0634\u0627\u0634\u0629 \"\u0627\u0644\u0643\u0628\u064A\u0631\u0629\" 'DELL'");
    editPreference(2, [&](DisplayPreference& p) { p.displayName = name; });
    DisplayControlModeSelectionView chooser(connected(2), DisplayControlMode::all(), DisplayControlMode::ddc());
    // contains() checks that the name appears unaltered inside whatever isolation marks surround
    // it.
    EXPECT_TRUE(chooser.statusText().contains(name));
    // isRightToLeft would be true for the whole sentence if the name's direction took it over.
    EXPECT_FALSE(chooser.statusText().isRightToLeft()) << "a right-to-left name turned the sentence round";
}

TEST_F(ControlModeChooserTest, WithoutAStoredPreferenceAClickOnlyMovesTheMark)
{
    // This display has no stored preference; the status text shows its name as "Projector".
    auto display = std::make_shared<DisplayWithoutUUID>();
    DisplayControlModeSelectionView chooser(display, DisplayControlMode::all(), DisplayControlMode::ddc());
    EXPECT_EQ(chooser.statusText(), ui::isolatedName(QStringLiteral("Projector")) + QStringLiteral(" is using DDC / CI."));
    // Selecting software mode moves the mark and the status text, but levels stay at 50, since
    // with no preference nothing is applied.
    chooser.tap(2);
    EXPECT_EQ(chooser.selectedMode(), DisplayControlMode::software());
    EXPECT_EQ(chooser.statusText(), ui::isolatedName(QStringLiteral("Projector")) + QStringLiteral(" is using Software Mode."));
    EXPECT_EQ(display->brightness(), 50);
    EXPECT_EQ(display->contrast(), 50);
    // An index past the last row is ignored and the selection stays as it was.
    chooser.tap(9); // no such row
    EXPECT_EQ(chooser.selectedMode(), DisplayControlMode::software());
}

// Each mode that can be chosen is a Tab stop in the order listed, the keys start at the mode in use, and
// Space or Enter on an entry chooses it as a click does.
TEST_F(ControlModeChooserTest, TheKeyboardReachesEveryModeThatCanBeChosenAndSpaceOrEnterChoosesIt)
{
    auto display = std::make_shared<DisplayWithoutUUID>();
    QList<DisplayControlMode> modes = DisplayControlMode::all();
    // Entry 1 is disabled, so it must drop out of the Tab order and ignore keys.
    modes[1].enabled = false;
    // The view starts at entry 3, so focus must begin on row 3 rather than the first row.
    DisplayControlModeSelectionView chooser(display, modes, modes[3]);
    chooser.show();
    // The view must be the active window for hasFocus to report true.
    QApplication::setActiveWindow(&chooser);
    EXPECT_EQ(ui::tabStops(&chooser), (QList<QWidget*>{chooser.row(0), chooser.row(2), chooser.row(3), chooser.row(4)}));
    EXPECT_TRUE(chooser.row(3)->hasFocus());

    const struct {
        int row;
        Qt::Key key;
    } presses[] = {{0, Qt::Key_Space}, {4, Qt::Key_Return}, {2, Qt::Key_Enter}, {1, Qt::Key_Space}};
    const DisplayControlMode* expected = &modes[3];
    for (const auto& press : presses) {
        SCOPED_TRACE(press.row);
        QWidget* row = chooser.row(press.row);
        QTest::keyClick(row, press.key);
        // A key on a disabled row changes nothing, so the expected entry only moves for enabled
        // rows.
        if (row->isEnabled())
            expected = &modes[press.row];
        EXPECT_EQ(chooser.selectedMode(), *expected);
    }
}
