#include "platform/Analytics.h"

#include "platform/Paths.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <mutex>

namespace platform::analytics {

namespace {
std::atomic<bool> g_initialized{false};
std::mutex g_fileMutex;
QString g_applicationID;
} // namespace

void initialize(const QString& applicationID)
{
    std::lock_guard lock(g_fileMutex);
    g_applicationID = applicationID;
    g_initialized = true;
}

bool isInitialized()
{
    return g_initialized;
}

QString signalsFilePath()
{
    const QString dir = paths::stateDirectory();
    return dir.isEmpty() ? QString() : dir + QStringLiteral("/usage-signals.jsonl");
}

void signal(const QString& name, const QMap<QString, QString>& parameters)
{
    QJsonObject params;
    for (auto it = parameters.constBegin(); it != parameters.constEnd(); ++it)
        params.insert(it.key(), it.value());
    std::lock_guard lock(g_fileMutex);
    const QJsonObject line{{QStringLiteral("app"), g_applicationID},
                           {QStringLiteral("signal"), name},
                           {QStringLiteral("parameters"), params},
                           {QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)}};
    const QString path = signalsFilePath();
    if (path.isEmpty())
        return;
    QFile file(path);
    if (file.open(QIODevice::Append | QIODevice::WriteOnly)) {
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
    }
}

} // namespace platform::analytics
