#pragma once

#include "platform/Location.h"

#include <QJsonObject>
#include <QString>
#include <QVariant>

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace platform::sim {

// The machine's location service: whether the application may use it, and what one request answers.
class SimLocation {
public:
    struct Answer {
        std::vector<location::Coordinate> locations; // when there is no error
        QString error;                               // empty: the locations are the answer
    };

    location::Authorization authorization() const;
    void setAuthorization(location::Authorization authorization);
    // The user's answer when asked: an undecided authorisation becomes when-in-use or denied.
    void requestAuthorization();
    // What a request answers now: the described locations where the application may ask and the
    // service knows where it is, else an error. Recorded.
    Answer requestLocation();
    void setLocations(std::vector<location::Coordinate> locations);
    void setFails(bool fails);

    // Every request so far, in order: "authorization" or "location".
    std::vector<QString> requests() const;
    // The manager settings made, in order, with their values.
    std::vector<std::pair<QString, QVariant>> settings() const;
    void noteSetting(const QString& name, const QVariant& value);

    // Reads "location": {"authorization": "notDetermined" | "authorized" | "denied" | "restricted",
    // "grantOnRequest": true, "locations": [{"latitude": 52.5, "longitude": 13.4}], "fails": false}.
    // Null, with the field at fault, when malformed.
    static std::shared_ptr<SimLocation> fromJson(const QJsonValue& value, QString* where, QString* why);

private:
    mutable std::mutex m_mutex;
    location::Authorization m_authorization = location::Authorization::notDetermined;
    bool m_grantOnRequest = true;
    std::vector<location::Coordinate> m_locations;
    bool m_fails = false;
    std::vector<QString> m_requests;
    std::vector<std::pair<QString, QVariant>> m_settings;
};

} // namespace platform::sim
