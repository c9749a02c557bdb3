// The older Keyboard Shortcuts pane: its notice follows the Accessibility permission, its checkboxes print
// and store, and its custom shortcuts table lists displays and presets, rebuilt only when they change, with
// labels cut in the middle and rows that grow to hold a recorder's refusal.
#include "platform/GuiApplication.h"

#include "HoverToolTip.h"
#include "TestSupport.h"
#include "input/KeyTestSupport.h"
#include "presets/StoredPresets.h"

#include "core/DisplayPreferences.h"
#include "core/DisplayStore.h"
#include "core/SettingsKeys.h"
#include "input/KeyboardShortcuts.h"
#include "platform/KeyEvents.h"
#include "presets/PresetStore.h"
#include "settings/PreferencesKeyboardPane.h"
#include "settings/ShortcutRecorder.h"
#include "ui/Animation.h"
#include "ui/DisplayText.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPointer>
#include <QTableWidget>
#include <QTest>

#include <set>

using namespace settings;
using namespace testing_support;
using platform::sim::SimMachine;

namespace {

// Gives every test a fresh shortcut registry, installed as the shared one, on top of the display
// store that the base fixture owns. Tests choose a simulated machine before they open the pane or
// the table, and the fixture destroys both again.
class PreferencesKeyboardPaneTest : public OwnStoreTest<DisplayStore> {
protected:
    void SetUp() override
    {
        // The base fixture must set up first so that the store exists before the registry is
        // shared and before any test picks a machine.
        OwnStoreTest::SetUp();
        registry = std::make_unique<KeyboardShortcuts::Registry>();
        KeyboardShortcuts::Registry::setSharedForTesting(registry.get());
    }
    // Tears down in reverse order. The widgets go first, while the test registry is still the
    // shared one. Then the shared pointer is cleared and the registry is freed. Events posted
    // along the way are flushed before the base fixture takes the store down.
    void TearDown() override
    {
        pane.reset();
        table.reset();
        KeyboardShortcuts::Registry::setSharedForTesting(nullptr);
        registry.reset();
        QCoreApplication::processEvents();
        OwnStoreTest::TearDown();
    }
    // Switches the simulated machine, then installs a store for it and waits for its refresh, so
    // the displays are known before any widget reads them.
    void useMachineOf(const QByteArray& machine)
    {
        useMachine(machine);
        refreshAndWait(installStore());
    }
    static platform::sim::SimKeyEvents& keys() { return SimMachine::current().keyEvents(); }
    // Builds a new table in place of any earlier one and shows it. The event pass lets it lay out
    // its rows and cell widgets before the test reads them.
    DisplayKeyboardShortcutsViewController& openTable()
    {
        table = std::make_unique<DisplayKeyboardShortcutsViewController>();
        table->resize(500, 304);
        table->show();
        QCoreApplication::processEvents();
        return *table;
    }
    // The texts of the first column, row by row.
    QStringList firstColumn() const
    {
        QStringList texts;
        // An empty string stands for a row without an item, so the list always has one entry per
        // table row.
        for (int row = 0; row < table->tableView()->rowCount(); ++row) {
            const QTableWidgetItem* item = table->tableView()->item(row, 0);
            texts << (item ? item->text() : QString());
        }
        return texts;
    }

