/*
 * Answers power-source questions from the simulated machine's system events and keeps power
 * observers in a process-wide token map. postPowerSourceNotice delivers one notice to every
 * registered handler on the main loop.
 */
#include "platform/SystemEvents.h"

#include "platform/MainThread.h"
#include "platform/sim/SimMachine.h"
#include "platform/sim/SimSystemEvents.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

namespace {

struct PowerObservers {
    std::mutex mutex;
    int nextToken = 1;
    std::map<int, std::shared_ptr<std::function<void()>>> handlers;
};

PowerObservers& powerObservers()
{
    static PowerObservers observers;
    return observers;
}

} // namespace

namespace power {

std::optional<QString> providingPowerSourceType()
{
    switch (sim::SimMachine::current().systemEvents().powerSource()) {
    case sim::SimSystemEvents::PowerSource::ac:
        return QString::fromLatin1(acPower);
    case sim::SimSystemEvents::PowerSource::battery:
        return QString::fromLatin1(batteryPower);
    // With no providing source the result is none.
    case sim::SimSystemEvents::PowerSource::none:
        break;
    }
    return std::nullopt;
}

int observe(std::function<void()> handler)
{
    // When notices are unavailable the handler is dropped and 0 returned; tokens start at 1, so 0
    // never names an observer.
    if (sim::SimMachine::current().systemEvents().powerNoticesUnavailable())
        return 0;
    PowerObservers& o = powerObservers();
    std::lock_guard lock(o.mutex);
    const int token = o.nextToken++;
    // Held by shared_ptr, so a dispatch snapshot keeps a handler alive even if it is removed
    // meanwhile.
    o.handlers.emplace(token, std::make_shared<std::function<void()>>(std::move(handler)));
    return token;
}

void removeObserver(int token)
{
    PowerObservers& o = powerObservers();
    std::lock_guard lock(o.mutex);
    o.handlers.erase(token);
}

} // namespace power

namespace sim {

void postPowerSourceNotice()
{
    runOnMain([] {
        // Handlers are called from a copy taken under the lock and run without it, so they can add
        // or remove observers without deadlocking the non-recursive mutex; handlers added during a
        // notice wait for the next one.
        std::vector<std::pair<int, std::shared_ptr<std::function<void()>>>> handlers;
        {
            PowerObservers& o = powerObservers();
            std::lock_guard lock(o.mutex);
            handlers.assign(o.handlers.begin(), o.handlers.end());
        }
        for (const auto& [token, handler] : handlers) {
            // Rechecked for each handler, so one removed by an earlier handler of the same notice
            // is skipped.
            bool stillThere = false;
            {
                PowerObservers& o = powerObservers();
                std::lock_guard lock(o.mutex);
                stillThere = o.handlers.contains(token);
            }
            if (stillThere)
                (*handler)();
        }
    });
}

} // namespace sim

} // namespace platform
