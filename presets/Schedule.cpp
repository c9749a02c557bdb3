/*
 * Reads and writes the JSON forms of schedules, their triggers, the payloads of the time and
 * display-connection triggers, and the schedule summaries kept for the widget. Each reader runs
 * through a platform::JsonFields object that collects the first failure, and reports failure as
 * std::nullopt, with the reason copied into an optional error string. Schedule::fromJson checks
 * the trigger name, then hands the nested configuration to TriggerConfiguration::fromJson, which
 * hands its payload to timeFromJson or monitorFromJson. Writers produce the same shapes that the
 * readers accept.
 */
#include "presets/Schedule.h"

#include "platform/JsonFields.h"

#include <QCoreApplication>
#include <QJsonArray>

#include <climits>

namespace {

// Every reader uses this helper to fail: it stores the reason only when the caller passed an error
// pointer, and gives an empty optional of the record type.
template <typename Record>
std::optional<Record> failed(const QString& why, QString* error)
{
    if (error)
        *error = why;
    return std::nullopt;
}

// The range check follows the JsonFields check, so a stored 3000000000 fails as "is out of range"
// rather than wrapping to a negative int.
std::optional<int> intField(platform::JsonFields& f, const char* key)
{
    const qint64 v = f.requiredInteger(QLatin1String(key));
    if (!f.ok())
        return std::nullopt;
    if (v < INT_MIN || v > INT_MAX) {
        f.fail(QLatin1String(key), QStringLiteral("is out of range"));
        return std::nullopt;
    }
    return int(v);
}

// Records "is missing" only when the field is absent and nothing has failed yet, so an earlier
// failure keeps its own message; an array that is present is returned whatever it holds.
std::optional<QJsonArray> requiredArray(platform::JsonFields& f, const char* key)
{
    const auto a = f.optionalArray(QLatin1String(key));
    if (!a && f.ok())
        f.fail(QLatin1String(key), QStringLiteral("is missing"));
    return a;
}

std::optional<TimeConfiguration> timeFromJson(const QJsonObject& object, QString* error)
{
    platform::JsonFields f(object);
    TimeConfiguration t;
    // On failure hour and minute fall back to 0, but the failure stays recorded in f, so the check
    // after the loops still rejects the whole payload.
    t.hour = intField(f, "hour").value_or(0);
    t.minute = intField(f, "minute").value_or(0);
    if (const auto days = requiredArray(f, "daysOfWeek")) {
        for (const QJsonValue& v : *days) {
            const auto day = platform::JsonFields::wholeNumber(v);
            // Each day must be a whole number that fits in an int; the first one that does not
            // stops the loop and fails the payload.
            if (!day || *day < INT_MIN || *day > INT_MAX) {
                f.fail(QStringLiteral("daysOfWeek"), QStringLiteral("holds something that is not a whole number"));
                break;
            }
            t.daysOfWeek.insert(int(*day));
        }
    }
    if (!f.ok())
        return failed<TimeConfiguration>(f.error(), error);
    return t;
}

std::optional<MonitorConfiguration> monitorFromJson(const QJsonObject& object, QString* error)
{
    platform::JsonFields f(object);
    MonitorConfiguration m;
    if (const auto uuids = requiredArray(f, "monitorUUIDs")) {
        for (const QJsonValue& v : *uuids) {
            // One non-text element in monitorUUIDs rejects the whole payload, not just that
            // element.
            if (!v.isString()) {
                f.fail(QStringLiteral("monitorUUIDs"), QStringLiteral("holds something that is not a text"));
                break;
            }
            m.monitorUUIDs.insert(v.toString());
        }
    }
    if (!f.ok())
        return failed<MonitorConfiguration>(f.error(), error);
    return m;
}

} // namespace

// --- ScheduleTrigger

const std::array<ScheduleTrigger, 12>& ScheduleTriggers::allCases()
{
    // The order here is the order fromRawValue searches; all twelve triggers appear once.
    static const std::array<ScheduleTrigger, 12> cases{
        ScheduleTrigger::time,     ScheduleTrigger::appLaunch,  ScheduleTrigger::monitorConnected,
        ScheduleTrigger::lock,     ScheduleTrigger::unlock,     ScheduleTrigger::wake,
        ScheduleTrigger::sunrise,  ScheduleTrigger::sunset,     ScheduleTrigger::darkModeOn,
        ScheduleTrigger::darkModeOff, ScheduleTrigger::powerConnected, ScheduleTrigger::powerDisconnected,
    };
    return cases;
}

