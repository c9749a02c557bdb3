#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <vector>

// One-shot locations of the machine, as the system's location service gives them.
namespace platform::location {

struct Coordinate {
    double latitude = 0;
    double longitude = 0;
    bool operator==(const Coordinate&) const = default;
};

enum class Authorization { notDetermined, restricted, denied, authorizedWhenInUse };

inline constexpr double accuracyKilometer = 1000; // metres

// A client of the location service. Its callbacks run on the main loop, never after it is gone.
class LocationManager {
public:
    LocationManager();
    ~LocationManager();
    LocationManager(const LocationManager&) = delete;
    LocationManager& operator=(const LocationManager&) = delete;

    // The locations of one answer, oldest first.
    std::function<void(const std::vector<Coordinate>& locations)> didUpdateLocations;
    std::function<void(const QString& error)> didFail;

    void setDesiredAccuracy(double metres);
    void setDistanceFilter(double metres);
    void setAllowsBackgroundLocationUpdates(bool allowed);
    void setPausesLocationUpdatesAutomatically(bool pauses);

    // Asks the user, once, to let the application use the location while it runs.
    void requestWhenInUseAuthorization();
    // One location: an update or a failure follows on the main loop.
    void requestLocation();

    static Authorization authorizationStatus();

private:
    std::shared_ptr<LocationManager*> m_self;
};

} // namespace platform::location
