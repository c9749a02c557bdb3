/*
 * Keeps each display's preference record in one settings key as a compact JSON array, and reads,
 * makes, takes over and updates those records. parse turns the stored value into entries, each
 * holding a decoded preference or none, plus its raw JSON. current caches that parse for as long
 * as the stored value stays equal. transact parses again inside the store's update, lets a change
 * callback return the new entry list or none, and writes it back. Undecodable entries are written
 * back as their raw JSON, and an unreadable value is set aside first. preference, save and
 * cacheReferenceModes are built on these, and a ReadOnlyScope makes preference answer without
 * writing.
 */
#include "core/DisplayPreferences.h"

#include "core/Display.h"
#include "core/DisplayStore.h"
#include "core/SettingsKeys.h"
#include "core/StoredLists.h"
#include "platform/Defaults.h"
#include "platform/JsonFields.h"
#include "platform/MainThread.h"
#include "platform/SecretStore.h"
#include "platform/SharedInstance.h"
#include "platform/ConsoleLine.h"

#include <QJsonDocument>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>

namespace {

QString volumeModeText(DisplayVolumeControlMode mode)
{
    // These are the two texts fromJson accepts for volumeControlMode; every mode other than ddc is
    // written as the second.
    return mode == DisplayVolumeControlMode::ddc ? QStringLiteral("ddc") : QStringLiteral("macOSNative");
}

const QString component = QStringLiteral("[DisplayPreferences]");

} // namespace

// The given name fills both name and displayName. Each sync offset pair starts as the full range,
// 0 to 1.
DisplayPreference DisplayPreference::makeNew(const QString& uuid, const QString& name, DisplayType type)
{
    DisplayPreference p;
    p.cfuuid = uuid;
    p.name = name;
    p.displayName = name;
    p.preferredControlMode = type;
    p.isControlledByKeyboardShortcuts = true;
    p.keyboardBrightnessChangeIncrement = 5;
    p.keyboardContrastChangeIncrement = 5;
    p.keyboardVolumeChangeIncrement = 5;
    p.lastKnownSoftwareControlBrightness = 100;
    p.lastKnownSoftwareControlContrast = 70;
    p.lastKnownUltrabrightBrightness = 0;
    p.syncOffsetForBrightnessMin = 0;
    p.syncOffsetForBrightnessMax = 1;
    p.syncOffsetForContrastMin = 0;
    p.syncOffsetForContrastMax = 1;
    p.syncOffsetForVolumeMin = 0;
    p.syncOffsetForVolumeMax = 1;
    p.samsungSmartRealVisualControlEnabled = false;
    return p;
}

