/*
 * Keeps one followed display and, on a repeating two-second timer, samples its built-in brightness
 * on the main loop, passing each change to DisplayStore. startTracking records the display's
 * pointer, ID and UUID and restarts the timer. Each tick rearms itself before queuing a sample, so
 * the chain runs until stopTracking cancels it. Samples go through resolveTrackedDisplay, which
 * swaps in the store's current object for the same monitor.
 */
#include "core/InternalDisplayTracker.h"

#include "core/DisplayStore.h"
#include "core/SystemInfo.h"
#include "platform/Console.h"
#include "platform/ConsoleLine.h"
#include "platform/MainThread.h"
#include "platform/SharedInstance.h"

InternalDisplayTracker& InternalDisplayTracker::shared()
{
    return platform::SharedInstance<InternalDisplayTracker>::get();
}

void InternalDisplayTracker::startTracking(const DisplayPtr& display)
{
    if (!display) {
        stopTracking();
        return;
    }
    if (!display->usesNativeBrightness()) {
        platform::printLine(QStringLiteral("[InternalDisplayTracker] Cannot track non-internal / non-Apple displays"));
        platform::printLine(QStringLiteral("[InternalDisplayTracker] Stopping existing sync tho"));
        stopTracking();
        return;
    }
    platform::printLine(QStringLiteral("[InternalDisplayTracker] Started tracking brightness for refresh"));
    m_trackedDisplay = display;
    m_trackedDisplayID = display->id();
    m_trackedDisplayUUID = display->displayUUID();
    // Cancelling first keeps a restart from leaving two tick chains running.
    m_task.cancel();
    scheduleTick();
}

void InternalDisplayTracker::stopTracking()
{
    platform::printLine(QStringLiteral("[InternalDisplayTracker] Stopped tracking"));
    m_task.cancel();
    m_task = {};
    m_trackedDisplay.reset();
    m_trackedDisplayID.reset();
    m_trackedDisplayUUID.reset();
}

void InternalDisplayTracker::scheduleTick()
{
    m_task = platform::Clock::shared().after(refreshInterval, [this] {
        // Rearmed before the sample is queued, so one tick always schedules the next.
        scheduleTick();
        refresh();
    });
}

void InternalDisplayTracker::refresh()
{
    platform::printLine(QStringLiteral("[InternalDisplayTracker] Refreshing brightness..."));
    platform::runOnMain([this] { refreshBrightness(); });
}

void InternalDisplayTracker::refreshBrightness()
{
    const DisplayPtr display = resolveTrackedDisplay();
    // After stopTracking the stored pointer and IDs are cleared, so a sample still queued on the
    // main loop finds no display and does nothing.
    if (!display)
        return;
    if (!display->usesNativeBrightness()) {
        stopTracking();
        return;
    }
    // A failed read is no level: followed as 0, it would drive every client to the bottom.
    const std::optional<int> sample = readBuiltInBrightnessPercent(display->id());
    // An unchanged level is not handed on, so sync runs only when the panel's level differs from
    // the stored one.
    if (!sample || *sample == display->brightness())
        return;
    DisplayStore::shared().applyTrackedBrightness(*sample, display);
    platform::printLine(platform::consoleLine(u"[InternalDisplayTracker] Refreshed brightness for %1 to %2", display->name(), display->brightness()));
}

DisplayPtr InternalDisplayTracker::resolveTrackedDisplay()
{
    const auto& displays = DisplayStore::shared().connectedDisplays();
    DisplayPtr match;
    // The UUID is searched first; the ID search runs only when no UUID is held or none matched.
    if (m_trackedDisplayUUID) {
        for (const DisplayPtr& d : displays) {
            const auto uuid = d->displayUUID();
            if (uuid && *uuid == *m_trackedDisplayUUID) {
                match = d;
                break;
            }
        }
    }
    if (!match && m_trackedDisplayID) {
        for (const DisplayPtr& d : displays) {
            if (d->id() == *m_trackedDisplayID) {
                match = d;
                break;
            }
        }
    }
    if (!match)
        return m_trackedDisplay;
    // The match's current ID and UUID are stored so the next lookup finds it by them.
    m_trackedDisplay = match;
    m_trackedDisplayID = match->id();
    m_trackedDisplayUUID = match->displayUUID();
    return match;
}
