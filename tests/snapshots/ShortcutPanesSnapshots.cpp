#include "Snapshots.h"

#include "core/DisplayStore.h"
#include "input/KeyboardManager.h"
#include "input/KeyboardShortcuts.h"
#include "platform/KeyEvents.h"
#include "settings/InputShortcutRows.h"
#include "settings/SettingsStyles.h"
#include "settings/SettingsWindow.h"

namespace {

using KeyboardShortcuts::Shortcut;
constexpr uint64_t shortcutPanesControlOption = platform::keys::flagControl | platform::keys::flagOption;

snapshots::Snapshot shortcutPane(const QString& pane, const std::vector<std::pair<QString, Shortcut>>& bindings)
{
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

} // namespace

LUMIVO_SNAPSHOT("settings-global-shortcuts", globalShortcuts);
LUMIVO_SNAPSHOT("settings-custom-shortcuts", customShortcuts);
