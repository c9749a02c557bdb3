/*
 * Tests the presets pane at two levels. PresetsPaneModel mirrors the stored preset list as rows
 * and sends rename, edit, create, delete and moves through the shared PresetStore;
 * PresetsSettingsView is the widget table built on it. Each PresetsPaneTest gets its own schedule
 * store and shortcut registry, registered as shared, plus PresetShortcutBindings, which keeps a
 * preset's shortcut under its name across renames and deletes. Telemetry names other than launch
 * are collected, and ScriptedDialogs returns queued answers to prompts and alerts. PresetsViewTest
 * adds helpers to show the pane, read its rows and drag one, and PresetsMenuItemTest checks that
 * the popover item opens the settings on this pane.
 */
#include "platform/GuiApplication.h"

#include "HoverToolTip.h"
#include "TestSupport.h"
#include "panel/ScriptedDialogs.h"
#include "presets/StoredPresets.h"

#include "core/TelemetryStore.h"
#include "input/KeyboardShortcuts.h"
#include "input/PresetShortcutBindings.h"
#include "panel/DisplayControlsViewBridge.h"
#include "platform/Defaults.h"
#include "platform/KeyEvents.h"
#include "platform/Screens.h"
#include "ui/DisplayText.h"
#include "ui/Scheme.h"
#include "presets/PresetStore.h"
#include "presets/PresetWindows.h"
#include "presets/ScheduleStore.h"
#include "app/RootView.h"
#include "app/RootViewModel.h"
#include "settings/PresetsPaneModel.h"
#include "settings/PresetsSettingsView.h"
#include "settings/SettingsStyles.h"
#include "settings/SettingsWidgets.h"
#include "settings/SettingsWindow.h"
#include "settings/ShortcutRecorder.h"
#include "ui/Animation.h"

#include <QJsonArray>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QInputDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>

using namespace settings;
using namespace std::chrono_literals;
using KeyboardShortcuts::Shortcut;
using testing_support::presetNamed;
using testing_support::storedNames;

namespace {

// The one shortcut used for the bindings and refusals below. The tests compare it by value.
const Shortcut controlOptionB{11, platform::keys::flagControl | platform::keys::flagOption};

// Presets in the store, a registry of the test's own that follows them, and scripted prompts and alerts.
class PresetsPaneTest : public testing_support::CleanDefaultsTest {
protected:
    void SetUp() override
    {
        CleanDefaultsTest::SetUp();
        // The schedule store and registry are registered as shared before the bindings are built
        // over the store and this registry, so every binding change lands in the test's own
        // registry.
        schedules = std::make_unique<ScheduleStore>();
        ScheduleStore::setSharedForTesting(schedules.get());
        registry = std::make_unique<KeyboardShortcuts::Registry>();
        KeyboardShortcuts::Registry::setSharedForTesting(registry.get());
        bindings = std::make_unique<PresetShortcutBindings>(PresetStore::shared(), *registry);
        // The launch event is dropped, so usage holds only events caused by the test's own
        // actions.
        TelemetryStore::shared().setSink([this](const QString& s, const TelemetryStore::Parameters&) {
            if (s != QLatin1String("launch"))
                usage.append(s);
        });
    }
    void TearDown() override
    {
        // The presets window closes first, while the registry and bindings it may use still exist.
        // The sink is cleared before the fixture, whose this it captures, goes away, and the
        // bindings are reset before the registry they hold a reference to.
        testing_support::closePresetsWindow();
        TelemetryStore::shared().setSink(nullptr);
        bindings.reset();
        KeyboardShortcuts::Registry::setSharedForTesting(nullptr);
        registry.reset();
        ScheduleStore::setSharedForTesting(nullptr);
        schedules.reset();
        CleanDefaultsTest::TearDown();
    }

    static PresetStore& store() { return PresetStore::shared(); }
    // The stored bytes of a data value.
    static QByteArray standardRaw(const QString& key)
    {
        // The raw bytes let a test rebuild the stored JSON itself, as another writer would.
        return platform::DefaultsDomain::standard().storedObject(key).toByteArray();
    }
    static void add(const std::vector<Preset>& presets)
    {
        // An ASSERT inside a void helper returns only from the helper, so the test goes on after a
        // failed add; the message names the failing preset.
        for (const Preset& p : presets)
            ASSERT_EQ(store().addPreset(p), PresetStoreResult::done) << p.name.toStdString();
    }
    static QStringList alertTexts()
    {
        // Each alert becomes its message text, then " / " and its informative text when there is
        // any, for example "Delete Preset / Are you sure…".
        QStringList texts;
        for (const platform::alerts::Alert& alert : platform::alerts::shownAlerts())
            texts.append(alert.messageText + (alert.informativeText.isEmpty() ? QString() : " / " + alert.informativeText));
        return texts;
    }
    std::optional<Shortcut> binding(const QString& presetName) const
    {
        // Reads the registry under the name the pane gives the preset, for example
        // preset_activate_Day for Day.
        return registry->shortcut(PresetsPaneModel::shortcutName(presetName));
    }