QJsonObject DisplayPreference::toJson() const
{
    // The required fields are always written; each optional field is written only when it holds a
    // value, through put.
    QJsonObject o{
        {QStringLiteral("cfuuid"), cfuuid},
        {QStringLiteral("name"), name},
        {QStringLiteral("displayName"), displayName},
        {QStringLiteral("preferredControlMode"), DisplayTypes::rawValue(preferredControlMode)},
        {QStringLiteral("showsBrightnessControl"), showsBrightnessControl},
        {QStringLiteral("showsContrastControl"), showsContrastControl},
        {QStringLiteral("showsVolumeControl"), showsVolumeControl},
    };
    // The test is for presence, not truth, so an optional bool holding false, or an increment of
    // 0, is still written. An absent value is left out and reads back as absent.
    const auto put = [&o](const char* key, const auto& value) {
        if (value)
            o.insert(QLatin1String(key), *value);
    };
    put("isControlledByKeyboardShortcuts", isControlledByKeyboardShortcuts);
    put("keyboardBrightnessChangeIncrement", keyboardBrightnessChangeIncrement);
    put("keyboardContrastChangeIncrement", keyboardContrastChangeIncrement);
    put("keyboardVolumeChangeIncrement", keyboardVolumeChangeIncrement);
    put("lastKnownSoftwareControlBrightness", lastKnownSoftwareControlBrightness);
    put("lastKnownSoftwareControlContrast", lastKnownSoftwareControlContrast);
    put("lastKnownUltrabrightBrightness", lastKnownUltrabrightBrightness);
    put("syncOffsetForBrightnessMin", syncOffsetForBrightnessMin);
    put("syncOffsetForBrightnessMax", syncOffsetForBrightnessMax);
    put("syncOffsetForContrastMin", syncOffsetForContrastMin);
    put("syncOffsetForContrastMax", syncOffsetForContrastMax);
    put("syncOffsetForVolumeMin", syncOffsetForVolumeMin);
    put("syncOffsetForVolumeMax", syncOffsetForVolumeMax);
    if (samsungSmartConnectionInfo) {
        QJsonObject samsung{{QStringLiteral("ipAddress"), samsungSmartConnectionInfo->ipAddress},
                            {QStringLiteral("token"), samsungSmartConnectionInfo->token}};
        // The certificate digest is written only when it is set, matching the optionalString read
        // in fromJson.
        if (samsungSmartConnectionInfo->certificateSHA256)
            samsung.insert(QStringLiteral("certificateSHA256"), *samsungSmartConnectionInfo->certificateSHA256);
        o.insert(QStringLiteral("samsungSmartConnectionInfo"), samsung);
    }
    put("samsungSmartRealVisualControlEnabled", samsungSmartRealVisualControlEnabled);
    if (lgSmartConnectionInfo) {
        QJsonObject lg{{QStringLiteral("ipAddress"), lgSmartConnectionInfo->ipAddress},
                       {QStringLiteral("clientKey"), lgSmartConnectionInfo->clientKey}};
        if (lgSmartConnectionInfo->certificateSHA256)
            lg.insert(QStringLiteral("certificateSHA256"), *lgSmartConnectionInfo->certificateSHA256);
        o.insert(QStringLiteral("lgSmartConnectionInfo"), lg);
    }
    put("supportsReferenceModes", supportsReferenceModes);
    if (cachedReferenceModes) {
        QJsonArray modes;
        for (const DisplayReferenceMode& mode : *cachedReferenceModes)
            modes.append(mode.toJson());
        o.insert(QStringLiteral("cachedReferenceModes"), modes);
    }
    if (volumeControlMode)
        o.insert(QStringLiteral("volumeControlMode"), volumeModeText(*volumeControlMode));
    return o;
}

