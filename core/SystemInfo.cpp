/*
 * Display and machine facts read through the platform layer, plus the orderings and percent
 * conversions built on them. Vendors maps enum values to names by scanning one static table.
 * ioDisplayName tries the display's info dictionary first, then display-connect services matched
 * by vendor, product and serial number. The sort helpers order by score and then by a
 * locale-aware, case-blind name comparison, and the Display members convert between percentages
 * and each monitor's DDC range and decide volume support from the stored preference.
 */
#include "core/SystemInfo.h"

#include "core/DDC.h"
#include "core/DisplayPreferences.h"
#include "platform/Defaults.h"
#include "platform/DisplayFacts.h"
#include "platform/Variants.h"

#include <QCollator>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

namespace Vendors {

namespace {
struct Entry {
    Vendor vendor;
    const char* name;
};
// A Vendor case without a row here gives nullopt from fromRawValue and an empty string from name.
const std::array<Entry, 35>& table()
{
    static const std::array<Entry, 35> entries{{
        {Vendor::dell, "dell"},         {Vendor::lg, "lg"},           {Vendor::samsung, "samsung"},
        {Vendor::benq, "benq"},         {Vendor::prism, "prism"},     {Vendor::lenovo, "lenovo"},
        {Vendor::xiaomi, "xiaomi"},     {Vendor::xiaomi2, "xiaomi2"}, {Vendor::philips, "philips"},
        {Vendor::sceptre, "sceptre"},   {Vendor::huawei, "huawei"},   {Vendor::eizo, "eizo"},
        {Vendor::apple, "apple"},       {Vendor::asus, "asus"},       {Vendor::proart, "proart"},
        {Vendor::acer, "acer"},         {Vendor::hp, "hp"},           {Vendor::portable, "portable"},
        {Vendor::dummy, "dummy"},       {Vendor::innocn, "innocn"},   {Vendor::tcl, "tcl"},
        {Vendor::aoc, "aoc"},           {Vendor::gigabyte, "gigabyte"}, {Vendor::eve, "eve"},
        {Vendor::aosiman, "aosiman"},   {Vendor::iiyama, "iiyama"},   {Vendor::ktc, "ktc"},
        {Vendor::iodata, "iodata"},     {Vendor::innoview, "innoview"}, {Vendor::cforce, "cforce"},
        {Vendor::horizon, "horizon"},   {Vendor::msi, "msi"},         {Vendor::viewsonic, "viewsonic"},
        {Vendor::ic, "ic"},             {Vendor::unknown, "unknown"},
    }};
    return entries;
}
} // namespace

std::optional<Vendor> fromRawValue(qint64 raw)
{
    // Any raw number not in the table, including values between cases, yields nullopt rather than
    // a cast.
    for (const Entry& e : table())
        if (qint64(e.vendor) == raw)
            return e.vendor;
    return std::nullopt;
}

QString name(Vendor vendor)
{
    for (const Entry& e : table())
        if (e.vendor == vendor)
            return QString::fromLatin1(e.name);
    return QString();
}

} // namespace Vendors

namespace {

// Present and equal to the display's number, or absent while the display reports none.
bool numberMatches(const QVariantMap& info, const char* key, qint64 displayNumber, qint64 none)
{
    const QString k = QLatin1String(key);
    // A missing key matches only a display that has no number either; e.g. a service without
    // DisplaySerialNumber matches a display whose serial reads 0.
    if (!info.contains(k))
        return displayNumber == none;
    const auto value = platform::wholeNumber(info.value(k));
    // A present key never matches a display without a number, even if the stored value equals the
    // none value.
    return displayNumber != none && value == displayNumber;
}

} // namespace

bool screenExists(uint32_t displayID)
{
    return platform::displays::isOnline(displayID);
}

bool isAppleDisplay(uint32_t displayID)
{
    if (platform::displays::isBuiltIn(displayID))
        return true;
    const uint32_t vendor = platform::displays::vendorNumber(displayID);
    return vendor != platform::displays::noNumber && vendor == appleVendorNumber;
}