QString ScheduleTriggers::rawValue(ScheduleTrigger trigger)
{
    switch (trigger) {
    case ScheduleTrigger::time: return QStringLiteral("time");
    case ScheduleTrigger::appLaunch: return QStringLiteral("appLaunch");
    case ScheduleTrigger::monitorConnected: return QStringLiteral("monitorConnected");
    case ScheduleTrigger::lock: return QStringLiteral("lock");
    case ScheduleTrigger::unlock: return QStringLiteral("unlock");
    case ScheduleTrigger::wake: return QStringLiteral("wake");
    case ScheduleTrigger::sunrise: return QStringLiteral("sunrise");
    case ScheduleTrigger::sunset: return QStringLiteral("sunset");
    case ScheduleTrigger::darkModeOn: return QStringLiteral("darkModeOn");
    case ScheduleTrigger::darkModeOff: return QStringLiteral("darkModeOff");
    case ScheduleTrigger::powerConnected: return QStringLiteral("powerConnected");
    case ScheduleTrigger::powerDisconnected: return QStringLiteral("powerDisconnected");
    }
    // Reached only for a value outside the enumeration, which yields an empty string that
    // fromRawValue never matches.
    return {};
}

std::optional<ScheduleTrigger> ScheduleTriggers::fromRawValue(const QString& text)
{
    // A linear, case-sensitive match against each raw value: "Lock" finds nothing and gives
    // std::nullopt.
    for (ScheduleTrigger t : allCases())
        if (rawValue(t) == text)
            return t;
    return std::nullopt;
}

QString ScheduleTriggers::displayName(ScheduleTrigger trigger)
{
    const char* text = "";
    // QT_TRANSLATE_NOOP only marks each text for extraction under the "Schedule" context; the
    // translation itself is looked up on the return line.
    switch (trigger) {
    case ScheduleTrigger::time: text = QT_TRANSLATE_NOOP("Schedule", "at a specific time"); break;
    case ScheduleTrigger::appLaunch: text = QT_TRANSLATE_NOOP("Schedule", "when Lumivo starts"); break;
    case ScheduleTrigger::monitorConnected: text = QT_TRANSLATE_NOOP("Schedule", "when displays are connected"); break;
    case ScheduleTrigger::lock: text = QT_TRANSLATE_NOOP("Schedule", "when Mac is locked"); break;
    case ScheduleTrigger::unlock: text = QT_TRANSLATE_NOOP("Schedule", "when Mac is unlocked"); break;
    case ScheduleTrigger::wake: text = QT_TRANSLATE_NOOP("Schedule", "when Mac wakes up"); break;
    case ScheduleTrigger::sunrise: text = QT_TRANSLATE_NOOP("Schedule", "at sunrise"); break;
    case ScheduleTrigger::sunset: text = QT_TRANSLATE_NOOP("Schedule", "at sunset"); break;
    case ScheduleTrigger::darkModeOn: text = QT_TRANSLATE_NOOP("Schedule", "when dark mode is activated"); break;
    case ScheduleTrigger::darkModeOff: text = QT_TRANSLATE_NOOP("Schedule", "when dark mode is deactivated"); break;
    case ScheduleTrigger::powerConnected: text = QT_TRANSLATE_NOOP("Schedule", "when charger is connected"); break;
    case ScheduleTrigger::powerDisconnected:
        text = QT_TRANSLATE_NOOP("Schedule", "when charger is disconnected (on battery)");
        break;
    }
    return QCoreApplication::translate("Schedule", text);
}

// --- TriggerConfiguration

