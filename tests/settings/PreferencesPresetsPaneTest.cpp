// The older Presets pane: its rows and buttons, renaming with its checks, and reordering by drops.
#include "platform/GuiApplication.h"

#include "TestSupport.h"
#include "panel/ScriptedDialogs.h"
#include "presets/StoredPresets.h"

#include "panel/DisplayControlsViewBridge.h"
#include "platform/Defaults.h"
#include "platform/Screens.h"
#include "presets/PresetStore.h"
#include "presets/PresetWindows.h"
#include "presets/ScheduleStore.h"
#include "settings/PresetPreferencesViewController.h"
#include "ui/Animation.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTableView>

#include <memory>
#include <optional>

using namespace settings;
using namespace testing_support;

namespace {

// Runs each test on clean defaults with a fresh schedule store installed as the shared one. The
// pane is built only after its presets are stored, and any presets window opened by Edit is closed
// in teardown.
class PreferencesPresetsPaneTest : public CleanDefaultsTest {
protected:
    void SetUp() override
    {
        CleanDefaultsTest::SetUp();
        schedules = std::make_unique<ScheduleStore>();
        ScheduleStore::setSharedForTesting(schedules.get());
    }
    void TearDown() override
    {
        // The pane goes before the presets window is closed and before the shared schedule store
        // is cleared, so nothing left alive still points at the freed store.
        pane.reset();
        closePresetsWindow();
        ScheduleStore::setSharedForTesting(nullptr);
        schedules.reset();
        CleanDefaultsTest::TearDown();
    }

    // Stores the presets, then shows the pane.
    void showPane(const std::vector<Preset>& presets)
    {
        // Presets must be stored before the pane is built. The pane reads them when it is
        // constructed, and the test checks its rows right after show().
        for (const Preset& p : presets)
            ASSERT_EQ(PresetStore::shared().addPreset(p), PresetStoreResult::done);
        pane = std::make_unique<PresetPreferencesViewController>();
        pane->resize(800, 600);
        pane->show();
    }
    PresetPreferencesTableModel& table() const { return pane->tableModel(); }
    QPushButton* button(int row, int column) const
    {
        // Buttons live in index widgets inside a container. A null result means the row has no
        // widget, for example the empty row or a row out of view.
        QWidget* cell = pane->tableView()->indexWidget(table().index(row, column));
        return cell ? cell->findChild<QPushButton*>() : nullptr;
    }
    QStringList shownNames() const
    {
        QStringList names;
        for (int row = 0; row < table().rowCount(); ++row)
        {
            // A name is shown isolated, so an override inside cannot turn the row around.
            const QString text = table().index(row, PresetPreferencesTableModel::nameColumn).data().toString();
            // A name is stripped only if it is wrapped in U+2068 and U+2069. The placeholder text
            // is returned as it is.
            const bool isolated = text.startsWith(QChar(0x2068)) && text.endsWith(QChar(0x2069));
            names.append(isolated ? text.mid(1, text.size() - 2) : text);
        }
        return names;
    }
    static QStringList alertTexts()
    {
        QStringList texts;
        for (const platform::alerts::Alert& alert : platform::alerts::shownAlerts())
            texts.append(alert.messageText);
        return texts;
    }
    // A drag of the preset's row as this pane's table starts it.
    std::unique_ptr<QMimeData> dragOf(int row) const
    {
        // mimeData hands back a new object that the caller owns, or null, and the unique_ptr takes
        // ownership of it.
        return std::unique_ptr<QMimeData>(table().mimeData({table().index(row, PresetPreferencesTableModel::nameColumn)}));
    }