std::optional<DisplayPreference> DisplayPreference::fromJson(const QJsonValue& value, QString* error)
{
    // The reason is written only when the caller passed a place for it.
    const auto failWith = [error](const QString& why) -> std::optional<DisplayPreference> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (!value.isObject())
        return failWith(QStringLiteral("the record is not an object"));

    platform::JsonFields f(value.toObject());
    // optionalInteger returns a wider integer; anything outside int fails the field. For example,
    // 3000000000 is above INT_MAX and fails, where a cast would have wrapped it.
    const auto integer = [&f](const char* key) -> std::optional<int> {
        const auto v = f.optionalInteger(QLatin1String(key));
        if (v && (*v < INT_MIN || *v > INT_MAX)) {
            f.fail(QLatin1String(key), QStringLiteral("is out of range"));
            return std::nullopt;
        }
        return v ? std::optional<int>(int(*v)) : std::nullopt;
    };

    DisplayPreference p;
    p.cfuuid = f.requiredString(QStringLiteral("cfuuid"));
    p.name = f.requiredString(QStringLiteral("name"));
    p.displayName = f.requiredString(QStringLiteral("displayName"));
    const QString mode = f.requiredString(QStringLiteral("preferredControlMode"));
    // The unknown-mode failure is recorded only while f is still ok, so it is not stacked on a
    // failure requiredString already made for a missing field.
    if (const auto type = DisplayTypes::fromRawValue(mode))
        p.preferredControlMode = *type;
    else if (f.ok())
        f.fail(QStringLiteral("preferredControlMode"), QStringLiteral("names no control mode"));
    p.showsBrightnessControl = f.requiredBool(QStringLiteral("showsBrightnessControl"));
    p.showsContrastControl = f.requiredBool(QStringLiteral("showsContrastControl"));
    p.showsVolumeControl = f.requiredBool(QStringLiteral("showsVolumeControl"));
    p.isControlledByKeyboardShortcuts = f.optionalBool(QStringLiteral("isControlledByKeyboardShortcuts"));
    p.keyboardBrightnessChangeIncrement = integer("keyboardBrightnessChangeIncrement");
    p.keyboardContrastChangeIncrement = integer("keyboardContrastChangeIncrement");
    p.keyboardVolumeChangeIncrement = integer("keyboardVolumeChangeIncrement");
    p.lastKnownSoftwareControlBrightness = integer("lastKnownSoftwareControlBrightness");
    p.lastKnownSoftwareControlContrast = integer("lastKnownSoftwareControlContrast");
    p.lastKnownUltrabrightBrightness = integer("lastKnownUltrabrightBrightness");
    p.syncOffsetForBrightnessMin = f.optionalNumber(QStringLiteral("syncOffsetForBrightnessMin"));
    p.syncOffsetForBrightnessMax = f.optionalNumber(QStringLiteral("syncOffsetForBrightnessMax"));
    p.syncOffsetForContrastMin = f.optionalNumber(QStringLiteral("syncOffsetForContrastMin"));
    p.syncOffsetForContrastMax = f.optionalNumber(QStringLiteral("syncOffsetForContrastMax"));
    p.syncOffsetForVolumeMin = f.optionalNumber(QStringLiteral("syncOffsetForVolumeMin"));
    p.syncOffsetForVolumeMax = f.optionalNumber(QStringLiteral("syncOffsetForVolumeMax"));

    // The nested object gets its own JsonFields. Any failure inside it fails the whole record,
    // reported under the outer key with the inner reason appended.
    if (const auto info = f.optionalObject(QStringLiteral("samsungSmartConnectionInfo"))) {
        platform::JsonFields s(*info);
        SamsungSmartConnectionInfo c{s.requiredString(QStringLiteral("ipAddress")), s.requiredString(QStringLiteral("token")), std::nullopt};
        c.certificateSHA256 = s.optionalString(QStringLiteral("certificateSHA256"));
        if (s.ok())
            p.samsungSmartConnectionInfo = c;
        else
            f.fail(QStringLiteral("samsungSmartConnectionInfo"), QStringLiteral("is incomplete: ") + s.error());
    }
    p.samsungSmartRealVisualControlEnabled = f.optionalBool(QStringLiteral("samsungSmartRealVisualControlEnabled"));
    if (const auto info = f.optionalObject(QStringLiteral("lgSmartConnectionInfo"))) {
        platform::JsonFields l(*info);
        LGSmartConnectionInfo c{l.requiredString(QStringLiteral("ipAddress")), l.requiredString(QStringLiteral("clientKey")), std::nullopt};
        c.certificateSHA256 = l.optionalString(QStringLiteral("certificateSHA256"));
        if (l.ok())
            p.lgSmartConnectionInfo = c;
        else
            f.fail(QStringLiteral("lgSmartConnectionInfo"), QStringLiteral("is incomplete: ") + l.error());
    }
    p.supportsReferenceModes = f.optionalBool(QStringLiteral("supportsReferenceModes"));
    // The first mode that does not decode stops the loop and fails the record, so a partly read
    // list is never returned.
    if (const auto modes = f.optionalArray(QStringLiteral("cachedReferenceModes"))) {
        std::vector<DisplayReferenceMode> list;
        for (const QJsonValue& item : *modes) {
            QString why;
            auto m = DisplayReferenceMode::fromJson(item, &why);
            if (!m) {
                f.fail(QStringLiteral("cachedReferenceModes"), QStringLiteral("holds a bad mode: ") + why);
                break;
            }
            list.push_back(*m);
        }
        p.cachedReferenceModes = list;
    }
    // An unrecognised text fails the record rather than falling back to either mode.
    if (const auto text = f.optionalString(QStringLiteral("volumeControlMode"))) {
        if (*text == QLatin1String("ddc"))
            p.volumeControlMode = DisplayVolumeControlMode::ddc;
        else if (*text == QLatin1String("macOSNative"))
            p.volumeControlMode = DisplayVolumeControlMode::macOSNative;
        else
            f.fail(QStringLiteral("volumeControlMode"), QStringLiteral("names no volume control mode"));
    }
    // Any failure gathered by f discards the partly filled record, and its reason goes out through
    // failWith.
    if (!f.ok())
        return failWith(f.error());
    return p;
}

DisplayPreferencesStore& DisplayPreferencesStore::shared()
{
    // Answers whatever SharedInstance holds, which is the object set by setSharedForTesting while
    // one is set.
    return platform::SharedInstance<DisplayPreferencesStore>::get();
}

void DisplayPreferencesStore::setSharedForTesting(DisplayPreferencesStore* stand)
{
    platform::SharedInstance<DisplayPreferencesStore>::setStandIn(stand);
}

QString DisplayPreferencesStore::unreadableKeyPrefix()
{
    // This is the key prefix StoredLists uses for values that keepAside moves away in transact.
    return StoredLists::unreadableKeyPrefix(SettingsKeys::displayPreferences().name());
}

