/*
 * Snapshots the global and custom keyboard-shortcut panes of the settings window with given
 * bindings. Each snapshot turns its name/shortcut pairs into a RecordedBindings and passes it to
 * settingsWindowAt as the window's resources, so the bindings outlive the window. The unlisted
 * case also holds a display switched out of DDC control, and it scrolls the pane to its end.
 */
#include "Snapshots.h"

#include "core/DisplayStore.h"
#include "input/KeyboardManager.h"
#include "input/KeyboardShortcuts.h"
#include "platform/KeyEvents.h"
#include "settings/CustomShortcutsSettingsView.h"
#include "settings/InputShortcutRows.h"
#include "settings/SettingsStyles.h"
#include "settings/SettingsWindow.h"

#include <QCoreApplication>
#include <QScrollBar>

namespace {

using KeyboardShortcuts::Shortcut;
// One modifier combination shared by every control-option binding below.
constexpr uint64_t shortcutPanesControlOption = platform::keys::flagControl | platform::keys::flagOption;

snapshots::Snapshot shortcutPane(const QString& pane, const std::vector<std::pair<QString, Shortcut>>& bindings)
{
    // The RecordedBindings is owned by the window's held resources and released only after the
    // window is gone.
    return snapshots::settingsWindowAt(pane, std::make_shared<snapshots::RecordedBindings>(bindings));
}

snapshots::Snapshot globalShortcuts()
{
    return shortcutPane(QStringLiteral("Global Keyboard Shortcuts"),
                        {{QStringLiteral("decreaseBrightness"), Shortcut{125, shortcutPanesControlOption}},
                         {QStringLiteral("increaseBrightness"), Shortcut{126, shortcutPanesControlOption}},
                         {QStringLiteral("increaseVolume"), Shortcut{103, 0}}});
}

// HDMI 1 of the first listed display has a binding.
snapshots::Snapshot customShortcuts()
{
    std::vector<std::pair<QString, Shortcut>> bindings;
    const auto sections = settings::InputShortcutRows::sectionsFor(DisplayStore::shared().connectedDisplays());
    if (!sections.empty())
        bindings.push_back({sections.front().rows[2].shortcutName, Shortcut{18, shortcutPanesControlOption}});
    return shortcutPane(QStringLiteral("Custom Keyboard Shortcuts"), bindings);
}

// Scrolled to its end: the bindings kept for the AOC, switched out of DDC control and so not listed.
snapshots::Snapshot customShortcutsUnlisted()
{
    // aoc is built before bindings and destroyed after them.
    struct Resources {
        snapshots::DisplayOutOfDDC aoc{QStringLiteral("AOC 24B2XH")};
        std::unique_ptr<snapshots::RecordedBindings> bindings;
    };
    auto resources = std::make_shared<Resources>();
    // Bindings are recorded only when the display has a key. Otherwise the pointer stays null and
    // no bindings are set up.
    if (!resources->aoc.displayKey.isEmpty())
        resources->bindings = std::make_unique<snapshots::RecordedBindings>(std::vector<std::pair<QString, Shortcut>>{
            {resources->aoc.displayKey + QStringLiteral("_input_17"), Shortcut{18, shortcutPanesControlOption}},
            {resources->aoc.displayKey + QStringLiteral("_input_211"), Shortcut{19, shortcutPanesControlOption}},
        });
    snapshots::Snapshot snapshot = snapshots::settingsWindowAt(QStringLiteral("Custom Keyboard Shortcuts"), resources);
    // The window is shown and events are processed five times before the scroll bar is read, so
    // its maximum reflects the laid-out pane.
    snapshot.view->show();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    if (auto* pane = snapshot.view->findChild<settings::CustomShortcutsSettingsView*>())
        pane->verticalScrollBar()->setValue(pane->verticalScrollBar()->maximum());
    return snapshot;
}

} // namespace

LUMIVO_SNAPSHOT("settings-global-shortcuts", globalShortcuts);
LUMIVO_SNAPSHOT("settings-custom-shortcuts", customShortcuts);
LUMIVO_SNAPSHOT("settings-custom-shortcuts-unlisted", customShortcutsUnlisted);
