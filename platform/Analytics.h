#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

// The usage-analytics client. Nothing leaves the machine: signals are appended as JSON lines to
// usage-signals.jsonl in the user's state directory, so anyone can see exactly what would be sent.
namespace platform::analytics {

void initialize(const QString& applicationID);
bool isInitialized();
void signal(const QString& name, const QMap<QString, QString>& parameters);
QString signalsFilePath();

// The signals file never grows past this size: an append that takes it past drops the oldest lines,
// keeping the newest three quarters' worth, so that it is trimmed now and then rather than at every append.
constexpr qint64 signalsFileCap = 256 * 1024;
// What the file holds after `line` (ending in a newline) is appended to `contents`, with a cap of `cap` bytes.
QByteArray appendCapped(const QByteArray& contents, const QByteArray& line, qint64 cap = signalsFileCap);

} // namespace platform::analytics
