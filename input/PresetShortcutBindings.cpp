#include "input/PresetShortcutBindings.h"

#include "input/KeyboardManager.h"
#include "input/KeyboardShortcuts.h"
#include "platform/Console.h"
#include "platform/ConsoleLine.h"
#include "presets/PresetStore.h"

PresetShortcutBindings::PresetShortcutBindings(PresetStore& store, KeyboardShortcuts::Registry& registry, QObject* parent)
    : QObject(parent), m_registry(registry)
{
    connect(&store, &PresetStore::presetRenamed, this, &PresetShortcutBindings::presetRenamed);
    connect(&store, &PresetStore::presetDeleted, this, &PresetShortcutBindings::presetDeleted);
}

void PresetShortcutBindings::presetRenamed(const QString& oldName, const QString& newName)
{
    const QString from = KeyboardManager::presetShortcutName(oldName).rawValue;
    const QString to = KeyboardManager::presetShortcutName(newName).rawValue;
    if (from == to)
        return;
    const std::optional<KeyboardShortcuts::Shortcut> binding = m_registry.shortcut(from);
    // The old name lets go first: a combination is held by one name at a time. Whatever a deleted preset
    // of the new name may have left is replaced, so the preset keeps exactly its own binding.
    m_registry.setShortcut(std::nullopt, from);
    if (m_registry.setShortcut(binding, to) != KeyboardShortcuts::Registry::SetResult::done && binding) {
        qWarning().noquote() << platform::consoleLine(u"[KeyboardManager] The shortcut of the preset %1 could not follow it to %2", oldName, newName);
        m_registry.setShortcut(binding, from);
    }
}

void PresetShortcutBindings::presetDeleted(const QString& name)
{
    m_registry.setShortcut(std::nullopt, KeyboardManager::presetShortcutName(name).rawValue);
}

#include "moc_PresetShortcutBindings.cpp"
