#pragma once

#include <QByteArray>
#include <QJsonValue>

namespace platform {

// JSON for people and for replies: two-space indentation, one member per line, `"key" : value`,
// the keys of every object sorted, "/" left unescaped, whole numbers without a fraction.
QByteArray prettyJson(const QJsonValue& value);

} // namespace platform