    ui::AnimationsOff animationsOff;
    std::unique_ptr<ScheduleStore> schedules;
    std::unique_ptr<PresetPreferencesViewController> pane;
    ScriptedDialogs dialogs;
};

TEST_F(PreferencesPresetsPaneTest, WithoutPresetsOneRowSaysSoAndHasNoButtons)
{
    showPane({});
    EXPECT_EQ(shownNames(), QStringList{"You don't have any presets!"});
    EXPECT_EQ(button(0, PresetPreferencesTableModel::renameColumn), nullptr);
    EXPECT_EQ(button(0, PresetPreferencesTableModel::deleteColumn), nullptr);
    // The empty row offers nothing to drag.
    EXPECT_FALSE(table().flags(table().index(0, 0)) & Qt::ItemIsDragEnabled);
    EXPECT_EQ(dragOf(0), nullptr);
}

// "Edit" opens the preset editor, which exists from 13 on; before that it is shown disabled.
TEST_F(PreferencesPresetsPaneTest, RenameOrEditFollowsTheFormatAndTheSystem)
{
    struct Case {
        int osVersion;
        std::optional<bool> legacy;
        const char* label;
        bool enabled;
    };
    // A preset with no stored legacy flag counts as legacy and gets Rename. Only a non-legacy
    // preset on 12 shows Edit disabled.
    for (const Case& c : {Case{12, true, "Rename", true}, Case{12, std::nullopt, "Rename", true}, Case{12, false, "Edit", false},
                          Case{13, true, "Rename", true}, Case{13, false, "Edit", true}}) {
        SCOPED_TRACE(c.osVersion);
        useMachine(QStringLiteral(R"({"osVersion": %1})").arg(c.osVersion).toUtf8());
        // presetNamed needs a real bool, so nullopt falls back to true. The optional is then
        // assigned directly, so that the unset case is stored unset.
        Preset p = presetNamed(QStringLiteral("P"), c.legacy.value_or(true));
        p.isLegacyPreset = c.legacy;
        showPane({p});
        QPushButton* edit = button(0, PresetPreferencesTableModel::renameColumn);
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->text(), QLatin1String(c.label));
        EXPECT_EQ(edit->isEnabled(), c.enabled);
        // Deleting the preset leaves the store empty for the next case. showPane replaces the
        // pane, which destroys the old one.
        ASSERT_EQ(PresetStore::shared().deletePreset(p), PresetStoreResult::done);
    }
}

TEST_F(PreferencesPresetsPaneTest, EditOpensTheEditorOnThirteen)
{
    useMachine(R"({"osVersion": 13})");
    showPane({presetNamed("Movie", false)});
    button(0, PresetPreferencesTableModel::renameColumn)->click();
    EXPECT_NE(PresetWindows::shared().presetsWindow(), nullptr);
}

