/*
 * Simulates an audio object graph made of a system object, which holds the device list and the
 * default devices, and the devices, each with a name, uid, transport, channel counts and volume or
 * mute values. fromJson builds the graph from a machine description through Parser, which keeps
 * only the first problem found; any problem makes it return nullptr. The get and set methods
 * answer property queries with status codes, and each value's flags can make its settable query,
 * its read or its write fail. Mutators change state under the mutex and post their notices after
 * releasing it; setValue also records each write, which tests read back with writes() and reset
 * with clearWrites().
 */
#include "platform/sim/SimAudio.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace platform::sim {

using audio::Address;
using audio::ObjectID;
using audio::Property;
using audio::Status;

namespace {

// This volume is used for an output device described without a volume, and for a volume object
// that has no "value".
constexpr double defaultVolume = 0.5;

// Reads the description, remembering the first problem met.
struct Parser {
    QString* path;
    QString* message;
    // Once failed is set, later calls to fail are ignored, so path and message keep the first
    // problem. Callers check failed to stop early.
    bool failed = false;

    void fail(const QString& where, const QString& what)
    {
        if (failed)
            return;
        failed = true;
        // Either out pointer may be null, and then that part of the problem is not reported.
        if (path)
            *path = where;
        if (message)
            *message = what;
    }
    bool knownKeys(const QJsonObject& o, const QString& where, std::initializer_list<const char*> known)
    {
        for (auto it = o.begin(); it != o.end(); ++it) {
            // Stops at the first key that is not in the list.
            if (std::none_of(known.begin(), known.end(), [&](const char* k) { return it.key() == QLatin1String(k); })) {
                fail(where + QLatin1Char('.') + it.key(), QStringLiteral("is not a known field"));
                return false;
            }
        }
        return true;
    }
    std::optional<uint32_t> whole(const QJsonValue& v, const QString& where)
    {
        const double d = v.toDouble(-1);
        if (!v.isDouble() || d < 0 || d > 4294967295.0 || d != std::trunc(d)) {
            fail(where, QStringLiteral("must be a whole number from 0 to 4294967295"));
            return std::nullopt;
        }
        return uint32_t(d);
    }
    std::optional<bool> boolean(const QJsonValue& v, const QString& where)
    {
        if (!v.isBool()) {
            fail(where, QStringLiteral("must be true or false"));
            return std::nullopt;
        }
        return v.toBool();
    }
    // A number, or an object {"value", "settable", "settableQueryFails", "readFails", "writeFails"}.
    std::optional<SimAudioValue> value(const QJsonValue& v, const QString& where, bool isMute, bool settable)
    {
        SimAudioValue result;
        result.settable = settable;
        QJsonValue raw = v;
        if (v.isObject()) {
            const QJsonObject o = v.toObject();
            if (!knownKeys(o, where, {"value", "settable", "settableQueryFails", "readFails", "writeFails"}))
                return std::nullopt;
            raw = o.value(QStringLiteral("value"));
            // An absent flag keeps its default, and a flag that is not a Boolean fails.
            const auto flag = [&](const char* key, bool& field) {
                const QJsonValue f = o.value(QLatin1String(key));
                if (f.isUndefined())
                    return;
                if (const auto b = boolean(f, where + QLatin1Char('.') + QLatin1String(key)))
                    field = *b;
            };
            flag("settable", result.settable);
            flag("settableQueryFails", result.settableQueryFails);
            flag("readFails", result.readFails);
            flag("writeFails", result.writeFails);
            // An object without "value" gets 0 for mute and the default volume otherwise; a failed
            // flag still makes the whole value fail.
            if (raw.isUndefined()) {
                result.value = isMute ? 0 : defaultVolume;
                return failed ? std::nullopt : std::optional(result);
            }
        }
        // For an object, a bad value is reported at its ".value" path.
        const QString at = v.isObject() ? where + QStringLiteral(".value") : where;
        if (isMute) {
            // true is stored as 1 and false as 0.
            if (const auto b = boolean(raw, at))
                result.value = *b ? 1 : 0;
        } else if (!raw.isDouble() || raw.toDouble() < 0 || raw.toDouble() > 1) {
            fail(at, QStringLiteral("must be a number from 0 to 1"));
        } else {
            result.value = raw.toDouble();
        }
        if (failed)
            return std::nullopt;
        return result;
    }

