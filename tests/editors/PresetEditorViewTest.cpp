/*
 * Drives the real preset editor inside the presets window over a simulated machine of three
 * displays: a built-in main one and two external ones. The fixture installs the editor as the
 * window's content before the machine starts; on teardown it closes the window and clears the
 * content factory. openEditor opens a window through PresetWindows, as creating or editing a
 * preset does, then finds the editor in it by type. The tests work the widgets with real mouse and
 * key events and check the view model, the preset store and the shown alerts. Some also change the
 * model directly and check that the widgets follow in place. Posted events and deferred deletions
 * are flushed before closed windows, popovers or rebuilt sections are checked through a pointer.
 */
#include "platform/GuiApplication.h"

#include "EditorTestSupport.h"
#include "SymbolInk.h"

#include "core/ColorProfileStore.h"
#include "core/DisplayPreferences.h"
#include "editors/ArrangementCanvas.h"
#include "editors/PresetEditorView.h"
#include "editors/PresetSaving.h"
#include "editors/PresetSummaryView.h"
#include "editors/PresetValuePopover.h"
#include "panel/NeoSlider.h"
#include "platform/Notifications.h"
#include "platform/Screens.h"
#include "presets/PresetStore.h"
#include "presets/PresetWindows.h"
#include "presets/ScheduleStore.h"
#include "presets/StoredPresets.h"
#include "ui/DisplayText.h"
#include "ui/KeyboardFocus.h"
#include "ui/Scheme.h"
#include "ui/Switch.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace editors_testing;
using namespace testing_support;
namespace alerts = platform::alerts;

namespace {

// Arguments are id, UUID, then x, y, width and height in the system layout: the built-in display
// sits at the origin, the second one right of it at x 1512, and the third one left of it at x
// -2560, all with their tops at y 0.
const QByteArray builtIn = displayJson(1, builtInUUID, 0, 0, 1512, 982, R"("builtIn": true, "main": true)");
const QByteArray dell = displayJson(2, dellUUID, 1512, 0, 2560, 1440, R"("vendor": 4268, "ddc": {})");
const QByteArray lg = displayJson(3, lgUUID, -2560, 0, 2560, 1440, R"("vendor": 7789, "ddc": {})");

class PresetEditorViewTest : public SavingEditorTest {
protected:
    void SetUp() override
    {
        SavingEditorTest::SetUp();
        // Installed before the machine starts, so the presets window already has this editor as
        // its content when the first display arrives.
        PresetEditorView::install();
        start(machineJson(builtIn + "," + dell + "," + lg));
    }
    void TearDown() override
    {
        closePresetsWindow();
        // Cleared so the editor's content does not reach tests that run later in the same process.
        PresetWindows::contentFactory() = nullptr;
        SavingEditorTest::TearDown();
    }
    // The editor in the preset window, as "+ Create Preset" or "Edit Preset" opens it.
    static PresetEditorView* openEditor(const std::optional<Preset>& preset = std::nullopt)
    {
        if (preset)
            PresetWindows::shared().openEditPresetWindow(*preset);
        else
            PresetWindows::shared().openPresetsWindow();
        QWidget* window = PresetWindows::shared().presetsWindow();
        // A window that failed to open gives null here, and the tests assert on that.
        auto* editor = window ? window->findChild<PresetEditorView*>() : nullptr;
        if (editor)
            QCoreApplication::processEvents();
        return editor;
    }
    static void press(QWidget* widget, QEvent::Type type, QPointF at, Qt::MouseButtons buttons)
    {
        // The button that changes is always the left one; buttons is the state after the event, so
        // a release passes NoButton. sendEvent delivers at once, so the slider has handled each
        // step before the next line runs.
        QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &event);
    }

};

} // namespace

