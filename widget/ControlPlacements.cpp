#include "widget/ControlPlacements.h"

#include "platform/AtomicFile.h"
#include "platform/Defaults.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <sys/stat.h>

namespace widget {
namespace {

const QString placementsKey = QStringLiteral("placements");
const QString kindKey = QStringLiteral("kind");
const QString configurationKey = QStringLiteral("configuration");
const QString presetNameKey = QStringLiteral("presetName");
const QString scheduleKey = QStringLiteral("schedule");

void warn(const QString& line)
{
    std::fprintf(stderr, "lumivo-widget: %s\n", qPrintable(line));
}

std::optional<ControlPlacement> decode(const QJsonValue& value)
{
    const QJsonObject o = value.toObject();
    const std::optional<ControlKind> kind = controlKindNamed(o.value(kindKey).toString());
    if (!kind)
        return std::nullopt;
    ControlPlacement placement{*kind, std::nullopt, std::nullopt};
    if (!o.contains(configurationKey))
        return placement;
    const QJsonObject configuration = o.value(configurationKey).toObject();
    if (*kind == ControlKind::activatePresetButton) {
        if (!configuration.value(presetNameKey).isString())
            return std::nullopt;
        placement.presetName = configuration.value(presetNameKey).toString();
    } else {
        const std::optional<WidgetScheduleInfo> schedule = decodeWidgetSchedule(configuration.value(scheduleKey));
        if (!schedule)
            return std::nullopt;
        placement.schedule = WidgetScheduleEntity::from(*schedule);
    }
    return placement;
}

QJsonObject encode(const ControlPlacement& placement)
{
    QJsonObject o{{kindKey, controlKindName(placement.kind)}};
    if (placement.presetName)
        o.insert(configurationKey, QJsonObject{{presetNameKey, *placement.presetName}});
    if (placement.schedule)
        o.insert(configurationKey, QJsonObject{{scheduleKey, encodeWidgetSchedule(placement.schedule->info())}});
    return o;
}

} // namespace

ControlPlacements::ControlPlacements(QString path, QObject* parent) : QObject(parent), m_path(std::move(path))
{
    load();
}

QString ControlPlacements::defaultPath()
{
    return platform::DefaultsDomain::defaultDirectory() + QStringLiteral("/widget-host.json");
}

void ControlPlacements::load()
{
    const QFileInfo info(m_path);
    if (!info.exists() && !info.isSymLink())
        return;
    QFile file(m_path);
    QJsonParseError error{};
    const QJsonDocument document = info.isFile() && file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll(), &error)
                                                                                   : QJsonDocument();
    if (!document.isObject() || !document.object().value(placementsKey).isArray()) {
        warn(QStringLiteral("Cannot read the placed controls in %1; it will be kept aside at the next change").arg(m_path));
        m_unreadableFile = true;
        return;
    }
    for (const QJsonValue& record : document.object().value(placementsKey).toArray()) {
        if (const std::optional<ControlPlacement> placement = decode(record)) {
            m_placements.append(*placement);
        } else {
            warn(QStringLiteral("Kept a placed control that cannot be read as it is"));
            m_unreadableRecords.append(record);
        }
    }
}

bool ControlPlacements::save()
{
    const QString directory = QFileInfo(m_path).absolutePath();
    if (!QDir().mkpath(directory) || ::chmod(QFile::encodeName(directory).constData(), 0700) != 0) {
        warn(QStringLiteral("Cannot make the folder %1").arg(directory));
        return false;
    }
    if (m_unreadableFile) {
        const QString aside = m_path + QStringLiteral(".unreadable-") + QString::number(QDateTime::currentSecsSinceEpoch());
        if (QFileInfo::exists(aside) || ::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(aside).constData()) != 0) {
            warn(QStringLiteral("Cannot keep the unreadable %1 aside; the placed controls are not saved").arg(m_path));
            return false;
        }
        warn(QStringLiteral("Kept the unreadable %1 as %2").arg(m_path, aside));
        m_unreadableFile = false;
    }
    QJsonArray records;
    for (const ControlPlacement& placement : m_placements)
        records.append(encode(placement));
    for (const QJsonValue& record : m_unreadableRecords)
        records.append(record);
    if (!platform::writeFileAtomically(m_path, QJsonDocument(QJsonObject{{placementsKey, records}}).toJson(QJsonDocument::Indented))) {
        warn(QStringLiteral("Cannot write %1").arg(m_path));
        return false;
    }
    return true;
}

bool ControlPlacements::add(const ControlPlacement& placement)
{
    m_placements.append(placement);
    Q_EMIT changed();
    return save();
}

bool ControlPlacements::replace(int index, const ControlPlacement& placement)
{
    if (index < 0 || index >= m_placements.size())
        return false;
    m_placements[index] = placement;
    Q_EMIT changed();
    return save();
}

bool ControlPlacements::remove(int index)
{
    if (index < 0 || index >= m_placements.size())
        return false;
    m_placements.removeAt(index);
    Q_EMIT changed();
    return save();
}

} // namespace widget

#include "moc_ControlPlacements.cpp"
