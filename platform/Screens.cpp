/*
 * Reads screens, monitor-panel rotation and display facts from the simulated machine, and keeps
 * two handler registries whose notices are delivered on the main loop through runOnMain. Alerts
 * are recorded in a shared list and passed to whatever presenter is installed. Each registry hands
 * out tokens and is snapshotted before delivery, so handlers may register or remove others while
 * running.
 */
#include "platform/Screens.h"

#include "platform/MainThread.h"
#include "platform/Notifications.h"
#include "platform/Variants.h"
#include "platform/sim/SimMachine.h"
#include "platform/sim/SimNotices.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

namespace platform {

namespace {

// Handlers registered from any thread. A handler removed after a notice was queued but before it ran is not called.
template <typename T>
class Registry {
public:
    struct Entry {
        explicit Entry(T v) : value(std::move(v)) {}
        T value;
        // Atomic because forEach reads it without the mutex while remove sets it.
        std::atomic<bool> removed{false};
    };

    int add(T value)
    {
        std::lock_guard lock(m_mutex);
        const int token = m_nextToken++;
        m_entries.emplace(token, std::make_shared<Entry>(std::move(value)));
        return token;
    }
    void remove(int token)
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_entries.find(token);
        if (it == m_entries.end())
            return;
        // Marked before erasing: a forEach snapshot may still hold this entry, and the flag makes
        // it skip the handler.
        it->second->removed = true;
        m_entries.erase(it);
    }
    // In registration order; called outside the lock so that handlers may register and remove.
    template <typename F>
    void forEach(F&& call)
    {
        std::vector<std::shared_ptr<Entry>> entries;
        {
            std::lock_guard lock(m_mutex);
            // The map is ordered by token, and tokens rise, so this gives registration order.
            for (const auto& [token, entry] : m_entries)
                entries.push_back(entry);
        }
        for (const auto& entry : entries)
            if (!entry->removed)
                call(entry->value);
    }

private:
    std::mutex m_mutex;
    int m_nextToken = 1; // 0 is left for callers to mean "none"
    std::map<int, std::shared_ptr<Entry>> m_entries;
};

Registry<screens::ReconfigurationCallback>& reconfigurationCallbacks()
{
    static Registry<screens::ReconfigurationCallback> registry;
    return registry;
}

struct WorkspaceObserver {
    workspace::Event event;
    std::function<void()> handler;
};

Registry<WorkspaceObserver>& workspaceObservers()
{
    static Registry<WorkspaceObserver> registry;
    return registry;
}

} // namespace

namespace screens {

std::vector<Screen> screens()
{
    std::vector<Screen> result;
    for (const sim::SimDisplay& d : sim::SimMachine::current().displays()) {
        if (!d.online)
            continue;
        const QVariantMap description{{QStringLiteral("NSDeviceIsScreen"), QStringLiteral("YES")},
                                      {QStringLiteral("NSScreenNumber"), qlonglong(d.id)}};
        Screen screen;
        screen.deviceDescription = sim::withOverrides(description, d.screen);
        screen.frame = d.bounds;
        // A built-in display always gets the fixed name; an external one gets its product name, or
        // "Display" when it has none.
        screen.localizedName = d.builtIn ? QStringLiteral("Built-in Retina Display")
                                         : d.productName.value_or(QStringLiteral("Display"));
        screen.maximumExtendedDynamicRange = d.output.edrHeadroom;
        screen.maximumPotentialExtendedDynamicRange = d.output.edrPotentialHeadroom;
        screen.maximumReferenceExtendedDynamicRange = d.output.edrReferenceHeadroom;
        result.push_back(screen);
    }
    return result;
}

std::optional<Screen> screenForDisplayID(uint32_t displayID)
{
    for (const Screen& screen : screens()) {
        // Rebuilds the whole list and matches on the description's number, not the display record;
        // an entry without a readable whole number is skipped.
        const auto number = wholeNumber(screen.deviceDescription.value(QStringLiteral("NSScreenNumber")));
        if (number && *number == qint64(displayID))
            return screen;
    }
    return std::nullopt;
}

int registerReconfigurationCallback(ReconfigurationCallback callback)
{
    return reconfigurationCallbacks().add(std::move(callback));
}

void removeReconfigurationCallback(int token)
{
    reconfigurationCallbacks().remove(token);
}

} // namespace screens

namespace workspace {

int observe(Event event, std::function<void()> handler)
{
    return workspaceObservers().add(WorkspaceObserver{event, std::move(handler)});
}

void removeObserver(int token)
{
    workspaceObservers().remove(token);
}

} // namespace workspace

namespace sim {

void postReconfiguration(uint32_t displayID, uint32_t flags)
{
    runOnMain([displayID, flags] {
        reconfigurationCallbacks().forEach([&](const screens::ReconfigurationCallback& callback) { callback(displayID, flags); });
        // Callbacks hear both begin and end notices, but screenParametersDidChange is posted only
        // for notices without the begin flag.
        if (!(flags & screens::beginConfiguration))
            NotificationCenter::shared().post(screens::screenParametersDidChange);
    });
}

void postWorkspace(workspace::Event event)
{
    runOnMain([event] {
        workspaceObservers().forEach([&](const WorkspaceObserver& observer) {
            // Every observer is visited; only those registered for this event run.
            if (observer.event == event)
                observer.handler();
        });
    });
}

} // namespace sim

namespace monitorpanel {

std::optional<std::vector<PanelDisplay>> displays()
{
    // Holds the machine for the whole loop; only online displays with rotation data are listed.
    const auto machine = sim::SimMachine::currentShared();
    if (machine->monitorPanelUnavailable())
        return std::nullopt;
    std::vector<PanelDisplay> result;
    for (const sim::SimDisplay& d : machine->displays())
        if (d.online && d.rotation)
            result.push_back(PanelDisplay{int64_t(d.id), d.rotation->canRotate, d.rotation->degrees});
    return result;
}

void setOrientation(int64_t displayID, int degrees)
{
    // IDs outside the uint32 range, e.g. -1 or 2^32, are dropped without notice.
    if (displayID < 0 || displayID > int64_t(UINT32_MAX))
        return;
    sim::SimMachine::currentShared()->setOrientation(uint32_t(displayID), degrees);
}

} // namespace monitorpanel

namespace alerts {

namespace {
std::mutex g_alertsMutex;
Presenter g_presenter;
std::vector<Alert> g_shown;
} // namespace

int runModal(const Alert& alert)
{
    Presenter presenter;
    {
        std::lock_guard lock(g_alertsMutex);
        // Recorded before presenting, so shownAlerts includes an alert even if no presenter is
        // installed; runModal then returns -1.
        g_shown.push_back(alert);
        presenter = g_presenter;
    }
    // Called outside the lock: a presenter may itself show alerts or install another presenter.
    return presenter ? presenter(alert) : -1;
}

void setPresenter(Presenter presenter)
{
    std::lock_guard lock(g_alertsMutex);
    g_presenter = std::move(presenter);
}

std::vector<Alert> shownAlerts()
{
    std::lock_guard lock(g_alertsMutex);
    // Returns a copy, so callers can read it while new alerts are recorded.
    return g_shown;
}

void clearShownAlerts()
{
    std::lock_guard lock(g_alertsMutex);
    g_shown.clear();
}

} // namespace alerts

} // namespace platform