// A person types a name, leaves a display out, drags a value to its end and saves: the preset is stored
// as entered and the window closes.
TEST_F(PresetEditorViewTest, APresetMadeByHandIsStoredAndTheWindowCloses)
{
    // Sections follow the order of the displays, so index 1 is the display with id 2 and index 2
    // the one with id 3.
    PresetEditorView* editor = openEditor();
    ASSERT_TRUE(editor);
    const std::vector<PresetDisplaySection*>& sections = editor->displaySections();
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(sections[1]->titleLabel()->text(), QStringLiteral("Display 2"));
    // Plain text, so characters from display names are shown as they are and never read as markup.
    EXPECT_EQ(sections[1]->titleLabel()->textFormat(), Qt::PlainText);

    // The leading space reaches the model unchanged; trimming only happens when the preset is
    // stored, as the lookup below shows.
    QTest::keyClicks(editor->nameField(), QStringLiteral(" Evening & Films"));
    EXPECT_EQ(editor->viewModel()->preset().name, QStringLiteral(" Evening & Films"));

    // Leaving a display out hides its body and values button, so nothing about it can be edited.
    QTest::mouseClick(sections[2]->includeSwitch(), Qt::LeftButton);
    EXPECT_FALSE(editor->viewModel()->displays()[2].includedInPreset);
    EXPECT_EQ(sections[2]->statusLabel()->text(), QStringLiteral("Will not be affected by this preset"));
    EXPECT_TRUE(sections[2]->body()->isHidden()) << "a display left out has an empty group";
    EXPECT_TRUE(sections[2]->valuesButton()->isHidden());

    QTest::mouseClick(sections[1]->valuesButton(), Qt::LeftButton);
    ASSERT_TRUE(sections[1]->valuesButton()->popover());
    EXPECT_EQ(editor->showingSliderPopoverForIndex(), 1);
    NeoSlider* brightness = sections[1]->valuesButton()->popover()->content()->slider(PresetLevel::brightness);
    ASSERT_TRUE(brightness);
    // Press near the left end, move to the middle, then 20 px past the right end: the value is
    // clamped to 100, not carried beyond it.
    press(brightness, QEvent::MouseButtonPress, QPointF(2, 10), Qt::LeftButton);
    press(brightness, QEvent::MouseMove, QPointF(brightness->width() / 2.0, 10), Qt::LeftButton);
    press(brightness, QEvent::MouseMove, QPointF(brightness->width() + 20, 10), Qt::LeftButton);
    press(brightness, QEvent::MouseButtonRelease, QPointF(brightness->width() + 20, 10), Qt::NoButton);
    EXPECT_EQ(editor->viewModel()->displays()[1].brightness, std::optional<int>(100));
    sections[1]->valuesButton()->popover()->close();

    // Picks the entry by its key rather than by row, so the position of HDMI 2 in the list doesn't
    // matter.
    sections[1]->inputPicker()->choose(presetPickerIndex(sections[1]->inputPicker()->entries(),
                                                         inputSourceKey(PickableDisplayInputSource::hdmi2)));
    QTest::mouseClick(editor->saveSection()->saveButton(), Qt::LeftButton);
    EXPECT_TRUE(alerts::shownAlerts().empty());
    EXPECT_EQ(PresetWindows::shared().presetsWindow(), nullptr) << "a stored preset closes the window";

    // The store keeps names without surrounding spaces.
    const std::optional<Preset> preset = stored(QStringLiteral("Evening & Films"));
    ASSERT_TRUE(preset);
    ASSERT_TRUE(preset->displayState);
    // Two of three displays, in display order: the built-in one first, then display 2 with the
    // dragged brightness and the chosen input.
    ASSERT_EQ(preset->displayState->size(), 2u) << "the display left out leaves no trace";
    EXPECT_EQ((*preset->displayState)[0].displayUuid, builtInUUID);
    const SavedDisplayState& dellState = (*preset->displayState)[1];
    EXPECT_EQ(dellState.displayUuid, dellUUID);
    EXPECT_EQ(dellState.brightness, std::optional<int>(100));
    EXPECT_EQ(dellState.inputSource, std::optional(DisplayInputSource::hdmi2));
}

// A refusal keeps the window open with everything entered.
TEST_F(PresetEditorViewTest, ARefusalKeepsTheWindowAndWhatWasEntered)
{
    PresetEditorView* editor = openEditor();
    ASSERT_TRUE(editor);
    // A name of only spaces counts as empty once trimmed, so the save is refused with an alert.
    QTest::keyClicks(editor->nameField(), QStringLiteral("   "));
    QTest::mouseClick(editor->saveSection()->saveButton(), Qt::LeftButton);
    ASSERT_EQ(alerts::shownAlerts().size(), 1u);
    EXPECT_EQ(alerts::shownAlerts().front().messageText, QStringLiteral("Please enter a name for your preset."));
    EXPECT_TRUE(PresetWindows::shared().presetsWindow());
    // The field still shows the three spaces: refusing doesn't reset what was typed.
    EXPECT_EQ(editor->nameField()->text(), QStringLiteral("   "));
    // An unreadable or missing store counts as empty, so the check holds either way.
    EXPECT_FALSE(PresetStore::shared().loadPresets().value_or(std::vector<Preset>{}).size());
}