const std::array<TriggerConfiguration::Case, 10>& TriggerConfiguration::allCases()
{
    // Only ten cases, unlike the twelve in ScheduleTriggers: sunrise and sunset are not listed, so
    // fromJson cannot read a configuration keyed by either.
    static const std::array<Case, 10> cases{Case::time,       Case::monitorConnected, Case::appLaunch,   Case::lock,
                                            Case::wake,       Case::unlock,           Case::darkModeOn,  Case::darkModeOff,
                                            Case::powerConnected, Case::powerDisconnected};
    return cases;
}

QString TriggerConfiguration::caseName(Case kind)
{
    switch (kind) {
    case Case::time: return QStringLiteral("time");
    case Case::monitorConnected: return QStringLiteral("monitorConnected");
    case Case::appLaunch: return QStringLiteral("appLaunch");
    case Case::lock: return QStringLiteral("lock");
    case Case::wake: return QStringLiteral("wake");
    case Case::unlock: return QStringLiteral("unlock");
    case Case::darkModeOn: return QStringLiteral("darkModeOn");
    case Case::darkModeOff: return QStringLiteral("darkModeOff");
    case Case::powerConnected: return QStringLiteral("powerConnected");
    case Case::powerDisconnected: return QStringLiteral("powerDisconnected");
    }
    return {};
}

bool TriggerConfiguration::operator==(const TriggerConfiguration& other) const
{
    // Only the payload that belongs to the shared kind is compared; two lock configurations are
    // equal whatever their time or monitor fields hold.
    if (kind != other.kind)
        return false;
    if (kind == Case::time)
        return time == other.time;
    if (kind == Case::monitorConnected)
        return monitor == other.monitor;
    return true;
}

QString TriggerConfiguration::analyticsName() const
{
    switch (kind) {
    // Four cases are renamed for usage signals; the rest use their case name, so time gives "time"
    // and wake gives "mac_wake".
    case Case::appLaunch: return QStringLiteral("app_launch");
    case Case::lock: return QStringLiteral("mac_lock");
    case Case::wake: return QStringLiteral("mac_wake");
    case Case::unlock: return QStringLiteral("mac_unlock");
    default: return caseName(kind);
    }
}

QJsonObject TriggerConfiguration::toJson() const
{
    QJsonObject value;
    // For a time trigger at 7:30 on days 2 and 3 this yields
    // {"time":{"_0":{"hour":7,"minute":30,"daysOfWeek":[2,3]}}}; a payload-less case such as lock
    // yields {"lock":{}}.
    if (kind == Case::time) {
        QJsonArray days;
        for (int d : time.daysOfWeek)
            days.append(d);
        value.insert(QStringLiteral("_0"), QJsonObject{{QStringLiteral("hour"), time.hour},
                                                       {QStringLiteral("minute"), time.minute},
                                                       {QStringLiteral("daysOfWeek"), days}});
    } else if (kind == Case::monitorConnected) {
        QJsonArray uuids;
        for (const QString& u : monitor.monitorUUIDs)
            uuids.append(u);
        value.insert(QStringLiteral("_0"), QJsonObject{{QStringLiteral("monitorUUIDs"), uuids}});
    }
    return QJsonObject{{caseName(kind), value}};
}

std::optional<TriggerConfiguration> TriggerConfiguration::fromJson(const QJsonValue& json, QString* error)
{
    if (!json.isObject())
        return failed<TriggerConfiguration>(QStringLiteral("the trigger configuration is not an object"), error);
    const QJsonObject object = json.toObject();
    std::optional<Case> found;
    int count = 0;
    // Every key is tested, not just the first match, so the count can reject an object that names
    // two cases.
    for (Case c : allCases()) {
        if (object.contains(caseName(c))) {
            found = c;
            ++count;
        }
    }
    // Zero keys, two known keys or only unknown keys all fail; keys that name no case are
    // otherwise ignored.
    if (count != 1)
        return failed<TriggerConfiguration>(QStringLiteral("Invalid number of keys found, expected one."), error);

    const QJsonValue value = object.value(caseName(*found));
    if (!value.isObject())
        return failed<TriggerConfiguration>(QStringLiteral("\"%1\" is not an object").arg(caseName(*found)), error);
    TriggerConfiguration config = of(*found);
    if (*found != Case::time && *found != Case::monitorConnected)
        return config; // what the payload-less case holds is not read

    const QJsonValue payload = value.toObject().value(QStringLiteral("_0"));
    if (!payload.isObject())
        return failed<TriggerConfiguration>(QStringLiteral("\"_0\" of \"%1\" is missing or not an object").arg(caseName(*found)), error);
    if (*found == Case::time) {
        const auto t = timeFromJson(payload.toObject(), error);
        if (!t)
            return std::nullopt;
        config.time = *t;
    } else {
        const auto m = monitorFromJson(payload.toObject(), error);
        if (!m)
            return std::nullopt;
        config.monitor = *m;
    }
    return config;
}

