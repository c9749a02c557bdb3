/*
 * Tests the two keyboard-shortcut panes: the global pane, with one recorder per stepping action,
 * and the custom pane, with a section of input-switch recorders for each DDC display plus a
 * section for bindings whose display is not listed. The fixture builds its own DisplayStore on a
 * simulated four-display machine and installs a fresh KeyboardShortcuts::Registry as the shared
 * one, so that recordings land where the test can read and reset them. Tests record through the
 * widgets with a click followed by a key, then check the registry, the recorder's displayed text
 * and, on a conflict, its refusal, holder and clear controls. TearDown detaches the registry
 * before destroying it.
 */
#include "platform/GuiApplication.h"

#include "TestSupport.h"

#include "core/DisplayPreferences.h"
#include "core/DisplayStore.h"
#include "input/KeyboardShortcuts.h"
#include "platform/KeyEvents.h"
#include "platform/sim/SimKeyEvents.h"
#include "platform/sim/SimMachine.h"
#include "settings/CustomShortcutsSettingsView.h"
#include "settings/GlobalShortcutsSettingsView.h"
#include "settings/SettingsWindow.h"
#include "settings/ShortcutRecorder.h"
#include "ui/DisplayText.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace settings;
using namespace testing_support;
using KeyboardShortcuts::Shortcut;

namespace {

// The flags that a recording made with Control and Alt is stored with, as the recordings below
// expect.
constexpr uint64_t ctrlOpt = platform::keys::flagControl | platform::keys::flagOption;

class ShortcutPanesTest : public OwnStoreTest<DisplayStore> {
protected:
    void SetUp() override
    {
        OwnStoreTest::SetUp();
        useMachine(fourDisplayMachine("arm64"));
        // The store is refreshed before any pane is built, so the connected displays are known
        // when sections are made.
        refreshAndWait(installStore());
        registry = std::make_unique<KeyboardShortcuts::Registry>();
        // Installed before any view exists, so recorders and panes read and write this registry.
        KeyboardShortcuts::Registry::setSharedForTesting(registry.get());
    }
    void TearDown() override
    {
        // Detached before the reset, so the shared pointer never refers to a deleted registry.
        KeyboardShortcuts::Registry::setSharedForTesting(nullptr);
        registry.reset();
        OwnStoreTest::TearDown();
    }
    static void record(ShortcutRecorder* recorder, Qt::Key key, Qt::KeyboardModifiers modifiers)
    {
        // The click starts recording and the key click finishes it.
        QTest::mouseClick(recorder, Qt::LeftButton);
        QTest::keyClick(recorder, key, modifiers);
    }
    // The text of the label in the row that holds `recorder`.
    static QString rowLabel(ShortcutRecorder* recorder)
    {
        // The label is a sibling of the recorder under the same row widget.
        const auto* label = recorder->parentWidget()->findChild<QLabel*>(QStringLiteral("FormRowLabel"));
        return label ? label->text() : QString();
    }