// By keyboard alone: a new preset's editor opens with its name field focused, so what is typed at once
// names it; Enter saves (not while a list is open, where it chooses), Escape closes the editor unsaved.
TEST_F(PresetEditorViewTest, TheKeyboardNamesSavesAndCancels)
{
    // Both helpers send to whatever has focus, so they exercise real focus handling rather than a
    // chosen widget.
    const auto typeKeys = [](const QString& text) { QTest::keyClicks(QApplication::focusWidget(), text); };
    const auto key = [](Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_TRUE(focus);
        QTest::keyClick(focus, k, modifiers);
        QCoreApplication::processEvents();
    };

    PresetEditorView* editor = openEditor();
    ASSERT_TRUE(editor);
    // Focus only counts in an active window, so each editor waits for activation before focus is
    // checked.
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor->window()));
    EXPECT_TRUE(editor->nameField()->hasFocus());
    typeKeys(QStringLiteral("Evening"));
    EXPECT_EQ(editor->viewModel()->preset().name, QStringLiteral("Evening"));

    // Enter in an open list chooses in it and saves nothing.
    PresetPicker* darkMode = editor->sharedSettingPicker(0);
    darkMode->setFocus();
    darkMode->showPopup();
    QCoreApplication::processEvents();
    // Down moves from "Don't change" to the next entry and Return picks it; the model's turnOn
    // shows Return went to the list and not to saving.
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    EXPECT_EQ(editor->viewModel()->allDisplaySettings().darkMode, PresetToggleBehavior::turnOn);
    EXPECT_TRUE(PresetWindows::shared().presetsWindow());
    EXPECT_TRUE(storedNames().isEmpty());

    // Enter anywhere else saves, as the button does: refused without a name, stored with one.
    editor->nameField()->setFocus();
    editor->nameField()->selectAll();
    key(Qt::Key_Backspace);
    key(Qt::Key_Return);
    ASSERT_EQ(alerts::shownAlerts().size(), 1u);
    EXPECT_EQ(alerts::shownAlerts().front().messageText, QStringLiteral("Please enter a name for your preset."));
    EXPECT_TRUE(PresetWindows::shared().presetsWindow());
    alerts::clearShownAlerts();
    typeKeys(QStringLiteral("Evening"));
    darkMode->setFocus();
    // The keypad's Enter, sent from a picker whose list is closed, saves just as Return does.
    key(Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(alerts::shownAlerts().empty());
    EXPECT_EQ(PresetWindows::shared().presetsWindow(), nullptr);
    ASSERT_TRUE(stored(QStringLiteral("Evening")));
    EXPECT_EQ(stored(QStringLiteral("Evening"))->allDisplaySettings->darkMode, std::optional(PresetToggleBehavior::turnOn));

    // Escape leaves without saving; Enter with a modifier is no Enter.
    editor = openEditor();
    ASSERT_TRUE(editor);
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor->window()));
    typeKeys(QStringLiteral("Draft"));
    // Control with Return is not treated as Enter, so the window stays open.
    key(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(PresetWindows::shared().presetsWindow());
    key(Qt::Key_Escape);
    // The closed window is deleted later; flushing deferred deletions lets the presets-window
    // pointer read null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(PresetWindows::shared().presetsWindow(), nullptr);
    EXPECT_EQ(storedNames(), QStringList{QStringLiteral("Evening")});

    // An edited preset's editor leaves its name alone and takes Enter at once.
    editor = openEditor(*stored(QStringLiteral("Evening")));
    ASSERT_TRUE(editor);
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor->window()));
    // When an existing preset is edited, no widget starts with focus on the name field, so the
    // typed "x" lands elsewhere and the name is unchanged.
    EXPECT_FALSE(editor->nameField()->hasFocus());
    typeKeys(QStringLiteral("x"));
    EXPECT_EQ(editor->viewModel()->preset().name, QStringLiteral("Evening"));
    key(Qt::Key_Return);
    EXPECT_EQ(PresetWindows::shared().presetsWindow(), nullptr);
    // Saving under the same name replaces the stored preset, so there is still exactly one name.
    EXPECT_EQ(storedNames(), QStringList{QStringLiteral("Evening")});
}