    std::optional<SimAudioDevice> device(const QJsonValue& v, const QString& where)
    {
        if (!v.isObject()) {
            fail(where, QStringLiteral("must be an object"));
            return std::nullopt;
        }
        const QJsonObject o = v.toObject();
        if (!knownKeys(o, where,
                       {"id", "name", "uid", "transport", "inputChannels", "outputChannels", "volume", "settableVolume",
                        "channelVolumes", "mute"}))
            return std::nullopt;
        SimAudioDevice d;
        const QJsonValue id = o.value(QStringLiteral("id"));
        // id is the only required field.
        if (id.isUndefined()) {
            fail(where + QStringLiteral(".id"), QStringLiteral("is required"));
            return std::nullopt;
        }
        if (const auto n = whole(id, where + QStringLiteral(".id")))
            d.id = *n;
        // This check runs only when the id parsed, so a bad id reports just one problem.
        if (!failed && (d.id == audio::unknownObject || d.id == audio::systemObject))
            fail(where + QStringLiteral(".id"), QStringLiteral("0 and 1 are taken by the system"));

        const QJsonValue name = o.value(QStringLiteral("name"));
        // A text is stored as its UTF-8 bytes, and an absent name becomes an empty one. A null
        // name leaves the field as SimAudioDevice constructs it, which the error text calls a name
        // that cannot be read.
        if (name.isString())
            d.name = name.toString().toUtf8();
        else if (name.isUndefined())
            d.name = QByteArray();
        else if (!name.isNull())
            fail(where + QStringLiteral(".name"), QStringLiteral("must be a text, or null for a name that cannot be read"));

        const QJsonValue uid = o.value(QStringLiteral("uid"));
        if (uid.isString())
            d.uid = uid.toString();
        else if (!uid.isUndefined() && !uid.isNull())
            fail(where + QStringLiteral(".uid"), QStringLiteral("must be a text"));

        const QJsonValue transport = o.value(QStringLiteral("transport"));
        if (transport.isString()) {
            const QByteArray code = transport.toString().toLatin1();
            // The text must be four characters long. The first character goes into the high byte,
            // so "hdmi" gives 0x68646D69.
            if (code.size() != 4 || transport.toString().size() != 4)
                fail(where + QStringLiteral(".transport"), QStringLiteral("must be a four-character code such as \"hdmi\""));
            else
                d.transport = uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16
                    | uint32_t(uint8_t(code[2])) << 8 | uint32_t(uint8_t(code[3]));
        } else if (!transport.isUndefined() && !transport.isNull()) {
            fail(where + QStringLiteral(".transport"), QStringLiteral("must be a four-character code such as \"hdmi\""));
        }

        const QJsonValue inputs = o.value(QStringLiteral("inputChannels"));
        if (!inputs.isUndefined())
            d.inputChannels = whole(inputs, where + QStringLiteral(".inputChannels")).value_or(0);
        // Without outputChannels a device has two outputs, so it is an output device and gets the
        // default volume and mute below.
        d.outputChannels = 2;
        const QJsonValue outputs = o.value(QStringLiteral("outputChannels"));
        if (!outputs.isUndefined())
            d.outputChannels = whole(outputs, where + QStringLiteral(".outputChannels")).value_or(0);

        bool settable = true;
        const QJsonValue settableVolume = o.value(QStringLiteral("settableVolume"));
        // This default applies to the main volume and to the channel volumes; mute is not
        // affected.
        if (!settableVolume.isUndefined())
            settable = boolean(settableVolume, where + QStringLiteral(".settableVolume")).value_or(true);

        // Output devices have a main volume and a mute unless described otherwise.
        const QJsonValue volume = o.value(QStringLiteral("volume"));
        // An absent volume gives output devices (those with outputChannels > 0) a settable default
        // volume and gives input-only devices none. A null volume means no main volume even on an
        // output device.
        if (volume.isUndefined()) {
            if (d.outputChannels > 0)
                d.mainVolume = SimAudioValue{defaultVolume, settable};
        } else if (!volume.isNull()) {
            d.mainVolume = value(volume, where + QStringLiteral(".volume"), false, settable);
        }
        const QJsonValue channels = o.value(QStringLiteral("channelVolumes"));
        if (channels.isObject()) {
            const QJsonObject c = channels.toObject();
            for (auto it = c.begin(); it != c.end() && !failed; ++it) {
                const QString at = where + QStringLiteral(".channelVolumes.") + it.key();
                bool isNumber = false;
                // Keys must be unsigned numbers; "1" describes element 1. The loop stops at the
                // first failure.
                const uint element = it.key().toUInt(&isNumber);
                if (!isNumber) {
                    fail(at, QStringLiteral("must be named by its element number"));
                    break;
                }
                if (const auto v = value(it.value(), at, false, settable))
                    d.channelVolumes[element] = *v;
            }
        } else if (!channels.isUndefined() && !channels.isNull()) {
            fail(where + QStringLiteral(".channelVolumes"), QStringLiteral("must be an object"));
        }
        const QJsonValue mute = o.value(QStringLiteral("mute"));
        // An absent mute gives output devices an unmuted, settable mute whatever settableVolume
        // says; null gives none.
        if (mute.isUndefined()) {
            if (d.outputChannels > 0)
                d.mute = SimAudioValue{0, true};
        } else if (!mute.isNull()) {
            d.mute = value(mute, where + QStringLiteral(".mute"), true, true);
        }
        if (failed)
            return std::nullopt;
        return d;
    }
};

bool isDeviceProperty(Property p)
{
    // These three properties belong to the system object; every other property belongs to a
    // device.
    return p != Property::deviceList && p != Property::defaultOutputDevice && p != Property::defaultInputDevice;
}

} // namespace

