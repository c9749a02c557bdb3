/*
 * Converts presets and their parts to and from JSON, and holds the rules for preset names and
 * display arrangements. Each fromJson reads through a platform::JsonFields, whose ok() tells
 * whether a problem has been recorded; readers check ok() before adding a complaint of their own.
 * Nested records are read by their own fromJson, and the first unreadable one stops the list, its
 * reason appended to the parent field's complaint, e.g. "displayState holds an unreadable state:
 * …". Dates are kept as seconds from a fixed UTC reference instant.
 */
#include "presets/Preset.h"

#include "core/Display.h"
#include "platform/HiddenCharacters.h"
#include "platform/JsonFields.h"

#include <QCoreApplication>
#include <QHash>
#include <QJsonArray>

#include <climits>
#include <cmath>
#include <deque>
#include <set>

namespace {

// Built once on first use; C++ initialises function-local statics thread-safely.
const QDateTime& referenceDate()
{
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return date;
}

// Reads an optional whole number that must fit [low, high].
template <typename T>
std::optional<T> boundedInteger(platform::JsonFields& f, const char* key, qint64 low, qint64 high)
{
    // Gives nothing when optionalInteger yields nothing. The range check comes before the cast to
    // T, so no value is narrowed: 5000000000 for an int field fails as out of range instead of
    // wrapping.
    const auto v = f.optionalInteger(QLatin1String(key));
    if (!v)
        return std::nullopt;
    if (*v < low || *v > high) {
        f.fail(QLatin1String(key), QStringLiteral("is out of range"));
        return std::nullopt;
    }
    return T(*v);
}

template <typename Record>
std::optional<Record> failed(const platform::JsonFields& f, QString* error)
{
    // The error pointer is optional; the text is whatever JsonFields recorded.
    if (error)
        *error = f.error();
    return std::nullopt;
}

bool notAnObject(const QJsonValue& value, const char* what, QString* error)
{
    // Returns true on failure, so callers use it as a guard that returns early.
    if (value.isObject())
        return false;
    if (error)
        *error = QStringLiteral("%1 is not an object").arg(QLatin1String(what));
    return true;
}

// A two-number array: [x, y] or [width, height].
std::optional<std::pair<double, double>> pairOfNumbers(platform::JsonFields& f, const char* key)
{
    const auto array = f.optionalArray(QLatin1String(key));
    if (!array) {
        // The array is required. The "is missing" complaint is added only while no problem is
        // recorded yet.
        if (f.ok())
            f.fail(QLatin1String(key), QStringLiteral("is missing"));
        return std::nullopt;
    }
    // isDouble holds for any JSON number, so whole numbers such as [0, 1080] are accepted.
    if (array->size() != 2 || !array->at(0).isDouble() || !array->at(1).isDouble()) {
        f.fail(QLatin1String(key), QStringLiteral("is not two numbers"));
        return std::nullopt;
    }
    return std::make_pair(array->at(0).toDouble(), array->at(1).toDouble());
}

std::optional<PresetToggleBehavior> toggle(platform::JsonFields& f, const char* key)
{
    const auto text = f.optionalString(QLatin1String(key));
    if (!text)
        return std::nullopt;
    // Unknown text fails the field; an absent one is simply nothing.
    const auto behavior = PresetToggleBehaviors::fromRawValue(*text);
    if (!behavior)
        f.fail(QLatin1String(key), QStringLiteral("names no toggle behaviour"));
    return behavior;
}

} // namespace

double referenceDateSeconds(const QDateTime& date)
{
    // msecsTo keeps millisecond precision. Dates before the reference give negative seconds.
    return double(referenceDate().msecsTo(date)) / 1000.0;
}

QDateTime dateFromReferenceSeconds(double seconds)
{
    // Rounded to the nearest millisecond: 0.0006 s becomes 1 ms, so a value read back can differ
    // below a millisecond.
    return referenceDate().addMSecs(qint64(std::llround(seconds * 1000.0)));
}

