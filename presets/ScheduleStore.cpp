/*
 * Keeps the user's schedules in memory in two forms: `m_entries` holds every stored record,
 * decoded or raw, and `m_schedules` only the decoded ones, rebuilt from it by `entriesChanged`.
 * Every change goes through `transact`, which parses and rewrites the stored list inside the
 * settings domain's update step and then adopts what it wrote. After that it rewrites the widget
 * summary. `followStoredList` answers the queued change notice and skips it when the value equals
 * `m_storedValue`, which is how the store's own writes are recognised. Records that cannot be
 * decoded are written back as their raw JSON.
 */
#include "presets/ScheduleStore.h"

#include "core/SettingsKeys.h"
#include "core/StoredLists.h"
#include "core/TelemetryStore.h"
#include "platform/ConsoleLine.h"
#include "platform/Defaults.h"
#include "platform/SharedInstance.h"
#include "presets/PresetStore.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace {

// Key in the app group domain under which the widget's summary array is written.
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
    // Read before `observeSystemEvents`, whose first `handlePowerSourceChange` then finds no
    // difference and sends no power event at start.
    m_isACPower = isOnACPower();
    loadSchedules();
    observeSystemEvents();
    // Queued: our own writes announce themselves while they are still being made.
    connect(&SettingsKeys::schedules().store(), &platform::DefaultsDomain::changed, this, &ScheduleStore::followStoredList,
            Qt::QueuedConnection);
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
    // Drops undecoded entries, so `schedules()` always lists only the readable records, in stored
    // order; the signal is sent even when nothing differs.
    m_schedules.clear();
    for (const Entry& e : m_entries)
        if (e.schedule)
            m_schedules.push_back(*e.schedule);
    Q_EMIT schedulesChanged();
}

void ScheduleStore::setEntries(std::vector<Entry> entries)
{
    m_entries = std::move(entries);
    entriesChanged();
}

// Nothing stored gives an empty result with `present` false; a value that is not bytes, or bytes
// that are not a JSON array (an object, say), gives `unreadable` with no entries.
ScheduleStore::Stored ScheduleStore::parse(const QVariant& value)
{
    Stored stored;
    if (!value.isValid())
        return stored;
    stored.present = true;
    const QJsonDocument doc = value.typeId() == QMetaType::QByteArray ? QJsonDocument::fromJson(value.toByteArray())
                                                                      : QJsonDocument();
    if (!doc.isArray()) {
        stored.unreadable = true;
        return stored;
    }
    for (const QJsonValue& item : doc.array()) {
        QString why;
        bool assigned = false;
        // The raw item is kept next to the decoded one so that a record that fails to decode can
        // be written back unchanged.
        Entry entry{Schedule::fromJson(item, &why, &assigned), item};
        if (!entry.schedule) {
            // The id is read straight from the raw object; it is empty when the item is no object
            // or has no string id, which picks the shorter warning.
            const QString id = item.toObject().value(QStringLiteral("id")).toString();
            StoredLists::warnOnce(schedulesComponent, id.isEmpty()
                                      ? platform::consoleLine(u"A stored schedule cannot be read (%1); it is kept as it is", why)
                                      : platform::consoleLine(u"A stored schedule %1 cannot be read (%2); it is kept as it is", id, why));
        }
        // True when any record was given a new id, which later forces a write.
        stored.assignedIds = stored.assignedIds || assigned;
        stored.entries.push_back(std::move(entry));
    }
    return stored;
}