// Tab goes through the form as it reads, whatever order its parts were made in: the name, then the
// arrangement section (made when the displays came) with its displays and refresh button, then the shared
// settings and each display's header. The form itself takes no Tab stop. The header's own buttons answer Enter: the
// arrow folds its section, the values button opens its popover on the first slider, which Escape closes.
TEST_F(PresetEditorViewTest, TabGoesThroughTheFormAsItReadsAndItsButtonsAnswerEnter)
{
    PresetEditorView* editor = openEditor();
    ASSERT_TRUE(editor);
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor->window()));
    const auto tab = [] {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCoreApplication::processEvents();
        return QApplication::focusWidget();
    };
    ASSERT_TRUE(editor->nameField()->hasFocus());
    // tabStops is the window's Tab chain; the editor itself must not be one of its stops.
    EXPECT_FALSE(ui::tabStops(editor->window()).contains(editor));
    EXPECT_EQ(tab(), editor->arrangementSwitch());
    // Space turns the arrangement on, which is what brings the canvas tiles into the Tab chain.
    QTest::keyClick(editor->arrangementSwitch(), Qt::Key_Space);
    ASSERT_TRUE(editor->viewModel()->includeArrangement());
    // Each display of the arrangement as the canvas reads, top to bottom and left to right.
    DisplayArrangementView* canvas = editor->arrangementCanvas()->canvas();
    std::vector<QWidget*> displays;
    for (const auto& [uuid, frame] : canvas->displayFrames())
        displays.push_back(canvas->displayTile(uuid));
    ASSERT_GE(displays.size(), 2u);
    // Ordered by each tile's top, then its left, the order in which the form reads them.
    std::sort(displays.begin(), displays.end(), [](const QWidget* a, const QWidget* b) {
        return std::pair(a->y(), a->x()) < std::pair(b->y(), b->x());
    });
    for (QWidget* display : displays)
        EXPECT_EQ(tab(), display);
    QWidget* refresh = tab();
    ASSERT_TRUE(refresh);
    EXPECT_EQ(refresh->toolTip(), QStringLiteral("Refresh to current display arrangement"));
    EXPECT_EQ(tab(), editor->sharedSettingPicker(0));

    PresetDisplaySection* first = editor->displaySections()[0];
    QWidget* reached = nullptr;
    // From the first shared picker, at most four Tabs reach the first section's fold arrow; the
    // loop stops early if it gets there sooner.
    for (int i = 0; i < 4 && reached != first->disclosureButton(); ++i)
        reached = tab();
    ASSERT_EQ(reached, first->disclosureButton());
    // Return and Space both toggle the fold, so each is checked once with its own effect.
    QTest::keyClick(reached, Qt::Key_Return);
    EXPECT_FALSE(editor->viewModel()->displays()[0].expanded);
    QTest::keyClick(reached, Qt::Key_Space);
    EXPECT_TRUE(editor->viewModel()->displays()[0].expanded);

    PresetValuesButton* values = first->valuesButton();
    EXPECT_EQ(tab(), values);
    QTest::keyClick(values, Qt::Key_Return);
    ASSERT_TRUE(values->popover());
    QCoreApplication::processEvents();
    // Opening the popover by keyboard puts focus straight on its brightness slider.
    EXPECT_EQ(QApplication::focusWidget(), values->popover()->content()->slider(PresetLevel::brightness));
    QPointer<PresetValuePopover> popover = values->popover();
    // Escape from the slider closes only the popover; the deferred-delete flush turns its QPointer
    // null.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(popover);
    EXPECT_TRUE(PresetWindows::shared().presetsWindow()) << "Escape closed the popover, not the editor";
}

