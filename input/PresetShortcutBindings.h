#pragma once

#include <QObject>
#include <QString>

class PresetStore;

namespace KeyboardShortcuts {
class Registry;
}

// Keeps each preset's shortcut binding with the preset, whichever window renamed or deleted it: a
// rename moves the binding to the new name, a delete removes it, so a later preset that takes the old
// name starts without one. Main thread only.
class PresetShortcutBindings : public QObject {
    Q_OBJECT
public:
    PresetShortcutBindings(PresetStore& store, KeyboardShortcuts::Registry& registry, QObject* parent = nullptr);

    void presetRenamed(const QString& oldName, const QString& newName);
    void presetDeleted(const QString& name);

private:
    KeyboardShortcuts::Registry& m_registry;
};