    std::unique_ptr<KeyboardShortcuts::Registry> registry;
};

TEST_F(ShortcutPanesTest, TheSettingsWindowShowsBothPanes)
{
    const auto panes = LumivoSettings::panes();
    ASSERT_EQ(panes.size(), 8);
    EXPECT_EQ(panes[4].title, "Global Keyboard Shortcuts");
    EXPECT_EQ(panes[5].title, "Custom Keyboard Shortcuts");
    // content() returns a new widget, owned here by the unique_ptr.
    std::unique_ptr<QWidget> global(panes[4].content());
    std::unique_ptr<QWidget> custom(panes[5].content());
    EXPECT_TRUE(qobject_cast<GlobalShortcutsSettingsView*>(global.get()));
    EXPECT_TRUE(qobject_cast<CustomShortcutsSettingsView*>(custom.get()));
}

TEST_F(ShortcutPanesTest, TheGlobalPaneHasARecorderPerSteppingName)
{
    const std::vector<std::pair<QString, std::vector<ShortcutRow>>> expected{
        {"Brightness", {{"Decrease brightness", "decreaseBrightness"}, {"Increase brightness", "increaseBrightness"}}},
        {"Contrast", {{"Decrease contrast", "decreaseContrast"}, {"Increase contrast", "increaseContrast"}}},
        {"Volume", {{"Decrease volume", "decreaseVolume"}, {"Increase volume", "increaseVolume"}}},
    };
    const auto sections = GlobalShortcutsSettingsView::shortcutSections();
    ASSERT_EQ(sections.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(sections[i].header, expected[i].first);
        EXPECT_EQ(sections[i].rows, expected[i].second);
    }

    GlobalShortcutsSettingsView pane;
    // Sized and shown so recorders get real widths for the width check below.
    pane.resize(700, 600);
    pane.show();
    ASSERT_EQ(pane.sections().size(), 3);
    EXPECT_EQ(pane.sections()[2]->header()->text(), "Volume");
    EXPECT_EQ(pane.findChildren<ShortcutRecorder*>().size(), 6);
    // Only stepping names get recorders; mute has none.
    EXPECT_FALSE(pane.recorder(QStringLiteral("mute")));
    for (const auto& section : expected) {
        for (const ShortcutRow& row : section.second) {
            ShortcutRecorder* recorder = pane.recorder(row.shortcut);
            ASSERT_TRUE(recorder) << row.shortcut.toStdString();
            EXPECT_EQ(rowLabel(recorder), row.label);
            // An unbound recorder shows its prompt rather than an empty field.
            EXPECT_EQ(recorder->displayedText(), "Record Shortcut");
            EXPECT_GE(recorder->width(), 220);
        }
    }
}

TEST_F(ShortcutPanesTest, ABindingRecordedInTheGlobalPaneActsAtOnce)
{
    int steps = 0;
    QObject context;
    // Counts key-up triggers of increaseVolume, to prove that the recorded binding is live.
    registry->onKeyUp(KeyboardShortcuts::Name(QStringLiteral("increaseVolume")), &context, [&] { ++steps; });
    // Bound directly in the registry; the pane must show it as soon as it is built.
    ASSERT_EQ(registry->setShortcut(Shortcut{2, ctrlOpt}, QStringLiteral("decreaseVolume")),
              KeyboardShortcuts::Registry::SetResult::done);

    GlobalShortcutsSettingsView pane;
    pane.show();
    EXPECT_EQ(pane.recorder(QStringLiteral("decreaseVolume"))->displayedText(), "⌃⌥D");
    record(pane.recorder(QStringLiteral("increaseVolume")), Qt::Key_U, Qt::ControlModifier | Qt::AltModifier);
    // Recording Control+Alt+U stores key code 32 with the Control and Option flags.
    EXPECT_EQ(registry->shortcut(QStringLiteral("increaseVolume")), (Shortcut{32, ctrlOpt}));

    // The key the recorder stored is the key the session reports.
    auto& keys = platform::sim::SimMachine::current().keyEvents();
    // The simulated session reports the stored code; the handler fires on key up.
    keys.keyDown(32, ctrlOpt);
    keys.keyUp(32, ctrlOpt);
    // Pumps the event loop until the handler has run once, or fails.
    EXPECT_TRUE(serveUntil([&] { return steps == 1; }));

    // Clearing one leaves the others.
    ShortcutRecorder* increase = pane.recorder(QStringLiteral("increaseVolume"));
    // Clicks the centre of that recorder's own clear button.
    QTest::mouseClick(increase, Qt::LeftButton, Qt::NoModifier, increase->clearButtonRect().center());
    EXPECT_FALSE(registry->shortcut(QStringLiteral("increaseVolume")));
    EXPECT_EQ(registry->shortcut(QStringLiteral("decreaseVolume")), (Shortcut{2, ctrlOpt}));
}

TEST_F(ShortcutPanesTest, TheCustomPaneHasASectionPerDDCDisplay)
{
    // A name containing markup must be shown literally, which the PlainText format check below
    // ensures.
    editPreference(*connected(3), [](DisplayPreference& p) { p.displayName = QStringLiteral("<b>Left</b>"); });
    CustomShortcutsSettingsView pane;
    pane.resize(700, 600);
    pane.show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(pane.emptyState());
    // Three of the four connected displays get sections, one per DDC display.
    ASSERT_EQ(pane.displaySections().size(), 3);
    const std::vector<QString> titles{"DELL U2720Q", "<b>Left</b>", "AOC 24B2XH"};
    const auto sections = pane.rows().sections();
    for (int i = 0; i < 3; ++i) {
        FormSection* form = pane.displaySections()[i];
        EXPECT_EQ(form->header()->text(), titles[i]);
        EXPECT_EQ(form->header()->textFormat(), Qt::PlainText);
        const auto recorders = form->findChildren<ShortcutRecorder*>();
        // Each section holds 21 recorders, whose names and labels follow the rows model in order.
        ASSERT_EQ(recorders.size(), 21);
        for (int r = 0; r < 21; ++r) {
            EXPECT_EQ(recorders[r]->name(), sections[i].rows[r].shortcutName);
            EXPECT_EQ(rowLabel(recorders[r]), sections[i].rows[r].label);
        }
    }
    // A binding recorded for one display does not show under another.
    record(pane.displaySections()[0]->findChildren<ShortcutRecorder*>()[2], Qt::Key_1,
           Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(pane.displaySections()[0]->findChildren<ShortcutRecorder*>()[2]->displayedText(), "⌃⌥1");
    EXPECT_EQ(pane.displaySections()[1]->findChildren<ShortcutRecorder*>()[2]->displayedText(), "Record Shortcut");
    // The first section belongs to connected(2): its key is the display's UUID plus "_input_17",
    // and recording Control+Alt+1 stores code 18.
    EXPECT_EQ(registry->shortcut(connected(2)->displayUUID().value() + "_input_17"), (Shortcut{18, ctrlOpt}));
}

TEST_F(ShortcutPanesTest, ARecordingSurvivesSliderTicks)
{
    CustomShortcutsSettingsView pane;
    pane.show();
    // A QPointer, so that a rebuild that deletes the recorder shows up as null.
    QPointer<ShortcutRecorder> recorder = pane.recorders().at(5);
    QTest::mouseClick(recorder, Qt::LeftButton);
    ASSERT_TRUE(recorder->isRecording());
    const DisplayPtr dell = connected(2);
    // Slider ticks change values only, so the pane keeps its widgets and the recording in
    // progress.
    for (int value : {30, 31, 32, 33})
        sliderTick(*store, *dell, value);
    ASSERT_TRUE(recorder);
    EXPECT_TRUE(recorder->isRecording());
    QTest::keyClick(recorder, Qt::Key_F6);
    // A function key alone is accepted, and is stored with no modifier flags.
    EXPECT_EQ(registry->shortcut(recorder->name()), (Shortcut{97, 0}));

    // A change of what is listed does rebuild.
    editPreference(*dell, [](DisplayPreference& p) { p.displayName = QStringLiteral("Main"); });
    QCoreApplication::processEvents();
    // A rename rebuilds the sections, deleting the old recorder.
    EXPECT_FALSE(recorder);
    EXPECT_EQ(pane.displaySections().front()->header()->text(), "Main");
    // The binding lives in the registry, so the rebuilt recorder still shows it.
    EXPECT_EQ(pane.recorders().at(5)->displayedText(), "F6");
}

TEST_F(ShortcutPanesTest, TheCustomPaneFollowsTheDisplaysOnlyWhileShown)
{
    CustomShortcutsSettingsView pane;
    pane.show();
    // The rows model's generation changes on each rebuild; it is read here to show that none
    // happens while hidden.
    const int generation = pane.rows().generation();
    pane.hide();
    // Only connected(1) is left, and it is not a DDC display.
    store->setConnectedDisplays({connected(1)});
    QCoreApplication::processEvents();
    EXPECT_EQ(pane.rows().generation(), generation);
    EXPECT_EQ(pane.displaySections().size(), 3);

    // Shown again with no DDC display: the explanation stays, the empty state follows it.
    pane.show();
    EXPECT_TRUE(pane.displaySections().isEmpty());
    ASSERT_TRUE(pane.emptyState());
    ASSERT_EQ(pane.sections().size(), 2);
    EXPECT_EQ(pane.sections()[1], pane.emptyState());
    QStringList texts;
    for (QLabel* label : pane.sections()[0]->findChildren<QLabel*>() + pane.emptyState()->findChildren<QLabel*>())
        if (!label->text().isEmpty())
            texts << label->text();
    EXPECT_EQ(texts, (QStringList{"Configure keyboard shortcuts to switch input sources for each external display.",
                                  "No External Displays",
                                  "Connect an external display with the DDC Control Mode to configure input source "
                                  "keyboard shortcuts."}));

    // A display switched to DDC in its preference comes back with its section.
    editPreference(*connected(1), [](DisplayPreference& p) { p.preferredControlMode = DisplayType::external; });
    QCoreApplication::processEvents();
    EXPECT_FALSE(pane.emptyState());
    ASSERT_EQ(pane.displaySections().size(), 1);
    EXPECT_EQ(pane.sections().size(), 2);
}

TEST_F(ShortcutPanesTest, ARefusalNamesWhatHoldsTheCombinationAndOffersToClearIt)
{
    // The DELL switched out of DDC, and a display that is not connected but was named before.
    editPreference(*connected(2), [](DisplayPreference& p) { p.preferredControlMode = DisplayType::software; });
    DisplayPreferencesStore::shared().save(
        DisplayPreference::makeNew(QStringLiteral("0A1B2C3D-0000-4000-8000-00000000AB12"), QStringLiteral("Studio"),
                                   DisplayType::external));
    // A 200-character name, to force the refusal text to be shortened.
    const QString longName(200, QLatin1Char('W'));
    DisplayPreferencesStore::shared().save(
        DisplayPreference::makeNew(QStringLiteral("0A1B2C3D-0000-4000-8000-00000000AB13"), longName, DisplayType::external));
    const QString dell = connected(2)->displayUUID().value();
    const QString lg = connected(3)->displayUUID().value();
    struct Case {
        QString holder;
        QString refusal;
        bool nameCut = false; // the field cuts the holder's name in the middle; its tooltip has it whole
    };
    const std::vector<Case> cases{
        {"increaseVolume", "⌃⌥1 is already used by Increase volume"},
        {"preset_activate_Movie night_input_17", "⌃⌥1 is already used by Activate preset \"" + ui::isolatedName("Movie night_input_17") + "\""},
        {lg + "_input_18", "⌃⌥1 is already used by Switch LG HDR 4K to HDMI 2"},
        {dell + "_input_17", "⌃⌥1 is already used by Switch DELL U2720Q to HDMI 1 (display not listed)"},
        {"0A1B2C3D-0000-4000-8000-00000000AB12_input_144",
         "⌃⌥1 is already used by Switch Studio to LG Monitor Specific: HDMI 1 (display not listed)"},
        {"ABC-123_input_17", "⌃⌥1 is already used by Switch to HDMI 1 (display not listed)"},
        {"0A1B2C3D-0000-4000-8000-00000000AB13_input_17",
         "⌃⌥1 is already used by Switch " + longName + " to HDMI 1 (display not listed)", true},
    };
    GlobalShortcutsSettingsView pane;
    pane.resize(700, 600);
    pane.show();
    ShortcutRecorder* recorder = pane.recorder(QStringLiteral("decreaseBrightness"));
    ASSERT_TRUE(recorder);
    // The height of a recorder with no message, the baseline for wrap growth and its return.
    const int oneLine = recorder->height();
    // The nested rows of the form lay out over a few turns of the event loop.
    const auto settle = [] {
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
    };
    // Toggled before each case, so the first case clears by keyboard, the second by click, and so
    // on in turn.
    bool byKeyboard = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.holder.toStdString());
        // Taken by a click, and by Delete or Backspace, which alone make no shortcut.
        byKeyboard = !byKeyboard;
        // The holder takes Control+Alt+1 (code 18), so recording the same combination below is
        // refused.
        ASSERT_EQ(registry->setShortcut(Shortcut{18, ctrlOpt}, c.holder), KeyboardShortcuts::Registry::SetResult::done);
        record(recorder, Qt::Key_1, Qt::ControlModifier | Qt::AltModifier);
        settle();
        EXPECT_EQ(recorder->toolTip(), c.refusal);
        if (c.nameCut) {
            EXPECT_TRUE(recorder->refusal().startsWith("⌃⌥1 is already used by Switch WWW"));
            EXPECT_TRUE(recorder->refusal().contains(QStringLiteral("…")));
            EXPECT_TRUE(recorder->refusal().endsWith("WWW to HDMI 1 (display not listed)"));
            EXPECT_LT(recorder->refusal().size(), 160);
        } else {
            EXPECT_EQ(recorder->refusal(), c.refusal);
        }
        EXPECT_EQ(recorder->holder(), c.holder);
        // A refused recording binds nothing to the recorder's own name.
        EXPECT_FALSE(registry->shortcut(recorder->name()));
        // The message wraps rather than being cut: the field grows in its row.
        EXPECT_EQ(recorder->height(), recorder->heightForWidth(recorder->width()));
        EXPECT_GT(recorder->height(), oneLine);
        EXPECT_LE(recorder->width(), pane.viewport()->width()); // a long name is broken, never widening the row

        // The long-name case uses Backspace and the others Delete, so both keys are shown to clear
        // the holder.
        if (byKeyboard)
            QTest::keyClick(recorder, c.nameCut ? Qt::Key_Backspace : Qt::Key_Delete);
        else
            QTest::mouseClick(recorder, Qt::LeftButton, Qt::NoModifier, recorder->clearHolderRect().center());
        // Clearing removes the holder's binding but keeps the recorder recording, so the same
        // combination can be retried at once.
        EXPECT_FALSE(registry->shortcut(c.holder));
        EXPECT_TRUE(recorder->isRecording());
        EXPECT_TRUE(recorder->refusal().isEmpty());
        EXPECT_FALSE(recorder->holder());
        EXPECT_TRUE(recorder->clearHolderRect().isEmpty());
        QTest::keyClick(recorder, Qt::Key_1, Qt::ControlModifier | Qt::AltModifier);
        EXPECT_EQ(registry->shortcut(recorder->name()), (Shortcut{18, ctrlOpt}));
        settle();
        // Once the message is gone, the field shrinks back to one line.
        EXPECT_EQ(recorder->height(), oneLine);
        // Unbinding here lets the next case's holder take the combination.
        ASSERT_EQ(registry->setShortcut(std::nullopt, recorder->name()), KeyboardShortcuts::Registry::SetResult::done);
    }
    // A refusal with no holder offers nothing to clear, and Delete is then a key like any other.
    record(recorder, Qt::Key_B, Qt::NoModifier);
    EXPECT_FALSE(recorder->refusal().isEmpty());
    EXPECT_FALSE(recorder->holder());
    EXPECT_TRUE(recorder->clearHolderRect().isEmpty());
    // With no holder, Delete is recorded as a key and is refused for lacking a modifier.
    QTest::keyClick(recorder, Qt::Key_Delete);
    EXPECT_EQ(recorder->refusal(), QStringLiteral("⌦ needs ⌃, ⌥ or ⌘ (or use a function key)"));
}

