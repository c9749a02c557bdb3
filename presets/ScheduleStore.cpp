#include "presets/ScheduleStore.h"

#include "core/SettingsKeys.h"
#include "core/StoredLists.h"
#include "core/TelemetryStore.h"
#include "platform/Defaults.h"
#include "platform/SharedInstance.h"
#include "presets/PresetStore.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace {

const QString widgetSchedulesKey = QStringLiteral("schedules_for_control_center");

const QString schedulesComponent = QStringLiteral("[Schedules]");

} // namespace

ScheduleStore& ScheduleStore::shared()
{
    return platform::SharedInstance<ScheduleStore>::get();
}

void ScheduleStore::setSharedForTesting(ScheduleStore* store)
{
    platform::SharedInstance<ScheduleStore>::setStandIn(store);
}

QString ScheduleStore::unreadableKeyPrefix()
{
    return StoredLists::unreadableKeyPrefix(SettingsKeys::schedules().name());
}

ScheduleStore::ScheduleStore()
{
    m_isACPower = isOnACPower();
    loadSchedules();
    observeSystemEvents();
}

std::optional<Schedule> ScheduleStore::schedule(const QUuid& id) const
{
    for (const Schedule& s : m_schedules)
        if (s.id == id)
            return s;
    return std::nullopt;
}

void ScheduleStore::entriesChanged()
{
    m_schedules.clear();
    for (const Entry& e : m_entries)
        if (e.schedule)
            m_schedules.push_back(*e.schedule);
    Q_EMIT schedulesChanged();
}

void ScheduleStore::loadSchedules()
{
    const QVariant stored = SettingsKeys::schedules().store().storedObject(SettingsKeys::schedules().name());
    if (!stored.isValid())
        return;
    const QJsonDocument doc = stored.typeId() == QMetaType::QByteArray ? QJsonDocument::fromJson(stored.toByteArray())
                                                                       : QJsonDocument();
    if (!doc.isArray()) {
        qWarning().noquote() << "Failed to load schedules: the stored value is not a JSON array; it is kept";
        m_storedUnreadable = true;
        entriesChanged();
        exportSchedulesForWidget();
        return;
    }
    bool assignedIds = false;
    for (const QJsonValue& item : doc.array()) {
        QString why;
        bool assigned = false;
        Entry entry{Schedule::fromJson(item, &why, &assigned), item};
        if (!entry.schedule) {
            const QString id = item.toObject().value(QStringLiteral("id")).toString();
            StoredLists::warnOnce(schedulesComponent, QStringLiteral("A stored schedule%1 cannot be read (%2); it is kept as it is")
                         .arg(id.isEmpty() ? QString() : QStringLiteral(" ") + id, why));
        }
        assignedIds = assignedIds || assigned;
        m_entries.push_back(std::move(entry));
    }
    entriesChanged();
    for (const Schedule& s : m_schedules)
        TelemetryStore::shared().send(QStringLiteral("schedule_loaded"),
                                      {{QStringLiteral("type"), ScheduleTriggers::rawValue(s.trigger)}});
    // Ids given now are kept, so that they name the same schedules after the next start.
    if (!assignedIds || !saveSchedules())
        exportSchedulesForWidget();
}

bool ScheduleStore::saveSchedules()
{
    QJsonArray array;
    for (const Entry& e : m_entries)
        array.append(e.schedule ? QJsonValue(e.schedule->toJson()) : e.raw);
    const QByteArray data = QJsonDocument(array).toJson(QJsonDocument::Compact);
    const QString key = SettingsKeys::schedules().name();
    const bool written = SettingsKeys::schedules().store().update([&](QVariantMap& values) {
        if (m_storedUnreadable && values.contains(key))
            StoredLists::keepAside(values, key, schedulesComponent, QStringLiteral("schedules"));
        values.insert(key, data);
        return true;
    });
    if (!written) {
        qWarning().noquote() << "Failed to save schedules: the settings could not be written";
        return false;
    }
    m_storedUnreadable = false;
    exportSchedulesForWidget();
    return true;
}

bool ScheduleStore::exportSchedulesForWidget()
{
    const std::vector<Preset> presets = PresetStore::shared().loadPresets().value_or(std::vector<Preset>{});
    QJsonArray array;
    for (const Schedule& s : m_schedules) {
        QString presetName = s.presetId;
        const auto it = std::find_if(presets.begin(), presets.end(),
                                     [&](const Preset& p) { return PresetNames::same(p.name, s.presetId); });
        if (it != presets.end())
            presetName = it->name;
        array.append(WidgetScheduleInfo{uuidText(s.id), presetName, ScheduleTriggers::displayName(s.trigger), s.isEnabled}.toJson());
    }
    return platform::DefaultsDomain::appGroup().setObject(widgetSchedulesKey,
                                                          QJsonDocument(array).toJson(QJsonDocument::Compact));
}

bool ScheduleStore::addSchedule(const Schedule& schedule)
{
    Schedule s = schedule;
    if (s.id.isNull())
        s.id = QUuid::createUuid();
    m_entries.push_back({s, QJsonValue()});
    entriesChanged();
    const bool saved = saveSchedules();
    setupTimedSchedules();
    return saved;
}

bool ScheduleStore::updateSchedule(const Schedule& schedule)
{
    const auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                 [&](const Entry& e) { return e.schedule && e.schedule->id == schedule.id; });
    bool saved = false;
    if (it != m_entries.end()) {
        it->schedule = schedule;
        entriesChanged();
        saved = saveSchedules();
    }
    setupTimedSchedules();
    return saved;
}

bool ScheduleStore::deleteSchedule(const QUuid& id)
{
    std::erase_if(m_entries, [&](const Entry& e) { return e.schedule && e.schedule->id == id; });
    entriesChanged();
    const bool saved = saveSchedules();
    setupTimedSchedules();
    return saved;
}

bool ScheduleStore::presetRenamed(const QString& oldName, const QString& newName)
{
    bool changed = false;
    for (Entry& e : m_entries) {
        if (e.schedule && PresetNames::same(e.schedule->presetId, oldName)) {
            e.schedule->presetId = newName;
            changed = true;
        }
    }
    if (!changed)
        return true;
    entriesChanged();
    const bool saved = saveSchedules();
    // The armed copies still name the old preset.
    setupTimedSchedules();
    return saved;
}

#include "moc_ScheduleStore.cpp"
