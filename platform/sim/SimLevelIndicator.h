#pragma once

#include "platform/LevelIndicator.h"

#include <QJsonValue>
#include <QString>

#include <memory>
#include <mutex>
#include <vector>

namespace platform::sim {

// The system's own level indicator: whether it is there, and every request to show it. Thread-safe.
class SimLevelIndicator {
public:
    // Parses the description's "levelIndicator" object {"available": Bool} (absent or null: available).
    // On failure returns nullptr and sets `path` and `message`.
    static std::shared_ptr<SimLevelIndicator> fromJson(const QJsonValue& indicator, QString* path, QString* message);

    bool available() const;
    void setAvailable(bool available);
    void record(const osd::IndicatorRequest& request);
    std::vector<osd::IndicatorRequest> requests() const;
    void clearRequests();

private:
    mutable std::mutex m_mutex;
    bool m_available = true;
    std::vector<osd::IndicatorRequest> m_requests;
};

} // namespace platform::sim