std::shared_ptr<SimAudio> SimAudio::fromJson(const QJsonValue& audio, QString* path, QString* message)
{
    auto result = std::make_shared<SimAudio>();
    // A missing or null audio description gives an empty simulation, not an error.
    if (audio.isUndefined() || audio.isNull())
        return result;
    Parser p{path, message};
    const QString at = QStringLiteral("machine.audio");
    if (!audio.isObject()) {
        p.fail(at, QStringLiteral("must be an object"));
        return nullptr;
    }
    const QJsonObject o = audio.toObject();
    if (!p.knownKeys(o, at, {"devices", "defaultOutput", "defaultInput", "deviceListFails"}))
        return nullptr;

    const QJsonValue devices = o.value(QStringLiteral("devices"));
    // A devices value that is not an array fails here; toArray then yields an empty array, so the
    // loop does not run.
    if (!devices.isUndefined() && !devices.isArray())
        p.fail(at + QStringLiteral(".devices"), QStringLiteral("must be an array"));
    QSet<ObjectID> ids;
    const QJsonArray list = devices.toArray();
    for (qsizetype i = 0; i < list.size() && !p.failed; ++i) {
        const QString where = at + QStringLiteral(".devices[%1]").arg(i);
        const auto d = p.device(list.at(i), where);
        if (!d)
            break;
        // A repeated id fails the parse. The device is still appended, but the whole result is
        // discarded below.
        if (ids.contains(d->id))
            p.fail(where + QStringLiteral(".id"), QStringLiteral("%1 is used by another device").arg(d->id));
        ids.insert(d->id);
        result->m_devices.push_back(*d);
    }
    // A default must be unknownObject or the id of a described device. It is skipped once an
    // earlier problem has been found.
    const auto defaultDevice = [&](const char* key, ObjectID& field) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull() || p.failed)
            return;
        const QString where = at + QLatin1Char('.') + QLatin1String(key);
        if (const auto id = p.whole(v, where)) {
            if (*id != audio::unknownObject && !ids.contains(*id))
                p.fail(where, QStringLiteral("names no described device"));
            field = *id;
        }
    };
    defaultDevice("defaultOutput", result->m_defaultOutput);
    defaultDevice("defaultInput", result->m_defaultInput);
    const QJsonValue listFails = o.value(QStringLiteral("deviceListFails"));
    if (!listFails.isUndefined() && !p.failed)
        result->m_deviceListFails = p.boolean(listFails, at + QStringLiteral(".deviceListFails")).value_or(false);
    // Any failure returns nullptr, even when some of the result was built.
    if (p.failed)
        return nullptr;
    return result;
}