QString PresetToggleBehaviors::rawValue(PresetToggleBehavior behavior)
{
    switch (behavior) {
    case PresetToggleBehavior::dontChange:
        return QStringLiteral("dontChange");
    case PresetToggleBehavior::turnOn:
        return QStringLiteral("turnOn");
    case PresetToggleBehavior::turnOff:
        return QStringLiteral("turnOff");
    }
    // Reached only for a value outside the three enumerators, giving an empty string.
    return {};
}

std::optional<PresetToggleBehavior> PresetToggleBehaviors::fromRawValue(const QString& text)
{
    // The exact inverse of rawValue and case-sensitive: "turnon" names nothing.
    for (auto b : {PresetToggleBehavior::dontChange, PresetToggleBehavior::turnOn, PresetToggleBehavior::turnOff})
        if (rawValue(b) == text)
            return b;
    return std::nullopt;
}

// --- PresetDisplayRecord

PresetDisplayRecord PresetDisplayRecord::from(const Display& display)
{
    // Levels the display does not report as known stay empty and are left out of the JSON.
    // xdrBrightness is always copied.
    PresetDisplayRecord r;
    r.id = display.id();
    r.name = display.name();
    r.type = display.type();
    r.gpu = display.gpu();
    if (display.isKnown(ControlType::brightness))
        r.brightness = display.brightness();
    if (display.isKnown(ControlType::contrast))
        r.contrast = display.contrast();
    if (display.isKnown(ControlType::volume))
        r.volume = display.volume();
    r.xdrBrightness = display.xdrBrightness();
    return r;
}

QJsonObject PresetDisplayRecord::toJson() const
{
    // The identifier goes out as qint64: QJsonValue has no unsigned 32-bit form, and an int would
    // not hold values above INT_MAX.
    QJsonObject o{
        {QStringLiteral("id"), qint64(id)},
        {QStringLiteral("name"), name},
        {QStringLiteral("type"), DisplayTypes::rawValue(type)},
        {QStringLiteral("gpu"), gpu},
        {QStringLiteral("xdrBrightness"), xdrBrightness},
    };
    if (brightness)
        o.insert(QStringLiteral("brightness"), *brightness);
    if (contrast)
        o.insert(QStringLiteral("contrast"), *contrast);
    if (volume)
        o.insert(QStringLiteral("volume"), *volume);
    return o;
}

std::optional<PresetDisplayRecord> PresetDisplayRecord::fromJson(const QJsonValue& value, QString* error)
{
    if (notAnObject(value, "a display record", error))
        return std::nullopt;
    platform::JsonFields f(value.toObject());
    PresetDisplayRecord r;
    const qint64 id = f.requiredInteger(QStringLiteral("id"));
    // Checked only when the id was read, so a missing id keeps its first complaint. The allowed
    // range is that of uint32_t, so 4294967296 is refused.
    if (f.ok() && (id < 0 || id > qint64(UINT32_MAX)))
        f.fail(QStringLiteral("id"), QStringLiteral("is not a display identifier"));
    r.id = uint32_t(id);
    r.name = f.requiredString(QStringLiteral("name"));
    const QString type = f.requiredString(QStringLiteral("type"));
    // An unknown type name is a failure, reported only if nothing failed before it.
    if (const auto t = DisplayTypes::fromRawValue(type))
        r.type = *t;
    else if (f.ok())
        f.fail(QStringLiteral("type"), QStringLiteral("names no display type"));
    r.gpu = f.requiredString(QStringLiteral("gpu"));
    // Levels are left out only where the display never reported them.
    r.brightness = boundedInteger<int>(f, "brightness", INT_MIN, INT_MAX);
    r.contrast = boundedInteger<int>(f, "contrast", INT_MIN, INT_MAX);
    r.volume = boundedInteger<int>(f, "volume", INT_MIN, INT_MAX);
    // Any failure so far refuses the record; nothing after this point can fail.
    if (!f.ok())
        return failed<PresetDisplayRecord>(f, error);
    // Extra brightness reads leniently: anything unreadable is off.
    const auto xdr = platform::JsonFields::wholeNumber(value.toObject().value(QStringLiteral("xdrBrightness")));
    r.xdrBrightness = xdr && *xdr >= INT_MIN && *xdr <= INT_MAX ? int(*xdr) : 0;
    return r;
}

