/*
 * Builds and sends usage signals about connected monitors. reportDisplayCounts sends the total and
 * external display counts when they change. report snapshots each display on the main thread and
 * queues process on the report queue. process reads the seen-monitor list and the per-monitor DDC
 * state from settings, and probes each monitor's controls through ddcCapabilities. It sends
 * "monitor_detected_v1" with parameters built around a salted identifier for new monitors, or for
 * monitors newly found to take control, then writes the settings back once. Reports installs both
 * reports as display store hooks and publishes its queue through reportQueue; reportsEnding makes
 * probe and process stop early.
 */
#include "app/MonitorTelemetry.h"

#include "core/DisplayPreferences.h"
#include "core/DisplayStore.h"
#include "core/Logger.h"
#include "core/SettingsKeys.h"
#include "core/SystemInfo.h"
#include "platform/Console.h"
#include "platform/ConsoleLine.h"
#include "platform/Defaults.h"
#include "platform/DisplayConfiguration.h"
#include "platform/DisplayFacts.h"
#include "platform/SerialQueue.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QSet>

#include <cmath>
#include <mutex>

namespace {

using Parameters = TelemetryStore::Parameters;

// Salt length in bytes; it is stored as twice as many hexadecimal digits, which installationSalt's
// decode checks exactly.
constexpr int saltBytes = 32;

// The queue of the reports alive, owned by them; touched on the main thread only.
platform::SerialQueue* reportQueue = nullptr;
// Set while the reports end with the application: descriptions still to make are left, and no monitor is
// read for them, so that quitting does not wait for the monitors.
std::atomic<bool> reportsEnding{false};

// Touched on the main thread only.
std::optional<qsizetype> lastTotalSent;
// Both are empty until the first call, so the first reportDisplayCounts sends both counts even
// when one is zero; resetCountsForTesting empties them again.
std::optional<qsizetype> lastExternalSent;

QString boolText(bool value)
{
    // Every parameter is text, so booleans go out as the words true and false.
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The probe's answer for one control: "unknown" when the monitor was never asked.
QString capabilityText(const MonitorTelemetry::DDCCapabilities& c, bool supported)
{
    return c.known ? boolText(supported) : QStringLiteral("unknown");
}

// Integer types convert as they are. Floating values must be finite and at most 9.0e15 in
// magnitude. Strings, bools and every other type give nothing, so a stored "27" string is not a
// number here.
std::optional<qint64> wholeNumber(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return value.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        if (!std::isfinite(d) || std::abs(d) > 9.0e15)
            return std::nullopt;
        // Truncates toward zero: 23.7 becomes 23, and -23.7 becomes -23.
        return qint64(d);
    }
    default:
        return std::nullopt;
    }
}

// Accepts only what wholeNumber accepts, but returns the value itself with its fraction kept, and
// only when above zero. 344.5 gives 344.5, while 0, -3 or a string give nothing.
std::optional<double> positiveNumber(const QVariant& value)
{
    if (!wholeNumber(value))
        return std::nullopt;
    const double d = value.toDouble();
    return d > 0 ? std::optional(d) : std::nullopt;
}

// Text as it is, a number as a whole number; anything else is left out.
std::optional<QString> textOrNumber(const QVariant& value)
{
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    // A Double 2.0 comes out as "2"; a bool or any other type is left out.
    if (const auto n = wholeNumber(value))
        return QString::number(*n);
    return std::nullopt;
}

// Finds the current mode by its number, describing the display's modes one by one from index 0
// until a modeNumber matches. Gives nothing when the number or count cannot be read, the count is
// zero, or no mode matches.
std::optional<platform::displayconfig::ModeDescription> currentMode(uint32_t displayID)
{
    namespace dc = platform::displayconfig;
    const auto number = dc::currentModeNumber(displayID);
    const auto count = dc::modeCount(displayID);
    if (!number || !count)
        return std::nullopt;
    for (uint32_t i = 0; i < *count; ++i)
        if (const auto mode = dc::describeMode(displayID, i); mode && mode->modeNumber == *number)
            return mode;
    return std::nullopt;
}

