#include "widget/SharedData.h"

#include "platform/AtomicFile.h"
#include "platform/ConsoleLine.h"
#include "platform/Defaults.h"
#include "ui/DisplayText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>

namespace widget {
namespace {

const QString presetNamesKey = QStringLiteral("presets_for_widget");
const QString schedulesKey = QStringLiteral("schedules_for_control_center");

// The value stored under `key`, typed as the application's defaults type it; invalid when the suite
// is missing or is no settings document.
QVariant storedValue(const QString& key)
{
    const QString path = sharedSuitePath();
    // Opened without waiting and checked on the opened file: a FIFO renamed into place would otherwise
    // hold the read for ever. Nothing larger than a real suite is read.
    const platform::PlainFile file = platform::readPlainFile(path, maxSuiteBytes);
    if (file.outcome == platform::PlainFile::Outcome::tooLarge) {
        static std::mutex mutex;
        static qint64 reportedSize = -1;
        std::lock_guard lock(mutex);
        if (std::exchange(reportedSize, file.size) != file.size)
            qWarning().noquote() << platform::consoleLine(u"[Widget] %1 holds more than %2 bytes; it is read as no suite", path, maxSuiteBytes);
        return {};
    }
    if (file.outcome != platform::PlainFile::Outcome::read)
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(file.bytes);
    if (!document.isObject())
        return {};
    const QJsonValue value = document.object().value(key);
    return value.isUndefined() ? QVariant() : platform::DefaultsDomain::fromJson(value);
}

} // namespace

std::optional<WidgetScheduleInfo> decodeWidgetSchedule(const QJsonValue& value)
{
    const QJsonObject o = value.toObject();
    const QJsonValue id = o.value(QStringLiteral("id"));
    const QJsonValue presetName = o.value(QStringLiteral("presetName"));
    const QJsonValue trigger = o.value(QStringLiteral("trigger"));
    const QJsonValue isEnabled = o.value(QStringLiteral("isEnabled"));
    if (!value.isObject() || !id.isString() || !presetName.isString() || !trigger.isString() || !isEnabled.isBool())
        return std::nullopt;
    return WidgetScheduleInfo{id.toString(), presetName.toString(), trigger.toString(), isEnabled.toBool()};
}

QJsonObject encodeWidgetSchedule(const WidgetScheduleInfo& schedule)
{
    return {{QStringLiteral("id"), schedule.id},
            {QStringLiteral("presetName"), schedule.presetName},
            {QStringLiteral("trigger"), schedule.trigger},
            {QStringLiteral("isEnabled"), schedule.isEnabled}};
}

QString shownText(const QString& text)
{
    if (text.size() <= maxShownNameLength)
        return text;
    qsizetype cut = maxShownNameLength - 1;
    if (text.at(cut - 1).isHighSurrogate()) // never half a character
        --cut;
    return text.left(cut) + QChar(0x2026);
}

QString shownName(const QString& name)
{
    return ui::isolatedName(shownText(name));
}

QString sharedSuitePath()
{
    return platform::DefaultsDomain::defaultDirectory() + QLatin1Char('/') + QString::fromLatin1(platform::DefaultsDomain::appGroupName)
        + QStringLiteral(".json");
}

QStringList loadSharedPresetNames()
{
    const QVariant value = storedValue(presetNamesKey);
    if (value.typeId() != QMetaType::QVariantList)
        return {};
    QStringList names;
    for (const QVariant& name : value.toList()) {
        if (name.typeId() != QMetaType::QString)
            return {}; // all or nothing
        names.append(name.toString());
    }
    return names;
}

QList<WidgetScheduleInfo> loadSharedSchedules()
{
    const QVariant value = storedValue(schedulesKey);
    if (value.typeId() != QMetaType::QByteArray)
        return {};
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(value.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return {};
    QList<WidgetScheduleInfo> schedules;
    for (const QJsonValue& element : document.array()) {
        const std::optional<WidgetScheduleInfo> schedule = decodeWidgetSchedule(element);
        if (!schedule)
            return {}; // one bad record spoils the list
        schedules.append(*schedule);
    }
    return schedules;
}

SuiteWatcher::SuiteWatcher(QObject* parent)
    : QObject(parent), m_watcher(new QFileSystemWatcher(this)), m_settle(new QTimer(this))
{
    // A rewrite shows as several notices (the new file, the rename); they make one change.
    m_settle->setSingleShot(true);
    m_settle->setInterval(50);
    connect(m_settle, &QTimer::timeout, this, [this] {
        rewatch();
        Q_EMIT changed();
    });
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, m_settle, qOverload<>(&QTimer::start));
    connect(m_watcher, &QFileSystemWatcher::fileChanged, m_settle, qOverload<>(&QTimer::start));
    rewatch();
}

void SuiteWatcher::rewatch()
{
    // The file watch is lost when a rename replaces the file; the folder's reports the new one. The
    // folder may not exist before the application first runs: its parent reports it coming.
    const QString path = sharedSuitePath();
    const QString directory = QFileInfo(path).absolutePath();
    QStringList wanted{path, directory, QFileInfo(directory).absolutePath()};
    if (!m_watcher->files().isEmpty())
        m_watcher->removePaths(m_watcher->files());
    if (!m_watcher->directories().isEmpty())
        m_watcher->removePaths(m_watcher->directories());
    wanted.erase(std::remove_if(wanted.begin(), wanted.end(), [](const QString& p) { return !QFileInfo::exists(p); }), wanted.end());
    if (!wanted.isEmpty())
        m_watcher->addPaths(wanted);
}

} // namespace widget

#include "moc_SharedData.cpp"
