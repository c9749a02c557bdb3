#pragma once

#include <QMap>
#include <QString>

// The usage-analytics client. Nothing leaves the machine: signals are appended as JSON lines to
// usage-signals.jsonl in the user's state directory, so anyone can see exactly what would be sent.
namespace platform::analytics {

void initialize(const QString& applicationID);
bool isInitialized();
void signal(const QString& name, const QMap<QString, QString>& parameters);
QString signalsFilePath();

} // namespace platform::analytics