// Only on arm64 machines: it asks for the services matching this one display and returns the
// details of the first entry whose displayID is this one.
std::optional<AppleSiliconDDC::IOregService> serviceDetails(uint32_t displayID)
{
    if (machineHardwareName() != QLatin1String("arm64"))
        return std::nullopt;
    for (const auto& match : AppleSiliconDDC::matchServices({displayID}))
        if (match.displayID == displayID)
            return match.serviceDetails;
    return std::nullopt;
}

// Reads one control over DDC/CI: the known port first, then one looked up afresh. The maximum on success.
std::optional<uint16_t> probe(uint32_t displayID, uint8_t vcpCode)
{
    // Checked before any port is touched, so a probe started after the reports began ending reads
    // nothing.
    if (reportsEnding)
        return std::nullopt;
    DisplayStore& store = DisplayStore::shared();
    // The second argument is false here and true below. The second lookup is tried only when the
    // first gives no service or no value.
    if (const auto service = store.avService(displayID, false))
        if (const auto value = AppleSiliconDDC::read(service, vcpCode))
            return uint16_t(*value >> 16);
    if (const auto service = store.avService(displayID, true))
        if (const auto value = AppleSiliconDDC::read(service, vcpCode))
            return uint16_t(*value >> 16);
    return std::nullopt;
}

} // namespace

// At most one Reports may exist (asserted). It publishes its queue through reportQueue, clears a
// reportsEnding flag left by an earlier instance, and installs the two hooks the display store
// calls.
MonitorTelemetry::Reports::Reports()
    : m_queue(QStringLiteral("com.lumivo.monitorTelemetry"))
{
    Q_ASSERT(!reportQueue);
    reportQueue = &m_queue;
    reportsEnding = false;
    DisplayStore::hooks().reportMonitors = &MonitorTelemetry::report;
    DisplayStore::hooks().reportDisplayCounts = &MonitorTelemetry::reportDisplayCounts;
}

void MonitorTelemetry::Reports::leaveQueued()
{
    // Only sets the flag. Queued work keeps running, but probe returns nothing and process breaks
    // out at its next check.
    reportsEnding = true;
}

MonitorTelemetry::Reports::~Reports()
{
    // Hooks and reportQueue are cleared before the member queue is destroyed, so report stops
    // queueing onto it. reportsEnding then makes each queued process call stop at its first check.
    DisplayStore::hooks().reportMonitors = nullptr;
    DisplayStore::hooks().reportDisplayCounts = nullptr;
    reportQueue = nullptr;
    reportsEnding = true;
    // The queue's end runs what is queued, which now stops at once, and joins its worker.
}

// A display counts as external when the platform does not report its ID as built-in. With one
// built-in and two external displays, the first call sends 3 and 2; a later refresh with the same
// displays sends nothing.
void MonitorTelemetry::reportDisplayCounts(const QList<DisplayPtr>& displays)
{
    const qsizetype total = displays.size();
    qsizetype external = 0;
    for (const DisplayPtr& display : displays)
        if (!platform::displays::isBuiltIn(display->id()))
            ++external;
    // Remembered whether or not analytics lets the signal out.
    if (lastTotalSent != total) {
        TelemetryStore::shared().send(QStringLiteral("displays_connected"),
                                      {{QStringLiteral("displayCount"), QString::number(total)}});
        lastTotalSent = total;
    }
    if (lastExternalSent != external) {
        TelemetryStore::shared().send(QStringLiteral("external_displays_connected"),
                                      {{QStringLiteral("displayCount"), QString::number(external)}});
        lastExternalSent = external;
    }
}

void MonitorTelemetry::resetCountsForTesting()
{
    lastTotalSent.reset();
    lastExternalSent.reset();
}

