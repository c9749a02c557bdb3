/*
 * Turns the automation service's reply payloads (display, preset, schedule and sync info) into
 * JSON objects and reads them back, and builds the user-facing text of the service's errors. Each
 * fromJson reads every field through one platform::JsonFields and checks it only once, at the end,
 * so a payload comes back either complete or not at all. Optional members are written only when
 * present and read with the optional accessors, so an absent value stays absent after a round
 * trip. Error messages are translated each time they are asked for, not when the error is thrown.
 */
#include "automation/ServicePayloads.h"

#include "platform/HiddenCharacters.h"
#include "platform/JsonFields.h"

#include <QCoreApplication>

namespace {
// Looks texts up under the "LumivoServiceError" context at the moment message() runs, so a message
// follows the language in use when it is read.
QString serviceErrorText(const char* text)
{
    return QCoreApplication::translate("LumivoServiceError", text);
}
} // namespace

QJsonObject DisplayInfo::toJson() const
{
    // The fixed fields go into every object; inputSource is added below only when the display
    // reports one.
    QJsonObject o{
        {QStringLiteral("uuid"), uuid},
        {QStringLiteral("name"), name},
        {QStringLiteral("displayName"), displayName},
        {QStringLiteral("type"), type},
        {QStringLiteral("controlMode"), controlMode},
        {QStringLiteral("isBuiltin"), isBuiltin},
        {QStringLiteral("brightness"), brightness},
        {QStringLiteral("contrast"), contrast},
        {QStringLiteral("volume"), volume},
        {QStringLiteral("xdrBrightness"), xdrBrightness},
        {QStringLiteral("maxBrightness"), maxBrightness},
        {QStringLiteral("maxContrast"), maxContrast},
        {QStringLiteral("maxVolume"), maxVolume},
        {QStringLiteral("supportsUltraBright"), supportsUltraBright},
        {QStringLiteral("hasSamsungSmartControl"), hasSamsungSmartControl},
        {QStringLiteral("hasLGSmartControl"), hasLGSmartControl},
        {QStringLiteral("showsBrightnessControl"), showsBrightnessControl},
        {QStringLiteral("showsContrastControl"), showsContrastControl},
        {QStringLiteral("showsVolumeControl"), showsVolumeControl},
    };
    if (inputSource)
        o.insert(QStringLiteral("inputSource"),
                 QJsonObject{{QStringLiteral("code"), inputSource->code}, {QStringLiteral("name"), inputSource->name}});
    return o;
}

// Reads every field before deciding, so the result is returned only when f still reports ok after
// all reads; otherwise the whole display is refused.
std::optional<DisplayInfo> DisplayInfo::fromJson(const QJsonObject& json)
{
    platform::JsonFields f(json);
    DisplayInfo d;
    d.uuid = f.requiredString(QStringLiteral("uuid"));
    d.name = f.requiredString(QStringLiteral("name"));
    d.displayName = f.requiredString(QStringLiteral("displayName"));
    d.type = f.requiredString(QStringLiteral("type"));
    d.controlMode = f.requiredString(QStringLiteral("controlMode"));
    d.isBuiltin = f.requiredBool(QStringLiteral("isBuiltin"));
    d.brightness = int(f.requiredInteger(QStringLiteral("brightness")));
    d.contrast = int(f.requiredInteger(QStringLiteral("contrast")));
    d.volume = int(f.requiredInteger(QStringLiteral("volume")));
    d.xdrBrightness = int(f.requiredInteger(QStringLiteral("xdrBrightness")));
    d.maxBrightness = int(f.requiredInteger(QStringLiteral("maxBrightness")));
    d.maxContrast = int(f.requiredInteger(QStringLiteral("maxContrast")));
    d.maxVolume = int(f.requiredInteger(QStringLiteral("maxVolume")));
    // An absent inputSource leaves d.inputSource empty. A present one is read through its own
    // JsonFields, and any failure there is recorded on f under the "inputSource" key, so the final
    // check refuses the whole display rather than keeping a half-read input.
    if (const auto input = f.optionalObject(QStringLiteral("inputSource"))) {
        platform::JsonFields i(*input);
        InputSourceInfo info{int(i.requiredInteger(QStringLiteral("code"))), i.requiredString(QStringLiteral("name"))};
        if (!i.ok())
            f.fail(QStringLiteral("inputSource"), i.error());
        d.inputSource = info;
    }
    d.supportsUltraBright = f.requiredBool(QStringLiteral("supportsUltraBright"));
    d.hasSamsungSmartControl = f.requiredBool(QStringLiteral("hasSamsungSmartControl"));
    d.hasLGSmartControl = f.requiredBool(QStringLiteral("hasLGSmartControl"));
    d.showsBrightnessControl = f.requiredBool(QStringLiteral("showsBrightnessControl"));
    d.showsContrastControl = f.requiredBool(QStringLiteral("showsContrastControl"));
    d.showsVolumeControl = f.requiredBool(QStringLiteral("showsVolumeControl"));
    if (!f.ok())
        return std::nullopt;
    return d;
}