// A change of the model from anywhere updates the widgets in place: the field being typed in keeps its
// cursor, an open popover and a dragged slider stay, and the arrangement section is rebuilt only when
// the number of displays in it changes.
TEST_F(PresetEditorViewTest, ModelChangesUpdateTheWidgetsInPlace)
{
    PresetEditorView* editor = openEditor();
    ASSERT_TRUE(editor);
    PresetEditorViewModel& model = *editor->viewModel();
    QLineEdit* name = editor->nameField();
    // Made active by hand so setFocus takes effect and the cursor checks below are valid.
    QApplication::setActiveWindow(editor->window());
    name->setFocus();
    QTest::keyClicks(name, QStringLiteral("Night"));
    // The cursor at 2 puts "X" between "Ni" and "ght"; the cursor then sits at 3, after the X.
    name->setCursorPosition(2);
    QTest::keyClicks(name, QStringLiteral("X"));
    EXPECT_EQ(name->text(), QStringLiteral("NiXght"));
    EXPECT_EQ(name->cursorPosition(), 3);
    // Another row changes while the person types.
    setPresetRowSwitch(model, 0, PresetRowSetting::syncSource, true);
    EXPECT_EQ(name->text(), QStringLiteral("NiXght"));
    EXPECT_EQ(name->cursorPosition(), 3);
    EXPECT_TRUE(name->hasFocus());

    // QPointers turn null if their widgets are deleted, so they show the sections and controls
    // were updated, not rebuilt.
    const std::vector<QPointer<QWidget>> before{editor->displaySections()[0], editor->displaySections()[1]->resolutionPicker(),
                                                 editor->displaySections()[2]->syncSwitch()};
    QTest::mouseClick(editor->displaySections()[1]->valuesButton(), Qt::LeftButton);
    QPointer<PresetValuePopover> popover = editor->displaySections()[1]->valuesButton()->popover();
    ASSERT_TRUE(popover);
    NeoSlider* volume = popover->content()->slider(PresetLevel::volume);
    ASSERT_TRUE(volume);
    // A press at x 0 starts a drag that stays open through the model changes below.
    press(volume, QEvent::MouseButtonPress, QPointF(0, 10), Qt::LeftButton);
    ASSERT_TRUE(volume->model().isDragging());

    // And while the person drags.
    choosePresetRowEntry(model, 2, PresetRowSetting::rotation, rotationKey(180));
    setPresetRowSwitch(model, 0, PresetRowSetting::powerOff, false);
    for (const QPointer<QWidget>& widget : before)
        EXPECT_TRUE(widget);
    ASSERT_TRUE(popover);
    EXPECT_TRUE(popover->isVisible());
    EXPECT_TRUE(volume->model().isDragging());
    press(volume, QEvent::MouseButtonRelease, QPointF(0, 10), Qt::NoButton);
    // Released where it was pressed, at the left end, so volume reads 0.
    EXPECT_EQ(model.displays()[1].volume, std::optional<int>(0));
    popover->close();

    // The sync source shows on the other rows.
    EXPECT_TRUE(editor->displaySections()[2]->syncSwitch()->isHidden());
    EXPECT_FALSE(editor->displaySections()[2]->syncedToRow()->isHidden());
    EXPECT_EQ(editor->displaySections()[2]->syncedToLabel()->text(),
              QStringLiteral("Will be synced to ") + ui::isolatedName(model.displays()[0].lastKnownDisplayName));
    EXPECT_TRUE(editor->displaySections()[2]->valuesButton()->isHidden());
    model.setPresetName(QStringLiteral("Day"));
    EXPECT_EQ(name->text(), QStringLiteral("Day"));

    // The arrangement section: one identity per number of displays in it.
    QPointer<QWidget> three = editor->arrangementSection();
    ASSERT_TRUE(three);
    EXPECT_EQ(three->objectName(), QStringLiteral("arrangement-3"));
    EXPECT_TRUE(editor->arrangementNote()->isVisibleTo(three));
    QTest::mouseClick(editor->arrangementSwitch(), Qt::LeftButton);
    EXPECT_TRUE(model.includeArrangement());
    EXPECT_TRUE(editor->arrangementCanvas()->isVisibleTo(three));
    EXPECT_FALSE(editor->arrangementNote()->isVisibleTo(three));
    // A rotation change keeps three displays in the arrangement, so the section survives; nextTurn
    // runs first so any pending rebuild would have happened by the check.
    choosePresetRowEntry(model, 1, PresetRowSetting::rotation, rotationKey(90));
    nextTurn();
    EXPECT_EQ(editor->arrangementSection(), three.data()) << "same count, same section";
    EXPECT_TRUE(editor->displaySections()[1]->resolutionCaption()->isVisibleTo(editor->displaySections()[1]));
    ui::Switch* builtInMain = editor->displaySections()[0]->mainSwitch();
    ASSERT_FALSE(builtInMain->isHidden());
    EXPECT_TRUE(builtInMain->isChecked());
    // A main-display switch that is already on stays on when clicked; main moves only when another
    // display's switch is clicked.
    QTest::mouseClick(builtInMain, Qt::LeftButton);
    EXPECT_TRUE(builtInMain->isChecked()) << "switching the main display off changes nothing";
    QTest::mouseClick(editor->displaySections()[1]->mainSwitch(), Qt::LeftButton);
    EXPECT_EQ(model.mainDisplayUUID(), dellUUID);
    EXPECT_FALSE(builtInMain->isChecked());

    PresetPicker* input = editor->displaySections()[2]->inputPicker();
    // Choosing another input on row 2 takes that display out of the arrangement, leaving two, so
    // the section is rebuilt and the old pointer turns null.
    input->choose(presetPickerIndex(input->entries(), inputSourceKey(PickableDisplayInputSource::lgHDMI1)));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(three) << "rebuilt for the new count";
    ASSERT_TRUE(editor->arrangementSection());
    EXPECT_EQ(editor->arrangementSection()->objectName(), QStringLiteral("arrangement-2"));
    EXPECT_TRUE(editor->displaySections()[2]->mainSwitch()->isHidden()) << "switching input: no main display switch";
    // Leaving row 1 out too leaves one display, and no section is built for fewer than two.
    QTest::mouseClick(editor->displaySections()[1]->includeSwitch(), Qt::LeftButton);
    EXPECT_EQ(editor->arrangementSection(), nullptr) << "fewer than two displays to arrange";
    // Back to no input, row 2 rejoins, and a two-display section returns.
    input->choose(presetPickerIndex(input->entries(), inputSourceKey(PickableDisplayInputSource::none)));
    ASSERT_TRUE(editor->arrangementSection());
    EXPECT_EQ(editor->arrangementSection()->objectName(), QStringLiteral("arrangement-2"));

    // Folding a section.
    QTest::mouseClick(editor->displaySections()[0]->disclosureButton(), Qt::LeftButton);
    EXPECT_FALSE(model.displays()[0].expanded);
    EXPECT_TRUE(editor->displaySections()[0]->body()->isHidden());
    QTest::mouseClick(editor->displaySections()[0]->disclosureButton(), Qt::LeftButton);
    EXPECT_FALSE(editor->displaySections()[0]->body()->isHidden());
}

