/*
 * Wraps one LocationManager for single coarse fixes. The constructor routes its update and failure
 * callbacks to deliverLocation, and request stores a completion before asking.
 */
#include "presets/CoarseLocationManager.h"

CoarseLocationManager::CoarseLocationManager()
{
    m_manager.didUpdateLocations = [this](const std::vector<platform::location::Coordinate>& locations) {
        // The newest is the last.
        deliverLocation(locations.empty() ? std::nullopt : std::optional(locations.back()));
    };
    // The failure's text is dropped; the completion just gets no location.
    m_manager.didFail = [this](const QString&) { deliverLocation(std::nullopt); };
    m_manager.setDesiredAccuracy(platform::location::accuracyKilometer);
    m_manager.setDistanceFilter(1000);
    m_manager.setAllowsBackgroundLocationUpdates(false);
    m_manager.setPausesLocationUpdatesAutomatically(true);
}

void CoarseLocationManager::request(Completion completion)
{
    // A request made while one is pending replaces the earlier completion, which is then never
    // called.
    m_completion = std::move(completion);
    m_manager.requestWhenInUseAuthorization();
    m_manager.requestLocation();
}

void CoarseLocationManager::deliverLocation(const std::optional<platform::location::Coordinate>& location)
{
    // Cleared before the call, so that a completion may ask again.
    Completion completion = std::move(m_completion);
    // A moved-from std::function is in an unspecified state, hence the explicit reset.
    m_completion = nullptr;
    if (completion)
        completion(location);
}