    ui::AnimationsOff animationsOff;
    std::unique_ptr<ScheduleStore> schedules;
    std::unique_ptr<KeyboardShortcuts::Registry> registry;
    std::unique_ptr<PresetShortcutBindings> bindings;
    QStringList usage;
    testing_support::ScriptedDialogs dialogs;
};

TEST_F(PresetsPaneTest, RowsFollowTheStoredList)
{
    PresetsPaneModel model;
    EXPECT_TRUE(model.isEmpty());
    EXPECT_TRUE(model.rows().empty());

    QSignalSpy changed(&model, &PresetsPaneModel::rowsChanged);
    add({presetNamed("A"), presetNamed("B", false), presetNamed("C", true)});
    // One rowsChanged per add: three adds give three signals.
    EXPECT_EQ(changed.count(), 3) << "a preset added anywhere reaches the pane at once";
    // The third field follows the flag passed to presetNamed, and the edit label reads Rename
    // where it is true and Edit where it is false. The last field is false only for the last row,
    // C.
    const std::vector<PresetPaneRow> expected{
        {"A", "preset_activate_A", true, true},
        {"B", "preset_activate_B", false, true},
        {"C", "preset_activate_C", true, false},
    };
    EXPECT_EQ(model.rows(), expected);
    QStringList labels;
    for (const PresetPaneRow& row : model.rows())
        labels.append(row.editLabel());
    EXPECT_EQ(labels, (QStringList{"Rename", "Edit", "Rename"}));

    // An activation or a change of values leaves the rows as they are, so recorders keep a recording.
    changed.clear();
    // Neither the activation nor the update of values emits rowsChanged, so row widgets are not
    // rebuilt under a recording.
    store().activatePreset(*model.preset("A"));
    Preset b = *model.preset("B");
    b.displayState = std::vector<SavedDisplayState>{SavedDisplayState{}};
    ASSERT_EQ(store().updatePreset(b), PresetStoreResult::done);
    EXPECT_EQ(changed.count(), 0);
    // The update added one saved state. preset() returns it although no signal fired, because it
    // reads the stored list.
    EXPECT_EQ(model.preset("B")->displayState->size(), 1u) << "the list itself is the stored one";

    // A list that cannot be read shows as empty.
    platform::DefaultsDomain::standard().setObject(QStringLiteral("com_quenmark_lumivo_presets"), QByteArray("{"));
    // "{" is not valid JSON. The reload turns the unreadable list into no rows and signals once.
    model.reloadPresets();
    EXPECT_TRUE(model.isEmpty());
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(PresetsPaneTest, RenameGoesThroughTheStoreAndShowsItsRefusal)
{
    // Each case renames Day while Work also exists. The table shows that names are trimmed, that
    // only another preset's name clashes, ignoring case, that a lone Hangul filler counts as
    // blank, that control characters are refused with their code point, and that the 256-character
    // cap reports the actual length.
    struct Case {
        const char* what;
        std::optional<QString> answer;
        QStringList names;   // stored afterwards
        QStringList alerts;  // shown
        bool renamedSignal;
    };
    const QString taken = QStringLiteral("A preset named \"%1\" already exists.");
    const std::vector<Case> cases{
        {"a new name", "Evening", {"Evening", "Work"}, {}, true},
        {"cancelled", std::nullopt, {"Day", "Work"}, {}, false},
        {"empty", "", {"Day", "Work"}, {"Please enter a name for this preset"}, false},
        {"spaces only", "   ", {"Day", "Work"}, {"Please enter a name for this preset"}, false},
        {"another preset's name", "Work", {"Day", "Work"}, {taken.arg(ui::isolatedName("Work"))}, false},
        {"another preset's name in other case", "  wORK ", {"Day", "Work"}, {taken.arg(ui::isolatedName("wORK"))}, false},
        {"surrounding spaces", "  Night  ", {"Night", "Work"}, {}, true},
        {"its own name", "Day", {"Day", "Work"}, {}, true},
        {"its own name in other case", "DAY", {"DAY", "Work"}, {}, true},
        {"a Hangul filler only", QStringLiteral(u"\u3164"), {"Day", "Work"}, {"Please enter a name for this preset"}, false},
        {"a bell", QStringLiteral("Ding\x07"), {"Day", "Work"},
         {"A preset name cannot contain control or text-direction characters; this one contains U+0007."}, false},
        {"too long", QString(300, QLatin1Char('n')), {"Day", "Work"},
         {"A preset name can have at most 256 characters; this one has 300."}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Defaults and alerts are reset each case, so the stored names and alerts reflect only
        // this case.
        platform::DefaultsDomain::standard().resetForTesting();
        platform::alerts::clearShownAlerts();
        add({presetNamed("Day"), presetNamed("Work", true)});
        PresetsPaneModel model;
        usage.clear();
        dialogs.prompts.clear();
        // One answer is queued for the single prompt. nullopt is a cancel.
        dialogs.textAnswers = {c.answer};
        model.editPreset(QStringLiteral("Day"));
        ASSERT_EQ(dialogs.prompts.size(), 1u);
        EXPECT_EQ(dialogs.prompts[0].message, QStringLiteral("Enter a new name for this preset"));
        EXPECT_EQ(dialogs.prompts[0].initial, QStringLiteral("Day"));
        EXPECT_EQ(storedNames(), c.names);
        EXPECT_EQ(alertTexts(), c.alerts);
        EXPECT_EQ(usage.contains(QStringLiteral("preset_renamed")), c.renamedSignal);
        // Day is renamed in a prompt, so no editor window opens.
        EXPECT_FALSE(PresetWindows::shared().presetsWindow());
    }
}

// The rename alert as the user meets it: titled "Rename Preset", the field holding the name and, emptied,
// saying "Preset name".
TEST_F(PresetsPaneTest, TheRenameAlertHasItsTitleAndItsFieldsPlaceholder)
{
    add({presetNamed("Day")});
    PresetsPaneModel model;
    setTextPrompt(nullptr); // the application's own dialog
    QString label, placeholder, text;
    // editPreset runs the dialog modally and blocks. A 10 ms timer polls for the active modal
    // input dialog, copies its label, text and placeholder, then rejects it so editPreset returns.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        // Ticks before the dialog is up return without doing anything.
        if (!dialog || !dialog->isVisible())
            return;
        label = dialog->labelText();
        text = dialog->textValue();
        if (const auto* field = dialog->findChild<QLineEdit*>())
            placeholder = field->placeholderText();
        dialog->reject();
    });
    poll.start(10);
    model.editPreset(QStringLiteral("Day"));
    poll.stop();
    // The title and the message share one label, separated by a blank line.
    EXPECT_EQ(label, QStringLiteral("Rename Preset\n\nEnter a new name for this preset"));
    EXPECT_EQ(text, QStringLiteral("Day"));
    EXPECT_EQ(placeholder, QStringLiteral("Preset name"));
    EXPECT_EQ(storedNames(), QStringList{QStringLiteral("Day")}) << "cancelled";
}

TEST_F(PresetsPaneTest, EditAndCreateOpenTheEditorWindow)
{
    // This preset is created with its flag false, so its label reads Edit and editing opens the
    // editor instead of prompting.
    add({presetNamed("Night", false)});
    PresetsPaneModel model;
    usage.clear();
    model.editPreset(QStringLiteral("Night"));
    EXPECT_TRUE(dialogs.prompts.empty()) << "a preset of the editor is renamed there";
    QWidget* window = PresetWindows::shared().presetsWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Edit Preset ") + ui::isolatedName("Night"));
    model.createPreset();
    // While the editor is open, creating brings that same window forward instead of making a new
    // one.
    EXPECT_EQ(PresetWindows::shared().presetsWindow(), window) << "the open editor comes forward unchanged";
    window->close();
    // Closing leaves the window to deferred deletion. Delivering it now lets the next createPreset
    // open a fresh window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    model.createPreset();
    ASSERT_TRUE(PresetWindows::shared().presetsWindow());
    EXPECT_EQ(PresetWindows::shared().presetsWindow()->windowTitle(), QStringLiteral("Presets"));
    // The edit logs edit_presets_v2, and each create logs open_presets_v2, including the one that
    // only raised the open editor.
    EXPECT_EQ(usage, (QStringList{"edit_presets_v2", "open_presets_v2", "open_presets_v2"}));
}

TEST_F(PresetsPaneTest, DeleteAsksFirst)
{
    add({presetNamed("A"), presetNamed("B")});
    PresetsPaneModel model;
    usage.clear();

    // Answer 1 picks the second button, Cancel, so nothing is deleted and nothing is logged.
    dialogs.alertAnswers = {1};
    EXPECT_FALSE(model.requestDelete(QStringLiteral("A")));
    EXPECT_EQ(storedNames(), (QStringList{"A", "B"}));
    EXPECT_EQ(alertTexts(), (QStringList{QStringLiteral("Delete Preset / Are you sure you want to delete \"%1\"?").arg(ui::isolatedName("A"))}));
    ASSERT_EQ(platform::alerts::shownAlerts().size(), 1u);
    EXPECT_EQ(platform::alerts::shownAlerts()[0].buttons, (QStringList{"Delete", "Cancel"}));
    EXPECT_EQ(platform::alerts::shownAlerts()[0].defaultButton, 1) << "Return does not delete";
    EXPECT_TRUE(usage.isEmpty());

    dialogs.alertAnswers = {0};
    // Answer 0 picks Delete. The rows shrink at once because the store signals the change.
    EXPECT_TRUE(model.requestDelete(QStringLiteral("A")));
    EXPECT_EQ(storedNames(), (QStringList{"B"}));
    EXPECT_EQ(usage, (QStringList{"preset_deleted"}));
    EXPECT_EQ(model.rows().size(), 1u);

    // A preset no longer listed asks nothing.
    platform::alerts::clearShownAlerts();
    // A name not in the list returns false before any alert.
    EXPECT_FALSE(model.requestDelete(QStringLiteral("A")));
    EXPECT_TRUE(alertTexts().isEmpty());
}

TEST_F(PresetsPaneTest, MovesFollowListMoveRules)
{
    struct Case {
        QList<int> sources;
        int destination;
        QString order;
    };
    // The destination counts positions in the original list, as in a list move. Moving 0 to 3 puts
    // A last (BCA), while 0 to 2 gives BAC. 1 to 1 or 2 leaves B where it was. Several sources
    // keep their relative order: {0, 2} to 1 gives ACB. A source of 5 or a destination of 9 leaves
    // the order unchanged.
    const std::vector<Case> cases{
        {{0}, 3, "BCA"}, {{2}, 0, "CAB"}, {{0}, 2, "BAC"}, {{1}, 1, "ABC"}, {{1}, 2, "ABC"},
        {{0, 2}, 1, "ACB"}, {{0, 1}, 3, "CAB"}, {{5}, 0, "ABC"}, {{2}, 9, "ABC"},
    };
    const std::vector<Preset> list{presetNamed("A"), presetNamed("B"), presetNamed("C")};
    for (const Case& c : cases) {
        QString order;
        for (const Preset& p : PresetsPaneModel::moved(list, c.sources, c.destination))
            order += p.name;
        EXPECT_EQ(order, c.order) << c.destination;
    }
}

TEST_F(PresetsPaneTest, AMoveStoresTheWholeOrder)
{
    add({presetNamed("A"), presetNamed("B"), presetNamed("C")});
    PresetsPaneModel model;
    usage.clear();
    // A move to index 3 of three presets puts A last.
    model.movePresets({0}, 3);
    EXPECT_EQ(storedNames(), (QStringList{"B", "C", "A"}));
    std::vector<qint64> orders;
    const auto stored = store().loadPresets();
    ASSERT_TRUE(stored);
    for (const Preset& p : *stored)
        orders.push_back(p.sortOrder());
    // Every preset's sort order is rewritten to its new position, not only the one moved.
    EXPECT_EQ(orders, (std::vector<qint64>{0, 1, 2}));
    EXPECT_EQ(usage, (QStringList{"preset_reordered"}));
    EXPECT_EQ(model.rows().front().name, QStringLiteral("B"));
}

TEST_F(PresetsPaneTest, TheBindingFollowsRenameAndDelete)
{
    add({presetNamed("Day"), presetNamed("Work", false), presetNamed("Spare")});
    PresetsPaneModel model;
    // The binding is set under the name the first row uses, which is Day's.
    ASSERT_EQ(registry->setShortcut(controlOptionB, model.rows()[0].shortcutName), KeyboardShortcuts::Registry::SetResult::done);

    // Renamed in the pane: the binding moves with it, and the old name is free.
    QSignalSpy changed(registry.get(), &KeyboardShortcuts::Registry::shortcutChanged);
    // A refused rename returns nameTaken, as shown further on, and this one must be done.
    ASSERT_EQ(model.commitRename(*model.preset("Day"), QStringLiteral("Evening")), PresetStoreResult::done);
    EXPECT_EQ(binding("Evening"), controlOptionB);
    EXPECT_EQ(binding("Day"), std::nullopt);
    // Changes are reported for the old name being cleared and the new one being set, so it is at
    // least two.
    EXPECT_GE(changed.count(), 2) << "recorders of both names redraw";

    // Renamed by the editor (an update under a new name): the same.
    ASSERT_EQ(registry->setShortcut(Shortcut{12, platform::keys::flagCommand}, PresetsPaneModel::shortcutName("Work")),
              KeyboardShortcuts::Registry::SetResult::done);
    // Passing the old name to updatePreset is how an editor rename reaches the bindings.
    Preset work = *model.preset("Work");
    work.name = QStringLiteral("Office");
    ASSERT_EQ(store().updatePreset(work, QStringLiteral("Work")), PresetStoreResult::done);
    EXPECT_EQ(binding("Office"), (Shortcut{12, platform::keys::flagCommand}));
    EXPECT_EQ(binding("Work"), std::nullopt);

    // A preset without a binding does not take one left under its new name.
    ASSERT_EQ(registry->setShortcut(Shortcut{13, platform::keys::flagCommand}, PresetsPaneModel::shortcutName("Later")),
              KeyboardShortcuts::Registry::SetResult::done);
    // Later's leftover shortcut stays unbound to Spare, so the renamed preset shows none.
    ASSERT_EQ(model.commitRename(*model.preset("Spare"), QStringLiteral("Later")), PresetStoreResult::done);
    EXPECT_EQ(binding("Later"), std::nullopt);

    // A refused rename moves nothing.
    ASSERT_EQ(model.commitRename(*model.preset("Evening"), QStringLiteral("office")), PresetStoreResult::nameTaken);
    // "office" clashes with Office ignoring case, so the rename is refused and Evening keeps its
    // binding.
    EXPECT_EQ(binding("Evening"), controlOptionB);

    // Deleted: the binding goes, and a new preset of that name starts without one.
    dialogs.alertAnswers = {0};
    // The queued 0 confirms Delete.
    ASSERT_TRUE(model.requestDelete(QStringLiteral("Evening")));
    EXPECT_EQ(binding("Evening"), std::nullopt);
    add({presetNamed("Evening")});
    EXPECT_EQ(binding("Evening"), std::nullopt);
    EXPECT_EQ(binding("Office"), (Shortcut{12, platform::keys::flagCommand})) << "other presets keep theirs";
}


// ---- The pane ------------------------------------------------------------------------------------

class PresetsViewTest : public PresetsPaneTest {
protected:
    std::unique_ptr<PresetsSettingsView> shownPane()
    {
        // A fixed 760×560 size makes the number of rows in view the same on every run. Events are
        // processed after showing so layout and row building finish before the test reads
        // anything.
        auto pane = std::make_unique<PresetsSettingsView>();
        pane->resize(760, 560);
        pane->show();
        QCoreApplication::processEvents();
        return pane;
    }
    static QStringList shownNames(PresetsSettingsView& pane)
    {
        QStringList names;
        // builtRows holds only the rows made so far, not every stored preset.
        for (PresetRowView* row : pane.table()->builtRows())
        {
            // Shown isolated, so an override inside cannot turn the row around.
            const QString text = row->nameLabel()->text();
            // ui::isolatedName puts one character on each side of the name. mid drops those two,
            // so a three-character label for A gives back "A".
            EXPECT_EQ(text, ui::isolatedName(row->row().name));
            names.append(text.mid(1, text.size() - 2));
        }
        return names;
    }
    // Presses a row's free area, drags it to `y` of the column and lets go there.
    static void drag(PresetsSettingsView& pane, const QString& name, int y)
    {
        PresetRowView* row = pane.table()->row(name);
        ASSERT_TRUE(row);
        // The press is 4 px from the left, at mid height, in the row's free area.
        const QPoint start(4, PresetTableView::rowHeight / 2);
        // Press and release name the left button as the one that changed; a move names none, with
        // left held in the buttons.
        const auto send = [row](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
            QMouseEvent event(type, at, row->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                              buttons, Qt::NoModifier);
            QCoreApplication::sendEvent(row, &event);
        };
        send(QEvent::MouseButtonPress, start, Qt::LeftButton);
        // A first 20 px move starts the drag, so the drop gap exists before the final move. The
        // ASSERT after it ends only the helper.
        send(QEvent::MouseMove, start + QPoint(0, 20), Qt::LeftButton);
        ASSERT_TRUE(pane.table()->dropGap()) << "a drag is under way";
        // y is in column coordinates; subtracting the row's own y turns it into row coordinates,
        // the ones QMouseEvent takes here.
        const QPoint end(4, y - row->y());
        send(QEvent::MouseMove, end, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, end, Qt::NoButton);
    }
};

TEST_F(PresetsViewTest, EmptyStateThenTheTable)
{
    auto pane = shownPane();
    // With no presets, the pane offers both the create button and a first-preset button.
    EXPECT_TRUE(pane->showsEmptyState());
    EXPECT_EQ(pane->createButton()->text(), QStringLiteral("Create Preset"));
    ASSERT_TRUE(pane->createFirstButton());
    EXPECT_EQ(pane->createFirstButton()->text(), QStringLiteral("Create Your First Preset"));
    pane->createFirstButton()->click();
    ASSERT_TRUE(PresetWindows::shared().presetsWindow());
    EXPECT_EQ(PresetWindows::shared().presetsWindow()->windowTitle(), QStringLiteral("Presets"));

    // Presets added elsewhere while the pane is shown appear at once, in stored order.
    add({presetNamed("A"), presetNamed("B", false), presetNamed("C")});
    // Adding presets while the pane is shown switches it from the empty state to the table without
    // reopening it.
    EXPECT_FALSE(pane->showsEmptyState());
    EXPECT_EQ(shownNames(*pane), (QStringList{"A", "B", "C"}));
    QStringList labels;
    std::vector<bool> dividers;
    for (PresetRowView* row : pane->table()->builtRows()) {
        labels.append(row->editButton()->text());
        dividers.push_back(row->row().dividerBelow);
        // Each recorder is named preset_activate_ plus the row's preset name, the same name the
        // bindings use.
        EXPECT_EQ(row->recorder()->name(), "preset_activate_" + row->row().name);
    }
    EXPECT_EQ(labels, (QStringList{"Rename", "Edit", "Rename"}));
    // Every row but the last has a divider below it.
    EXPECT_EQ(dividers, (std::vector<bool>{true, true, false}));
}

// The line a dragged row would go to is the accent of the scheme switched to while the pane is open.
TEST_F(PresetsViewTest, TheDropLineFollowsASwitchOfTheScheme)
{
    add({presetNamed("A"), presetNamed("B")});
    auto pane = shownPane();
    const auto* line = pane->findChild<QWidget*>(QStringLiteral("PresetDropIndicator"));
    ASSERT_TRUE(line);
    // The global domain is where setDarkAppearance writes the appearance the pane follows.
    auto& global = platform::DefaultsDomain::named(QStringLiteral("NSGlobalDomain"));
    for (const ui::ColorScheme scheme : {ui::ColorScheme::dark, ui::ColorScheme::light}) {
        testing_support::setDarkAppearance(scheme == ui::ColorScheme::dark, global);
        // The line takes the accent as its Window colour on each switch, in both directions.
        EXPECT_EQ(line->palette().color(QPalette::Window), ui::palette(scheme).accent) << (scheme == ui::ColorScheme::dark ? "dark" : "light");
    }
}

// Presets stored by another writer (another process writing the settings, a store other than the shared one)
// reach the open pane, as they reach the panel.
TEST_F(PresetsViewTest, FollowsPresetsStoredByAnotherWriter)
{
    add({presetNamed("A")});
    auto pane = shownPane();
    ASSERT_EQ(shownNames(*pane), QStringList{"A"});
    const QString key = QStringLiteral("com_quenmark_lumivo_presets");
    // Reads the current stored array, appends the named preset with its order set to the current
    // count, and returns compact JSON. With only A stored, B gets order 1.
    const auto storedWith = [&key](const QString& name) {
        QJsonArray list = QJsonDocument::fromJson(standardRaw(key)).array();
        QJsonObject preset = presetNamed(name).toJson();
        preset.insert(QStringLiteral("order"), list.size());
        list.append(preset);
        return QJsonDocument(list).toJson(QJsonDocument::Compact);
    };

    // Another process: a domain of its own over the same file.
    platform::DefaultsDomain otherProcess(standard().name(), QFileInfo(standard().filePath()).absolutePath());
    // Here and below, qWaitFor keeps processing events for up to 5 s, since a write that bypasses
    // the shared store reaches the pane only through its watch of the stored settings.
    ASSERT_TRUE(otherProcess.setObject(key, storedWith("B")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownNames(*pane) == QStringList({"A", "B"}); }, 5000))
        << shownNames(*pane).join(", ").toStdString();

