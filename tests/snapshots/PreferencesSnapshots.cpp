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
    PresetStore& store = PresetStore::shared();
    for (const Preset& stored : store.loadPresets().value_or(std::vector<Preset>{}))
        store.deletePreset(stored);
    for (const auto& [name, legacy] : {std::pair{"Daylight Work", true}, {"Movie Night", false}, {"Gaming", true}}) {
        Preset preset;
        preset.name = QString::fromUtf8(name);
        preset.isLegacyPreset = legacy;
        if (!legacy)
            preset.displayState = std::vector<SavedDisplayState>{};
        store.addPreset(preset);
    }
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