    // Turns animations off for the fixture's lifetime, so row heights and visibility change at
    // once rather than over several frames.
    ui::AnimationsOff animationsOff;
    key_testing::OwnBundleIdentifier identifier;
    std::unique_ptr<KeyboardShortcuts::Registry> registry;
    std::unique_ptr<DisplayKeyboardShortcutsViewController> table;
    std::unique_ptr<KeyboardShortcutsViewController> pane;
};

const QByteArray builtInOnly = R"({"architecture": "arm64", "displays": [{"id": 1, "builtIn": true, "vendor": 1552, "model": 1}]})";

TEST_F(PreferencesKeyboardPaneTest, TheNoticeAndItsConsoleLineFollowTrust)
{
    useMachineOf(builtInOnly);
    keys().setTrusted(false);
    QCoreApplication::processEvents();
    // printedBy collects the console output of the lambda. Building and showing the pane while
    // untrusted must print the status line once, with its two spaces before the value.
    const QString shown = printedBy([this] {
        pane = std::make_unique<KeyboardShortcutsViewController>();
        pane->resize(800, 776);
        pane->show();
    });
    EXPECT_TRUE(shown.contains("Current Accessibility privileges status:  false\n")) << shown.toStdString();
    EXPECT_TRUE(pane->permissionNoticeView()->isVisible());

    // Each change notice reads the permission again at once.
    for (const bool trusted : {true, false, true}) {
        // Each flip of the simulated trust is one change notice. The event pass delivers it, and
        // the pane must print the new value and show its notice exactly when untrusted.
        const QString line = printedBy([trusted] {
            keys().setTrusted(trusted);
            QCoreApplication::processEvents();
        });
        EXPECT_TRUE(line.contains(QStringLiteral("Current Accessibility privileges status:  %1\n")
                                      .arg(trusted ? "true" : "false")))
            << line.toStdString();
        EXPECT_EQ(pane->permissionNoticeView()->isVisible(), !trusted);
    }
    // The notice wording must not name the platform.
    EXPECT_FALSE(KeyboardShortcutsViewController::noticeText().contains(QStringLiteral("macOS")));
}

TEST_F(PreferencesKeyboardPaneTest, EachCheckboxPrintsAndStoresItsKeyAndShowingReadsThemAgain)
{
    useMachineOf(builtInOnly);
    pane = std::make_unique<KeyboardShortcutsViewController>();
    pane->show();
    // Pairs each checkbox with the prefix it prints and the setting it writes, so one loop can
    // check all three the same way.
    const struct {
        QCheckBox* box;
        const char* prefix;
        const SettingsKey<bool>* key;
    } rows[] = {
        {pane->brightnessKeysMappingCheckbox(), "Maps to brightness keys: ", &SettingsKeys::brightnessKeyAutoMapping()},
        {pane->volumeKeysMappingCheckbox(), "Maps to volume keys: ", &SettingsKeys::volumeKeyAutoMapping()},
        {pane->activeDDCAudioDeviceDetectionCheckbox(), "Only control volume with keyboard if DDC device active: ",
         &SettingsKeys::keyboardVolumeControlEnabledOnlyForActiveDDCDevice()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.prefix);
        // Every key starts false on a clean store, so the first click must enable and the second
        // must disable.
        ASSERT_FALSE(row.box->isChecked());
        EXPECT_EQ(printedBy([&] { row.box->click(); }), QString::fromLatin1(row.prefix) + "Enabled\n");
        EXPECT_TRUE(row.key->read());
        EXPECT_EQ(printedBy([&] { row.box->click(); }), QString::fromLatin1(row.prefix) + "Disabled\n");
        EXPECT_FALSE(row.key->read());

        // Changed elsewhere, shown on the next appearance.
        row.key->write(true);
        pane->hide();
        pane->show();
        EXPECT_TRUE(row.box->isChecked());
    }
}

TEST_F(PreferencesKeyboardPaneTest, TheTableListsDisplaysThenPresets)
{
    struct Case {
        const char* name;
        QByteArray machine;
        QStringList presets;
        QStringList firstRows;
        int rows;
    };
    // The expected row count for the last case is three display blocks of 22 rows each, plus a
    // Presets heading and one preset row: 66 + 2 = 68. The presets-only case shows that the
    // heading comes first: 1 + 2 = 3.
    const Case cases[] = {
        {"nothing", builtInOnly, {}, {"No DDC controlled displays connected."}, 1},
        {"presets only", builtInOnly, {"Day", "Night"}, {"Presets", "Activate preset \"" + ui::isolatedName("Day") + "\"", "Activate preset \"" + ui::isolatedName("Night") + "\""}, 3},
        {"displays and a preset", fourDisplayMachine("arm64"), {"Day"}, {"DELL U2720Q", "Switch to DisplayPort 1"}, 3 * 22 + 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The old table is destroyed first and the stored presets key is removed, so no rows from
        // the previous case remain when the machine changes.
        table.reset();
        standard().removeObject(QStringLiteral("com_quenmark_lumivo_presets"));
        useMachineOf(c.machine);
        for (const QString& name : c.presets)
            ASSERT_EQ(PresetStore::shared().addPreset(presetNamed(name)), PresetStoreResult::done);
        openTable();
        const QStringList texts = firstColumn();
        ASSERT_EQ(texts.size(), c.rows);
        EXPECT_EQ(texts.mid(0, c.firstRows.size()), c.firstRows);
        // Only the lone "No DDC controlled displays" row uses the empty height. A presets-only
        // table also has rows but uses the filled height.
        const int rowHeight = c.presets.isEmpty() && c.rows == 1 ? DisplayKeyboardShortcutsViewController::emptyRowHeight
                                                                 : DisplayKeyboardShortcutsViewController::filledRowHeight;
        EXPECT_EQ(table->tableView()->rowHeight(0), rowHeight);
        // Headings and the empty row have nothing in the shortcut column; the others a recorder for their name.
        for (int row = 0; row < int(table->displayData().size()); ++row) {
            const CustomShortcutsRowData& data = table->displayData()[size_t(row)];
            QWidget* shortcut = table->tableView()->cellWidget(row, 1);
            // A shortcut cell exists exactly when the row is not of the displayName type, which
            // covers both headings and the empty-notice row.
            EXPECT_EQ(shortcut == nullptr, data.type == CustomShortcutsTableRowType::displayName) << row;
            if (shortcut) {
                EXPECT_EQ(shortcut->findChild<ShortcutRecorder*>()->name(), data.shortcutKey);
            }
        }
    }
    // The last case: the preset rows follow the three displays, keyed by the preset's name.
    EXPECT_EQ(table->displayData().back().shortcutKey, "preset_activate_Day");
    // Row 2 lies in the first display's block, after its heading and first input row. Its key
    // joins that display's UUID with the input's suffix.
    EXPECT_EQ(table->displayData()[2].shortcutKey, connected(2)->displayUUID().value() + "_input_16");
}

TEST_F(PreferencesKeyboardPaneTest, ARecordingSurvivesSliderTicksAndPresetChangesRebuild)
{
    useMachineOf(fourDisplayMachine("arm64"));
    openTable();
    // The generation rises by one on each rebuild, so comparing against it tells whether the rows
    // were made again.
    const int generation = table->generation();
    // Recorder 2 sits in the block of the first listed display, the same display whose slider
    // ticks next.
    QPointer<ShortcutRecorder> recorder = table->recorders().at(2);
    QTest::mouseClick(recorder, Qt::LeftButton);
    ASSERT_TRUE(recorder->isRecording());
    const DisplayPtr dell = connected(2);
    // Slider ticks change a value but not what the table lists, so they must not rebuild it. A
    // rebuild would destroy the recorder mid-recording and null this QPointer.
    for (int value : {30, 31, 32})
        sliderTick(*store, *dell, value);
    ASSERT_TRUE(recorder);
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_EQ(table->generation(), generation);

    // An activation changes nothing listed; a new preset does.
    Q_EMIT PresetStore::shared().onChange(PresetChangeType::presetActivated);
    QCoreApplication::processEvents();
    EXPECT_EQ(table->generation(), generation);
    ASSERT_EQ(PresetStore::shared().addPreset(presetNamed("Evening")), PresetStoreResult::done);
    QCoreApplication::processEvents();
    EXPECT_EQ(table->generation(), generation + 1);
    // Old cells are released with deferred deletion. The QPointer becomes null only after the
    // posted deletes are delivered, which proves the old recorder was actually freed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the table lets its old cells go
    EXPECT_FALSE(recorder);
    EXPECT_EQ(firstColumn().back(), "Activate preset \"" + ui::isolatedName("Evening") + "\"");

    // Hidden, it waits; shown again, it catches up.
    table->hide();
    ASSERT_EQ(PresetStore::shared().addPreset(presetNamed("Late")), PresetStoreResult::done);
    QCoreApplication::processEvents();
    EXPECT_EQ(table->generation(), generation + 1);
    table->show();
    EXPECT_EQ(firstColumn().back(), "Activate preset \"" + ui::isolatedName("Late") + "\"");
}

TEST(CustomShortcutsLabel, CutsInTheMiddleSoRowsAlikeAtTheStartStayApart)
{
    // As the table's first column draws a row at a width narrower than the LG rows' texts.
    const QFontMetrics metrics(DisplayKeyboardShortcutsViewController::labelFont(false));
    const int width = 220;
    // either is for texts whose fit depends on the font's metrics. They are checked only for
    // fitting, for ending in their tail and for being distinct.
    enum class Fit { whole, cut, either };
    struct Case {
        QString text;
        Fit fit;
        QString tail; // what tells the row from its neighbours
    };
    const std::vector<Case> cases{
        {"Switch to HDMI 1", Fit::whole, "HDMI 1"},
        {"Switch to DisplayPort 2", Fit::whole, "Port 2"},
        {"Switch to Thunderbolt / USB-C 3", Fit::either, "USB-C 3"},
        {"Switch to LG Monitor Specific: DisplayPort 1", Fit::cut, "Port 1"},
        {"Switch to LG Monitor Specific: DisplayPort 2", Fit::cut, "Port 2"},
        {"Switch to LG Monitor Specific: DisplayPort 3", Fit::cut, "Port 3"},
        {"Switch to LG Monitor Specific: DisplayPort 4", Fit::cut, "Port 4"},
        {"Switch to LG Monitor Specific: HDMI 1", Fit::either, "HDMI 1"},
        {"Switch to LG Monitor Specific: HDMI 2", Fit::either, "HDMI 2"},
        {"Switch to LG Monitor Specific: HDMI 3", Fit::either, "HDMI 3"},
        {"Switch to LG Monitor Specific: HDMI 4", Fit::either, "HDMI 4"},
        {"Switch to LG Monitor Specific: Thunderbolt / USB-C 1", Fit::cut, "USB-C 1"},
        {"Switch to LG Monitor Specific: Thunderbolt / USB-C 2", Fit::cut, "USB-C 2"},
        {"Switch to LG Monitor Specific: Thunderbolt / USB-C 3", Fit::cut, "USB-C 3"},
        {"Switch to LG Monitor Specific: Thunderbolt / USB-C 4", Fit::cut, "USB-C 4"},
        {QString(200, QLatin1Char('W')) + " 1", Fit::cut, " 1"},
    };
    std::set<QString> shown;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const CustomShortcutsLabel label = customShortcutsLabel(c.text, metrics, width);
        EXPECT_EQ(label.text, c.text);
        EXPECT_EQ(label.toolTip, c.text); // the whole label, cut or not
        // Whether cut or not, the shown text must fit the width. Cutting in the middle keeps both
        // the common prefix and the distinguishing end.
        EXPECT_LE(metrics.horizontalAdvance(label.shown), width);
        const bool cut = label.shown != c.text;
        if (c.fit != Fit::either) {
            EXPECT_EQ(cut, c.fit == Fit::cut);
        }
        if (cut) {
            EXPECT_TRUE(label.shown.contains(QStringLiteral("…")));
            EXPECT_TRUE(label.shown.startsWith(QStringLiteral("Switch to")) || c.text.startsWith(QLatin1Char('W')));
        }
        EXPECT_TRUE(label.shown.endsWith(c.tail)) << label.shown.toStdString();
        shown.insert(label.shown);
    }
    // The twelve LG rows, and every other, can be told apart.
    EXPECT_EQ(shown.size(), cases.size());
}

TEST_F(PreferencesKeyboardPaneTest, TheTableDrawsEachLabelCutInTheMiddleWithItsWholeTextAsTooltip)
{
    useMachineOf(fourDisplayMachine("arm64"));
    // A 200-character name makes the LG display's heading far too long for the first column.
    editPreference(*connected(3), [](DisplayPreference& p) { p.displayName = QString(200, QLatin1Char('L')); });
    openTable();
    QTableWidget* view = table->tableView();
    EXPECT_EQ(view->textElideMode(), Qt::ElideMiddle);
    EXPECT_FALSE(view->wordWrap());
    // The label width is the column width less the padding on both sides. The asserted minimum
    // keeps the cut assertions meaningful.
    const int width = view->columnWidth(0) - 2 * DisplayKeyboardShortcutsViewController::cellPadding;
    ASSERT_GT(width, 200);
    std::set<QString> lgRows;
    const QString lgKey = connected(3)->displayUUID().value();
    for (int row = 0; row < int(table->displayData().size()); ++row) {
        const CustomShortcutsRowData& data = table->displayData()[size_t(row)];
        const bool heading = data.type == CustomShortcutsTableRowType::displayName;
        const QTableWidgetItem* item = view->item(row, 0);
        ASSERT_TRUE(item) << row;
        EXPECT_EQ(item->text(), data.text);
        EXPECT_EQ(item->toolTip(), data.text);
        EXPECT_EQ(item->font().bold(), heading);
        // The stored label must match one computed with the item's own font, so bold headings are
        // measured in bold.
        EXPECT_EQ(table->label(row), customShortcutsLabel(data.text, QFontMetrics(item->font()), width));
        if (data.displayID == 3 && !heading)
            lgRows.insert(table->label(row).shown);
    }
    // The LG display's 21 input rows stay apart; its long name is cut, not spilled.
    EXPECT_EQ(lgRows.size(), 21u);
    // The first row with display ID 3 is that display's heading. Its 21 input rows follow, so
    // heading + 21 is the last of them.
    const auto heading = std::find_if(table->displayData().begin(), table->displayData().end(),
                                      [](const CustomShortcutsRowData& r) { return r.displayID == 3; });
    const CustomShortcutsLabel name = table->label(int(heading - table->displayData().begin()));
    EXPECT_TRUE(name.shown.contains(QStringLiteral("…")));
    EXPECT_EQ(name.toolTip, QString(200, QLatin1Char('L')));
    EXPECT_TRUE(table->displayData()[size_t(heading - table->displayData().begin()) + 21].shortcutKey.startsWith(lgKey));
}

// Names from outside (a display's, a preset's) that look like markup show as typed when a label is hovered:
// no bold, no image loaded.
TEST_F(PreferencesKeyboardPaneTest, HoveredLabelsShowNamesAsTyped)
{
    // A name that mixes a bold tag with an image tag. Rendered as rich text it would change both
    // the weight and the image content of a tooltip.
    const QString markup = QStringLiteral("<b>Bold</b> <img src=\"/usr/share/pixmaps/debian-logo.png\">");
    useMachineOf(fourDisplayMachine("arm64"));
    editPreference(*connected(2), [&](DisplayPreference& p) { p.displayName = markup; });
    ASSERT_EQ(PresetStore::shared().addPreset(presetNamed(markup)), PresetStoreResult::done);
    openTable();
    QTableWidget* view = table->tableView();
    int checked = 0;
    for (int row = 0; row < int(table->displayData().size()); ++row) {
        const CustomShortcutsRowData& data = table->displayData()[size_t(row)];
        if (!data.text.contains(markup))
            continue;
        SCOPED_TRACE(data.text.toStdString());
        const QModelIndex label = view->model()->index(row, 0);
        // Scrolls the row into view and lets it repaint before the viewport point is mapped into
        // table coordinates, where the hover is simulated.
        view->scrollTo(label);
        QCoreApplication::processEvents();
        const QPoint at = view->viewport()->mapTo(table.get(), view->visualRect(label).center());
        const ShownToolTip tip = hoverToolTip(table.get(), at);
        EXPECT_EQ(tip.text, data.text);
        EXPECT_FALSE(tip.hasImage);
        ++checked;
    }
    QToolTip::hideText();
    // The count guards against the loop matching nothing and passing trivially.
    EXPECT_GE(checked, 2) << "the display's heading and the preset's row at least";
}

TEST_F(PreferencesKeyboardPaneTest, ARowGrowsToHoldARefusalAndClearingTheHolderFreesTheCombination)
{
    useMachineOf(fourDisplayMachine("arm64"));
    // The monitor without answers switched out of DDC: its HDMI 1 binding is listed nowhere.
    editPreference(*connected(4), [](DisplayPreference& p) { p.preferredControlMode = DisplayType::software; });
    const QString held = connected(4)->displayUUID().value() + "_input_17";
    // This is the same combination that the Ctrl+Alt+1 click below records, as the final check
    // confirms. It is bound beforehand to the unlisted display's input.
    const KeyboardShortcuts::Shortcut ctrlOpt1{18, platform::keys::flagControl | platform::keys::flagOption};
    ASSERT_EQ(registry->setShortcut(ctrlOpt1, held), KeyboardShortcuts::Registry::SetResult::done);
    openTable();

    // The LG display's first Thunderbolt row of its LG inputs.
    const QString name = connected(3)->displayUUID().value() + "_input_210";
    int row = 0;
    while (row < int(table->displayData().size()) && table->displayData()[size_t(row)].shortcutKey != name)
        ++row;
    // The recorders list skips the rows without a recorder. The LG row has two headings above it
    // (the first display's and its own), so its recorder index is row − 2.
    ShortcutRecorder* recorder = table->recorders().at(row - 2); // less the two headings above it
    ASSERT_EQ(recorder->name(), name);
    recorder->startRecording();
    QTest::keyClick(recorder, Qt::Key_1, Qt::ControlModifier | Qt::AltModifier);
    QCoreApplication::processEvents();
    // The refusal names the holder's action and marks its display as not listed, because no row in
    // the table holds that binding.
    EXPECT_EQ(recorder->refusal(), "⌃⌥1 is already used by Switch AOC 24B2XH to HDMI 1 (display not listed)");
    EXPECT_EQ(recorder->holder(), held);
    EXPECT_EQ(recorder->toolTip(), recorder->refusal());
    // The whole message wraps in the field, the row grows to hold it and the offer under it.
    const int wrapped = recorder->heightForWidth(recorder->width());
    EXPECT_GE(wrapped, 3 * recorder->fontMetrics().height());
    EXPECT_EQ(recorder->height(), wrapped);
    EXPECT_GT(table->tableView()->rowHeight(row), DisplayKeyboardShortcutsViewController::filledRowHeight);
    EXPECT_GE(table->tableView()->rowHeight(row), wrapped);
    ASSERT_FALSE(recorder->clearHolderRect().isEmpty());
    EXPECT_TRUE(recorder->rect().contains(recorder->clearHolderRect()));

    // Clearing it frees the combination; the recording goes on and takes it.
    QTest::mouseClick(recorder, Qt::LeftButton, Qt::NoModifier, recorder->clearHolderRect().center());
    EXPECT_FALSE(registry->shortcut(held));
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_TRUE(recorder->refusal().isEmpty());
    EXPECT_EQ(table->tableView()->rowHeight(row), DisplayKeyboardShortcutsViewController::filledRowHeight);
    QTest::keyClick(recorder, Qt::Key_1, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(registry->shortcut(name), ctrlOpt1);
    EXPECT_FALSE(recorder->isRecording());
}

} // namespace