    // A write in this process that does not go through the shared store.
    ASSERT_TRUE(standard().setObject(key, storedWith("C")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownNames(*pane) == QStringList({"A", "B", "C"}); }, 5000))
        << shownNames(*pane).join(", ").toStdString();

    // Other keys changing leave the rows alone.
    QSignalSpy changed(&pane->model(), &PresetsPaneModel::rowsChanged);
    // A change to another key leaves the rows alone, so rowsChanged stays at zero.
    standard().setObject(QStringLiteral("com_lumivo_presetsShownUpfront"), 7);
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(PresetsViewTest, RowButtonsRenameEditAndDelete)
{
    add({presetNamed("A"), presetNamed("B", false)});
    auto pane = shownPane();

    // The queued answer renames A to Alpha through the row's Rename button; both the stored list
    // and the table follow.
    dialogs.textAnswers = {QStringLiteral("Alpha")};
    pane->table()->row("A")->editButton()->click();
    EXPECT_EQ(storedNames(), (QStringList{"Alpha", "B"}));
    EXPECT_EQ(shownNames(*pane), (QStringList{"Alpha", "B"}));

    // A refusal is said, not swallowed.
    dialogs.textAnswers = {QStringLiteral("b")};
    // "b" matches B ignoring case, so the rename is refused and the refusal is shown as an alert.
    pane->table()->row("Alpha")->editButton()->click();
    EXPECT_EQ(alertTexts(), (QStringList{QStringLiteral("A preset named \"%1\" already exists.").arg(ui::isolatedName("b"))}));
    EXPECT_EQ(storedNames(), (QStringList{"Alpha", "B"}));

    // B's button reads Edit, so it opens the editor with B's name in the title.
    pane->table()->row("B")->editButton()->click();
    ASSERT_TRUE(PresetWindows::shared().presetsWindow());
    EXPECT_EQ(PresetWindows::shared().presetsWindow()->windowTitle(), QStringLiteral("Edit Preset ") + ui::isolatedName("B"));

    platform::alerts::clearShownAlerts();
    // Two answers are queued for two clicks: the first is Cancel, the second confirms Delete.
    dialogs.alertAnswers = {1, 0};
    pane->table()->row("B")->deleteButton()->click();
    EXPECT_EQ(storedNames(), (QStringList{"Alpha", "B"})) << "cancelled";
    pane->table()->row("B")->deleteButton()->click();
    // Deleted row widgets go away by deferred deletion, so those events are delivered before the
    // rows are read.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(storedNames(), QStringList{"Alpha"});
    EXPECT_EQ(shownNames(*pane), QStringList{"Alpha"});
    // Two confirmation alerts, one per click, whichever answer each got.
    EXPECT_EQ(alertTexts().size(), 2);
}

