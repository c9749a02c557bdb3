#pragma once

#include <QString>
#include <QVariantMap>

// What the stores that keep one JSON array under a settings key (presets, schedules, display
// preferences) do alike with stored data they cannot read: say so once, and keep it rather than
// write over it.
namespace StoredLists {

// Prints "<component> <message>" once per process: the stores re-read their list at every operation.
void warnOnce(const QString& component, const QString& message);

// The prefix of the keys under which unreadable data stored under `key` is kept.
QString unreadableKeyPrefix(const QString& key);

// Copies the value stored under `key` to a new key of its own (the prefix, the time in seconds and,
// when that is taken, "-n"), says so under `component`, and returns the new key. `what` names the
// data in the message ("presets").
QString keepAside(QVariantMap& values, const QString& key, const QString& component, const QString& what);

} // namespace StoredLists
