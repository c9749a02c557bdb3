#pragma once

#include <QJsonValue>
#include <QPointF>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace platform::sim {

// Where the mouse pointer is, in the global display space (points, y downwards). Thread-safe.
class SimPointer {
public:
    // Parses the description's "pointer" object {"x", "y"} (absent or null: the middle of the first display).
    // On failure returns nullptr and sets `path` and `message`.
    static std::shared_ptr<SimPointer> fromJson(const QJsonValue& pointer, QString* path, QString* message);

    // None: not placed, which stands for the middle of the first display.
    std::optional<QPointF> location() const;
    void moveTo(QPointF location);

private:
    mutable std::mutex m_mutex;
    std::optional<QPointF> m_location;
};

} // namespace platform::sim