MonitorTelemetry::DisplaySnapshot MonitorTelemetry::snapshot(const Display& display)
{
    // A lookup, not a reason to store a record.
    DisplayPreferencesStore::ReadOnlyScope readOnly;
    // The record may be absent. The display's own type then becomes the preferred control type,
    // and neither smart connection is claimed.
    const auto record = DisplayPreferencesStore::shared().preference(display);
    DisplaySnapshot s;
    s.id = display.id();
    s.name = display.name();
    s.displayName = shownDisplayName(record, display.name());
    s.displayUUID = display.displayUUID();
    s.isBuiltin = platform::displays::isBuiltIn(display.id());
    s.isVirtual = display.isVirtualOrAirPlay();
    s.preferredControlType = record ? record->preferredControlMode : display.type();
    // noNumber means the platform has no number for the display. The field then stays empty, and
    // parameters sends unknown for the model number or manufacturer.
    if (const uint32_t vendor = platform::displays::vendorNumber(display.id()); vendor != platform::displays::noNumber)
        s.vendorNumber = vendor;
    if (const uint32_t model = platform::displays::modelNumber(display.id()); model != platform::displays::noNumber)
        s.modelNumber = model;
    // True only when Samsung smart control is preferred and the record holds connection info for
    // it; the LG flag follows the same rule.
    s.hasSamsungSmartConnection = s.preferredControlType == DisplayType::samsungSmart && record
        && record->samsungSmartConnectionInfo.has_value();
    s.hasLGSmartConnection = s.preferredControlType == DisplayType::lgSmart && record
        && record->lgSmartConnectionInfo.has_value();
    return s;
}

// Snapshots are taken on the main thread so the queue never reads a Display. The lambda captures
// the list by value, so the queued work keeps its own copy after report returns.
void MonitorTelemetry::report(const QList<DisplayPtr>& displays)
{
    QList<DisplaySnapshot> snapshots;
    for (const DisplayPtr& display : displays)
        snapshots.append(snapshot(*display));
    // Without a Reports the snapshots are dropped, and nothing is sent or stored for them.
    if (!reportQueue)
        return;
    reportQueue->async([snapshots] { process(snapshots); });
}

void MonitorTelemetry::waitUntilIdle()
{
    // Returns once an empty task queued behind all earlier ones has run.
    if (reportQueue)
        reportQueue->sync([] {});
}

MonitorTelemetry::DDCCapabilities MonitorTelemetry::ddcCapabilities(const DisplaySnapshot& s)
{
    DDCCapabilities c;
    // Off arm64 nothing is probed and every control reads unsupported, with known still true.
    if (machineHardwareName() != QLatin1String("arm64"))
        return c;
    // Control modes other than external get fixed answers from the mode alone, with no read and no
    // maxima.
    switch (s.preferredControlType) {
    case DisplayType::internal:
    case DisplayType::nativelySupported:
        c.brightnessSupported = true;
        return c;
    case DisplayType::software:
        c.brightnessSupported = c.contrastSupported = true;
        return c;
    case DisplayType::samsungSmart:
    case DisplayType::lgSmart:
        c.brightnessSupported = c.contrastSupported = c.volumeSupported = true;
        return c;
    case DisplayType::external:
        break;
    }
    // A built-in display with the external type is not probed and reports no control.
    if (s.isBuiltin)
        return c;
    if (!SettingsKeys::ddcReadValuesEnabled().read()) {
        // Nothing was asked: claiming support would be a guess.
        c.known = false;
        return c;
    }
    // Each control is read on its own, and each read may try two ports. A control counts as
    // supported exactly when its read gave a maximum. Once reportsEnding is set, the remaining
    // reads give nothing, and process then discards the whole result.
    c.brightnessMax = probe(s.id, vcpCode(ControlType::brightness));
    c.contrastMax = probe(s.id, vcpCode(ControlType::contrast));
    c.volumeMax = probe(s.id, vcpCode(ControlType::volume));
    c.brightnessSupported = c.brightnessMax.has_value();
    c.contrastSupported = c.contrastMax.has_value();
    c.volumeSupported = c.volumeMax.has_value();
    return c;
}

