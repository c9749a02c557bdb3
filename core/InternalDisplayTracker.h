#pragma once

#include "core/Display.h"
#include "platform/Clock.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>

// Follows the brightness of a sync host the system changes by itself (built-in panel, Apple displays):
// samples it every two seconds and hands changes to sync. Main thread only.
class InternalDisplayTracker {
public:
    static constexpr std::chrono::seconds refreshInterval{2};

    static InternalDisplayTracker& shared();

    // Follows `display`; none, or a display without native brightness, stops following.
    void startTracking(const DisplayPtr& display);
    void stopTracking();
    // One tick: queues a sample on the main loop.
    void refresh();
    // One sample of the followed panel.
    void refreshBrightness();
    // The current display object of the followed monitor; the last one known when it is not connected.
    DisplayPtr resolveTrackedDisplay();

    bool isTracking() const { return m_task.isValid(); }
    DisplayPtr trackedDisplay() const { return m_trackedDisplay; }

private:
    void scheduleTick();

    platform::TimerHandle m_task;
    DisplayPtr m_trackedDisplay;
    std::optional<uint32_t> m_trackedDisplayID;
    std::optional<QString> m_trackedDisplayUUID;
};
