#pragma once

#include "platform/Location.h"

#include <functional>
#include <optional>

// One rough location of the machine (to the kilometre), for working out sunrise and sunset. A request
// sets `completion` and asks the manager; the first answer or failure calls it exactly once. Main thread only.
class CoarseLocationManager {
public:
    using Completion = std::function<void(const std::optional<platform::location::Coordinate>& location)>;

    CoarseLocationManager();

    // Asks for permission where it was not given yet, then for one location.
    void request(Completion completion);
    bool isWaiting() const { return bool(m_completion); }

    platform::location::LocationManager& manager() { return m_manager; }

private:
    void deliverLocation(const std::optional<platform::location::Coordinate>& location);

    platform::location::LocationManager m_manager;
    Completion m_completion;
};