// --- SavedDisplayState

QJsonObject SavedDisplayState::toJson() const
{
    QJsonObject o{
        {QStringLiteral("displayName"), displayName},
        {QStringLiteral("displayUuid"), displayUuid},
        {QStringLiteral("includedInPreset"), includedInPreset},
        {QStringLiteral("shouldPowerOff"), shouldPowerOff},
        {QStringLiteral("isSyncSource"), isSyncSource},
    };
    // Writes an optional value only when present, widened to qint64 so that a uint32_t resolution
    // above INT_MAX survives.
    const auto put = [&o](const char* key, const auto& v) {
        if (v)
            o.insert(QLatin1String(key), qint64(*v));
    };
    put("brightness", brightness);
    put("contrast", contrast);
    put("volume", volume);
    put("xdrBrightness", xdrBrightness);
    put("rotationDegrees", rotationDegrees);
    put("resolution", resolution);
    if (inputSource)
        o.insert(QStringLiteral("inputSource"), DisplayInputSources::rawValue(*inputSource));
    if (colorProfile)
        o.insert(QStringLiteral("colorProfile"), colorProfile->toJson());
    if (referenceMode)
        o.insert(QStringLiteral("referenceMode"), referenceMode->toJson());
    return o;
}

std::optional<SavedDisplayState> SavedDisplayState::fromJson(const QJsonValue& value, QString* error)
{
    if (notAnObject(value, "a display state", error))
        return std::nullopt;
    platform::JsonFields f(value.toObject());
    SavedDisplayState s;
    s.displayName = f.requiredString(QStringLiteral("displayName"));
    s.displayUuid = f.requiredString(QStringLiteral("displayUuid"));
    s.includedInPreset = f.requiredBool(QStringLiteral("includedInPreset"));
    s.shouldPowerOff = f.requiredBool(QStringLiteral("shouldPowerOff"));
    s.isSyncSource = f.requiredBool(QStringLiteral("isSyncSource"));
    s.brightness = boundedInteger<int>(f, "brightness", INT_MIN, INT_MAX);
    s.contrast = boundedInteger<int>(f, "contrast", INT_MIN, INT_MAX);
    s.volume = boundedInteger<int>(f, "volume", INT_MIN, INT_MAX);
    s.xdrBrightness = boundedInteger<int>(f, "xdrBrightness", INT_MIN, INT_MAX);
    s.rotationDegrees = boundedInteger<int32_t>(f, "rotationDegrees", INT32_MIN, INT32_MAX);
    s.resolution = boundedInteger<uint32_t>(f, "resolution", 0, UINT32_MAX);
    // The input source is stored as its integer raw value; a number that maps to no known input
    // fails the field.
    if (const auto raw = boundedInteger<int>(f, "inputSource", INT_MIN, INT_MAX)) {
        s.inputSource = DisplayInputSources::fromRawValue(*raw);
        if (!s.inputSource)
            f.fail(QStringLiteral("inputSource"), QStringLiteral("is no known input"));
    }
    // Reused by both nested readers; it is read only right after the reader that failed.
    QString why;
    if (const auto profile = f.optionalObject(QStringLiteral("colorProfile"))) {
        s.colorProfile = SavedColorProfile::fromJson(*profile, &why);
        if (!s.colorProfile)
            f.fail(QStringLiteral("colorProfile"), QStringLiteral("is unreadable: ") + why);
    }
    if (const auto mode = f.optionalObject(QStringLiteral("referenceMode"))) {
        s.referenceMode = SavedDisplayReferenceMode::fromJson(*mode, &why);
        if (!s.referenceMode)
            f.fail(QStringLiteral("referenceMode"), QStringLiteral("is unreadable: ") + why);
    }
    if (!f.ok())
        return failed<SavedDisplayState>(f, error);
    return s;
}

// --- Arrangement

QJsonObject DisplayArrangementItem::toJson() const
{
    // The point and the size go out as two-element arrays, the form pairOfNumbers reads back.
    return QJsonObject{
        {QStringLiteral("displayUuid"), displayUuid},
        {QStringLiteral("origin"), QJsonArray{origin.x(), origin.y()}},
        {QStringLiteral("size"), QJsonArray{size.width(), size.height()}},
        {QStringLiteral("isMain"), isMain},
    };
}