// Switching the arrangement on starts from the layout the system has now, every time.
TEST_F(PresetEditorViewTest, TheArrangementSwitchStartsFromTheSystemLayout)
{
    PresetEditorView* editor = openEditor();
    ASSERT_TRUE(editor);
    PresetEditorViewModel& model = *editor->viewModel();
    // The layout the system has now; switching the arrangement on must reset the model to this.
    const OptionalDisplayArrangement system = model.captureArrangement();
    ASSERT_TRUE(system);
    QTest::mouseClick(editor->arrangementSwitch(), Qt::LeftButton);
    OptionalDisplayArrangement moved = model.arrangement();
    ASSERT_TRUE(moved);
    // Moves the second item 300 down, so the model's arrangement is no longer the system's.
    moved->items[1].origin += QPointF(0, 300);
    model.setArrangement(moved);
    QTest::mouseClick(editor->arrangementSwitch(), Qt::LeftButton);
    EXPECT_FALSE(model.includeArrangement());
    EXPECT_EQ(model.arrangement(), moved) << "switching off changes nothing";
    QTest::mouseClick(editor->arrangementSwitch(), Qt::LeftButton);
    // On again, the moved layout is dropped for the system's one.
    EXPECT_EQ(model.arrangement(), system);
}

// Editing a preset that names a display not connected now: its section says so and offers nothing.
TEST_F(PresetEditorViewTest, ADisconnectedDisplayCannotBeEdited)
{
    Preset preset;
    preset.name = QStringLiteral("Desk");
    preset.isLegacyPreset = false;
    SavedDisplayState away;
    // Markup characters in the stored name show which text format the title uses, since the label
    // must show them as typed.
    away.displayName = QStringLiteral("Projector <b>&</b> Co");
    away.displayUuid = unpluggedUUID;
    SavedDisplayState desk;
    desk.displayName = QStringLiteral("DELL");
    desk.displayUuid = dellUUID;
    preset.displayState = std::vector{away, desk};
    PresetEditorView* editor = openEditor(preset);
    ASSERT_TRUE(editor);
    ASSERT_EQ(editor->displaySections().size(), 2u);
    PresetDisplaySection* section = editor->displaySections()[0];
    EXPECT_EQ(section->titleLabel()->text(), QStringLiteral("Projector <b>&</b> Co"));
    EXPECT_TRUE(section->includeSwitch()->isHidden());
    EXPECT_TRUE(section->valuesButton()->isHidden());
    EXPECT_TRUE(section->statusLabel()->isHidden());
    EXPECT_TRUE(section->notConnectedLabel()->isVisibleTo(section));
    EXPECT_FALSE(section->powerOffSwitch()->isVisibleTo(section));
    EXPECT_EQ(editor->nameField()->text(), QStringLiteral("Desk"));
    // Only one displayed row is connected, so there is nothing to arrange.
    EXPECT_EQ(editor->arrangementSection(), nullptr);
    // The other display's sync control is there: two rows, one of them away.
    EXPECT_FALSE(editor->displaySections()[1]->syncSwitch()->isHidden());
}

// A display unplugged while the editor is open turns to its not-connected section, its open value popover
// closes, and the canvas locks over the layout it stood in.
TEST_F(PresetEditorViewTest, ADisplayUnpluggedWhileOpenCanNoLongerBeEdited)
{
    // Every display is in the preset with level 40, and the arrangement repeats the system layout.
    Preset preset = presetOfDisplays(QStringLiteral("Desk"), {builtInUUID, dellUUID, lgUUID}, 40);
    preset.displayArrangement = DisplayArrangement{{item(lgUUID, -2560, 0, 2560, 1440), item(builtInUUID, 0, 0, 1512, 982, true),
                                                    item(dellUUID, 1512, 0, 2560, 1440)}};
    PresetEditorView* editor = openEditor(preset);
    ASSERT_TRUE(editor);
    PresetDisplaySection* section = editor->displaySections()[1];
    ASSERT_FALSE(section->valuesButton()->isHidden());
    section->valuesButton()->click();
    QPointer<PresetValuePopover> popover = section->valuesButton()->popover();
    ASSERT_TRUE(popover);
    ASSERT_TRUE(editor->arrangementCanvas());
    EXPECT_FALSE(editor->arrangementCanvas()->canvas()->isArrangementDisabled());

    // Unplugs the display with id 2, then waits for the display store to refresh and flushes
    // events and deletions so the editor has reacted.
    machine->unplug(2);
    testing_support::refreshAndWait(*store);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // The row keeps its place but loses its live display, and its section turns to the
    // not-connected form.
    EXPECT_EQ(editor->viewModel()->displays()[1].display, nullptr);
    EXPECT_TRUE(section->notConnectedLabel()->isVisibleTo(section));
    EXPECT_TRUE(section->valuesButton()->isHidden());
    EXPECT_TRUE(section->includeSwitch()->isHidden());
    EXPECT_FALSE(popover && popover->isVisible());
    ASSERT_TRUE(editor->arrangementSection());
    EXPECT_EQ(editor->arrangementSection()->objectName(), QStringLiteral("arrangement-2"));
    ASSERT_TRUE(editor->arrangementCanvas());
    // Two displays remain arranged, and the canvas is locked over the layout rather than taking
    // new edits.
    EXPECT_TRUE(editor->arrangementCanvas()->canvas()->isArrangementDisabled());
}