std::optional<QString> ioDisplayName(uint32_t displayID)
{
    if (const auto info = platform::displays::infoDictionary(displayID)) {
        const QVariant names = info->value(QStringLiteral("DisplayProductName"));
        // Localised names come as a map keyed by locale: en_US is preferred, otherwise the first
        // entry, which in a QVariantMap is the smallest key.
        if (names.typeId() == QMetaType::QVariantMap) {
            const QVariantMap map = names.toMap();
            if (map.contains(QStringLiteral("en_US")))
                return map.value(QStringLiteral("en_US")).toString();
            if (!map.isEmpty())
                return map.first().toString();
        }
    }

    // Fallback: walk the display-connect services and take the first whose numbers all match this
    // display.
    const auto services = platform::iodisplay::displayConnectServices();
    if (!services)
        return std::nullopt;
    const qint64 vendor = platform::displays::vendorNumber(displayID);
    const qint64 model = platform::displays::modelNumber(displayID);
    const qint64 serial = platform::displays::serialNumber(displayID);
    const qint64 none = platform::displays::noNumber;
    for (platform::iodisplay::Service service : *services) {
        const auto info = platform::iodisplay::info(service, platform::fb::onlyPreferredName);
        if (!info)
            continue;
        // The serial uses 0 as its none value rather than noNumber, so a display reporting serial
        // 0 matches services that omit the serial.
        if (!numberMatches(*info, "DisplayVendorID", vendor, none) || !numberMatches(*info, "DisplayProductID", model, none)
            || !numberMatches(*info, "DisplaySerialNumber", serial, 0))
            continue;
        const QVariant names = info->value(QStringLiteral("DisplayProductName"));
        if (names.typeId() != QMetaType::QVariantMap || names.toMap().isEmpty())
            continue;
        return names.toMap().first().toString();
    }
    return std::nullopt;
}

std::optional<QString> machineHardwareName()
{
    const auto name = platform::process::machineHardwareName();
    if (!name)
        return std::nullopt;
    QString trimmed = *name;
    // Only characters of category Other_Control, such as NUL or newline, are stripped from both
    // ends; spaces stay.
    while (!trimmed.isEmpty() && trimmed.front().category() == QChar::Other_Control)
        trimmed.remove(0, 1);
    while (!trimmed.isEmpty() && trimmed.back().category() == QChar::Other_Control)
        trimmed.chop(1);
    return trimmed;
}

bool isAppleSilicon()
{
    // An empty optional compares unequal, so an unreadable name gives false.
    return machineHardwareName() == QStringLiteral("arm64");
}

bool isSystemDarkModeEnabled()
{
    const QString key = QStringLiteral("AppleInterfaceStyle");
    QVariant value = platform::DefaultsDomain::standard().object(key);
    // The user's domain is read first; only a missing value falls back to NSGlobalDomain.
    if (!value.isValid())
        value = platform::DefaultsDomain::named(QStringLiteral("NSGlobalDomain")).object(key);
    // A non-string value, or any string other than exactly "Dark", means light.
    return value.typeId() == QMetaType::QString && value.toString() == QLatin1String("Dark");
}

int builtInBrightnessPercent(uint32_t displayID)
{
    // Merges unreadable into 0, so callers cannot tell an unreadable panel from one set to zero.
    return readBuiltInBrightnessPercent(displayID).value_or(0);
}

std::optional<int> readBuiltInBrightnessPercent(uint32_t displayID)
{
    float level = 0.0f;
    if (!getNativeBrightness(displayID, ioDisplayService(displayID), level))
        return std::nullopt;
    // The level is scaled from 0 to 1; e.g. 0.427 gives 42.7, rounded to 43, while NaN or infinity
    // gives none instead of being clamped.
    const float percent = level * 100.0f;
    if (!std::isfinite(percent))
        return std::nullopt;
    return int(std::clamp(std::round(percent), 0.0f, 100.0f));
}

int localizedCaseInsensitiveCompare(const QString& a, const QString& b)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator.compare(a, b);
}

void sortConnectedDisplays(QList<DisplayPtr>& displays)
{
    // stable_partition keeps the order inside both groups, so this "sort" only moves internal
    // displays ahead.
    std::stable_partition(displays.begin(), displays.end(),
                          [](const DisplayPtr& d) { return d->type() == DisplayType::internal; });
}

void sortDisplayCandidates(std::vector<std::pair<DisplayPtr, int>>& candidates)
{
    // The name the user sees: the record's display name when the display has a record.
    std::map<const Display*, QString> names;
    // Names are computed once, so the comparator does not call shownDisplayName on every
    // comparison; every pointer it looks up was inserted here.
    for (const auto& [display, score] : candidates)
        names[display.get()] = shownDisplayName(*display);
    std::stable_sort(candidates.begin(), candidates.end(), [&](const auto& a, const auto& b) {
        // Example: scores 5 and 3 put the 5 first; two at 5 order by name, and equal names keep
        // their input order through stable_sort.
        if (a.second != b.second)
            return a.second > b.second;
        return localizedCaseInsensitiveCompare(names[a.first.get()], names[b.first.get()]) < 0;
    });
}

