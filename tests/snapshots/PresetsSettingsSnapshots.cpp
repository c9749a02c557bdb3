#include "Snapshots.h"

#include "input/KeyboardShortcuts.h"
#include "platform/KeyEvents.h"
#include "presets/PresetStore.h"
#include "presets/StoredPresets.h"
#include "settings/PresetsPaneModel.h"
#include "settings/PresetsSettingsView.h"
#include "settings/SettingsStyles.h"
#include "settings/SettingsWindow.h"
#include "settings/ShortcutRecorder.h"

void snapshots::storeOnlyPresets(const std::vector<std::pair<const char*, bool>>& presets)
{
    PresetStore& store = PresetStore::shared();
    for (const Preset& old : testing_support::storedPresets())
        store.deletePreset(old);
    // As stored before, so names a new preset could not have still show.
    for (const auto& [name, legacy] : presets)
        testing_support::appendStoredBefore(testing_support::presetNamed(QString::fromUtf8(name), legacy));
}

namespace {

// The settings window on the Presets pane, over exactly these presets.
snapshots::Snapshot presetsPane(const std::vector<std::pair<const char*, bool>>& presets)
{
    snapshots::storeOnlyPresets(presets);
    std::vector<std::pair<QString, KeyboardShortcuts::Shortcut>> bindings;
    if (!presets.empty())
        bindings.push_back({settings::PresetsPaneModel::shortcutName(QString::fromUtf8(presets.front().first)),
                            KeyboardShortcuts::Shortcut{11, platform::keys::flagControl | platform::keys::flagOption}});
    return snapshots::settingsWindowAt(QStringLiteral("Presets"), std::make_shared<snapshots::RecordedBindings>(bindings));
}

} // namespace

LUMIVO_SNAPSHOT("settings-presets", [] {
    return presetsPane({{"Daylight Work", true},
                        {"Movie Night", false},
                        {"Photo Editing & Colour Grading on the Studio Monitors", false},
                        {"Gaming", true},
                        {"Reading", true}});
});
LUMIVO_SNAPSHOT("settings-presets-empty", [] { return presetsPane({}); });

// "Movie Night" asks for the combination a preset with a long name holds: the refusal wraps, naming it,
// and the row grows to show it with the offer to clear it.
LUMIVO_SNAPSHOT("settings-presets-shortcut-refusal", [] {
    const char* holder = "Photo Editing & Colour Grading on the Studio Monitors for the Late Evening Sessions";
    snapshots::Snapshot shot = presetsPane({{holder, false}, {"Movie Night", false}, {"Gaming", true}, {"Reading", true}});
    auto* pane = shot.view ? shot.view->findChild<settings::PresetsSettingsView*>() : nullptr;
    settings::PresetRowView* row = pane ? pane->table()->row(QStringLiteral("Movie Night")) : nullptr;
    if (row) {
        row->recorder()->startRecording();
        row->recorder()->record(KeyboardShortcuts::Shortcut{11, platform::keys::flagControl | platform::keys::flagOption});
    }
    return shot;
});