std::vector<SimAudioDevice> SimAudio::devices() const
{
    std::lock_guard lock(m_mutex);
    return m_devices;
}

std::optional<SimAudioDevice> SimAudio::device(ObjectID id) const
{
    std::lock_guard lock(m_mutex);
    for (const SimAudioDevice& d : m_devices)
        if (d.id == id)
            return d;
    return std::nullopt;
}

ObjectID SimAudio::defaultOutput() const
{
    std::lock_guard lock(m_mutex);
    return m_defaultOutput;
}

ObjectID SimAudio::defaultInput() const
{
    std::lock_guard lock(m_mutex);
    return m_defaultInput;
}

void SimAudio::setDefaultOutput(ObjectID id)
{
    {
        std::lock_guard lock(m_mutex);
        m_defaultOutput = id;
    }
    // The notice is posted whether or not the id changed, and the id is not checked against the
    // devices.
    postAudioNotice(audio::Notice::defaultOutputDeviceChanged, audio::systemObject);
}

void SimAudio::setDefaultInput(ObjectID id)
{
    {
        std::lock_guard lock(m_mutex);
        m_defaultInput = id;
    }
    postAudioNotice(audio::Notice::defaultInputDeviceChanged, audio::systemObject);
}

// The volume is clamped to 0 to 1. An unknown id, or a device without a main volume, changes
// nothing, but the notice is still posted.
void SimAudio::changeVolume(ObjectID id, double volume)
{
    {
        std::lock_guard lock(m_mutex);
        for (SimAudioDevice& d : m_devices)
            if (d.id == id && d.mainVolume)
                d.mainVolume->value = std::clamp(volume, 0.0, 1.0);
    }
    postAudioNotice(audio::Notice::volumeChanged, id);
}

void SimAudio::changeMute(ObjectID id, bool muted)
{
    {
        std::lock_guard lock(m_mutex);
        for (SimAudioDevice& d : m_devices)
            if (d.id == id && d.mute)
                d.mute->value = muted ? 1 : 0;
    }
    postAudioNotice(audio::Notice::muteChanged, id);
}

void SimAudio::addDevice(const SimAudioDevice& device)
{
    {
        std::lock_guard lock(m_mutex);
        // A device with the same id is replaced where it stands, keeping its place in the list;
        // otherwise the device is appended.
        const auto it = std::find_if(m_devices.begin(), m_devices.end(), [&](const SimAudioDevice& d) { return d.id == device.id; });
        if (it != m_devices.end())
            *it = device;
        else
            m_devices.push_back(device);
    }
    postAudioNotice(audio::Notice::deviceListChanged, audio::systemObject);
}

