#include "platform/Analytics.h"

#include "platform/AtomicFile.h"
#include "platform/Paths.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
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
    const QByteArray text = QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
    QFile file(path);
    if (file.size() + text.size() > signalsFileCap) {
        // Past the cap: the file is rewritten whole, without its oldest lines. One far past it (not
        // of our making) is not read at all: it starts again.
        const PlainFile old = readPlainFile(path, 4 * signalsFileCap);
        writeFileAtomically(path, appendCapped(old.bytes, text), Sync::no);
        return;
    }
    if (file.open(QIODevice::Append | QIODevice::WriteOnly)) {
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(text);
    }
}

QByteArray appendCapped(const QByteArray& contents, const QByteArray& line, qint64 cap)
{
    if (contents.size() + line.size() <= cap)
        return contents + line;
    // Whole lines only, the newest ones, within three quarters of the cap; the new line always stays.
    const qint64 keep = std::max<qint64>(cap * 3 / 4 - line.size(), 0);
    qsizetype from = contents.size() - qsizetype(std::min<qint64>(keep, contents.size()));
    if (from > 0 && contents.at(from - 1) != '\n') {
        const qsizetype next = contents.indexOf('\n', from);
        from = next < 0 ? contents.size() : next + 1;
    }
    QByteArray kept = contents.mid(from);
    if (!kept.isEmpty() && !kept.endsWith('\n')) // a line cut short by a crash is no line
        kept.truncate(kept.lastIndexOf('\n') + 1);
    return kept + line;
}

} // namespace platform::analytics