// createdOn is written as a JSON number (double), the same type that fromJson reads back with
// requiredNumber.
QJsonObject PresetInfo::toJson() const
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("createdOn"), createdOn},
                       {QStringLiteral("displayCount"), displayCount},
                       {QStringLiteral("isLegacy"), isLegacy}};
}

std::optional<PresetInfo> PresetInfo::fromJson(const QJsonObject& json)
{
    platform::JsonFields f(json);
    PresetInfo p;
    p.id = f.requiredString(QStringLiteral("id"));
    p.name = f.requiredString(QStringLiteral("name"));
    p.createdOn = f.requiredNumber(QStringLiteral("createdOn"));
    p.displayCount = int(f.requiredInteger(QStringLiteral("displayCount")));
    p.isLegacy = f.requiredBool(QStringLiteral("isLegacy"));
    if (!f.ok())
        return std::nullopt;
    return p;
}

QJsonObject ScheduleInfo::toJson() const
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("trigger"), trigger},
                       {QStringLiteral("presetName"), presetName},
                       {QStringLiteral("isEnabled"), isEnabled}};
}

std::optional<ScheduleInfo> ScheduleInfo::fromJson(const QJsonObject& json)
{
    platform::JsonFields f(json);
    ScheduleInfo s;
    s.id = f.requiredString(QStringLiteral("id"));
    s.trigger = f.requiredString(QStringLiteral("trigger"));
    s.presetName = f.requiredString(QStringLiteral("presetName"));
    s.isEnabled = f.requiredBool(QStringLiteral("isEnabled"));
    if (!f.ok())
        return std::nullopt;
    return s;
}

// The source display's name and UUID are written only when set. A report with sync off therefore
// carries just isEnabled.
QJsonObject SyncInfo::toJson() const
{
    QJsonObject o{{QStringLiteral("isEnabled"), isEnabled}};
    if (sourceDisplayName)
        o.insert(QStringLiteral("sourceDisplayName"), *sourceDisplayName);
    if (sourceDisplayUUID)
        o.insert(QStringLiteral("sourceDisplayUUID"), *sourceDisplayUUID);
    return o;
}

// The two source fields are optional, so a payload with only isEnabled reads back with both left
// empty.
std::optional<SyncInfo> SyncInfo::fromJson(const QJsonObject& json)
{
    platform::JsonFields f(json);
    SyncInfo s;
    s.isEnabled = f.requiredBool(QStringLiteral("isEnabled"));
    s.sourceDisplayName = f.optionalString(QStringLiteral("sourceDisplayName"));
    s.sourceDisplayUUID = f.optionalString(QStringLiteral("sourceDisplayUUID"));
    if (!f.ok())
        return std::nullopt;
    return s;
}

// Hands the shared quotedInputLength limit and the optional shown function to elided, so every
// refusal that quotes an input cuts it the same way.
QString quotedInput(const QString& input, QString (*shown)(const QString&))
{
    return platform::text::elided(input, quotedInputLength, shown);
}

QString LumivoServiceError::message() const
{
    // Most kinds put their fixed text before the payload. appNotRunning, presetsUnreadable and
    // schedulesUnreadable ignore the payload, while notConnected and notSaved return it unchanged
    // as the whole sentence.
    switch (m_kind) {
    case Kind::displayNotFound:
        return serviceErrorText("Display not found: %1").arg(m_payload);
    case Kind::presetNotFound:
        return serviceErrorText("Preset not found: %1").arg(m_payload);
    case Kind::scheduleNotFound:
        return serviceErrorText("Schedule not found: %1").arg(m_payload);
    case Kind::invalidValue:
        return serviceErrorText("Invalid value: %1").arg(m_payload);
    case Kind::controlNotSupported:
        return serviceErrorText("Control not supported: %1").arg(m_payload);
    case Kind::samsungNotAvailable:
        return serviceErrorText("Samsung Smart control not available for: %1").arg(m_payload);
    case Kind::appNotRunning:
        return serviceErrorText("Lumivo is not running. Please start Lumivo first.");
    case Kind::notConnected:
    case Kind::notSaved:
        return m_payload;
    case Kind::presetsUnreadable:
        return serviceErrorText("The stored presets cannot be read; they are kept as they are.");
    case Kind::schedulesUnreadable:
        return serviceErrorText("The stored schedules cannot be read; they are kept as they are.");
    }
    // Reached only when m_kind holds a value outside the listed kinds, and then the message is
    // empty.
    return QString();
}

// Rebuilds the message into the mutable m_what on each call, because std::exception::what() is
// const and must return a pointer that outlives the call. That pointer stays valid until the next
// what() call on this object or until the error is destroyed.
const char* LumivoServiceError::what() const noexcept
{
    m_what = message().toUtf8();
    return m_what.constData();
}