void ScheduleStore::loadSchedules()
{
    // With nothing stored this returns at once: no signal is sent and the widget summary is left
    // as it is.
    const QVariant value = SettingsKeys::schedules().store().storedObject(SettingsKeys::schedules().name());
    if (!value.isValid())
        return;
    Stored stored = parse(value);
    // Entries stay empty. The value is remembered so that a later notice carrying the same value
    // is ignored, and the empty list is announced and exported.
    if (stored.unreadable) {
        qWarning().noquote() << "Failed to load schedules: the stored value is not a JSON array; it is kept";
        m_storedUnreadable = true;
        m_storedValue = value;
        entriesChanged();
        exportSchedulesForWidget();
        return;
    }
    // When ids were assigned, `saveSchedules` writes them and exports on success; otherwise, or on
    // failure, the export happens here, so the widget is written once either way.
    const bool assignedIds = stored.assignedIds;
    m_storedValue = value;
    setEntries(std::move(stored.entries));
    for (const Schedule& s : m_schedules)
        TelemetryStore::shared().send(QStringLiteral("schedule_loaded"),
                                      {{QStringLiteral("type"), ScheduleTriggers::rawValue(s.trigger)}});
    // Ids given now are kept, so that they name the same schedules after the next start.
    if (!assignedIds || !saveSchedules())
        exportSchedulesForWidget();
}

void ScheduleStore::followStoredList()
{
    const QVariant value = SettingsKeys::schedules().store().storedObject(SettingsKeys::schedules().name());
    // `transact` sets `m_storedValue` to the bytes it wrote, so the notice caused by our own write
    // matches here and is skipped.
    if (value == m_storedValue)
        return;
    Stored stored = parse(value);
    // Ids assigned by `parse` are new on each read, so the list is not adopted here; `transact`
    // with a no-op change still writes (it wants a write when ids were assigned) and adopts
    // exactly the ids it stored.
    if (stored.assignedIds) {
        // Records another process stored without ids get theirs, written back in the same step.
        transact([](std::vector<Entry>&) { return false; });
        setupTimedSchedules();
        return;
    }
    if (stored.unreadable)
        StoredLists::warnOnce(schedulesComponent, QStringLiteral("The stored schedules are not a JSON array; they are kept and not read"));
    // Entries are taken even from an unreadable value, where they are empty, so `schedules()`
    // never shows records that are no longer stored.
    m_storedUnreadable = stored.unreadable;
    m_storedValue = value;
    setEntries(std::move(stored.entries));
    setupTimedSchedules();
    exportSchedulesForWidget();
}

bool ScheduleStore::transact(const std::function<bool(std::vector<Entry>&)>& change)
{
    const QString key = SettingsKeys::schedules().name();
    platform::DefaultsDomain& settings = SettingsKeys::schedules().store();
    // Stays empty when the update step never ran its callback.
    std::optional<Stored> storedNow; // the list as stored when the change was made
    QVariant valueNow;
    std::vector<Entry> changed;
    bool wanted = false;
    QByteArray data;
    m_lastSaveFailure.clear();
    const bool written = settings.update([&](QVariantMap& values) {
        valueNow = values.value(key);
        storedNow = parse(valueNow);
        changed = storedNow->entries;
        // Assigned ids force a write even when `change` asks for none, so the new ids stay stable
        // across reads.
        wanted = change(changed) || storedNow->assignedIds;
        if (!wanted)
            return false; // nothing to write: what is stored now is the list
        QJsonArray array;
        for (const Entry& e : changed)
            array.append(e.schedule ? QJsonValue(e.schedule->toJson()) : e.raw);
        data = QJsonDocument(array).toJson(QJsonDocument::Compact);
        // The unreadable value is kept under a key of its own before it is overwritten.
        if (storedNow->unreadable)
            StoredLists::keepAside(values, key, schedulesComponent, QStringLiteral("schedules"));
        values.insert(key, data);
        return true;
    });
    // Here `change` runs on a copy only to learn whether a write was wanted: for `updateSchedule`
    // with an unknown id it returns false, this returns true, and `updateSchedule` still answers
    // false through `found`.
    if (!storedNow) {
        // The stored list could not even be looked at: nothing changes, not even in memory.
        std::vector<Entry> entries = m_entries;
        if (!change(entries))
            return true;
        m_lastSaveFailure = platform::DefaultsDomain::lastWriteFailure();
        qWarning().noquote() << platform::consoleLine(u"Failed to save schedules: %1", m_lastSaveFailure);
        return false;
    }
    // Compares the value read in the update step with the one the entries came from.
    const bool moved = valueNow != m_storedValue; // another process changed the list meanwhile
    // On success the written bytes become `m_storedValue`, so the queued change notice for this
    // write is skipped.
    if (wanted && written) {
        m_storedUnreadable = false;
        m_storedValue = data;
        setEntries(std::move(changed));
        exportSchedulesForWidget();
        return true;
    }
    if (wanted)
        m_lastSaveFailure = platform::DefaultsDomain::lastWriteFailure();
    // What is shown and answered stays what is stored.
    if (moved) {
        // The other process's list is adopted whether or not our own change was written.
        m_storedUnreadable = storedNow->unreadable;
        m_storedValue = valueNow;
        setEntries(std::move(storedNow->entries));
        exportSchedulesForWidget();
    }
    if (wanted) {
        qWarning().noquote() << platform::consoleLine(u"Failed to save schedules: %1", m_lastSaveFailure);
        return false;
    }
    return true;
}