// Checks run in order and the first match wins: built-in, virtual, then the lower-cased downstream
// transport. Any name containing "dp" counts as DisplayPort before USB is tried, so "usb-c dp alt"
// gives displayport. A name matching none, such as "vga", is sent lower-cased as it is.
QString MonitorTelemetry::connectionType(const DisplaySnapshot& s, const std::optional<AppleSiliconDDC::IOregService>& details)
{
    if (s.isBuiltin)
        return QStringLiteral("internal");
    if (s.isVirtual)
        return QStringLiteral("airplay");
    if (!details)
        return QStringLiteral("unknown");
    const QString t = details->transportDownstream.toLower();
    if (t.isEmpty())
        return QStringLiteral("unknown");
    if (t.contains(QLatin1String("hdmi")))
        return QStringLiteral("hdmi");
    if (t.contains(QLatin1String("displayport")) || t.contains(QLatin1String("dp")))
        return QStringLiteral("displayport");
    if (t.contains(QLatin1String("usb")))
        return QStringLiteral("usbc");
    if (t.contains(QLatin1String("thunderbolt")))
        return QStringLiteral("thunderbolt");
    return t;
}

QString MonitorTelemetry::monitorID(const QString& displayUUID, const QByteArray& salt)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The salt goes in before the UUID's UTF-8 bytes; the same UUID under another salt gives an
    // unrelated digest.
    hash.addData(salt);
    hash.addData(displayUUID.toUtf8());
    return QString::fromLatin1(hash.result().toHex());
}

QByteArray MonitorTelemetry::installationSalt()
{
    const QString key = QString::fromLatin1(saltKey);
    const auto decode = [](const QVariant& value) {
        // Only a string value is accepted. It must have exactly 64 digits and come back identical,
        // lower-cased, after fromHex and toHex, so a string with a stray non-hex character fails
        // the round trip. Any failure gives an empty array, and a new salt is made.
        const QByteArray hex = value.typeId() == QMetaType::QString ? value.toString().toLatin1() : QByteArray();
        const QByteArray bytes = QByteArray::fromHex(hex);
        return hex.size() == 2 * saltBytes && bytes.toHex() == hex.toLower() ? bytes : QByteArray();
    };
    QByteArray salt;
    // The stored value is read and, when needed, replaced inside one update call. The callback
    // returns false when a valid salt is already stored, and true after inserting a new one.
    platform::DefaultsDomain::standard().update([&](QVariantMap& values) {
        salt = decode(values.value(key));
        if (!salt.isEmpty())
            return false;
        salt.resize(saltBytes);
        QRandomGenerator::system()->generate(salt.begin(), salt.end());
        values.insert(key, QString::fromLatin1(salt.toHex()));
        return true;
    });
    if (salt.isEmpty()) {
        // Settings that cannot be read or written: a salt for this process only, still never the bare UUID.
        static const QByteArray fallback = [] {
            QByteArray bytes(saltBytes, '\0');
            QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
            return bytes;
        }();
        // fallback is made once per process, so every call that lands here gets the same bytes and
        // a monitor keeps one identifier for the run.
        salt = fallback;
    }
    return salt;
}

