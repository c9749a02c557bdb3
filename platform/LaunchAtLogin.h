#pragma once

#include <QString>

// Launch at login, as an XDG autostart entry.
class LaunchAtLogin {
public:
    static LaunchAtLogin& shared();
    bool isEnabled() const;
    // Writes or removes the autostart entry; false when it could not be written.
    bool setEnabled(bool enabled);
    // Moves an older registration to the current one, once; there is no older kind here, so it only records that it ran.
    void migrateIfNeeded();
    QString entryPath() const;
};