bool ScheduleStore::saveSchedules()
{
    // Always asks for a write, so the list as stored now is written again, and on success the
    // widget is exported too.
    return transact([](std::vector<Entry>&) { return true; });
}

bool ScheduleStore::exportSchedulesForWidget()
{
    // When presets cannot be loaded, each summary shows the schedule's `presetId` as it is.
    const std::vector<Preset> presets = PresetStore::shared().loadPresets().value_or(std::vector<Preset>{});
    QJsonArray array;
    for (const Schedule& s : m_schedules) {
        QString presetName = s.presetId;
        const auto it = std::find_if(presets.begin(), presets.end(),
                                     [&](const Preset& p) { return PresetNames::same(p.name, s.presetId); });
        if (it != presets.end())
            presetName = it->name;
        // The id is written as upper-case UUID text and the trigger as its translated display
        // name.
        array.append(WidgetScheduleInfo{uuidText(s.id), presetName, ScheduleTriggers::displayName(s.trigger), s.isEnabled}.toJson());
    }
    return platform::DefaultsDomain::appGroup().setObject(widgetSchedulesKey,
                                                          QJsonDocument(array).toJson(QJsonDocument::Compact));
}

bool ScheduleStore::addSchedule(const Schedule& schedule)
{
    // A null id is given a fresh one; the list is not checked for an existing schedule with the
    // same id.
    Schedule s = schedule;
    if (s.id.isNull())
        s.id = QUuid::createUuid();
    const bool saved = transact([&](std::vector<Entry>& entries) {
        entries.push_back({s, QJsonValue()});
        return true;
    });
    // Re-armed whether or not the save worked, from `m_schedules`, which then matches what is
    // stored.
    setupTimedSchedules();
    return saved;
}

bool ScheduleStore::updateSchedule(const Schedule& schedule)
{
    bool found = false;
    const bool saved = transact([&](std::vector<Entry>& entries) {
        const auto it = std::find_if(entries.begin(), entries.end(),
                                     [&](const Entry& e) { return e.schedule && e.schedule->id == schedule.id; });
        found = it != entries.end();
        // The whole record is replaced in place, so the schedule keeps its position in the list.
        if (found)
            it->schedule = schedule;
        return found;
    });
    setupTimedSchedules();
    // False for an unknown id even though `transact` then reports success.
    return found && saved;
}

bool ScheduleStore::deleteSchedule(const QUuid& id)
{
    const bool saved = transact([&](std::vector<Entry>& entries) {
        // Returns true even when no id matches, so the list is still rewritten.
        std::erase_if(entries, [&](const Entry& e) { return e.schedule && e.schedule->id == id; });
        return true;
    });
    setupTimedSchedules();
    return saved;
}

bool ScheduleStore::presetRenamed(const QString& oldName, const QString& newName)
{
    bool changed = false;
    const bool saved = transact([&](std::vector<Entry>& entries) {
        // Reset on each call, so the answer reflects only the list that call saw.
        changed = false;
        for (Entry& e : entries) {
            if (e.schedule && PresetNames::same(e.schedule->presetId, oldName)) {
                e.schedule->presetId = newName;
                changed = true;
            }
        }
        return changed;
    });
    // The armed records follow the new name.
    setupTimedSchedules();
    return saved;
}

#include "moc_ScheduleStore.cpp"