// There are three outcomes. An invalid variant means not present, with no entries. A
// non-byte-array or non-array value is present and unreadable, with no entries. Otherwise every
// array element becomes an Entry, in stored order, with an empty preference when it does not
// decode.
DisplayPreferencesStore::Stored DisplayPreferencesStore::parse(const QVariant& value)
{
    Stored s;
    if (!value.isValid())
        return s;
    s.present = true;
    if (value.typeId() != QMetaType::QByteArray) {
        StoredLists::warnOnce(component, QStringLiteral("The stored display preferences are not data; they are kept and not read"));
        s.unreadable = true;
        return s;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(value.toByteArray());
    if (!doc.isArray()) {
        StoredLists::warnOnce(component, QStringLiteral("The stored display preferences are not a JSON array; they are kept and not read"));
        s.unreadable = true;
        return s;
    }
    for (const QJsonValue& item : doc.array()) {
        QString why;
        Entry entry{DisplayPreference::fromJson(item, &why), item};
        if (!entry.preference) {
            // Never print the record itself: it may hold pairing secrets.
            const QString uuid = item.toObject().value(QStringLiteral("cfuuid")).toString();
            StoredLists::warnOnce(component, uuid.isEmpty()
                                      ? platform::consoleLine(u"A stored record cannot be read (%1); it is kept as it is", why)
                                      : platform::consoleLine(u"A stored record for %1 cannot be read (%2); it is kept as it is", uuid, why));
        }
        s.entries.push_back(std::move(entry));
    }
    return s;
}

const DisplayPreferencesStore::Stored& DisplayPreferencesStore::current()
{
    // The value is read on every call and parsed again only when it differs from the last one
    // parsed, so writes made through transact or by any other writer are seen.
    QVariant value = SettingsKeys::displayPreferences().store().storedObject(SettingsKeys::displayPreferences().name());
    if (!m_parsed || value != m_parsedValue) {
        m_parsed = parse(value);
        m_parsedValue = std::move(value);
    }
    return *m_parsed;
}

// Works on a fresh parse of the values being updated, not on the cache. When the value is absent,
// a change returning none still writes an empty array, because entries.value_or gives an empty
// list. The result is the store update's result.
bool DisplayPreferencesStore::transact(const Change& change)
{
    const QString key = SettingsKeys::displayPreferences().name();
    return SettingsKeys::displayPreferences().store().update([&](QVariantMap& values) {
        const Stored stored = parse(values.value(key));
        std::optional<std::vector<Entry>> entries = change(stored);
        // When a value is present and the change returns no list, the lambda returns false without
        // touching values.
        if (!entries && stored.present)
            return false;
        if (stored.unreadable) // kept under a key of its own rather than written over
            StoredLists::keepAside(values, key, component, QStringLiteral("preferences"));
        QJsonArray array;
        for (const Entry& entry : entries.value_or(std::vector<Entry>{}))
            array.append(entry.preference ? QJsonValue(entry.preference->toJson()) : entry.raw);
        values.insert(key, QJsonDocument(array).toJson(QJsonDocument::Compact));
        return true;
    });
}

std::vector<DisplayPreference> DisplayPreferencesStore::decoded(const std::vector<Entry>& entries)
{
    std::vector<DisplayPreference> list;
    for (const Entry& entry : entries)
        if (entry.preference)
            list.push_back(*entry.preference);
    return list;
}

// The new record always goes last. For example, saving B into [A, B, C] stores [A, C, B]. With no
// record under that UUID yet, it is simply appended.
std::vector<DisplayPreferencesStore::Entry> DisplayPreferencesStore::replaced(const Stored& stored, const DisplayPreference& record)
{
    // Undecodable records stay where they are, even under the same UUID: they are never ours to drop.
    std::vector<Entry> entries;
    for (const Entry& entry : stored.entries)
        if (!entry.preference || entry.preference->cfuuid != record.cfuuid)
            entries.push_back(entry);
    entries.push_back({record, QJsonValue()});
    return entries;
}

std::optional<std::vector<DisplayPreference>> DisplayPreferencesStore::loadPreferences()
{
    // A present value, even an unreadable one with no entries, is answered from the cache without
    // writing. Only an absent value goes through transact, and that transact writes an empty
    // array.
    if (const Stored& stored = current(); stored.present)
        return decoded(stored.entries);
    std::vector<DisplayPreference> list;
    const bool ok = transact([&](const Stored& stored) -> std::optional<std::vector<Entry>> {
        list = decoded(stored.entries);
        return std::nullopt; // only an empty array is stored, and only when nothing was
    });
    if (!ok)
        return std::nullopt;
    return list;
}

namespace {
// Counts the ReadOnlyScope objects alive on any thread. Nested scopes work because preference only
// asks whether the count is above zero.
std::atomic<int> readOnlyScopes{0};
} // namespace

DisplayPreferencesStore::ReadOnlyScope::ReadOnlyScope()
{
    ++readOnlyScopes;
}

DisplayPreferencesStore::ReadOnlyScope::~ReadOnlyScope()
{
    --readOnlyScopes;
}

namespace {

// The stored record of a display: under its key, else (for a display without a UUID) one still filed
// under the serial number it was once keyed by, which becomes this display's under its key. Only the
// first display to ask takes such a record over, so that no two displays share it again.
struct Found {
    std::optional<DisplayPreference> record;
    std::optional<QString> takenOverFrom;
};

// Looks at decoded entries only. An exact key match anywhere wins over a former-key match. For
// example, with key K, former key S and only an S record stored, the result is a copy renamed to K
// with takenOverFrom S.
template <typename Entries>
Found findRecord(const Entries& entries, const QString& key, const std::optional<QString>& formerKey)
{
    for (const auto& entry : entries)
        if (entry.preference && entry.preference->cfuuid == key)
            return {entry.preference, std::nullopt};
    if (formerKey)
        for (const auto& entry : entries)
            if (entry.preference && entry.preference->cfuuid == *formerKey) {
                DisplayPreference record = *entry.preference;
                record.cfuuid = key;
                return {record, formerKey};
            }
    return {};
}

// The pairing secrets of a record taken over follow it to its new key, without waiting for the keyring.
void moveSecrets(const DisplayPreference& record, const QString& from)
{
    platform::SecretStore& secrets = platform::SecretStore::shared();
    // Moved only when the record's own token or client key is empty; a record carrying the value
    // inline moves nothing in the secret store.
    if (record.samsungSmartConnectionInfo && record.samsungSmartConnectionInfo->token.isEmpty())
        secrets.moveAsync(samsungTokenAccount(from), samsungTokenAccount(record.cfuuid));
    if (record.lgSmartConnectionInfo && record.lgSmartConnectionInfo->clientKey.isEmpty())
        secrets.moveAsync(lgClientKeyAccount(from), lgClientKeyAccount(record.cfuuid));
}

} // namespace

// Answers none when the display has no key, or when the write fails. Otherwise it returns the
// stored record, a record taken over from the former key, or a new one from makeNew that gets
// stored.
std::optional<DisplayPreference> DisplayPreferencesStore::preference(const Display& display)
{
    const auto key = display.preferenceKey();
    const auto formerKey = display.formerPreferenceKey();
    const Stored& stored = current();
    // Inside a ReadOnlyScope nothing is written. A taken-over record is returned under the new key
    // while the stored one keeps its old key, and a made record is returned without being stored.
    if (readOnlyScopes.load() > 0) {
        if (!key)
            return std::nullopt;
        if (auto found = findRecord(stored.entries, *key, formerKey); found.record)
            return found.record;
        return DisplayPreference::makeNew(*key, display.name(), display.type());
    }
    // With no stored value, even a display without a key reaches transact. That writes an empty
    // array, then returns none because nothing was found.
    if (stored.present) {
        if (!key)
            return std::nullopt;
        if (auto found = findRecord(stored.entries, *key, formerKey); found.record && !found.takenOverFrom)
            return found.record;
    }
    // A record to make or to take over: looked for again where no other writer can interleave.
    Found found;
    const bool ok = transact([&](const Stored& stored) -> std::optional<std::vector<Entry>> {
        if (!key)
            return std::nullopt;
        // Another writer may have made or moved the record since current() was read. When it is
        // now under this display's own key, nothing is written and that record is returned.
        found = findRecord(stored.entries, *key, formerKey);
        if (found.record && !found.takenOverFrom)
            return std::nullopt;
        std::vector<Entry> entries;
        // The take-over drops every decoded entry under the former key and appends the renamed
        // copy, so the former key no longer matches for any later display.
        if (found.takenOverFrom) {
            // The record moves to its new key, like a save.
            for (const Entry& entry : stored.entries)
                if (!entry.preference || entry.preference->cfuuid != *found.takenOverFrom)
                    entries.push_back(entry);
        } else {
            found.record = DisplayPreference::makeNew(*key, display.name(), display.type());
            entries = stored.entries;
        }
        entries.push_back({found.record, QJsonValue()});
        return entries;
    });
    if (!ok)
        return std::nullopt;
    // Secrets follow only after the write has succeeded, so a failed take-over leaves them under
    // the former key.
    if (found.takenOverFrom)
        moveSecrets(*found.record, *found.takenOverFrom);
    return found.record;
}

bool DisplayPreferencesStore::save(const DisplayPreference& preference)
{
    // objectWillChange is emitted only after a successful write. Through replaced, saving a record
    // under a UUID not yet stored creates it.
    if (!transact([&](const Stored& stored) -> std::optional<std::vector<Entry>> { return replaced(stored, preference); }))
        return false;
    Q_EMIT DisplayStore::shared().objectWillChange();
    return true;
}

void DisplayPreferencesStore::cacheReferenceModes(const QString& uuid, bool supportsReferenceModes,
                                                  const std::vector<DisplayReferenceMode>& modes)
{
    // Off the main thread the call is logged and ignored in release builds; Q_ASSERT stops debug
    // builds here.
    if (!platform::isMainThread()) {
        qCritical() << "[DisplayPreferences] cacheReferenceModes called off the main thread; ignored";
        Q_ASSERT(false);
        return;
    }
    const Stored& known = current();
    const auto same = std::find_if(known.entries.begin(), known.entries.end(), [&](const Entry& e) {
        return e.preference && e.preference->cfuuid == uuid;
    });
    // Comparing against the cached parse avoids a store update when nothing changed.
    // same->preference is set whenever same is found, because the find_if required it.
    if (known.present && same != known.entries.end() && same->preference->supportsReferenceModes == supportsReferenceModes
        && same->preference->cachedReferenceModes == modes)
        return;
    transact([&](const Stored& stored) -> std::optional<std::vector<Entry>> {
        const auto it = std::find_if(stored.entries.begin(), stored.entries.end(),
                                     [&](const Entry& e) { return e.preference && e.preference->cfuuid == uuid; });
        // Unlike save, this leaves a display with no record unrecorded.
        if (it == stored.entries.end())
            return std::nullopt; // this never makes a record
        DisplayPreference record = *it->preference;
        // Checked again inside the transaction, since the cached view may be older than the stored
        // value; an unchanged record writes nothing.
        if (record.supportsReferenceModes == supportsReferenceModes && record.cachedReferenceModes == modes)
            return std::nullopt;
        record.supportsReferenceModes = supportsReferenceModes;
        record.cachedReferenceModes = modes;
        return replaced(stored, record);
    });
}

// Keyed by display UUID, so a record taken over to a new UUID needs its secret moved, as
// moveSecrets does.
QString lgClientKeyAccount(const QString& displayUUID)
{
    return QStringLiteral("lg-client-key:") + displayUUID;
}

QString samsungTokenAccount(const QString& displayUUID)
{
    return QStringLiteral("samsung-token:") + displayUUID;
}

QString shownDisplayName(const std::optional<DisplayPreference>& record, const QString& ownName)
{
    // An absent record and an empty displayName both fall back to the display's own name.
    return record && !record->displayName.isEmpty() ? record->displayName : ownName;
}

QString shownDisplayName(const Display& display)
{
    // This goes through preference(), so outside a ReadOnlyScope merely showing a name can store a
    // new record or take one over.
    return shownDisplayName(DisplayPreferencesStore::shared().preference(display), display.name());
}

// An absent or non-finite minimum becomes 0 and maximum becomes 1; both are clamped to 0..1 and
// swapped when reversed. For example, 0.8 and 0.3 give (0.3, 0.8), and NaN and 1.5 give (0.0,
// 1.0).
std::pair<double, double> syncRangeFractions(std::optional<double> minimum, std::optional<double> maximum)
{
    const auto fraction = [](std::optional<double> value, double absent) {
        return value && std::isfinite(*value) ? std::clamp(*value, 0.0, 1.0) : absent;
    };
    const double lo = fraction(minimum, 0.0);
    const double hi = fraction(maximum, 1.0);
    return lo <= hi ? std::pair{lo, hi} : std::pair{hi, lo};
}
