#pragma once

#include <QString>

#include <memory>

// Crash reporting: reports never leave the machine here; starting it is recorded and nothing more.
class CrashReporter {
public:
    struct Options {
        QString endpoint = QStringLiteral("local");
        bool appHangTracking = false;
        bool networkTracking = false;
        bool automaticPerformanceTracing = false;
        bool fileManagerInstrumentation = false;
        bool swizzling = false;
        bool captureFailedRequests = false;
    };
    static CrashReporter& shared();
    void start(const Options& options);
    bool isStarted() const { return m_started; }

private:
    bool m_started = false;
};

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

// The update hook. Lumivo is updated with the system's packages: the updater never downloads or runs
// anything, and a check says so instead of claiming a result it never obtained.
class UpdateManager {
public:
    class Updater {
    public:
        bool automaticallyChecksForUpdates = true;
        // One alert: updates come with the system's packages.
        void checkForUpdates();
    };

    static UpdateManager& shared();
    // Made and started on first use.
    Updater& updater();
    void checkForUpdates();

private:
    std::unique_ptr<Updater> m_updater;
};