void SimAudio::removeDevice(ObjectID id)
{
    bool wasDefaultOutput = false;
    {
        std::lock_guard lock(m_mutex);
        // Removing an unknown id still posts deviceListChanged.
        std::erase_if(m_devices, [&](const SimAudioDevice& d) { return d.id == id; });
        // The system falls back to no default rather than keep a device that is gone.
        wasDefaultOutput = m_defaultOutput == id;
        if (wasDefaultOutput)
            m_defaultOutput = audio::unknownObject;
        if (m_defaultInput == id)
            m_defaultInput = audio::unknownObject;
    }
    postAudioNotice(audio::Notice::deviceListChanged, audio::systemObject);
    // Only the loss of the output default is announced; a cleared input default posts no notice of
    // its own.
    if (wasDefaultOutput)
        postAudioNotice(audio::Notice::defaultOutputDeviceChanged, audio::systemObject);
}

// Maps an address to the stored value: main volume and mute exist only at element 0, and volume is
// looked up by element in channelVolumes. The caller must hold m_mutex.
const SimAudioValue* SimAudio::valueLocked(const SimAudioDevice& device, Address address) const
{
    switch (address.property) {
    case Property::virtualMainVolume:
        return address.element == 0 && device.mainVolume ? &*device.mainVolume : nullptr;
    case Property::mute:
        return address.element == 0 && device.mute ? &*device.mute : nullptr;
    case Property::volume: {
        const auto it = device.channelVolumes.find(address.element);
        return it == device.channelVolumes.end() ? nullptr : &it->second;
    }
    default:
        return nullptr;
    }
}

bool SimAudio::hasProperty(ObjectID object, Address address) const
{
    std::lock_guard lock(m_mutex);
    // The system object has exactly the three system properties.
    if (object == audio::systemObject)
        return !isDeviceProperty(address.property);
    const auto it = std::find_if(m_devices.begin(), m_devices.end(), [&](const SimAudioDevice& d) { return d.id == object; });
    if (it == m_devices.end() || !isDeviceProperty(address.property))
        return false;
    switch (address.property) {
    case Property::name:
    case Property::transportType:
    case Property::inputChannels:
    case Property::outputChannels:
        // These four properties exist on every device, even when reading them fails, as
        // transportType does without a transport.
        return true;
    case Property::uid:
        // uid exists only when it was described.
        return it->uid.has_value();
    default:
        return valueLocked(*it, address) != nullptr;
    }
}

Status SimAudio::isPropertySettable(ObjectID object, Address address, bool* settable) const
{
    // hasProperty takes and releases the lock itself, so the lock is taken again only afterwards.
    // Properties without a stored value, such as name, report settable as false with ok.
    if (!hasProperty(object, address))
        return audio::unknownProperty;
    std::lock_guard lock(m_mutex);
    bool result = false;
    for (const SimAudioDevice& d : m_devices) {
        if (d.id != object)
            continue;
        if (const SimAudioValue* v = valueLocked(d, address)) {
            if (v->settableQueryFails)
                return audio::unspecifiedError;
            result = v->settable;
        }
    }
    if (settable)
        *settable = result;
    return audio::ok;
}

Status SimAudio::getDeviceList(std::vector<ObjectID>* devices) const
{
    std::lock_guard lock(m_mutex);
    if (m_deviceListFails)
        return audio::unspecifiedError;
    // The list is cleared first and then filled in device order.
    devices->clear();
    for (const SimAudioDevice& d : m_devices)
        devices->push_back(d.id);
    return audio::ok;
}

Status SimAudio::getName(ObjectID device, QByteArray* bytes) const
{
    std::lock_guard lock(m_mutex);
    for (const SimAudioDevice& d : m_devices) {
        if (d.id != device)
            continue;
        if (!d.name)
            return audio::unspecifiedError;
        *bytes = *d.name + QByteArray(1, '\0');
        return audio::ok;
    }
    return audio::badObject;
}

Status SimAudio::getText(ObjectID object, Address address, QString* value) const
{
    // uid is the only text property.
    if (address.property != Property::uid)
        return audio::unknownProperty;
    std::lock_guard lock(m_mutex);
    for (const SimAudioDevice& d : m_devices) {
        if (d.id != object)
            continue;
        // A device without a uid reports unknownProperty rather than an error.
        if (!d.uid)
            return audio::unknownProperty;
        *value = *d.uid;
        return audio::ok;
    }
    return audio::badObject;
}