Parameters MonitorTelemetry::parameters(const DisplaySnapshot& s, const DDCCapabilities& c,
                                        const std::optional<AppleSiliconDDC::IOregService>& details, const QByteArray& salt)
{
    Parameters p;
    // Without a UUID, no monitor_id is sent at all.
    if (s.displayUUID)
        p.insert(QStringLiteral("monitor_id"), monitorID(*s.displayUUID, salt));
    QString manufacturer = QStringLiteral("unknown");
    // A vendor number unknown to Vendors is sent as "vendor_" plus its decimal value, such as
    // vendor_1234. No vendor number at all leaves unknown.
    if (s.vendorNumber) {
        const auto vendor = Vendors::fromRawValue(*s.vendorNumber);
        manufacturer = vendor ? Vendors::name(*vendor) : QStringLiteral("vendor_%1").arg(*s.vendorNumber);
    }
    p.insert(QStringLiteral("manufacturer"), manufacturer);
    if (details && !details->manufacturerID.isEmpty())
        p.insert(QStringLiteral("manufacturer_id"), details->manufacturerID);
    p.insert(QStringLiteral("model"), details && !details->productName.isEmpty() ? details->productName : QStringLiteral("unknown"));
    p.insert(QStringLiteral("model_number"), s.modelNumber ? QString::number(*s.modelNumber) : QStringLiteral("unknown"));
    p.insert(QStringLiteral("product_name"), s.displayName);
    p.insert(QStringLiteral("connection_type"), connectionType(s, details));
    p.insert(QStringLiteral("display_is_builtin"), boolText(s.isBuiltin));
    QString mode;
    // The label comes from the preferred control type, not from what the probe found.
    switch (s.preferredControlType) {
    case DisplayType::internal:
    case DisplayType::nativelySupported:
        mode = QStringLiteral("apple_display_protocol");
        break;
    case DisplayType::external:
        mode = QStringLiteral("ddc");
        break;
    case DisplayType::software:
        mode = QStringLiteral("software_control");
        break;
    case DisplayType::samsungSmart:
        mode = QStringLiteral("samsung_smart");
        break;
    case DisplayType::lgSmart:
        mode = QStringLiteral("lg_smart");
        break;
    }
    p.insert(QStringLiteral("control_mode"), mode);
    p.insert(QStringLiteral("is_airplay"), boolText(s.isVirtual));
    // is_airplay and isVirtual carry the same value, and the console report shows both.
    p.insert(QStringLiteral("isVirtual"), boolText(s.isVirtual));
    // When known is false, every capability line, ddc_supported included, reads unknown. No
    // maximum is added then, since nothing was probed.
    p.insert(QStringLiteral("ddc_supported"), capabilityText(c, c.any()));
    p.insert(QStringLiteral("brightness_supported"), capabilityText(c, c.brightnessSupported));
    p.insert(QStringLiteral("contrast_supported"), capabilityText(c, c.contrastSupported));
    p.insert(QStringLiteral("volume_supported"), capabilityText(c, c.volumeSupported));
    if (c.brightnessMax)
        p.insert(QStringLiteral("brightness_max"), QString::number(*c.brightnessMax));
    if (c.contrastMax)
        p.insert(QStringLiteral("contrast_max"), QString::number(*c.contrastMax));
    if (c.volumeMax)
        p.insert(QStringLiteral("volume_max"), QString::number(*c.volumeMax));
    p.insert(QStringLiteral("is_samsung_smart"), boolText(s.hasSamsungSmartConnection));
    p.insert(QStringLiteral("is_lg_smart"), boolText(s.hasLGSmartConnection));
    // Resolution and refresh rate are added only when the current mode is found; a refresh rate of
    // 0 or below is sent as unknown.
    if (const auto m = currentMode(s.id)) {
        p.insert(QStringLiteral("resolution_px"), QStringLiteral("%1x%2").arg(m->pixelWidth).arg(m->pixelHeight));
        p.insert(QStringLiteral("refresh_hz"), m->refreshRate > 0 ? QString::number(m->refreshRate) : QStringLiteral("unknown"));
    }
    // The serial number is not sent: with the model it names one person's monitor.
    if (const auto info = platform::displays::infoDictionary(s.id)) {
        // Each helper adds its parameter only when the dictionary value has the kind it expects; a
        // missing or mistyped key adds nothing.
        const auto number = [&](const char* key, const char* parameter) {
            if (const auto n = wholeNumber(info->value(QString::fromLatin1(key))))
                p.insert(QString::fromLatin1(parameter), QString::number(*n));
        };
        number("DisplayYearManufacture", "manufacture_year");
        number("DisplayWeekManufacture", "manufacture_week");
        number("DisplayHorizontalImageSize", "display_width_mm");
        number("DisplayVerticalImageSize", "display_height_mm");
        // The diagonal needs both sizes above zero, while the width and height parameters above
        // are sent regardless. For example, 600 by 340 mm gives sqrt(360000 + 115600) = 689.6 mm,
        // which over 25.4 prints as 27.2.
        const auto width = positiveNumber(info->value(QStringLiteral("DisplayHorizontalImageSize")));
        const auto height = positiveNumber(info->value(QStringLiteral("DisplayVerticalImageSize")));
        if (width && height)
            p.insert(QStringLiteral("display_diagonal_inches"),
                     QString::asprintf("%.1f", std::sqrt(*width * *width + *height * *height) / 25.4));
        // Only a real Bool is taken; a number 1 for these keys is left out.
        const auto flag = [&](const char* key, const char* parameter) {
            const QVariant value = info->value(QString::fromLatin1(key));
            if (value.typeId() == QMetaType::Bool)
                p.insert(QString::fromLatin1(parameter), boolText(value.toBool()));
        };
        flag("IODisplayIsDigital", "is_digital");
        flag("IODisplayHasBacklight", "has_backlight");
        const auto text = [&](const char* key, const char* parameter) {
            if (const auto t = textOrNumber(info->value(QString::fromLatin1(key))))
                p.insert(QString::fromLatin1(parameter), *t);
        };
        text("IODisplayTechnologyType", "display_technology");
        text("IODisplayMCCSVersion", "mccs_version");
        text("IODisplayFirmwareLevel", "firmware_level");
    }
    return p;
}