// --- Schedule

QString uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QJsonObject Schedule::toJson() const
{
    return QJsonObject{
        {QStringLiteral("id"), uuidText(id)},
        {QStringLiteral("trigger"), ScheduleTriggers::rawValue(trigger)},
        {QStringLiteral("triggerConfiguration"), triggerConfiguration.toJson()},
        {QStringLiteral("presetId"), presetId},
        {QStringLiteral("isEnabled"), isEnabled},
    };
}

std::optional<Schedule> Schedule::fromJson(const QJsonValue& value, QString* error, bool* idAssigned)
{
    if (idAssigned)
        *idAssigned = false;
    if (!value.isObject())
        return failed<Schedule>(QStringLiteral("a schedule is not an object"), error);
    platform::JsonFields f(value.toObject());
    Schedule s;
    const QString trigger = f.requiredString(QStringLiteral("trigger"));
    if (const auto t = ScheduleTriggers::fromRawValue(trigger))
        s.trigger = *t;
    else if (f.ok())
        f.fail(QStringLiteral("trigger"), QStringLiteral("names no trigger"));
    if (f.ok()) {
        const QJsonValue config = value.toObject().value(QStringLiteral("triggerConfiguration"));
        // An explicit null is treated the same as an absent field.
        if (config.isUndefined() || config.isNull()) {
            f.fail(QStringLiteral("triggerConfiguration"), QStringLiteral("is missing"));
        } else {
            QString why;
            const auto c = TriggerConfiguration::fromJson(config, &why);
            if (c)
                s.triggerConfiguration = *c;
            else
                f.fail(QStringLiteral("triggerConfiguration"), QStringLiteral("is unreadable: ") + why);
        }
    }
    // These are read even after an earlier failure, so each field goes through the same JsonFields
    // checks.
    s.presetId = f.requiredString(QStringLiteral("presetId"));
    s.isEnabled = f.requiredBool(QStringLiteral("isEnabled"));
    if (const auto id = f.optionalString(QStringLiteral("id"))) {
        // An id that is present but does not parse fails the record; only an absent id is replaced
        // below.
        s.id = QUuid::fromString(*id);
        if (s.id.isNull())
            f.fail(QStringLiteral("id"), QStringLiteral("is not a UUID"));
    }
    if (!f.ok())
        return failed<Schedule>(f.error(), error);
    // A record without an id gets a fresh random one, and idAssigned lets the caller tell that the
    // stored data now differs from the record.
    if (s.id.isNull()) {
        s.id = QUuid::createUuid();
        if (idAssigned)
            *idAssigned = true;
    }
    return s;
}

// --- WidgetScheduleInfo

QJsonObject WidgetScheduleInfo::toJson() const
{
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("presetName"), presetName},
        {QStringLiteral("trigger"), trigger},
        {QStringLiteral("isEnabled"), isEnabled},
    };
}

std::optional<WidgetScheduleInfo> WidgetScheduleInfo::fromJson(const QJsonValue& value, QString* error)
{
    if (!value.isObject())
        return failed<WidgetScheduleInfo>(QStringLiteral("a schedule summary is not an object"), error);
    platform::JsonFields f(value.toObject());
    // All four fields are read before the check, so the first failing field gives the message and
    // the partly read record is discarded.
    WidgetScheduleInfo info{f.requiredString(QStringLiteral("id")), f.requiredString(QStringLiteral("presetName")),
                            f.requiredString(QStringLiteral("trigger")), f.requiredBool(QStringLiteral("isEnabled"))};
    if (!f.ok())
        return failed<WidgetScheduleInfo>(f.error(), error);
    return info;
}
