/*
 * Hands a location manager's settings and requests to the simulated machine's location service,
 * and delivers each answer to the manager's callbacks later on the main loop. The manager owns a
 * shared cell holding its own address; the destructor nulls it, and each queued delivery holds
 * only a weak reference to the cell, so a delivery after destruction finds no manager and does
 * nothing.
 */
#include "platform/Location.h"

#include "platform/MainThread.h"
#include "platform/sim/SimMachine.h"
#include "platform/sim/SimLocation.h"

namespace platform::location {

namespace {

sim::SimLocation& machineLocation()
{
    return sim::SimMachine::current().location();
}

} // namespace

LocationManager::LocationManager() : m_self(std::make_shared<LocationManager*>(this)) {}

LocationManager::~LocationManager()
{
    *m_self = nullptr;
}

void LocationManager::setDesiredAccuracy(double metres)
{
    machineLocation().noteSetting(QStringLiteral("desiredAccuracy"), metres);
}

void LocationManager::setDistanceFilter(double metres)
{
    machineLocation().noteSetting(QStringLiteral("distanceFilter"), metres);
}

void LocationManager::setAllowsBackgroundLocationUpdates(bool allowed)
{
    machineLocation().noteSetting(QStringLiteral("allowsBackgroundLocationUpdates"), allowed);
}

void LocationManager::setPausesLocationUpdatesAutomatically(bool pauses)
{
    machineLocation().noteSetting(QStringLiteral("pausesLocationUpdatesAutomatically"), pauses);
}

void LocationManager::requestWhenInUseAuthorization()
{
    machineLocation().requestAuthorization();
}

void LocationManager::requestLocation()
{
    // The answer is fetched at once and captured by value, yet delivery is still deferred to the
    // main loop.
    const sim::SimLocation::Answer answer = machineLocation().requestLocation();
    runOnMain([self = std::weak_ptr<LocationManager*>(m_self), answer] {
        const auto alive = self.lock();
        LocationManager* manager = alive ? *alive : nullptr;
        if (!manager)
            return;
        // An empty error means success; an unset callback is simply skipped.
        if (answer.error.isEmpty()) {
            if (manager->didUpdateLocations)
                manager->didUpdateLocations(answer.locations);
        } else if (manager->didFail) {
            manager->didFail(answer.error);
        }
    });
}

Authorization LocationManager::authorizationStatus()
{
    return machineLocation().authorization();
}

} // namespace platform::location