std::optional<DisplayArrangementItem> DisplayArrangementItem::fromJson(const QJsonValue& value, QString* error)
{
    if (notAnObject(value, "an arrangement item", error))
        return std::nullopt;
    platform::JsonFields f(value.toObject());
    DisplayArrangementItem item;
    // All four fields are required; each missing or malformed one is recorded in f.
    item.displayUuid = f.requiredString(QStringLiteral("displayUuid"));
    if (const auto o = pairOfNumbers(f, "origin"))
        item.origin = QPointF(o->first, o->second);
    if (const auto s = pairOfNumbers(f, "size"))
        item.size = QSizeF(s->first, s->second);
    item.isMain = f.requiredBool(QStringLiteral("isMain"));
    if (!f.ok())
        return failed<DisplayArrangementItem>(f, error);
    return item;
}

std::optional<QString> DisplayArrangement::mainDisplayUuid() const
{
    // The first item marked main wins; with none marked there is no main display.
    for (const auto& item : items)
        if (item.isMain)
            return item.displayUuid;
    return std::nullopt;
}

void DisplayArrangement::setMainDisplay(const QString& uuid)
{
    // Marks every item with that UUID and unmarks the rest, so an unknown UUID leaves no main
    // display.
    for (auto& item : items)
        item.isMain = item.displayUuid == uuid;
}

// Two frames are neighbours when they touch along a side they share for more than the tolerance.
// Take a = (0,0,100×100) and b = (100,50,100×100): they overlap vertically from 50 to 100, and
// a.right() meets b.left() at 100, so they share an edge. Frames that meet only at a corner
// overlap by nothing, which does not exceed the tolerance, so they are not neighbours.
bool rectanglesShareEdge(const QRectF& a, const QRectF& b)
{
    // One point of slack, used in both the touch tests and the overlap tests.
    constexpr double tolerance = 1.0;
    const bool verticalOverlap = std::max(a.top(), b.top()) < std::min(a.bottom(), b.bottom()) - tolerance;
    // Either side may touch, left against right or right against left. A gap of less than one
    // point still counts as touching.
    const bool horizontalTouch = std::min(std::abs(a.left() - b.right()), std::abs(a.right() - b.left())) < tolerance;
    const bool horizontalOverlap = std::max(a.left(), b.left()) < std::min(a.right(), b.right()) - tolerance;
    const bool verticalTouch = std::abs(a.top() - b.bottom()) < tolerance || std::abs(a.bottom() - b.top()) < tolerance;
    return (verticalOverlap && horizontalTouch) || (horizontalOverlap && verticalTouch);
}

bool DisplayArrangement::isConnected() const
{
    // With zero or one display the arrangement counts as connected.
    if (items.size() < 2)
        return true;
    // A breadth-first search from the first item over shared edges; the arrangement is connected
    // when every UUID is reached. visited holds UUIDs, so if two items share a UUID its size can
    // never reach the item count, and the result is false.
    std::set<QString> visited{items.front().displayUuid};
    std::deque<QString> queue{items.front().displayUuid};
    while (!queue.empty()) {
        const QString uuid = queue.front();
        queue.pop_front();
        // Finds the frame for the UUID just taken from the queue, using the first item with that
        // UUID.
        const auto found = std::find_if(items.begin(), items.end(), [&](const auto& i) { return i.displayUuid == uuid; });
        if (found == items.end())
            continue;
        for (const auto& item : items) {
            // Items already reached are skipped, so each UUID is queued at most once and the loop
            // ends.
            if (visited.count(item.displayUuid) || !rectanglesShareEdge(found->frame(), item.frame()))
                continue;
            visited.insert(item.displayUuid);
            queue.push_back(item.displayUuid);
        }
    }
    return visited.size() == items.size();
}

QJsonObject DisplayArrangement::toJson() const
{
    QJsonArray array;
    for (const auto& item : items)
        array.append(item.toJson());
    return QJsonObject{{QStringLiteral("items"), array}};
}

