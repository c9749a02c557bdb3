#pragma once

#include "platform/RunningApplications.h"

#include <mutex>
#include <optional>
#include <vector>

namespace platform::sim {

// Queues one workspace notice about an application for the observers, on the main loop.
void postApplicationEvent(workspace::ApplicationEvent event, const std::optional<workspace::RunningApplication>& application);

// The other applications of the simulated session. Each change is announced on the main loop. Thread-safe.
class SimApplications {
public:
    // Starts an application (a process identifier already running is replaced).
    void launch(const workspace::RunningApplication& application);
    // Brings a running application (or this process) to the front; false for an unknown process.
    bool activate(int64_t processIdentifier);
    // Ends a running application; false for an unknown process.
    bool terminate(int64_t processIdentifier);
    std::vector<workspace::RunningApplication> running() const;

private:
    mutable std::mutex m_mutex;
    std::vector<workspace::RunningApplication> m_running;
};

} // namespace platform::sim