TEST_F(PresetsViewTest, DraggingARowStoresTheOrder)
{
    add({presetNamed("A"), presetNamed("B"), presetNamed("C")});
    auto pane = shownPane();
    // Every row is one rowHeight tall here, so y values below are whole rows plus offsets.
    const int h = PresetTableView::rowHeight;

    // 3h minus 2 lies 2 px above the bottom of C, the third row, so A is dropped after C.
    drag(*pane, "A", 3 * h - 2); // below C
    EXPECT_EQ(storedNames(), (QStringList{"B", "C", "A"}));
    EXPECT_EQ(shownNames(*pane), (QStringList{"B", "C", "A"}));
    // After the drop A sits in the third slot, at 2h, and the gap is gone.
    EXPECT_EQ(pane->table()->row("A")->y(), 2 * h);
    EXPECT_FALSE(pane->table()->dropGap());

    // y 0 is the top of the column, above B, so A returns to the front.
    drag(*pane, "A", 0); // above B
    EXPECT_EQ(storedNames(), (QStringList{"A", "B", "C"}));

    // Let go where it started: nothing is stored.
    usage.clear();
    // h + h/2 is the middle of B's own slot. The order comes out the same, so nothing is stored
    // and preset_reordered is not logged.
    drag(*pane, "B", h + h / 2);
    EXPECT_TRUE(usage.isEmpty());
    EXPECT_EQ(storedNames(), (QStringList{"A", "B", "C"}));
}