Status SimAudio::getUInt32(ObjectID object, Address address, uint32_t* value) const
{
    std::lock_guard lock(m_mutex);
    // The system object answers only the two defaults; unknownObject means there is none.
    if (object == audio::systemObject) {
        if (address.property == Property::defaultOutputDevice)
            *value = m_defaultOutput;
        else if (address.property == Property::defaultInputDevice)
            *value = m_defaultInput;
        else
            return audio::unknownProperty;
        return audio::ok;
    }
    for (const SimAudioDevice& d : m_devices) {
        if (d.id != object)
            continue;
        switch (address.property) {
        case Property::transportType:
            // A device described without a transport exists but fails to read it.
            if (!d.transport)
                return audio::unspecifiedError;
            *value = *d.transport;
            return audio::ok;
        case Property::inputChannels:
            *value = d.inputChannels;
            return audio::ok;
        case Property::outputChannels:
            *value = d.outputChannels;
            return audio::ok;
        case Property::mute:
            if (!d.mute)
                return audio::unknownProperty;
            if (d.mute->readFails)
                return audio::unspecifiedError;
            *value = uint32_t(d.mute->value);
            return audio::ok;
        default:
            return audio::unknownProperty;
        }
    }
    return audio::badObject;
}

Status SimAudio::getFloat(ObjectID object, Address address, float* value) const
{
    std::lock_guard lock(m_mutex);
    for (const SimAudioDevice& d : m_devices) {
        if (d.id != object)
            continue;
        // Mute is read only through getUInt32.
        if (address.property == Property::mute)
            return audio::unknownProperty;
        const SimAudioValue* v = valueLocked(d, address);
        if (!v)
            return audio::unknownProperty;
        if (v->readFails)
            return audio::unspecifiedError;
        *value = float(v->value);
        return audio::ok;
    }
    return audio::badObject;
}

Status SimAudio::setValue(ObjectID object, Address address, double value)
{
    // The notice is volumeChanged unless the property turns out to be mute.
    audio::Notice notice = audio::Notice::volumeChanged;
    {
        std::lock_guard lock(m_mutex);
        const auto it = std::find_if(m_devices.begin(), m_devices.end(), [&](const SimAudioDevice& d) { return d.id == object; });
        if (it == m_devices.end())
            return audio::badObject;
        // valueLocked returns a pointer into m_devices, so writing through it changes the stored
        // device.
        auto* v = const_cast<SimAudioValue*>(valueLocked(*it, address));
        if (!v)
            return audio::unknownProperty;
        // The checks run in order: a value that is both not settable and set to fail writes gives
        // illegalOperation.
        if (!v->settable)
            return audio::illegalOperation;
        if (v->writeFails)
            return audio::unspecifiedError;
        if (address.property == Property::mute) {
            // Any nonzero value mutes.
            v->value = value != 0 ? 1 : 0;
            notice = audio::Notice::muteChanged;
        } else {
            // NaN and infinity are refused; other values are clamped, so 1.7 becomes 1.
            if (!std::isfinite(value))
                return audio::illegalOperation;
            v->value = std::clamp(value, 0.0, 1.0);
        }
        // The write records the stored value after clamping, so a request of 1.7 is recorded as 1.
        m_writes.push_back(SimAudioWrite{object, address.property, address.element, v->value});
    }
    // The notice is posted after the lock is released.
    postAudioNotice(notice, object);
    return audio::ok;
}

std::vector<SimAudioWrite> SimAudio::writes() const
{
    std::lock_guard lock(m_mutex);
    return m_writes;
}

void SimAudio::clearWrites()
{
    std::lock_guard lock(m_mutex);
    // Tests clear the writes so that writes() then returns only those made afterwards.
    m_writes.clear();
}

} // namespace platform::sim