std::optional<DisplayArrangement> DisplayArrangement::fromJson(const QJsonValue& value, QString* error)
{
    if (notAnObject(value, "an arrangement", error))
        return std::nullopt;
    platform::JsonFields f(value.toObject());
    DisplayArrangement arrangement;
    const auto items = f.optionalArray(QStringLiteral("items"));
    // An absent items field is a failure; an empty array reads as an empty arrangement.
    if (!items && f.ok())
        f.fail(QStringLiteral("items"), QStringLiteral("is missing"));
    // Stops at the first bad item, carrying its reason in the items complaint.
    for (const QJsonValue& v : items.value_or(QJsonArray())) {
        QString why;
        const auto item = DisplayArrangementItem::fromJson(v, &why);
        if (!item) {
            f.fail(QStringLiteral("items"), QStringLiteral("holds an unreadable item: ") + why);
            break;
        }
        arrangement.items.push_back(*item);
    }
    if (!f.ok())
        return failed<DisplayArrangement>(f, error);
    return arrangement;
}

// --- Global switches

QJsonObject AllDisplaySettingsState::toJson() const
{
    QJsonObject o;
    // Only the switches that are set are written; absent ones read back as empty.
    if (darkMode)
        o.insert(QStringLiteral("darkMode"), PresetToggleBehaviors::rawValue(*darkMode));
    if (nightShift)
        o.insert(QStringLiteral("nightShift"), PresetToggleBehaviors::rawValue(*nightShift));
    if (trueTone)
        o.insert(QStringLiteral("trueTone"), PresetToggleBehaviors::rawValue(*trueTone));
    return o;
}

std::optional<AllDisplaySettingsState> AllDisplaySettingsState::fromJson(const QJsonValue& value, QString* error)
{
    if (notAnObject(value, "the global settings", error))
        return std::nullopt;
    platform::JsonFields f(value.toObject());
    AllDisplaySettingsState s;
    s.darkMode = toggle(f, "darkMode");
    s.nightShift = toggle(f, "nightShift");
    s.trueTone = toggle(f, "trueTone");
    if (!f.ok())
        return failed<AllDisplaySettingsState>(f, error);
    return s;
}

// --- Preset

QDateTime Preset::createdOnDate() const
{
    // The conversion rounds to whole milliseconds, as dateFromReferenceSeconds does.
    return dateFromReferenceSeconds(createdOn);
}

void Preset::setCreatedOn(const QDateTime& date)
{
    createdOn = referenceDateSeconds(date);
}

bool Preset::operator==(const Preset& other) const
{
    // Two presets are equal when their names are the same after NFC normalisation. Case and
    // invisible characters still count.
    return PresetNames::same(name, other.name);
}

size_t qHash(const Preset& preset, size_t seed)
{
    // Hashes the NFC form so that presets equal under operator== hash alike. For example, "é" as
    // one code point and "e" plus a combining accent give the same hash.
    return qHash(preset.name.normalized(QString::NormalizationForm_C), seed);
}

QJsonObject Preset::toJson() const
{
    QJsonArray records;
    for (const auto& r : data)
        records.append(r.toJson());
    QJsonObject o{
        {QStringLiteral("name"), name},
        {QStringLiteral("createdOn"), createdOn},
        {QStringLiteral("data"), records},
    };
    // The map is flattened into pairs: {1: "A", 2: "B"} becomes [1, "A", 2, "B"], which fromJson
    // pairs up again.
    if (uuidMap) {
        QJsonArray flat;
        for (const auto& [id, uuid] : *uuidMap) {
            flat.append(qint64(id));
            flat.append(uuid);
        }
        o.insert(QStringLiteral("uuidMap"), flat);
    }
    if (order)
        o.insert(QStringLiteral("order"), *order);
    if (isLegacyPreset)
        o.insert(QStringLiteral("isLegacyPreset"), *isLegacyPreset);
    if (displayState) {
        QJsonArray states;
        for (const auto& s : *displayState)
            states.append(s.toJson());
        o.insert(QStringLiteral("displayState"), states);
    }
    if (displayArrangement)
        o.insert(QStringLiteral("displayArrangement"), displayArrangement->toJson());
    if (allDisplaySettings)
        o.insert(QStringLiteral("allDisplaySettings"), allDisplaySettings->toJson());
    return o;
}

