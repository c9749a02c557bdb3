#pragma once

#include <QByteArray>
#include <QJsonValue>

namespace platform {

struct PrettyJsonOptions {
    bool escapeSlashes = false; // "/" as "\/"
    // Half a surrogate pair as U+FFFD: it has no UTF-8 form, and strict readers (jq) refuse its \u escape,
    // which would otherwise keep it.
    bool replaceLoneSurrogates = false;
};

// JSON for people and for replies: two-space indentation, one member per line, `"key" : value`,
// the keys of every object sorted, whole numbers without a fraction. Controls (C0, DEL, C1, line and
// paragraph separators) and direction controls are written as \u escapes, everything else as UTF-8.
// The tool's printed JSON asks for both options; the application's replies keep every character.
QByteArray prettyJson(const QJsonValue& value, const PrettyJsonOptions& options = {});

} // namespace platform