// A refusal wraps in the recorder and its row grows to show all of it, the rows below moving down; the
// tooltip, hovered, shows the holder's name as typed even where it looks like markup. The row shrinks
// back when the attempt ends.
TEST_F(PresetsViewTest, ARefusalGrowsItsRowAndItsTooltipShowsTheNameAsTyped)
{
    // The long name forces the refusal to wrap. The markup name checks that the tooltip shows text
    // as typed rather than rendered.
    const QString longName = QStringLiteral("Photo Editing & Colour Grading on the Studio Monitors in the Late Evening");
    const QString markup = QStringLiteral("<b>Bold</b> <img src=\"/usr/share/pixmaps/debian-logo.png\">");
    add({presetNamed("Night"), presetNamed(longName), presetNamed(markup), presetNamed("After")});
    auto pane = shownPane();
    PresetTableView* table = pane->table();
    PresetRowView* night = table->row(QStringLiteral("Night"));
    ASSERT_TRUE(night);
    ShortcutRecorder* recorder = night->recorder();
    for (const QString& holder : {longName, markup}) {
        SCOPED_TRACE(holder.toStdString());
        // Both possible holders are cleared each pass, so only the current holder has the
        // shortcut.
        registry->setShortcut(std::nullopt, PresetsPaneModel::shortcutName(longName));
        registry->setShortcut(std::nullopt, PresetsPaneModel::shortcutName(markup));
        ASSERT_EQ(registry->setShortcut(controlOptionB, PresetsPaneModel::shortcutName(holder)), KeyboardShortcuts::Registry::SetResult::done);
        recorder->startRecording();
        // record returns false because another preset already holds the shortcut.
        EXPECT_FALSE(recorder->record(controlOptionB));
        QCoreApplication::processEvents();
        // The tooltip's expected text names the holder isolated, just as row labels are.
        const QString message = QStringLiteral("⌃⌥B is already used by Activate preset \"%1\"").arg(ui::isolatedName(holder));
        // The field may cut a very long name in the middle; the tooltip has the message whole.
        ASSERT_TRUE(recorder->refusal().startsWith(QStringLiteral("⌃⌥B is already used by Activate preset"))) << recorder->refusal().toStdString();

        // The row holds the recorder at the height the wrapped message needs, the offer to clear included.
        EXPECT_GT(night->height(), PresetTableView::rowHeight);
        // The recorder's height equals its height for its own width, so the whole wrapped message
        // and the clear offer get room.
        EXPECT_EQ(recorder->height(), recorder->heightForWidth(recorder->width()));
        EXPECT_TRUE(night->rect().contains(recorder->geometry())) << "the recorder is cut by its row";
        EXPECT_TRUE(night->rect().contains(recorder->clearHolderRect().translated(recorder->pos())));
        PresetRowView* next = table->row(longName);
        ASSERT_TRUE(next);
        // The next row starts right where the grown row ends.
        EXPECT_EQ(next->y(), night->y() + night->height()) << "the rows below move down";
        // The content height is the grown row plus the three other rows at rowHeight each.
        EXPECT_EQ(table->widget()->height(), night->height() + 3 * PresetTableView::rowHeight);

        // hasImage false shows the img tag was not rendered as an image.
        const testing_support::ShownToolTip tip = testing_support::hoverToolTip(recorder);
        EXPECT_EQ(tip.text, message);
        EXPECT_FALSE(tip.hasImage);
        QToolTip::hideText();

        // Ending the attempt shrinks the row back to rowHeight, so After, the fourth row, is back
        // at three rows down.
        recorder->cancelRecording();
        QCoreApplication::processEvents();
        EXPECT_EQ(night->height(), PresetTableView::rowHeight);
        EXPECT_EQ(table->row(QStringLiteral("After"))->y(), 3 * PresetTableView::rowHeight);
    }
}