// The shared switches start on the model's values; display presets are read again on the notice.
TEST_F(PresetEditorViewTest, SharedSwitchesAndReferenceModeNotices)
{
    PresetEditorView* editor = openEditor();
    ASSERT_TRUE(editor);
    PresetEditorViewModel& model = *editor->viewModel();
    PresetPicker* nightShift = editor->sharedSettingPicker(1);
    EXPECT_EQ(nightShift->currentText(), QStringLiteral("Don't change"));
    // Entry 2 is "Turn off" in a list that starts with "Don't change", as the model values read
    // next show.
    nightShift->choose(2);
    EXPECT_EQ(model.allDisplaySettings().nightShift, PresetToggleBehavior::turnOff);
    EXPECT_EQ(model.allDisplaySettings().darkMode, PresetToggleBehavior::dontChange);
    AllDisplaySettingsPresetViewModel shared = model.allDisplaySettings();
    shared.trueTone = PresetToggleBehavior::turnOn;
    // Changing the model from outside moves the third shared picker to "Turn on".
    model.setAllDisplaySettings(shared);
    EXPECT_EQ(editor->sharedSettingPicker(2)->currentText(), QStringLiteral("Turn on"));

    QSignalSpy reloaded(&model, &PresetEditorViewModel::referenceModesChanged);
    // A color-profile notice is not answered with a reload of reference modes.
    platform::NotificationCenter::shared().post(DisplayColorProfileDidChange);
    EXPECT_EQ(reloaded.size(), 0);
    // A reference-mode notice reloads once and marks a refresh as requested.
    platform::NotificationCenter::shared().post(DisplayReferenceModeDidChange);
    EXPECT_EQ(reloaded.size(), 1);
    EXPECT_TRUE(editor->hasRequestedReferenceModeRefresh());
}

// Long names from outside end short in the form instead of widening it past the window.
TEST_F(PresetEditorViewTest, LongNamesKeepTheFormInsideTheWindow)
{
    // Three copies of a long phrase give a name far wider than the window.
    const QString longName = QStringLiteral("Studio monitor on the far left of the desk by the window ").repeated(3);
    testing_support::editPreference(*connected(2), [&](DisplayPreference& p) { p.displayName = longName; });
    Preset preset;
    preset.name = QStringLiteral("Wide");
    SavedDisplayState desk;
    desk.displayName = longName;
    desk.displayUuid = dellUUID;
    SavedDisplayState away;
    away.displayName = longName;
    away.displayUuid = unpluggedUUID;
    away.isSyncSource = true;
    preset.displayState = std::vector{desk, away};
    PresetEditorView* editor = openEditor(preset);
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->displaySections()[0]->titleLabel()->text(), longName);
    EXPECT_EQ(editor->displaySections()[0]->syncedToLabel()->text(), QStringLiteral("Will be synced to ") + ui::isolatedName(longName));
    // Neither the form's minimum width nor its current width exceeds the window's or the
    // viewport's, so long names are cut short in the layout.
    EXPECT_LE(editor->widget()->minimumSizeHint().width(), editor->window()->width());
    EXPECT_LE(editor->widget()->width(), editor->viewport()->width());
}