std::optional<QString> Preset::encodingProblem() const
{
    // JSON has no way to write NaN or infinity, so such values would not survive encoding. This
    // names the first one found.
    if (!std::isfinite(createdOn))
        return QStringLiteral("its creation date is not a number");
    if (displayArrangement) {
        for (const auto& item : displayArrangement->items) {
            if (!std::isfinite(item.origin.x()) || !std::isfinite(item.origin.y()) || !std::isfinite(item.size.width())
                || !std::isfinite(item.size.height()))
                return QStringLiteral("an arrangement coordinate is not a finite number");
        }
    }
    return std::nullopt;
}

std::optional<Preset> Preset::fromJson(const QJsonValue& value, QString* error)
{
    if (notAnObject(value, "a preset", error))
        return std::nullopt;
    platform::JsonFields f(value.toObject());
    Preset p;
    p.name = f.requiredString(QStringLiteral("name"));
    p.createdOn = f.requiredNumber(QStringLiteral("createdOn"));
    const auto records = f.optionalArray(QStringLiteral("data"));
    // The display records are required, though the array may be empty.
    if (!records && f.ok())
        f.fail(QStringLiteral("data"), QStringLiteral("is missing"));
    QString why;
    for (const QJsonValue& v : records.value_or(QJsonArray())) {
        const auto r = PresetDisplayRecord::fromJson(v, &why);
        if (!r) {
            f.fail(QStringLiteral("data"), QStringLiteral("holds an unreadable display: ") + why);
            break;
        }
        p.data.push_back(*r);
    }
    if (const auto flat = f.optionalArray(QStringLiteral("uuidMap"))) {
        std::map<uint32_t, QString> map;
        // An odd length leaves a trailing identifier without its UUID. The failure makes ok()
        // false, so the loop below pairs nothing.
        if (flat->size() % 2 != 0)
            f.fail(QStringLiteral("uuidMap"), QStringLiteral("has an identifier without a UUID"));
        for (qsizetype i = 0; f.ok() && i + 1 < flat->size(); i += 2) {
            const auto id = platform::JsonFields::wholeNumber(flat->at(i));
            // Each pair must be a whole number within uint32_t followed by a string. The first bad
            // pair fails the whole map.
            if (!id || *id < 0 || *id > qint64(UINT32_MAX) || !flat->at(i + 1).isString()) {
                f.fail(QStringLiteral("uuidMap"), QStringLiteral("is not identifiers paired with UUID texts"));
                break;
            }
            // A repeated identifier keeps the UUID of its last pair.
            map[uint32_t(*id)] = flat->at(i + 1).toString();
        }
        p.uuidMap = map;
    }
    // The optional fields stay empty when absent, so toJson leaves them out again.
    p.order = f.optionalInteger(QStringLiteral("order"));
    p.isLegacyPreset = f.optionalBool(QStringLiteral("isLegacyPreset"));
    // The first unreadable state stops the list and fails the field with that state's reason.
    if (const auto states = f.optionalArray(QStringLiteral("displayState"))) {
        std::vector<SavedDisplayState> list;
        for (const QJsonValue& v : *states) {
            const auto s = SavedDisplayState::fromJson(v, &why);
            if (!s) {
                f.fail(QStringLiteral("displayState"), QStringLiteral("holds an unreadable state: ") + why);
                break;
            }
            list.push_back(*s);
        }
        p.displayState = list;
    }
    if (const auto arrangement = f.optionalObject(QStringLiteral("displayArrangement"))) {
        p.displayArrangement = DisplayArrangement::fromJson(*arrangement, &why);
        if (!p.displayArrangement)
            f.fail(QStringLiteral("displayArrangement"), QStringLiteral("is unreadable: ") + why);
    }
    if (const auto settings = f.optionalObject(QStringLiteral("allDisplaySettings"))) {
        p.allDisplaySettings = AllDisplaySettingsState::fromJson(*settings, &why);
        if (!p.allDisplaySettings)
            f.fail(QStringLiteral("allDisplaySettings"), QStringLiteral("is unreadable: ") + why);
    }
    if (!f.ok())
        return failed<Preset>(f, error);
    return p;
}

