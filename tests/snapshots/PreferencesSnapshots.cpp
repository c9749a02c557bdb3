#include "Snapshots.h"

#include "core/DisplayStore.h"
#include "input/KeyboardManager.h"
#include "platform/KeyEvents.h"
#include "settings/InputShortcutRows.h"
#include "settings/PreferencesKeyboardPane.h"
#include "settings/PreferencesViewController.h"
#include "settings/PreferencesWindow.h"
#include "settings/PresetPreferencesViewController.h"
#include "settings/ShortcutRecorder.h"

#include <QCoreApplication>
#include <QTableWidget>

namespace {

using namespace settings;

// The older preferences window at General, with the panes the application installs.
snapshots::Snapshot preferencesWindow()
{
    PreferencesManager::paneFactories().general = [] { return new PreferencesViewController; };
    auto manager = std::make_unique<PreferencesManager>();
    manager->show();
    QWidget* view = manager->preferencesWindowController();
    return {view, snapshots::keep(std::move(manager))};
}

// The older preferences window at Presets, over presets of both kinds.
snapshots::Snapshot preferencesPresets()
{
    snapshots::storeOnlyPresets({{"Daylight Work", true}, {"Movie Night", false}, {"Gaming", true}});
    PreferencesManager::paneFactories().presets = [] { return new PresetPreferencesViewController; };
    snapshots::Snapshot snapshot = preferencesWindow();
    static_cast<PreferencesWindow*>(snapshot.view)->select(QStringLiteral("presets"));
    return snapshot;
}

// The same window at Keyboard Shortcuts.
snapshots::Snapshot preferencesKeyboard()
{
    PreferencesManager::paneFactories().keyboard = [] { return new KeyboardShortcutsViewController; };
    auto manager = std::make_unique<PreferencesManager>();
    manager->show(QStringLiteral("keyboard"));
    QWidget* view = manager->preferencesWindowController();
    return {view, snapshots::keep(std::move(manager))};
}

// The display of the embedded machine with that name; none when it has none.
DisplayPtr preferencesDisplayNamed(const QString& name)
{
    for (const DisplayPtr& display : DisplayStore::shared().connectedDisplays())
        if (display->name() == name)
            return display;
    return nullptr;
}

// The Keyboard Shortcuts pane with its table scrolled to the LG display's own inputs. With `refusal`, the
// AOC, switched out of DDC control and so listed nowhere, holds ⌃⌥1 for its HDMI 1, and the LG's first
// Thunderbolt row refuses it.
snapshots::Snapshot preferencesKeyboardLG(bool refusal)
{
    const DisplayPtr lg = preferencesDisplayNamed(QStringLiteral("LG HDR 4K"));
    const KeyboardShortcuts::Shortcut ctrlOpt1{18, platform::keys::flagControl | platform::keys::flagOption};
    // The bindings and the AOC's mode go back after the window (members go last to first).
    struct Resources {
        explicit Resources(bool outOfDDC) : aoc(outOfDDC ? QStringLiteral("AOC 24B2XH") : QString()) {}
        snapshots::DisplayOutOfDDC aoc;
        std::unique_ptr<snapshots::RecordedBindings> bindings;
        std::unique_ptr<PreferencesManager> manager;
    };
    auto resources = std::make_shared<Resources>(refusal);
    std::vector<std::pair<QString, KeyboardShortcuts::Shortcut>> bindings;
    if (lg)
        bindings.push_back({KeyboardManager::inputSourceShortcutName(DisplayInputSource::lgHDMI2, *lg),
                            KeyboardShortcuts::Shortcut{5, platform::keys::flagControl | platform::keys::flagCommand}});
    if (!resources->aoc.displayKey.isEmpty())
        bindings.push_back({resources->aoc.displayKey + QStringLiteral("_input_17"), ctrlOpt1});
    resources->bindings = std::make_unique<snapshots::RecordedBindings>(bindings);
    PreferencesManager::paneFactories().keyboard = [] { return new KeyboardShortcutsViewController; };
    resources->manager = std::make_unique<PreferencesManager>();
    resources->manager->show(QStringLiteral("keyboard"));
    QWidget* view = resources->manager->preferencesWindowController();
    QCoreApplication::processEvents();
    auto* table = view->findChild<DisplayKeyboardShortcutsViewController*>();
    if (!table || !lg)
        return {view, resources};
    const QString first = KeyboardManager::inputSourceShortcutName(DisplayInputSource::lgDisplayPort1, *lg);
    const QString thunderbolt = KeyboardManager::inputSourceShortcutName(DisplayInputSource::lgThunderbolt1, *lg);
    const auto& rows = table->displayData();
    for (int row = 0; row < int(rows.size()); ++row)
        if (rows[size_t(row)].shortcutKey == first)
            table->tableView()->scrollToItem(table->tableView()->item(row, 0), QAbstractItemView::PositionAtTop);
    if (refusal)
        for (ShortcutRecorder* recorder : table->recorders())
            if (recorder->name() == thunderbolt) {
                recorder->startRecording();
                recorder->record(ctrlOpt1);
            }
    return {view, resources};
}

} // namespace

LUMIVO_SNAPSHOT("preferences-general", preferencesWindow);
LUMIVO_SNAPSHOT("preferences-presets", preferencesPresets);
LUMIVO_SNAPSHOT("preferences-keyboard", preferencesKeyboard);
LUMIVO_SNAPSHOT("preferences-keyboard-lg", [] { return preferencesKeyboardLG(false); });
LUMIVO_SNAPSHOT("preferences-keyboard-lg-refusal", [] { return preferencesKeyboardLG(true); });
