#include "Snapshots.h"

#include "settings/PreferencesKeyboardPane.h"
#include "settings/PreferencesViewController.h"
#include "settings/PreferencesWindow.h"
#include "settings/PresetPreferencesViewController.h"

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

} // namespace

LUMIVO_SNAPSHOT("preferences-general", preferencesWindow);
LUMIVO_SNAPSHOT("preferences-presets", preferencesPresets);
LUMIVO_SNAPSHOT("preferences-keyboard", preferencesKeyboard);