// Switched to dark and back while the editor is open: the window, its hand-given greys and green, the
// dividers and the summary's symbols all wear the scheme of the moment.
TEST_F(PresetEditorViewTest, AnOpenEditorFollowsASwitchOfTheScheme)
{
    Preset preset;
    preset.name = QStringLiteral("Evening");
    SavedDisplayState desk;
    desk.displayName = QStringLiteral("Desk");
    desk.displayUuid = dellUUID;
    desk.brightness = 40;
    SavedDisplayState away;
    away.displayName = QStringLiteral("Away");
    away.displayUuid = unpluggedUUID;
    away.isSyncSource = true;
    preset.displayState = std::vector{desk, away};
    PresetEditorView* editor = openEditor(preset);
    ASSERT_TRUE(editor);
    QWidget* window = editor->window();
    // Dark, light and dark again, so the colors are checked on each change in both directions.
    for (const ui::ColorScheme scheme : {ui::ColorScheme::dark, ui::ColorScheme::light, ui::ColorScheme::dark}) {
        SCOPED_TRACE(scheme == ui::ColorScheme::dark ? "dark" : "light");
        testing_support::setDarkAppearance(scheme == ui::ColorScheme::dark);
        const ui::Palette colours = ui::palette(scheme);
        EXPECT_EQ(window->palette().color(QPalette::Window), colours.background);
        EXPECT_EQ(editor->palette().color(QPalette::WindowText), colours.text);
        int statuses = 0;
        // Status labels, found by object name, use the scheme's secondary text color.
        for (const QLabel* status : window->findChildren<QLabel*>(QStringLiteral("InclusionStatus"))) {
            EXPECT_EQ(status->palette().color(QPalette::Active, QPalette::WindowText), colours.secondaryText);
            ++statuses;
        }
        EXPECT_GE(statuses, 1);
        const QLabel* synced = editor->displaySections()[0]->syncedToLabel();
        EXPECT_EQ(synced->palette().color(QPalette::Active, QPalette::WindowText), colours.accent);
        // Every label wears one of the scheme's inks, whichever it was given.
        for (const QLabel* label : window->findChildren<QLabel*>()) {
            // Labels that hold a symbol are checked by the ink sampled from their pixmap rather
            // than by their palette.
            if (!label->pixmap().isNull()) {
                const QColor ink = testing_support::symbolInk(label->pixmap());
                // Within rounding of the symbol's antialiased drawing.
                EXPECT_LE(std::abs(ink.red() - colours.text.red()) + std::abs(ink.blue() - colours.text.blue()), 4)
                    << label->objectName().toStdString() << " " << ink.name().toStdString();
                continue;
            }
            const QColor ink = label->palette().color(QPalette::Active, QPalette::WindowText);
            EXPECT_TRUE(ink == colours.text || ink == colours.secondaryText || ink == colours.accent)
                << label->objectName().toStdString() << " " << label->text().toStdString() << " " << ink.name().toStdString();
        }
        int dividers = 0;
        for (const QWidget* widget : window->findChildren<QWidget*>()) {
            // A divider is found as a widget 1 px tall that fills its own background from a
            // palette set on it; each must use the outline color.
            if (widget->height() == 1 && widget->autoFillBackground() && widget->testAttribute(Qt::WA_SetPalette)) {
                EXPECT_EQ(widget->palette().color(QPalette::Window), colours.outline);
                ++dividers;
            }
        }
        EXPECT_GE(dividers, 1);
    }
    // Removes the dark-appearance preference set above and lets the change be handled, so the app
    // returns to the default appearance.
    standard().removeObject(QStringLiteral("AppleInterfaceStyle"));
    QCoreApplication::processEvents();
}

// Folding and unfolding a display's section is animated, and ends folded or whole.
TEST_F(PresetEditorViewTest, FoldingASectionIsAnimated)
{
    PresetEditorView* editor = openEditor();
    ASSERT_TRUE(editor);
    // Animations are turned on, so folding and unfolding take time and can be watched mid-way.
    ui::setAnimationsEnabled(true);
    PresetDisplaySection* section = editor->displaySections()[1];
    QWidget* body = section->body();
    ASSERT_TRUE(body->isVisible());
    QTest::mouseClick(section->disclosureButton(), Qt::LeftButton);
    EXPECT_FALSE(editor->viewModel()->displays()[1].expanded);
    // The model folds at once, while the body stays visible until the closing animation ends.
    EXPECT_TRUE(body->isVisible()) << "still closing";
    EXPECT_TRUE(QTest::qWaitFor([&] { return body->isHidden(); }, 5000));
    QTest::mouseClick(section->disclosureButton(), Qt::LeftButton);
    EXPECT_TRUE(body->isVisible());
    // While opening, the body's maximum height is below its natural height; it reaches
    // QWIDGETSIZE_MAX only when the animation ends.
    EXPECT_LT(body->maximumHeight(), body->sizeHint().height()) << "opening";
    EXPECT_TRUE(QTest::qWaitFor([&] { return body->maximumHeight() == QWIDGETSIZE_MAX; }, 5000));
    EXPECT_TRUE(body->isVisible());
}