void sortAudioDeviceCandidates(std::vector<std::pair<AudioDevice, int>>& candidates)
{
    std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
        if (a.second != b.second)
            return a.second > b.second;
        return localizedCaseInsensitiveCompare(a.first.name, b.first.name) < 0;
    });
}

int Display::ddcValue(int percentage, ControlType control) const
{
    const double p = percentage;
    // The old LED Cinema displays work on a fixed 0 to 255 scale.
    if (name().contains(QLatin1String("LED Cinema"))) {
        switch (control) {
        case ControlType::brightness:
            // Truncates: 50% gives int(127.5) = 127.
            return int(p / 100.0 * 255.0);
        case ControlType::volume:
            return percentage < 1 ? 0 : std::max(1, int(p / 100.0 * 255.0));
        default:
            return percentage;
        }
    }
    switch (control) {
    case ControlType::brightness:
        // Rounded, unlike the LED Cinema path: 50% of a maximum of 255 gives 128.
        return int(std::round(p / 100.0 * maxBrightess));
    case ControlType::contrast:
        return int(std::round(p / 100.0 * maxContrast));
    case ControlType::volume:
        // 0 stays 0, and any percent from 1 up gives at least 1: with a maximum of 30, 1% rounds
        // 0.3 to 0 and the max raises it to 1.
        return percentage < 1 ? 0 : std::max(1, int(std::round(p / 100.0 * maxVolume)));
    default:
        return percentage;
    }
}

int Display::percentFromDDC(int raw, ControlType control) const
{
    // Inverse of ddcValue: with a maximum of 255, raw 128 gives round(50.2) = 50; a raw value
    // above the maximum is clamped to 100.
    const auto percentOf = [raw](int maximum) {
        // A monitor reporting no range is taken to count in percent.
        const double p = maximum > 0 ? std::round(double(raw) * 100.0 / maximum) : double(raw);
        return int(std::clamp(p, 0.0, 100.0));
    };
    // Contrast on these displays comes back raw, matching ddcValue, which sends the percent
    // unchanged.
    if (name().contains(QLatin1String("LED Cinema"))) {
        switch (control) {
        case ControlType::brightness:
        case ControlType::volume:
            return percentOf(255);
        default:
            return raw;
        }
    }
    switch (control) {
    case ControlType::brightness:
        return percentOf(maxBrightess);
    case ControlType::contrast:
        return percentOf(maxContrast);
    case ControlType::volume:
        return percentOf(maxVolume);
    default:
        return raw;
    }
}

bool Display::usesMacOSVolumeControl() const
{
    const auto preference = DisplayPreferencesStore::shared().preference(*this);
    // The record's preferredControlMode wins over the detected type; without a record the detected
    // type is used.
    const DisplayType mode = preference ? preference->preferredControlMode : type();
    if (mode == DisplayType::software)
        return true;
    // An external display uses native volume only when its record explicitly chooses macOSNative;
    // an unset mode counts as DDC.
    return mode == DisplayType::external && preference
        && preference->volumeControlMode == DisplayVolumeControlMode::macOSNative;
}

bool Display::supportsVolumeControl() const
{
    const auto preference = DisplayPreferencesStore::shared().preference(*this);
    const DisplayType mode = preference ? preference->preferredControlMode : type();
    // Native volume also needs a matching audio device; the lambda defers that lookup to the
    // branches that need it.
    const auto audioTest = [this] { return usesMacOSVolumeControl() && matchingAudioDevice(true).has_value(); };
    switch (mode) {
    case DisplayType::internal:
    case DisplayType::nativelySupported:
        return false;
    case DisplayType::samsungSmart:
    case DisplayType::lgSmart:
        return true;
    case DisplayType::external:
        // An unset or DDC volume mode counts as supported without any audio lookup; an external
        // display with no record falls to audioTest, which gives false because
        // usesMacOSVolumeControl needs a record for external.
        if (preference && (!preference->volumeControlMode || *preference->volumeControlMode == DisplayVolumeControlMode::ddc))
            return true;
        return audioTest();
    case DisplayType::software:
        return audioTest();
    }
    return false;
}
