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

#include <QLabel>
#include <QTest>

using namespace settings;
using namespace testing_support;
using KeyboardShortcuts::Shortcut;

namespace {

constexpr uint64_t ctrlOpt = platform::keys::flagControl | platform::keys::flagOption;

class ShortcutPanesTest : public OwnStoreTest<DisplayStore> {
protected:
    void SetUp() override
    {
        OwnStoreTest::SetUp();
        useMachine(fourDisplayMachine("arm64"));
        refreshAndWait(installStore());
        registry = std::make_unique<KeyboardShortcuts::Registry>();
        KeyboardShortcuts::Registry::setSharedForTesting(registry.get());
    }
    void TearDown() override
    {
        KeyboardShortcuts::Registry::setSharedForTesting(nullptr);
        registry.reset();
        OwnStoreTest::TearDown();
    }
    static void record(ShortcutRecorder* recorder, Qt::Key key, Qt::KeyboardModifiers modifiers)
    {
        QTest::mouseClick(recorder, Qt::LeftButton);
        QTest::keyClick(recorder, key, modifiers);
    }
    // The text of the label in the row that holds `recorder`.
    static QString rowLabel(ShortcutRecorder* recorder)
    {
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
    pane.resize(700, 600);
    pane.show();
    ASSERT_EQ(pane.sections().size(), 3);
    EXPECT_EQ(pane.sections()[2]->header()->text(), "Volume");
    EXPECT_EQ(pane.findChildren<ShortcutRecorder*>().size(), 6);
    EXPECT_FALSE(pane.recorder(QStringLiteral("mute")));
    for (const auto& section : expected) {
        for (const ShortcutRow& row : section.second) {
            ShortcutRecorder* recorder = pane.recorder(row.shortcut);
            ASSERT_TRUE(recorder) << row.shortcut.toStdString();
            EXPECT_EQ(rowLabel(recorder), row.label);
            EXPECT_EQ(recorder->displayedText(), "Record Shortcut");
            EXPECT_GE(recorder->width(), 220);
        }
    }
}

TEST_F(ShortcutPanesTest, ABindingRecordedInTheGlobalPaneActsAtOnce)
{
    int steps = 0;
    QObject context;
    registry->onKeyUp(KeyboardShortcuts::Name(QStringLiteral("increaseVolume")), &context, [&] { ++steps; });
    ASSERT_EQ(registry->setShortcut(Shortcut{2, ctrlOpt}, QStringLiteral("decreaseVolume")),
              KeyboardShortcuts::Registry::SetResult::done);

    GlobalShortcutsSettingsView pane;
    pane.show();
    EXPECT_EQ(pane.recorder(QStringLiteral("decreaseVolume"))->displayedText(), "⌃⌥D");
    record(pane.recorder(QStringLiteral("increaseVolume")), Qt::Key_U, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(registry->shortcut(QStringLiteral("increaseVolume")), (Shortcut{32, ctrlOpt}));

    // The key the recorder stored is the key the session reports.
    auto& keys = platform::sim::SimMachine::current().keyEvents();
    keys.keyDown(32, ctrlOpt);
    keys.keyUp(32, ctrlOpt);
    EXPECT_TRUE(serveUntil([&] { return steps == 1; }));

    // Clearing one leaves the others.
    ShortcutRecorder* increase = pane.recorder(QStringLiteral("increaseVolume"));
    QTest::mouseClick(increase, Qt::LeftButton, Qt::NoModifier, increase->clearButtonRect().center());
    EXPECT_FALSE(registry->shortcut(QStringLiteral("increaseVolume")));
    EXPECT_EQ(registry->shortcut(QStringLiteral("decreaseVolume")), (Shortcut{2, ctrlOpt}));
}

TEST_F(ShortcutPanesTest, TheCustomPaneHasASectionPerDDCDisplay)
{
    editPreference(*connected(3), [](DisplayPreference& p) { p.displayName = QStringLiteral("<b>Left</b>"); });
    CustomShortcutsSettingsView pane;
    pane.resize(700, 600);
    pane.show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(pane.emptyState());
    ASSERT_EQ(pane.displaySections().size(), 3);
    const std::vector<QString> titles{"DELL U2720Q", "<b>Left</b>", "AOC 24B2XH"};
    const auto sections = pane.rows().sections();
    for (int i = 0; i < 3; ++i) {
        FormSection* form = pane.displaySections()[i];
        EXPECT_EQ(form->header()->text(), titles[i]);
        EXPECT_EQ(form->header()->textFormat(), Qt::PlainText);
        const auto recorders = form->findChildren<ShortcutRecorder*>();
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
    EXPECT_EQ(registry->shortcut(connected(2)->displayUUID().value() + "_input_17"), (Shortcut{18, ctrlOpt}));
}

TEST_F(ShortcutPanesTest, ARecordingSurvivesSliderTicks)
{
    CustomShortcutsSettingsView pane;
    pane.show();
    QPointer<ShortcutRecorder> recorder = pane.recorders().at(5);
    QTest::mouseClick(recorder, Qt::LeftButton);
    ASSERT_TRUE(recorder->isRecording());
    const DisplayPtr dell = connected(2);
    for (int value : {30, 31, 32, 33})
        sliderTick(*store, *dell, value);
    ASSERT_TRUE(recorder);
    EXPECT_TRUE(recorder->isRecording());
    QTest::keyClick(recorder, Qt::Key_F6);
    EXPECT_EQ(registry->shortcut(recorder->name()), (Shortcut{97, 0}));

    // A change of what is listed does rebuild.
    editPreference(*dell, [](DisplayPreference& p) { p.displayName = QStringLiteral("Main"); });
    QCoreApplication::processEvents();
    EXPECT_FALSE(recorder);
    EXPECT_EQ(pane.displaySections().front()->header()->text(), "Main");
    EXPECT_EQ(pane.recorders().at(5)->displayedText(), "F6");
}

TEST_F(ShortcutPanesTest, TheCustomPaneFollowsTheDisplaysOnlyWhileShown)
{
    CustomShortcutsSettingsView pane;
    pane.show();
    const int generation = pane.rows().generation();
    pane.hide();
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

} // namespace
