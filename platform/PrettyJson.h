#pragma once

#include <QByteArray>
#include <QJsonValue>

namespace platform {

// JSON for people and for replies: two-space indentation, one member per line, `"key" : value`,
// the keys of every object sorted, whole numbers without a fraction; "/" is written as "\/" only
// when asked (the tool's printed JSON does that). Controls (C0, DEL, C1, line and paragraph separators)
// and direction controls are written as \u escapes, everything else as UTF-8.
QByteArray prettyJson(const QJsonValue& value, bool escapeSlashes = false);

} // namespace platform
