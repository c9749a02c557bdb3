/*
 * Keeps the simulated session's other running applications in a list behind a mutex. Launch,
 * activation and termination change or search the list under the lock, and each posts its
 * workspace event only after the lock is released.
 */
#include "platform/sim/SimApplications.h"

#include <algorithm>

namespace platform::sim {

void SimApplications::launch(const workspace::RunningApplication& application)
{
    {
        std::lock_guard lock(m_mutex);
        // Any entry equal to this application is removed first, so a relaunch moves it to the end
        // of the list.
        std::erase(m_running, application);
        m_running.push_back(application);
    }
    postApplicationEvent(workspace::ApplicationEvent::didLaunch, application);
}

bool SimApplications::activate(int64_t processIdentifier)
{
    std::optional<workspace::RunningApplication> found;
    // This process can be activated even though it is never in the list.
    const workspace::RunningApplication self = workspace::currentApplication();
    if (processIdentifier == self.processIdentifier) {
        found = self;
    } else {
        std::lock_guard lock(m_mutex);
        const auto it = std::find_if(m_running.begin(), m_running.end(),
                                     [&](const auto& a) { return a.processIdentifier == processIdentifier; });
        if (it != m_running.end())
            found = *it;
    }
    if (!found)
        return false;
    // Activation posts the event but leaves the list and its order unchanged.
    postApplicationEvent(workspace::ApplicationEvent::didActivate, found);
    return true;
}

bool SimApplications::terminate(int64_t processIdentifier)
{
    std::optional<workspace::RunningApplication> found;
    {
        std::lock_guard lock(m_mutex);
        const auto it = std::find_if(m_running.begin(), m_running.end(),
                                     [&](const auto& a) { return a.processIdentifier == processIdentifier; });
        if (it == m_running.end())
            return false;
        found = *it;
        // The application is removed before didTerminate is posted, so an observer of the event no
        // longer finds it in the list.
        m_running.erase(it);
    }
    postApplicationEvent(workspace::ApplicationEvent::didTerminate, found);
    return true;
}

std::vector<workspace::RunningApplication> SimApplications::running() const
{
    std::lock_guard lock(m_mutex);
    return m_running;
}

} // namespace platform::sim
