/*
 * Holds the simulated pointer position, parsed from the machine description and changed later by
 * tests under a mutex. An empty position stands for the middle of the first display.
 */
#include "platform/sim/SimPointer.h"

#include <QJsonObject>

#include <cmath>

namespace platform::sim {

// `path` and `message` are written only on a failure path, so callers may pass null pointers only
// when the value is absent or null.
std::shared_ptr<SimPointer> SimPointer::fromJson(const QJsonValue& pointer, QString* path, QString* message)
{
    auto result = std::make_shared<SimPointer>();
    if (pointer.isUndefined() || pointer.isNull())
        return result;
    const auto fail = [&](const QString& where, const QString& why) {
        *path = where;
        *message = why;
        return nullptr;
    };
    if (!pointer.isObject())
        return fail(QStringLiteral("machine.pointer"), QStringLiteral("must be an object"));
    const QJsonObject o = pointer.toObject();
    // Unknown keys are rejected before the coordinates are checked, so a stray key is reported
    // even when x or y is also bad.
    for (auto it = o.begin(); it != o.end(); ++it)
        if (it.key() != QLatin1String("x") && it.key() != QLatin1String("y"))
            return fail(QStringLiteral("machine.pointer.") + it.key(), QStringLiteral("is not a known field"));
    double xy[2] = {0, 0};
    const char* keys[2] = {"x", "y"};
    for (int i = 0; i < 2; ++i) {
        const QJsonValue v = o.value(QLatin1String(keys[i]));
        // A missing x or y is not a double, so both coordinates are required. For example, {"x":
        // 5} fails at machine.pointer.y.
        if (!v.isDouble() || !std::isfinite(v.toDouble()) || std::abs(v.toDouble()) > 1000000)
            return fail(QStringLiteral("machine.pointer.") + QLatin1String(keys[i]),
                        QStringLiteral("must be a number from -1000000 to 1000000"));
        xy[i] = v.toDouble();
    }
    // Once parsed, the pointer is placed explicitly, even at (0, 0).
    result->m_location = QPointF(xy[0], xy[1]);
    return result;
}

std::optional<QPointF> SimPointer::location() const
{
    std::lock_guard lock(m_mutex);
    return m_location;
}

void SimPointer::moveTo(QPointF location)
{
    std::lock_guard lock(m_mutex);
    m_location = location;
}

} // namespace platform::sim
