/*
 * Implements two scoped helpers for snapshot resources that change shared state while they live
 * and undo it on destruction. RecordedBindings does this for shortcuts on the shared registry, and
 * DisplayOutOfDDC for one connected display's stored preference.
 */
#include "Snapshots.h"

#include "core/DisplayPreferences.h"
#include "core/DisplayStore.h"
#include "input/KeyboardManager.h"

snapshots::RecordedBindings::RecordedBindings(const std::vector<std::pair<QString, KeyboardShortcuts::Shortcut>>& bindings)
{
    // Only the names the registry accepted are kept, so the destructor never clears a binding this
    // object did not set.
    for (const auto& [name, shortcut] : bindings)
        if (KeyboardShortcuts::Registry::shared().setShortcut(shortcut, name) == KeyboardShortcuts::Registry::SetResult::done)
            names.push_back(name);
}

snapshots::RecordedBindings::~RecordedBindings()
{
    for (const QString& name : names)
        KeyboardShortcuts::Registry::shared().setShortcut(std::nullopt, name);
}

snapshots::DisplayOutOfDDC::DisplayOutOfDDC(const QString& displayName)
{
    for (const DisplayPtr& display : DisplayStore::shared().connectedDisplays()) {
        if (display->name() != displayName)
            continue;
        // A matching display with no stored preference is left alone. original then stays null, so
        // the destructor saves nothing.
        const std::optional<DisplayPreference> record = DisplayPreferencesStore::shared().preference(*display);
        if (!record)
            return;
        original = std::make_shared<DisplayPreference>(*record);
        DisplayPreference edited = *record;
        edited.preferredControlMode = DisplayType::software;
        DisplayPreferencesStore::shared().save(edited);
        displayKey = KeyboardManager::displayKey(*display);
        return;
    }
}

snapshots::DisplayOutOfDDC::~DisplayOutOfDDC()
{
    if (original)
        DisplayPreferencesStore::shared().save(*original);
}
