// The older Keyboard Shortcuts pane: its notice follows the Accessibility permission, its checkboxes print
// and store, and its custom shortcuts table lists displays and presets, rebuilt only when they change.
#include "platform/GuiApplication.h"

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

#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QTableWidget>
#include <QTest>

using namespace settings;
using namespace testing_support;
using platform::sim::SimMachine;

namespace {

class PreferencesKeyboardPaneTest : public OwnStoreTest<DisplayStore> {
protected:
    void SetUp() override
    {
        OwnStoreTest::SetUp();
        registry = std::make_unique<KeyboardShortcuts::Registry>();
        KeyboardShortcuts::Registry::setSharedForTesting(registry.get());
    }
    void TearDown() override
    {
        pane.reset();
        table.reset();
        KeyboardShortcuts::Registry::setSharedForTesting(nullptr);
        registry.reset();
        QCoreApplication::processEvents();
        OwnStoreTest::TearDown();
    }
    void useMachineOf(const QByteArray& machine)
    {
        useMachine(machine);
        refreshAndWait(installStore());
    }
    static platform::sim::SimKeyEvents& keys() { return SimMachine::current().keyEvents(); }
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
        for (int row = 0; row < table->tableView()->rowCount(); ++row) {
            QWidget* cell = table->tableView()->cellWidget(row, 0);
            texts << (cell ? cell->findChild<QLabel*>()->text() : QString());
        }
        return texts;
    }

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
    const QString shown = printedBy([this] {
        pane = std::make_unique<KeyboardShortcutsViewController>();
        pane->resize(800, 776);
        pane->show();
    });
    EXPECT_TRUE(shown.contains("Current Accessibility privileges status:  false\n")) << shown.toStdString();
    EXPECT_TRUE(pane->permissionNoticeView()->isVisible());

    // Each change notice reads the permission again at once.
    for (const bool trusted : {true, false, true}) {
        const QString line = printedBy([trusted] {
            keys().setTrusted(trusted);
            QCoreApplication::processEvents();
        });
        EXPECT_TRUE(line.contains(QStringLiteral("Current Accessibility privileges status:  %1\n")
                                      .arg(trusted ? "true" : "false")))
            << line.toStdString();
        EXPECT_EQ(pane->permissionNoticeView()->isVisible(), !trusted);
    }
    EXPECT_FALSE(KeyboardShortcutsViewController::noticeText().contains(QStringLiteral("macOS")));
}

TEST_F(PreferencesKeyboardPaneTest, EachCheckboxPrintsAndStoresItsKeyAndShowingReadsThemAgain)
{
    useMachineOf(builtInOnly);
    pane = std::make_unique<KeyboardShortcutsViewController>();
    pane->show();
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
    const Case cases[] = {
        {"nothing", builtInOnly, {}, {"No DDC controlled displays connected."}, 1},
        {"presets only", builtInOnly, {"Day", "Night"}, {"Presets", "Activate preset \"Day\"", "Activate preset \"Night\""}, 3},
        {"displays and a preset", fourDisplayMachine("arm64"), {"Day"}, {"DELL U2720Q", "Switch to DisplayPort 1"}, 3 * 22 + 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        table.reset();
        standard().removeObject(QStringLiteral("com_quenmark_lumivo_presets"));
        useMachineOf(c.machine);
        for (const QString& name : c.presets)
            ASSERT_EQ(PresetStore::shared().addPreset(presetNamed(name)), PresetStoreResult::done);
        openTable();
        const QStringList texts = firstColumn();
        ASSERT_EQ(texts.size(), c.rows);
        EXPECT_EQ(texts.mid(0, c.firstRows.size()), c.firstRows);
        const int rowHeight = c.presets.isEmpty() && c.rows == 1 ? DisplayKeyboardShortcutsViewController::emptyRowHeight
                                                                 : DisplayKeyboardShortcutsViewController::filledRowHeight;
        EXPECT_EQ(table->tableView()->rowHeight(0), rowHeight);
        // Headings and the empty row have nothing in the shortcut column; the others a recorder for their name.
        for (int row = 0; row < int(table->displayData().size()); ++row) {
            const CustomShortcutsRowData& data = table->displayData()[size_t(row)];
            QWidget* shortcut = table->tableView()->cellWidget(row, 1);
            EXPECT_EQ(shortcut == nullptr, data.type == CustomShortcutsTableRowType::displayName) << row;
            if (shortcut) {
                EXPECT_EQ(shortcut->findChild<ShortcutRecorder*>()->name(), data.shortcutKey);
            }
        }
    }
    // The last case: the preset rows follow the three displays, keyed by the preset's name.
    EXPECT_EQ(table->displayData().back().shortcutKey, "preset_activate_Day");
    EXPECT_EQ(table->displayData()[2].shortcutKey, connected(2)->displayUUID().value() + "_input_16");
}

TEST_F(PreferencesKeyboardPaneTest, ARecordingSurvivesSliderTicksAndPresetChangesRebuild)
{
    useMachineOf(fourDisplayMachine("arm64"));
    openTable();
    const int generation = table->generation();
    QPointer<ShortcutRecorder> recorder = table->recorders().at(2);
    QTest::mouseClick(recorder, Qt::LeftButton);
    ASSERT_TRUE(recorder->isRecording());
    const DisplayPtr dell = connected(2);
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
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the table lets its old cells go
    EXPECT_FALSE(recorder);
    EXPECT_EQ(firstColumn().back(), "Activate preset \"Evening\"");

    // Hidden, it waits; shown again, it catches up.
    table->hide();
    ASSERT_EQ(PresetStore::shared().addPreset(presetNamed("Late")), PresetStoreResult::done);
    QCoreApplication::processEvents();
    EXPECT_EQ(table->generation(), generation + 1);
    table->show();
    EXPECT_EQ(firstColumn().back(), "Activate preset \"Late\"");
}

} // namespace
