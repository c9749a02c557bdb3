#include "Snapshots.h"

snapshots::RecordedBindings::RecordedBindings(const std::vector<std::pair<QString, KeyboardShortcuts::Shortcut>>& bindings)
{
    for (const auto& [name, shortcut] : bindings)
        if (KeyboardShortcuts::Registry::shared().setShortcut(shortcut, name) == KeyboardShortcuts::Registry::SetResult::done)
            names.push_back(name);
}

snapshots::RecordedBindings::~RecordedBindings()
{
    for (const QString& name : names)
        KeyboardShortcuts::Registry::shared().setShortcut(std::nullopt, name);
}