TEST_F(PreferencesPresetsPaneTest, RenameChecksTheNameThenLeavesTheRestToTheStore)
{
    struct Case {
        const char* label;
        std::optional<QString> answer;
        QString alert; // empty: none
        QStringList stored;
    };
    const QStringList unchanged{"A", "B", "C"};
    // Exact matches, including the preset's own name, get the pane's own message. Names that
    // differ only in case or by an invisible character pass the pane and are refused by the store,
    // whose message is expected. The cases run in order on the same pane, and only the last one
    // renames.
    const std::vector<Case> cases{
        {"cancelled", std::nullopt, {}, unchanged},
        {"empty", QString(), "Please enter a valid name for your preset.", unchanged},
        {"own name", "A", "A preset with the same name already exists.", unchanged},
        {"another's name", "B", "A preset with the same name already exists.", unchanged},
        {"another's name in other case", "b", PresetStore::describe(PresetStoreResult::nameTaken, QStringLiteral("b")), unchanged},
        {"spaces only", "   ", "Please enter a valid name for your preset.", unchanged},
        {"a zero-width space only", QStringLiteral(u"\u200B"), "Please enter a valid name for your preset.", unchanged},
        {"another's name but for a zero-width space", QStringLiteral(u"B\u200B"), PresetStore::describe(PresetStoreResult::nameTaken, QStringLiteral(u"B\u200B")), unchanged},
        {"fillers only", QStringLiteral(u"\u3164\u2800"), "Please enter a valid name for your preset.", unchanged},
        {"a bell", QStringLiteral("Ding\x07"), "A preset name cannot contain control or text-direction characters; this one contains U+0007.", unchanged},
        {"too long", QString(257, QLatin1Char('n')), "A preset name can have at most 256 characters; this one has 257.", unchanged},
        {"a free name", "Evening", {}, {"Evening", "B", "C"}},
    };
    showPane({presetNamed("A", true), presetNamed("B", true), presetNamed("C", true)});
    EXPECT_EQ(table().index(0, PresetPreferencesTableModel::nameColumn).data().toString(), QStringLiteral(u"\u2068A\u2069"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Prompts and alerts are cleared for each case, so that every check sees only what this
        // click caused.
        dialogs.prompts.clear();
        platform::alerts::clearShownAlerts();
        dialogs.textAnswers = {c.answer};
        button(0, PresetPreferencesTableModel::renameColumn)->click();
        ASSERT_EQ(dialogs.prompts.size(), 1u);
        EXPECT_EQ(dialogs.prompts[0].message, "Please enter a new name for this preset");
        // The prompt starts from the bare name, without the isolating marks shown in the table.
        EXPECT_EQ(dialogs.prompts[0].initial, "A");
        EXPECT_EQ(alertTexts(), c.alert.isEmpty() ? QStringList() : QStringList{c.alert});
        EXPECT_EQ(storedNames(), c.stored);
        EXPECT_EQ(shownNames(), c.stored);
    }
}

TEST_F(PreferencesPresetsPaneTest, DeleteAsksNothing)
{
    showPane({presetNamed("A", true), presetNamed("B", false)});
    // Deleting shows no prompt and no alert. Once the last preset is deleted, the table falls back
    // to the placeholder row.
    button(1, PresetPreferencesTableModel::deleteColumn)->click();
    EXPECT_EQ(storedNames(), QStringList{"A"});
    EXPECT_EQ(shownNames(), QStringList{"A"});
    EXPECT_TRUE(alertTexts().isEmpty());
    button(0, PresetPreferencesTableModel::deleteColumn)->click();
    EXPECT_EQ(shownNames(), QStringList{"You don't have any presets!"});
}

TEST_F(PreferencesPresetsPaneTest, FollowsChangesMadeElsewhere)
{
    showPane({presetNamed("A", true)});
    // Adding a preset through the store updates the table and creates its buttons without an event
    // pass.
    ASSERT_EQ(PresetStore::shared().addPreset(presetNamed("B", true)), PresetStoreResult::done);
    EXPECT_EQ(shownNames(), (QStringList{"A", "B"}));
    ASSERT_NE(button(1, PresetPreferencesTableModel::deleteColumn), nullptr);
}

// Drops land between rows: the row number is the one the preset ends up above.
TEST_F(PreferencesPresetsPaneTest, DropsBetweenRowsOfThisTableReorder)
{
    struct Case {
        const char* label;
        int dragged;
        int dropRow;
        QStringList stored;
    };
    // A row of -1 with no parent means after the last row. Dropping B at row 1, just above itself,
    // keeps the order unchanged.
    for (const Case& c : {Case{"A below C", 0, 3, {"B", "C", "A"}}, Case{"C above A", 2, 0, {"C", "A", "B"}},
                          Case{"A below the last row", 0, -1, {"B", "C", "A"}}, Case{"B where it is", 1, 1, {"A", "B", "C"}}}) {
        SCOPED_TRACE(c.label);
        showPane({presetNamed("A", true), presetNamed("B", true), presetNamed("C", true)});
        const std::unique_ptr<QMimeData> drag = dragOf(c.dragged);
        ASSERT_NE(drag, nullptr);
        EXPECT_TRUE(table().canDropMimeData(drag.get(), Qt::MoveAction, c.dropRow, 0, QModelIndex()));
        EXPECT_TRUE(table().dropMimeData(drag.get(), Qt::MoveAction, c.dropRow, 0, QModelIndex()));
        EXPECT_EQ(storedNames(), c.stored);
        EXPECT_EQ(shownNames(), c.stored);
        // The pane is destroyed and every preset deleted, so the next case starts again from A, B,
        // C.
        pane.reset();
        for (const Preset& p : PresetStore::shared().loadPresets().value_or(std::vector<Preset>{}))
            PresetStore::shared().deletePreset(p);
    }
}

TEST_F(PreferencesPresetsPaneTest, DropsOntoARowOrFromElsewhereAreRefused)
{
    showPane({presetNamed("A", true), presetNamed("B", true), presetNamed("C", true)});
    // A second pane lists the same stored presets, so its drag names a real preset yet comes from
    // another table.
    PresetPreferencesViewController otherPane;
    QMimeData foreign;
    foreign.setData(PresetPreferencesTableModel::presetCellPasteboardType(), "A");
    const std::unique_ptr<QMimeData> ownDrag = dragOf(0);
    const std::unique_ptr<QMimeData> otherTableDrag(
        otherPane.tableModel().mimeData({otherPane.tableModel().index(0, 0)}));
    ASSERT_NE(otherTableDrag, nullptr);

    struct Case {
        const char* label;
        const QMimeData* data;
        int row;
        QModelIndex parent;
    };
    // A row of -1 under a valid parent is a drop onto row 2 itself, not between rows.
    for (const Case& c : {Case{"onto a row", ownDrag.get(), -1, table().index(2, 0)},
                          Case{"the preset type from another program", &foreign, 3, {}},
                          Case{"a row of another table", otherTableDrag.get(), 3, {}}}) {
        SCOPED_TRACE(c.label);
        EXPECT_FALSE(table().canDropMimeData(c.data, Qt::MoveAction, c.row, 0, c.parent));
        EXPECT_FALSE(table().dropMimeData(c.data, Qt::MoveAction, c.row, 0, c.parent));
        EXPECT_EQ(storedNames(), (QStringList{"A", "B", "C"}));
    }
    // A preset gone since the drag began.
    ASSERT_EQ(PresetStore::shared().deletePreset(presetNamed("A", true)), PresetStoreResult::done);
    EXPECT_FALSE(table().dropMimeData(ownDrag.get(), Qt::MoveAction, 2, 0, QModelIndex()));
    EXPECT_EQ(storedNames(), (QStringList{"B", "C"}));
}

} // namespace