TEST_F(PresetsViewTest, RowsAreMadeAsTheyComeIntoViewAndKeptAcrossChanges)
{
    // Written at once: one add at a time rewrites the settings file each time.
    QJsonArray many;
    // The 300 names are zero-padded to three digits, from "Preset 000" to "Preset 299", so stored
    // order and name order agree.
    for (int i = 0; i < 300; ++i)
        many.append(presetNamed(QStringLiteral("Preset %1").arg(i, 3, 10, QLatin1Char('0'))).toJson());
    platform::DefaultsDomain::standard().setObject(QStringLiteral("com_quenmark_lumivo_presets"),
                                                   QJsonDocument(many).toJson(QJsonDocument::Compact));
    auto pane = shownPane();
    const size_t first = pane->table()->builtRows().size();
    // Only rows in or near view are built: more than 5 and fewer than 40 in a 560-pixel pane, with
    // the last row not yet made.
    EXPECT_GT(first, 5u);
    EXPECT_LT(first, 40u);
    EXPECT_FALSE(pane->table()->row("Preset 299"));
    // Scrolling to the end builds the last row at its place in the full list, 299 rows down.
    pane->table()->verticalScrollBar()->setValue(pane->table()->verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    ASSERT_TRUE(pane->table()->row("Preset 299"));
    EXPECT_EQ(pane->table()->row("Preset 299")->y(), 299 * PresetTableView::rowHeight);

    // A recording under way survives another preset's change and the stored list being read again.
    ShortcutRecorder* recorder = pane->table()->row("Preset 299")->recorder();
    // Renaming another preset and activating one must keep the very same recorder object, still
    // recording, which shows the row was not rebuilt.
    recorder->startRecording();
    ASSERT_TRUE(recorder->isRecording());
    ASSERT_EQ(store().renamePreset(presetNamed("Preset 000"), QStringLiteral("First")), PresetStoreResult::done);
    store().activatePreset(store().loadPresets()->front());
    EXPECT_EQ(pane->table()->row("Preset 299")->recorder(), recorder);
    EXPECT_TRUE(recorder->isRecording());
    recorder->cancelRecording();
}

// The popover's "Presets" item, wired as the application wires it, opens the window on this pane.
class PresetsMenuItemTest : public testing_support::OwnStoreTest<DisplayStore> {
protected:
    void SetUp() override
    {
        OwnStoreTest::SetUp();
        // The store is installed and the hooks cleared before the windows exist, so no hook from
        // an earlier test fires.
        installStore();
        RootView::hooks() = {};
        windows.emplace();
    }
    void TearDown() override
    {
        windows.reset();
        // Deleting the windows posts deferred deletes, delivered here before the hooks and store
        // are torn down.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        RootView::hooks() = {};
        OwnStoreTest::TearDown();
    }
    ui::AnimationsOff animationsOff;
    std::optional<SettingsWindows> windows;
};

TEST_F(PresetsMenuItemTest, OpensTheSettingsOnThePresetsPane)
{
    // Wires the hook as the application does: a settings section is opened by its title.
    RootView::hooks().showSettingsSection = [](const QString& title) { NewSettingsWindowController::showSection(title); };
    RootView root(*store);
    root.runMenuAction(QString::fromLatin1(popover::menu::presets));
    // The fixture's clock is moved on by 100 ms before checking, and the window is expected to be
    // open on the Presets section after that.
    clock.advance(100ms);
    NewSettingsWindowController* controller = NewSettingsWindowController::shared();
    ASSERT_TRUE(controller);
    EXPECT_EQ(controller->window()->sidebar()->selectedTitle(), QStringLiteral("Presets"));
    QWidget* pane = controller->window()->sidebar()->detail()->root();
    ASSERT_TRUE(pane);
    // The presets view may be the detail's root itself or lie inside it.
    EXPECT_TRUE(qobject_cast<PresetsSettingsView*>(pane) || pane->findChild<PresetsSettingsView*>());
}

} // namespace