QString MonitorTelemetry::consoleReport(const QString& title, const QString& name, const Parameters& p)
{
    struct Row {
        const char* label;
        const char* key;
    };
    struct Section {
        const char* title;
        Row rows[7]; // the unused ones stay empty
    };
    // Plain constants: a report still being printed while the process ends reads nothing already destroyed.
    static constexpr Section sections[] = {
        {"🔑 Identity",
         {{"Monitor ID:", "monitor_id"}, {"Manufacturer:", "manufacturer"}, {"Manufacturer ID:", "manufacturer_id"},
          {"Model:", "model"}, {"Model Number:", "model_number"}, {"Product Name:", "product_name"},
          {"Serial String:", "serial_string"}}},
        {"🖥️ Hardware",
         {{"Built-in:", "display_is_builtin"}, {"Virtual:", "isVirtual"}, {"AirPlay:", "is_airplay"},
          {"Samsung Smart:", "is_samsung_smart"}, {"Digital:", "is_digital"}, {"Has Backlight:", "has_backlight"},
          {"Technology:", "display_technology"}}},
        {"🔌 Connection",
         {{"Connection Type:", "connection_type"}, {"Control Mode:", "control_mode"}, {"MCCS Version:", "mccs_version"},
          {"Firmware Level:", "firmware_level"}}},
        {"⚙️ Capabilities",
         {{"DDC Supported:", "ddc_supported"}, {"Brightness:", "brightness_supported"}, {"Contrast:", "contrast_supported"},
          {"Volume:", "volume_supported"}}},
        {"📊 DDC Values", {{"Brightness Max:", "brightness_max"}, {"Contrast Max:", "contrast_max"}, {"Volume Max:", "volume_max"}}},
        {"📐 Display Info",
         {{"Resolution:", "resolution_px"}, {"Refresh Rate:", "refresh_hz"}, {"Width (mm):", "display_width_mm"},
          {"Height (mm):", "display_height_mm"}, {"Diagonal (in):", "display_diagonal_inches"},
          {"Manufacture Year:", "manufacture_year"}, {"Manufacture Week:", "manufacture_week"}}},
    };
    // The same rule line opens each printed section and closes the report.
    const QString rule = QStringLiteral("  ") + QString(40, QChar(0x2500));
    QStringList lines{QString(),
                      QStringLiteral("  ╔════════════════════════════════════════════════════════╗"),
                      QStringLiteral("  ║  📺 Monitor Telemetry: ") + title,
                      platform::consoleLine(u"  ║  Display: %1", name),
                      QStringLiteral("  ╚════════════════════════════════════════════════════════╝")};
    // Sections print in table order. A row appears only when its key is in p, and a section with
    // no rows is skipped along with its rule and title.
    for (const Section& section : sections) {
        QStringList rows;
        for (const auto& [label, key] : section.rows) {
            // Rows after the listed ones are zero-filled, so the first null label ends the
            // section.
            if (!label)
                break;
            if (const auto it = p.find(QString::fromLatin1(key)); it != p.end())
                rows.append(platform::consoleLine(u"    %1 %2", QString::fromUtf8(label).leftJustified(26), *it));
        }
        if (rows.isEmpty())
            continue;
        lines << rule << QStringLiteral("  ") + QString::fromUtf8(section.title) << rows;
    }
    lines << rule << QString();
    return lines.join(QLatin1Char('\n'));
}