TEST_F(ShortcutPanesTest, TheCustomPaneListsBindingsOfDisplaysNotListedWithAClearButton)
{
    // connected(4) leaves DDC, so its bindings move to the unlisted section.
    editPreference(*connected(4), [](DisplayPreference& p) { p.preferredControlMode = DisplayType::software; });
    DisplayPreferencesStore::shared().save(
        DisplayPreference::makeNew(QStringLiteral("0A1B2C3D-0000-4000-8000-00000000AB12"), QStringLiteral("Studio"),
                                   DisplayType::external));
    const QString dell = connected(2)->displayUUID().value();
    const QString aoc = connected(4)->displayUUID().value();
    const std::vector<std::pair<QString, Shortcut>> bindings{
        {dell + "_input_17", Shortcut{18, ctrlOpt}},                                  // listed: stays in its section
        {aoc + "_input_208", Shortcut{20, ctrlOpt}},
        {aoc + "_input_17", Shortcut{19, ctrlOpt}},
        {"ABC-123_input_18", Shortcut{23, ctrlOpt}},                                  // nothing knows its display
        {"0A1B2C3D-0000-4000-8000-00000000AB12_input_18", Shortcut{21, ctrlOpt}},    // not connected
        {"preset_activate_Day_input_17", Shortcut{22, ctrlOpt}},                      // a preset's, not a display's
        {"increaseVolume", Shortcut{26, ctrlOpt}},
    };
    for (const auto& [name, shortcut] : bindings)
        ASSERT_EQ(registry->setShortcut(shortcut, name), KeyboardShortcuts::Registry::SetResult::done);

    CustomShortcutsSettingsView pane;
    pane.resize(700, 600);
    pane.show();
    QCoreApplication::processEvents();
    // Only connected(2) and connected(3) remain DDC displays.
    ASSERT_EQ(pane.displaySections().size(), 2);
    FormSection* unlisted = pane.unlistedSection();
    ASSERT_TRUE(unlisted);
    EXPECT_EQ(pane.sections().back(), unlisted);
    EXPECT_EQ(unlisted->header()->text(), "Displays Not Listed");
    // Reads each clear button's row: the label sits on the row two levels up, and the combination
    // beside the button.
    const auto rows = [&pane] {
        std::vector<std::pair<QString, QString>> shown;
        for (QPushButton* clear : pane.clearButtons()) {
            QWidget* row = clear->parentWidget()->parentWidget();
            shown.emplace_back(row->findChild<QLabel*>(QStringLiteral("FormRowLabel"))->text(),
                               clear->parentWidget()->findChild<QLabel*>(QStringLiteral("UnlistedShortcutCombination"))->text());
        }
        return shown;
    };
    // By display name, those nothing names last; each display's inputs in their order.
    EXPECT_EQ(rows(), (std::vector<std::pair<QString, QString>>{
                          {"Switch AOC 24B2XH to HDMI 1", "⌃⌥2"},
                          {"Switch AOC 24B2XH to LG Monitor Specific: DisplayPort 1", "⌃⌥3"},
                          {"Switch Studio to HDMI 2", "⌃⌥4"},
                          {"Switch to HDMI 2", "⌃⌥5"},
                      }));

    // Its clear button removes the stored binding; the section follows on the next turn.
    QTest::mouseClick(pane.clearButtons().at(2), Qt::LeftButton);
    EXPECT_FALSE(registry->shortcut("0A1B2C3D-0000-4000-8000-00000000AB12_input_18"));
    // The section is rebuilt on the next turn of the event loop, not at the click.
    QCoreApplication::processEvents();
    EXPECT_EQ(rows().size(), 3u);
    EXPECT_EQ(rows().at(2).first, "Switch to HDMI 2");
    EXPECT_EQ(registry->shortcut(dell + "_input_17"), (Shortcut{18, ctrlOpt}));
    EXPECT_EQ(registry->shortcut("preset_activate_Day_input_17"), (Shortcut{22, ctrlOpt}));

    // Back in DDC, the display's bindings return to its own section.
    editPreference(*connected(4), [](DisplayPreference& p) { p.preferredControlMode = DisplayType::external; });
    QCoreApplication::processEvents();
    ASSERT_EQ(pane.displaySections().size(), 3);
    // Recorder 9 of connected(4)'s restored section shows its _input_208 binding again.
    EXPECT_EQ(pane.displaySections()[2]->findChildren<ShortcutRecorder*>().at(9)->displayedText(), "⌃⌥3");
    EXPECT_EQ(rows(), (std::vector<std::pair<QString, QString>>{{"Switch to HDMI 2", "⌃⌥5"}}));

    QTest::mouseClick(pane.clearButtons().at(0), Qt::LeftButton);
    QCoreApplication::processEvents();
    // Clearing the last row removes the unlisted section entirely.
    EXPECT_FALSE(pane.unlistedSection());
    EXPECT_TRUE(pane.clearButtons().isEmpty());
    EXPECT_FALSE(registry->shortcut("ABC-123_input_18"));
}

