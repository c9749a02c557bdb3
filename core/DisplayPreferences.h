#pragma once

#include "core/DisplayTypes.h"
#include "core/ReferenceModeTypes.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class Display;

// How the volume of a DDC display is controlled. Stored as "ddc" or "macOSNative".
enum class DisplayVolumeControlMode { ddc, macOSNative };

// Pairing with a Samsung set. `token` is a secret: never log or show it.
struct SamsungSmartConnectionInfo {
    QString ipAddress;
    QString token;
    // SHA-256 of the set's certificate seen at pairing (lower-case hex); later connections accept only it.
    std::optional<QString> certificateSHA256;
    bool operator==(const SamsungSmartConnectionInfo&) const = default;
};

// Pairing with an LG webOS set. `clientKey` is a secret: never log or show it.
struct LGSmartConnectionInfo {
    QString ipAddress;
    QString clientKey;
    // SHA-256 of the set's certificate seen at pairing (lower-case hex); later connections accept only it.
    std::optional<QString> certificateSHA256;
    bool operator==(const LGSmartConnectionInfo&) const = default;
};

// Where the LG client key of the display with that UUID is kept in the secret store.
QString lgClientKeyAccount(const QString& displayUUID);

// Where the Samsung pairing token of the display with that UUID is kept in the secret store.
QString samsungTokenAccount(const QString& displayUUID);

// Everything remembered about one display, keyed by its UUID text (Display::preferenceKey).
struct DisplayPreference {
    QString cfuuid;
    QString name;
    QString displayName;
    DisplayType preferredControlMode = DisplayType::external;
    bool showsBrightnessControl = true;
    bool showsContrastControl = true;
    bool showsVolumeControl = true;
    std::optional<bool> isControlledByKeyboardShortcuts;
    std::optional<int> keyboardBrightnessChangeIncrement;
    std::optional<int> keyboardContrastChangeIncrement;
    std::optional<int> keyboardVolumeChangeIncrement;
    std::optional<int> lastKnownSoftwareControlBrightness;
    std::optional<int> lastKnownSoftwareControlContrast;
    std::optional<int> lastKnownUltrabrightBrightness;
    std::optional<double> syncOffsetForBrightnessMin;
    std::optional<double> syncOffsetForBrightnessMax;
    std::optional<double> syncOffsetForContrastMin;
    std::optional<double> syncOffsetForContrastMax;
    std::optional<double> syncOffsetForVolumeMin;
    std::optional<double> syncOffsetForVolumeMax;
    std::optional<SamsungSmartConnectionInfo> samsungSmartConnectionInfo;
    std::optional<bool> samsungSmartRealVisualControlEnabled;
    std::optional<LGSmartConnectionInfo> lgSmartConnectionInfo;
    std::optional<bool> supportsReferenceModes;
    std::optional<std::vector<DisplayReferenceMode>> cachedReferenceModes;
    std::optional<DisplayVolumeControlMode> volumeControlMode;

    const QString& id() const { return cfuuid; }
    bool operator==(const DisplayPreference&) const = default;

    // A record with the values of a new display.
    static DisplayPreference makeNew(const QString& uuid, const QString& name, DisplayType type);

    QJsonObject toJson() const;
    // None (with `error`) when a required key is missing, a value has the wrong type or a text names no case.
    static std::optional<DisplayPreference> fromJson(const QJsonValue& value, QString* error = nullptr);
};

// The name the user sees for a display: the name its record gives it, else the display's own name.
QString shownDisplayName(const std::optional<DisplayPreference>& record, const QString& ownName);
// The same, looking the display's record up (storing none while a ReadOnlyScope lives).
QString shownDisplayName(const Display& display);

// A stored sync range as two fractions in order: an absent or non-finite minimum counts as 0 and maximum
// as 1, both are held to 0...1, and a reversed pair is put in order.
std::pair<double, double> syncRangeFractions(std::optional<double> minimum, std::optional<double> maximum);

// Keeps the display preferences as one JSON array in the user's defaults. Reads come from the records
// parsed when the stored array last changed (the defaults follow the file's change notices); every
// change is written through, rewriting the array whole, and only when it changes something. Main thread only.
//
// Records are decoded one by one: a record that cannot be decoded is skipped when reading and
// written back unchanged, so it never costs the others. Stored data that is not a JSON array at all
// is set aside under a key of its own before anything new is written.
class DisplayPreferencesStore {
public:
    static DisplayPreferencesStore& shared();
    static void setSharedForTesting(DisplayPreferencesStore* store);
    virtual ~DisplayPreferencesStore() = default;

    // The stored records in stored order; none when nothing can be stored.
    std::optional<std::vector<DisplayPreference>> loadPreferences();
    // The display's record (filed under its preferenceKey), made and stored when there is none; none for a
    // display without a UUID. A record filed under a serial number by earlier versions is taken over by
    // the first display without a UUID that has that serial number.
    std::optional<DisplayPreference> preference(const Display& display);
    // Replaces the record with the same cfuuid (or adds it) at the end, and announces the change. False
    // when it could not be stored (DefaultsDomain::lastWriteFailure says why); nothing changes then.
    virtual bool save(const DisplayPreference& preference);
    // Stores the reference-mode cache into the existing record of `uuid` when it differs.
    void cacheReferenceModes(const QString& uuid, bool supportsReferenceModes,
                             const std::vector<DisplayReferenceMode>& modes);

    // Key under which stored data that is not a JSON array is kept when it has to be replaced.
    static QString unreadableKeyPrefix();

    // While one lives, preference() only reads: a display without a record gets the record a new
    // display would get, unsaved, and nothing is written. For lookups that must not change what is stored.
    class ReadOnlyScope {
    public:
        ReadOnlyScope();
        ~ReadOnlyScope();
        ReadOnlyScope(const ReadOnlyScope&) = delete;
        ReadOnlyScope& operator=(const ReadOnlyScope&) = delete;
    };

protected:
    // One stored record: decoded, or kept as it was when it could not be decoded.
    struct Entry {
        std::optional<DisplayPreference> preference;
        QJsonValue raw;
    };
    struct Stored {
        bool present = false;
        bool unreadable = false; // something is stored but it is not a JSON array
        std::vector<Entry> entries;
    };

    // What to store after looking at the stored state: the new list of entries, or none to leave it.
    using Change = std::function<std::optional<std::vector<Entry>>(const Stored& stored)>;

    static Stored parse(const QVariant& value);
    // The stored state as parsed from the array stored now, parsed again only when that changed.
    const Stored& current();
    // Looks at the stored state and stores what `change` gives, in one step no other writer can
    // interleave with; an empty array is stored first when nothing was. False when storing failed.
    bool transact(const Change& change);
    static std::vector<Entry> replaced(const Stored& stored, const DisplayPreference& record);
    static std::vector<DisplayPreference> decoded(const std::vector<Entry>& entries);

private:
    QVariant m_parsedValue; // what `m_parsed` was parsed from
    std::optional<Stored> m_parsed;
};