void MonitorTelemetry::process(const QList<DisplaySnapshot>& snapshots)
{
    const auto& seenKey = SettingsKeys::seenMonitorIds();
    const auto& stateKey = SettingsKeys::monitorDDCState();
    // Settings are read once per batch and written once at the end. Holding the seen list as a set
    // keeps each UUID listed once.
    const QStringList seenList = seenKey.read();
    QSet<QString> seen(seenList.begin(), seenList.end());
    StringMap state = stateKey.read();
    bool changed = false;
    // The salt is fetched at the first monitor described, so a batch with nothing to describe
    // never touches the salt setting.
    QByteArray salt;

    for (const DisplaySnapshot& s : snapshots) {
        // Stops before probing the next monitor; the rest are described at a later start.
        if (reportsEnding)
            break;
        if (!s.displayUUID) {
            Logger::log(platform::consoleLine(u"[MonitorTelemetry] Skipping display %1: no displayUUID", s.name));
            continue;
        }
        const QString& uuid = *s.displayUUID;
        const DDCCapabilities c = ddcCapabilities(s);
        if (reportsEnding)
            break; // not asked: described at a later start
        const bool wasSeen = seen.contains(uuid);
        // The "true" or "false" stored after the last probe with a known answer, or empty when
        // none was stored.
        const std::optional<QString> previous = state.contains(uuid) ? std::optional(state.value(uuid)) : std::nullopt;
        const QString now = boolText(c.any());
        bool describe = false;
        // Worked cases: unseen is described as new. Seen with "false" or no state, and control now
        // found, is described as upgraded. Seen with "true" is not described. Seen with known
        // false is never described.
        if (!wasSeen)
            describe = true;
        else if (c.known)
            // A monitor once found without control, or never probed, is described again once control is found.
            describe = c.any() && (!previous || *previous == QLatin1String("false"));

        if (describe) {
            if (salt.isEmpty())
                salt = installationSalt();
            const Parameters p = parameters(s, c, serviceDetails(s.id), salt);
            TelemetryStore::shared().send(QStringLiteral("monitor_detected_v1"), p);
            seen.insert(uuid);
            // With known false the state stays empty, so a later probe that finds control
            // describes the monitor again.
            if (c.known)
                state.insert(uuid, now);
            changed = true;
            platform::printLine(consoleReport(wasSeen ? QStringLiteral("DDC status upgraded") : QStringLiteral("New monitor"), s.name, p));
        } else {
            // State is kept current without sending. For example, "true" becoming "false" is
            // stored, so a later return of control counts as an upgrade.
            if (c.known && previous != now) {
                state.insert(uuid, now);
                changed = true;
            }
            Logger::log(platform::consoleLine(u"[MonitorTelemetry] Already seen, no status change: %1", s.name));
        }
    }
    if (changed) {
        // Sorted so the stored list has a stable order whatever order the set iterates in.
        QStringList list(seen.begin(), seen.end());
        list.sort();
        seenKey.write(list);
        stateKey.write(state);
    }
}
