#pragma once

#include "cli/CLIError.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <optional>

// The decoded reply of one request.
struct CLIResponse {
    bool success = false;
    std::optional<QString> error;
    std::optional<QJsonValue> data;

    // Throws ReplyDecodingError when the bytes are not a JSON object with a Boolean "success".
    static CLIResponse decode(const QByteArray& bytes);
};

// Turns reply bytes into what the tool prints: JSON as it came; the human form with every control, direction
// and invisible character of a text spelled as \uXXXX, so no name can steer the terminal. Each function returns the whole text to print on
// standard output (every line ended by "\n"; possibly empty) and throws CLIError (serverError) for a
// failure reply or ReplyDecodingError for a reply that cannot be read.
namespace OutputFormatter {

QString renderResponse(const QByteArray& reply, OutputFormat format);
QString renderStatusTable(const QByteArray& reply, OutputFormat format);

// The building blocks, for the commands that print on their own.
QString jsonText(const QJsonValue& value); // pretty, sorted keys, "\/", half a surrogate pair as U+FFFD; ends with "\n"
// The human printer. Control, direction and invisible characters of texts are spelled \uXXXX.
QString humanText(const QJsonValue& value);
QString valueText(const QJsonValue& value);           // one value on one line
QString label(const QString& key);                    // "controlMode" -> "Control Mode"

} // namespace OutputFormatter