TEST_F(ShortcutPanesTest, ClearingAKeptBindingFromARefusalKeepsTheRecordingGoing)
{
    const QString kept = QStringLiteral("ABC-123_input_17");
    ASSERT_EQ(registry->setShortcut(Shortcut{18, ctrlOpt}, kept), KeyboardShortcuts::Registry::SetResult::done);
    CustomShortcutsSettingsView pane;
    pane.resize(700, 600);
    pane.show();
    QCoreApplication::processEvents();
    ASSERT_EQ(pane.clearButtons().size(), 1);
    // The last of the 21 recorders in the first display section.
    QPointer<ShortcutRecorder> recorder = pane.recorders().at(20);
    record(recorder, Qt::Key_1, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_EQ(recorder->holder(), kept);

    // The holder is an unlisted binding, so clearing it rebuilds the unlisted section only.
    QTest::mouseClick(recorder, Qt::LeftButton, Qt::NoModifier, recorder->clearHolderRect().center());
    QCoreApplication::processEvents();
    // Only the kept bindings' section follows; the display sections, and the recording, stay.
    EXPECT_FALSE(pane.unlistedSection());
    // The display sections were not rebuilt, so the recorder is still alive and still recording.
    ASSERT_TRUE(recorder);
    EXPECT_TRUE(recorder->isRecording());
    QTest::keyClick(recorder, Qt::Key_1, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(registry->shortcut(recorder->name()), (Shortcut{18, ctrlOpt}));
    EXPECT_FALSE(registry->shortcut(kept));
}

} // namespace
