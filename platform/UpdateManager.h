#pragma once

#include <memory>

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