// A long list costs only the rows in view: their buttons are made as they scroll in and let go of as they
// scroll out, and a change of the list makes them again for the rows then in view.
TEST_F(PreferencesPresetsPaneTest, WithFiveThousandPresetsOnlyTheRowsInViewHaveButtons)
{
    // The presets are written straight into the defaults key as one compact JSON array with
    // explicit order values, bypassing 5000 separate store calls. showPane({}) then adds nothing.
    constexpr int count = 5000;
    QJsonArray list;
    for (int i = 0; i < count; ++i) {
        // The zero-padded number keeps the names in order as text, so the last one is Preset 4999.
        QJsonObject preset = presetNamed(QStringLiteral("Preset %1").arg(i, 4, 10, QLatin1Char('0')), true).toJson();
        preset.insert(QStringLiteral("order"), i);
        list.append(preset);
    }
    platform::DefaultsDomain::standard().setObject(QStringLiteral("com_quenmark_lumivo_presets"),
                                                   QJsonDocument(list).toJson(QJsonDocument::Compact));
    showPane({});
    QCoreApplication::processEvents();
    ASSERT_EQ(table().rowCount(), count);
    const auto madeButtons = [this] { return pane->tableView()->viewport()->findChildren<QPushButton*>().size(); };
    const auto inView = [this] {
        QTableView* view = pane->tableView();
        // Counts the rows between the top and bottom edges of the viewport, inclusive.
        return view->rowAt(view->viewport()->height() - 1) - view->rowAt(0) + 1;
    };
    ASSERT_GT(inView(), 1);
    EXPECT_LE(madeButtons(), 2 * (inView() + 8)) << "two buttons per row in view, and a few spare rows";
    EXPECT_NE(button(0, PresetPreferencesTableModel::deleteColumn), nullptr);
    EXPECT_EQ(button(count - 1, PresetPreferencesTableModel::deleteColumn), nullptr);

    pane->tableView()->scrollToBottom();
    QCoreApplication::processEvents();
    // Buttons scrolled out are released with deferred deletion, so they leave the viewport's
    // children only after the posted deletes are delivered.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_NE(button(count - 1, PresetPreferencesTableModel::deleteColumn), nullptr);
    EXPECT_EQ(button(0, PresetPreferencesTableModel::deleteColumn), nullptr);
    EXPECT_LE(madeButtons(), 2 * (inView() + 8));

    // A row's button still acts on its own preset.
    button(count - 1, PresetPreferencesTableModel::deleteColumn)->click();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(table().rowCount(), count - 1);
    // Clicking the last row's button deletes Preset 4999, leaving 4998 at the end.
    EXPECT_EQ(shownNames().last(), QStringLiteral("Preset 4998"));
    EXPECT_LE(madeButtons(), 2 * (inView() + 8));
    // After the list changes, buttons are created again for whatever row is now at the top.
    EXPECT_NE(button(pane->tableView()->rowAt(0), PresetPreferencesTableModel::deleteColumn), nullptr);
}