// --- Names

QString PresetNames::cleaned(const QString& name)
{
    // Only leading and trailing whitespace goes; inner spacing and invisible characters stay.
    return name.trimmed();
}

bool PresetNames::same(const QString& a, const QString& b)
{
    // Case-sensitive; only canonically equivalent forms are folded together.
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

namespace {

// Without what does not show (default-ignorable and control characters); blank-looking characters as spaces.
QString withoutInvisibles(const QString& name)
{
    QString shown;
    shown.reserve(name.size());
    // Walks whole code points: offset and length index into name, so a character outside the BMP
    // is copied as both of its UTF-16 units.
    platform::text::forEachCodePoint(name, [&](char32_t c, qsizetype offset, qsizetype length) {
        if (platform::text::isDefaultIgnorable(c) || platform::text::isControl(c))
            return;
        // Every blank-looking character becomes an ordinary space, so names that differ only in
        // the kind of space compare equal.
        if (platform::text::isBlankLooking(c))
            shown.append(QLatin1Char(' '));
        else
            shown.append(name.constData() + offset, length);
    });
    return shown;
}

} // namespace

QString PresetNames::visible(const QString& name)
{
    // Trimming after the removal also drops spaces that were next to a removed invisible character
    // at either end.
    return withoutInvisibles(name).trimmed();
}

bool PresetNames::isBlank(const QString& name)
{
    return platform::text::showsNothing(name);
}

bool PresetNames::match(const QString& a, const QString& b)
{
    // Compares the NFC forms with invisible characters removed, ignoring case. Unlike same, "Work"
    // and "work" match.
    return QString::compare(withoutInvisibles(a).normalized(QString::NormalizationForm_C),
                            withoutInvisibles(b).normalized(QString::NormalizationForm_C), Qt::CaseInsensitive)
        == 0;
}

bool PresetNames::clash(const QString& a, const QString& b)
{
    // Also trims, so leading or trailing spaces do not stop a clash.
    return match(visible(a), visible(b));
}

std::optional<PresetNames::Refusal> PresetNames::refusal(const QString& given, const QString& current)
{
    const QString name = cleaned(given);
    // Checked on the trimmed name, so whitespace at either end, such as a tab, is trimmed away
    // rather than refused.
    if (isBlank(name))
        return Refusal{Refusal::Kind::blank};
    // Keeping a preset's own name (the same after NFC) is accepted even if it would fail the
    // checks below. A null current means there is no name to keep.
    if (!current.isNull() && same(name, current))
        return std::nullopt;
    std::optional<char32_t> unsafe;
    qsizetype length = 0;
    // length counts code points, not UTF-16 units, so an emoji outside the BMP counts as one
    // character. The first control or direction-control character is kept for the message.
    platform::text::forEachCodePoint(name, [&](char32_t c, qsizetype, qsizetype) {
        ++length;
        if (!unsafe && (platform::text::isControl(c) || platform::text::isDirectionControl(c)))
            unsafe = c;
    });
    // A bad character is reported before the length.
    if (unsafe)
        return Refusal{Refusal::Kind::character, *unsafe};
    if (length > maximumLength)
        return Refusal{Refusal::Kind::tooLong, 0, length};
    return std::nullopt;
}

QString PresetNames::Refusal::message() const
{
    switch (kind) {
    case Kind::blank:
        return QCoreApplication::translate("PresetNames", "Please enter a name for this preset");
    case Kind::tooLong:
        return QCoreApplication::translate("PresetNames", "A preset name can have at most %1 characters; this one has %2.")
            .arg(maximumLength)
            .arg(length);
    case Kind::character:
        return QCoreApplication::translate("PresetNames",
                                           "A preset name cannot contain control or text-direction characters; this one "
                                           "contains U+%1.")
            .arg(QString::number(uint(character), 16).toUpper().rightJustified(4, QLatin1Char('0')));
    }
    // Reached only for a kind outside the enum, giving an empty string.
    return {};
}
