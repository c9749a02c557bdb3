/*
 * Builds the simulated machine from a JSON description and answers the platform layer's questions
 * about it. fromJson reads each field through Reader, which records problems in the caller's error
 * text and suggests the known key that a mistyped one most resembles. Displays come first, then
 * DDC monitors, entry points, framebuffers, the registry, and the facets read by their own
 * parsers; any recorded failure yields no machine. refreshDerivedLocked generates framebuffers,
 * registry entries and info dictionaries from the displays, and runs again on every plug and
 * unplug. m_mutex guards the state, and display changes take m_changeMutex first so their
 * reconfiguration notices, posted after m_mutex is released, come out whole and in order.
 */
#include "platform/sim/SimMachine.h"

#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/Screens.h"
#include "platform/sim/SimConfiguration.h"
#include "platform/sim/SimFacetReader.h"
#include "platform/sim/SimNotices.h"
#include "platform/ConsoleLine.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>

namespace platform::sim {

namespace {

// The machine that currentShared hands out. It is loaded on first use, replaced by setCurrent, and
// guarded by g_currentMutex.
std::mutex g_currentMutex;
std::shared_ptr<SimMachine> g_current;

// refreshDerivedLocked skips entries with this name when it picks a display's IODisplayLocation.
const QString proxyName = QStringLiteral("DCPAVServiceProxy");
constexpr uint64_t firstEntryID = 0x100000A00; // registry entry IDs look like the system's 64-bit ones
constexpr qint64 maxCoordinate = 1'000'000;     // of a display's bounds, in points
// The only values osVersion accepts.
const std::array<int, 5> osVersions{12, 13, 14, 15, 26};
// How long after a monitor reports its display gone the machine unplugs that display.
constexpr std::chrono::milliseconds displayGoneDelay{100};

// Edits (insertions, deletions, substitutions and swaps of neighbours) turning one text into another, ignoring case.
int editDistance(const QString& from, const QString& to)
{
    // Optimal-string-alignment distance over lowercased text: "ID" and "id" are 0 apart, "mian"
    // and "main" are 1 apart (one swap), and "bounds" and "bound" are 1 apart.
    const QString a = from.toLower();
    const QString b = to.toLower();
    // d[i][j] is the distance between the first i characters of a and the first j characters of b.
    // Row 0 and column 0 count pure insertions or deletions.
    std::vector<std::vector<int>> d(size_t(a.size()) + 1, std::vector<int>(size_t(b.size()) + 1));
    for (qsizetype i = 0; i <= a.size(); ++i)
        d[i][0] = int(i);
    for (qsizetype j = 0; j <= b.size(); ++j)
        d[0][j] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // Two swapped neighbours cost 1 instead of the 2 substitutions computed above.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

// The known key a mistyped one most resembles; none when none is close (a third of its letters or fewer
// differ, and not all of them).
template <typename Keys>
std::optional<QString> closestKey(const QString& key, const Keys& known)
{
    std::optional<QString> best;
    // Starts one above the largest distance allowed, which is a third of the key's length, at
    // least 1 but below the length. A 9-letter key allows 3, a 2-letter key allows 1 and a
    // 1-letter key allows 0. An empty key gets a limit of 0 and no suggestion. Ties keep the first
    // known key, because the test is strict.
    int bestDistance = std::min<int>(std::max<int>(1, int(key.size()) / 3), int(key.size()) - 1) + 1;
    for (const char* k : known) {
        const int distance = editDistance(key, QLatin1String(k));
        if (distance < bestDistance) {
            best = QLatin1String(k);
            bestDistance = distance;
        }
    }
    return best;
}

// The facet reader, with the suggestions and number forms the machine's own fields use.
class Reader : public FacetReader {
public:
    using FacetReader::FacetReader;
    using FacetReader::object;

    // Refuses the first key of `o` that is not among `known`, suggesting the known key it most resembles.
    bool knownKeys(const QJsonObject& o, const QString& path, std::initializer_list<const char*> known)
    {
        // Returns at the first unknown key, with its path and, where a known key is close, a
        // suggestion. "buitIn" gives "is not a known field (did you mean "builtIn"?)".
        for (auto it = o.begin(); it != o.end(); ++it) {
            const QString& key = it.key();
            if (std::any_of(known.begin(), known.end(), [&](const char* k) { return key == QLatin1String(k); }))
                continue;
            QString message = QStringLiteral("is not a known field");
            if (const auto closest = closestKey(key, known))
                message += QStringLiteral(" (did you mean \"%1\"?)").arg(*closest);
            fail(path + QLatin1Char('.') + key, message);
            return false;
        }
        return true;
    }

    std::optional<uint32_t> number(const QJsonObject& o, const char* key, const QString& path)
    {
        // Reads the value as a double, so range and wholeness are checked before the cast to
        // uint32_t.
        const auto v = checked(o, key, path, [](const QJsonValue& v) { return isWhole(v, 0, UINT32_MAX); },
                               QStringLiteral("must be a whole number from 0 to 4294967295"));
        return v ? std::optional<uint32_t>(uint32_t(v->toDouble())) : std::nullopt;
    }
    std::optional<int> integer(const QJsonObject& o, const char* key, const QString& path)
    {
        const auto v = checked(o, key, path, [](const QJsonValue& v) { return isWhole(v, INT_MIN, INT_MAX); },
                               QStringLiteral("must be a whole number"));
        return v ? std::optional<int>(int(v->toDouble())) : std::nullopt;
    }
    // A whole number within [lo, hi].
    std::optional<qint64> ranged(const QJsonObject& o, const char* key, const QString& path, qint64 lo, qint64 hi)
    {
        // The message names the bounds: with 1990 and 2245 it reads "must be a whole number from
        // 1990 to 2245".
        const auto v = checked(o, key, path, [&](const QJsonValue& v) { return isWhole(v, double(lo), double(hi)); },
                               QStringLiteral("must be a whole number from %1 to %2").arg(lo).arg(hi));
        return v ? std::optional<qint64>(qint64(v->toDouble())) : std::nullopt;
    }
    std::optional<double> fraction(const QJsonObject& o, const char* key, const QString& path)
    {
        // Both ends are included, and integers such as 1 count.
        const auto v = checked(o, key, path, [](const QJsonValue& v) { return v.isDouble() && v.toDouble() >= 0 && v.toDouble() <= 1; },
                               QStringLiteral("must be a number from 0 to 1"));
        return v ? std::optional<double>(v->toDouble()) : std::nullopt;
    }
    // An object field; none when absent or null (tell those apart with the raw value where it matters).
    std::optional<QJsonObject> object(const QJsonObject& o, const char* key, const QString& path, const QString& what)
    {
        const auto v = checked(o, key, path, [](const QJsonValue& v) { return v.isObject(); }, what);
        return v ? std::optional<QJsonObject>(v->toObject()) : std::nullopt;
    }

private:
    // The field's value when present and `valid`; none when absent or null, or (after failing) invalid.
    template <typename Valid>
    std::optional<QJsonValue> checked(const QJsonObject& o, const char* key, const QString& path, Valid valid, const QString& message)
    {
        // Null counts as absent, so a field given as null takes its caller's default.
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        // An invalid value also yields none. Callers go on with their default, and the recorded
        // failure makes fromJson return no machine.
        if (!valid(v)) {
            fail(path + QLatin1Char('.') + QLatin1String(key), message);
            return std::nullopt;
        }
        return v;
    }
    // Compared as doubles first: converting one out of range (1e300) to an integer is undefined.
    static bool isWhole(const QJsonValue& v, double lo, double hi)
    {
        const double d = v.toDouble();
        // 2.5 fails the truncation test, 4294967296 fails the range of number(), and a string
        // fails isDouble.
        return v.isDouble() && d >= lo && d <= hi && d == std::trunc(d);
    }
};

// What a display's description says beyond SimDisplay, for the steps that need the whole machine.
struct ParsedDisplay {
    SimDisplay display;
    std::optional<QVariantMap> infoOverride; // none: "info": null
    // The raw "ddc" object, turned into a monitor in fromJson once every display has been read.
    std::optional<QJsonObject> ddc;
    // The path of the "ddc" object, used in error messages.
    QString ddcPath;
};

// Keys name codes in hex with "0x" or in decimal, so "0x10" and "16" are the same code and the
// second one is refused. Each entry holds max (default 100) and current (default 0), both from 0
// to 0xFFFF.
std::optional<SimVcpTable> parseVcpTable(const QJsonObject& vcp, const QString& path, Reader& r)
{
    SimVcpTable table;
    std::map<uint8_t, QString> given; // each code and the key that gave it
    for (auto it = vcp.begin(); it != vcp.end(); ++it) {
        const QString keyPath = path + QLatin1Char('.') + it.key();
        bool ok = false;
        // "0x" alone, "-1" and "1e2" fail because toUInt rejects them, and "0x100" fails because
        // 256 is above 0xFF.
        const uint code = it.key().startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? it.key().mid(2).toUInt(&ok, 16)
                                                                                         : it.key().toUInt(&ok, 10);
        if (!ok || code > 0xFF) {
            r.fail(keyPath, QStringLiteral("must name a VCP code from 0x00 to 0xFF (\"0x10\" or \"16\")"));
            return std::nullopt;
        }
        if (const auto other = given.find(uint8_t(code)); other != given.end()) {
            r.fail(keyPath, QStringLiteral("names the same VCP code as \"%1\"").arg(other->second));
            return std::nullopt;
        }
        given.emplace(uint8_t(code), it.key());
        if (!it.value().isObject()) {
            r.fail(keyPath, QStringLiteral("must be an object with max and current"));
            return std::nullopt;
        }
        const QJsonObject entry = it.value().toObject();
        if (!r.knownKeys(entry, keyPath, {"max", "current"}))
            return std::nullopt;
        const uint16_t maximum = uint16_t(r.ranged(entry, "max", keyPath, 0, 0xFFFF).value_or(100));
        const uint16_t current = uint16_t(r.ranged(entry, "current", keyPath, 0, 0xFFFF).value_or(0));
        // A maximum of 0 stands for a monitor that reports no range, as some do.
        if (maximum > 0 && current > maximum) {
            r.fail(keyPath + QStringLiteral(".current"), QStringLiteral("%1 is above the maximum %2").arg(current).arg(maximum));
            return std::nullopt;
        }
        table[uint8_t(code)] = {maximum, current};
    }
    return table;
}

std::shared_ptr<SimMonitor> parseMonitor(uint32_t displayID, const QJsonObject& ddc, const QString& path, Reader& r)
{
    if (!r.knownKeys(ddc, path, {"vcp", "alternateInputs", "faults"}))
        return nullptr;
    const bool alternate = r.boolean(ddc, "alternateInputs", path).value_or(false);
    // Starts from the default table. A described vcp table replaces it whole rather than adding to
    // it.
    SimVcpTable table = SimMonitor::defaultVcpTable(alternate);
    if (const auto vcp = r.object(ddc, "vcp", path, QStringLiteral("must be an object of VCP codes"))) {
        if (auto given = parseVcpTable(*vcp, path + QStringLiteral(".vcp"), r))
            table = *given;
        // With alternate inputs, the alternate-input code is taken back from the default table
        // when the described table leaves it out.
        if (alternate && !table.count(SimMonitor::alternateInputCode))
            table[SimMonitor::alternateInputCode] = SimMonitor::defaultVcpTable(true).at(SimMonitor::alternateInputCode);
    }
    SimFaults faults;
    if (const auto f = r.object(ddc, "faults", path, QStringLiteral("must be an object"))) {
        const QString fp = path + QStringLiteral(".faults");
        // A failure here is recorded in the reader and the fields below are still read; fromJson
        // then returns no machine.
        r.knownKeys(*f, fp, {"noReply", "badChecksum", "wrongCode", "failFirstWrites", "failFirstReads", "latencyMs", "unplugged"});
        faults.noReply = r.boolean(*f, "noReply", fp).value_or(false);
        faults.badChecksum = r.boolean(*f, "badChecksum", fp).value_or(false);
        faults.wrongCode = r.boolean(*f, "wrongCode", fp).value_or(false);
        faults.failFirstWrites = int(r.ranged(*f, "failFirstWrites", fp, 0, INT_MAX).value_or(0));
        faults.failFirstReads = int(r.ranged(*f, "failFirstReads", fp, 0, INT_MAX).value_or(0));
        faults.latencyMs = int(r.ranged(*f, "latencyMs", fp, 0, INT_MAX).value_or(0));
        faults.unplugged = r.boolean(*f, "unplugged", fp).value_or(false);
    }
    return std::make_shared<SimMonitor>(displayID, std::move(table), alternate, faults);
}

std::optional<QByteArray> parseHex(const QString& text)
{
    QString digits = text;
    // Spaces are dropped first, so "00 FF" and "00FF" give the same two bytes. An odd number of
    // digits, or any other character, gives none.
    digits.remove(QLatin1Char(' '));
    if (digits.size() % 2 != 0)
        return std::nullopt;
    for (QChar c : digits)
        if (!isxdigit(c.toLatin1()))
            return std::nullopt;
    return QByteArray::fromHex(digits.toLatin1());
}

std::optional<ParsedDisplay> parseDisplay(const QJsonValue& value, const QString& path, Reader& r)
{
    // Returns early only for a non-object, an unknown key or a missing id. Other problems are
    // recorded in the reader and parsing goes on, so later fields still get their defaults.
    if (!value.isObject()) {
        r.fail(path, QStringLiteral("must be an object"));
        return std::nullopt;
    }
    const QJsonObject o = value.toObject();
    if (!r.knownKeys(o, path,
                     {"id", "builtIn", "main", "online", "vendor", "model", "serial", "uuid", "gpu", "productName", "bounds",
                      "info", "manufactured", "imageSize", "transport", "edid", "edidBytes", "nativeBrightness", "ioDisplay",
                      "screen", "rotation", "ddc", "gamma", "edr", "realScreen",
                      "hdr"}))
        return std::nullopt;
    ParsedDisplay parsed;
    SimDisplay& d = parsed.display;
    const auto id = r.number(o, "id", path);
    if (!id) {
        r.fail(path + QStringLiteral(".id"), QStringLiteral("is required"));
        return std::nullopt;
    }
    d.id = *id;
    d.builtIn = r.boolean(o, "builtIn", path).value_or(false);
    d.main = r.boolean(o, "main", path).value_or(false);
    d.online = r.boolean(o, "online", path).value_or(true);
    // A missing vendor or model stays noNumber. connectionInfo and the product attributes leave it
    // out, and generatedEdid writes it as 0.
    d.vendor = r.number(o, "vendor", path).value_or(noNumber);
    d.model = r.number(o, "model", path).value_or(noNumber);
    d.serial = r.number(o, "serial", path).value_or(0);
    d.uuid = r.text(o, "uuid", path);
    if (d.uuid && QUuid::fromString(*d.uuid).isNull())
        r.fail(path + QStringLiteral(".uuid"), QStringLiteral("must be a UUID such as 37D8832A-2D66-02CA-B9F7-8F30A301B230"));
    d.gpu = r.text(o, "gpu", path);
    d.productName = r.text(o, "productName", path);

    const QJsonValue bounds = o.value(QStringLiteral("bounds"));
    // Missing edges take defaults: {"width": 2560} gives 0, 0, 2560 by 1080. Width and height must
    // be at least 1.
    if (bounds.isObject()) {
        // Kept well inside 32 bits, so that edges, sums of edges and turned frames all fit an int.
        const QJsonObject b = bounds.toObject();
        const QString bp = path + QStringLiteral(".bounds");
        r.knownKeys(b, bp, {"x", "y", "width", "height"});
        d.bounds = QRect(int(r.ranged(b, "x", bp, -maxCoordinate, maxCoordinate).value_or(0)),
                         int(r.ranged(b, "y", bp, -maxCoordinate, maxCoordinate).value_or(0)),
                         int(r.ranged(b, "width", bp, 1, maxCoordinate).value_or(1920)),
                         int(r.ranged(b, "height", bp, 1, maxCoordinate).value_or(1080)));
    } else if (bounds.isUndefined() || bounds.isNull()) {
        d.bounds = QRect(0, 0, 1920, 1080);
    } else {
        r.fail(path + QStringLiteral(".bounds"), QStringLiteral("must be an object with x, y, width and height"));
    }

    // "info": null means the system gives no info dictionary; otherwise its entries go over the derived ones.
    const QJsonValue info = o.value(QStringLiteral("info"));
    // With info absent, the empty override keeps every derived entry. An object's entries replace
    // derived ones, and withOverrides removes any entry the object gives as null.
    if (info.isNull())
        parsed.infoOverride.reset();
    else if (info.isUndefined() || info.isObject())
        parsed.infoOverride = info.toObject().toVariantMap();
    else
        r.fail(path + QStringLiteral(".info"), QStringLiteral("must be an object or null"));

    if (const auto m = r.object(o, "manufactured", path, QStringLiteral("must be an object with year and week"))) {
        const QString mp = path + QStringLiteral(".manufactured");
        r.knownKeys(*m, mp, {"year", "week"});
        // Missing fields keep the display's own defaults. The year range from 1990 to 2245 keeps
        // year - 1990 within the single byte that generatedEdid and edidUUID write.
        d.yearManufactured = int(r.ranged(*m, "year", mp, 1990, 2245).value_or(d.yearManufactured));
        d.weekManufactured = int(r.ranged(*m, "week", mp, 0, 255).value_or(d.weekManufactured));
    }
    if (const auto s = r.object(o, "imageSize", path, QStringLiteral("must be an object with width and height (mm)"))) {
        const QString sp = path + QStringLiteral(".imageSize");
        r.knownKeys(*s, sp, {"width", "height"});
        // Up to 2550 mm, so the size in centimetres written into the EDID, 2550 / 10 = 255, fits
        // one byte.
        d.imageSize = QSize(int(r.ranged(*s, "width", sp, 0, 2550).value_or(d.imageSize.width())),
                            int(r.ranged(*s, "height", sp, 0, 2550).value_or(d.imageSize.height())));
    }
    if (const auto t = r.text(o, "transport", path))
        d.transport = *t;

    // Read after the bounds, manufacture date, image size, serial and product name, because the
    // generated EDID is built from them.
    if (const auto hex = r.text(o, "edid", path)) {
        if (const auto bytes = parseHex(*hex))
            d.edid = *bytes;
        else
            r.fail(path + QStringLiteral(".edid"), QStringLiteral("must be pairs of hexadecimal digits (spaces allowed)"));
    } else {
        d.edid = generatedEdid(d);
    }
    if (const auto n = r.number(o, "edidBytes", path))
        d.edidBytes = *n;

    // Built-in panels and Apple displays have a native brightness unless the description says otherwise.
    const QJsonValue native = o.value(QStringLiteral("nativeBrightness"));
    // Absent gives built-in displays and displays of vendor 1552 the default native brightness.
    // Null leaves the display's own default. An object sets level (default 0.5) and canChange
    // (default true).
    if (native.isUndefined()) {
        if (d.builtIn || d.vendor == 1552)
            d.nativeBrightness = SimNativeBrightness{};
    } else if (native.isObject()) {
        const QString np = path + QStringLiteral(".nativeBrightness");
        const QJsonObject n = native.toObject();
        r.knownKeys(n, np, {"level", "canChange"});
        d.nativeBrightness = SimNativeBrightness{float(r.fraction(n, "level", np).value_or(0.5)),
                                                 r.boolean(n, "canChange", np).value_or(true)};
    } else if (!native.isNull()) {
        r.fail(path + QStringLiteral(".nativeBrightness"), QStringLiteral("must be an object with level and canChange, or null"));
    }

    const QJsonValue ioDisplay = o.value(QStringLiteral("ioDisplay"));
    // Null means the display has no IODisplay object. An object may carry an info map, and absent
    // keeps the defaults.
    if (ioDisplay.isNull()) {
        d.hasIODisplay = false;
    } else if (ioDisplay.isObject()) {
        const QString ip = path + QStringLiteral(".ioDisplay");
        r.knownKeys(ioDisplay.toObject(), ip, {"info"});
        if (const auto i = r.object(ioDisplay.toObject(), "info", ip, QStringLiteral("must be an object")))
            d.ioDisplayInfo = i->toVariantMap();
    } else if (!ioDisplay.isUndefined()) {
        r.fail(path + QStringLiteral(".ioDisplay"), QStringLiteral("must be an object or null"));
    }

    if (const auto screen = r.object(o, "screen", path, QStringLiteral("must be an object of device-description entries")))
        d.screen = screen->toVariantMap();

    const QJsonValue rotation = o.value(QStringLiteral("rotation"));
    // Null takes rotation support away, so setOrientation refuses the display. An object sets
    // whether the display can rotate (default true) and its starting angle.
    if (rotation.isNull()) {
        d.rotation.reset();
    } else if (rotation.isObject()) {
        const QString rp = path + QStringLiteral(".rotation");
        const QJsonObject ro = rotation.toObject();
        r.knownKeys(ro, rp, {"canRotate", "degrees"});
        d.rotation->canRotate = r.boolean(ro, "canRotate", rp).value_or(true);
        if (const auto degrees = r.integer(ro, "degrees", rp)) {
            // Only 0, 90, 180 and 270 pass; -90 and 450 fail.
            if (*degrees % 90 == 0 && *degrees >= 0 && *degrees < 360)
                d.rotation->degrees = *degrees;
            else
                r.fail(rp + QStringLiteral(".degrees"), QStringLiteral("must be 0, 90, 180 or 270"));
        }
    } else if (!rotation.isUndefined()) {
        r.fail(path + QStringLiteral(".rotation"), QStringLiteral("must be an object with canRotate and degrees, or null"));
    }

    // A problem comes back as a path and a message.
    if (const auto problem = parseScreenOutputFacts(o, path, d.output))
        r.fail(problem->first, problem->second);

    const QJsonValue ddc = o.value(QStringLiteral("ddc"));
    // Kept raw with its path; fromJson builds the monitor after all displays have been read.
    if (ddc.isObject()) {
        parsed.ddc = ddc.toObject();
        parsed.ddcPath = path + QStringLiteral(".ddc");
    } else if (!ddc.isUndefined() && !ddc.isNull()) {
        r.fail(path + QStringLiteral(".ddc"), QStringLiteral("must be an object (a DDC monitor) or null (none)"));
    }
    return parsed;
}

// The display a field names; fails when the machine has no such display.
std::optional<uint32_t> displayReference(const QJsonObject& o, const QString& path, const QSet<uint32_t>& ids, Reader& r)
{
    // Absent or null means no display. An id that is not among the machine's displays fails.
    const auto id = r.number(o, "display", path);
    if (id && !ids.contains(*id)) {
        r.fail(path + QStringLiteral(".display"), QStringLiteral("names no display of the machine (%1)").arg(*id));
        return std::nullopt;
    }
    return id;
}

std::vector<SimI2CBus> defaultBuses(const SimDisplay* display)
{
    // No display, or a built-in one, gets no I2C buses; any other display gets one default bus.
    if (!display || display->builtIn)
        return {};
    return {SimI2CBus{}};
}

std::optional<SimFramebuffer> parseFramebuffer(const QJsonValue& value, const QString& path, const QSet<uint32_t>& ids,
                                               const std::vector<ParsedDisplay>& displays, Reader& r)
{
    if (!value.isObject()) {
        r.fail(path, QStringLiteral("must be an object"));
        return std::nullopt;
    }
    const QJsonObject o = value.toObject();
    if (!r.knownKeys(o, path, {"display", "buses", "info"}))
        return std::nullopt;
    SimFramebuffer fb;
    fb.displayID = displayReference(o, path, ids, r);
    const SimDisplay* display = nullptr;
    // display stays null when the framebuffer names none, so the default bus list is empty.
    for (const ParsedDisplay& p : displays)
        if (fb.displayID && p.display.id == *fb.displayID)
            display = &p.display;

    const QJsonValue buses = o.value(QStringLiteral("buses"));
    // An explicit array replaces the buses the named display would get by default.
    if (buses.isUndefined() || buses.isNull()) {
        fb.buses = defaultBuses(display);
    } else if (!buses.isArray()) {
        r.fail(path + QStringLiteral(".buses"), QStringLiteral("must be an array"));
    } else {
        const QJsonArray array = buses.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            const QString bp = path + QStringLiteral(".buses[%1]").arg(i);
            if (!array.at(i).isObject()) {
                r.fail(bp, QStringLiteral("must be an object"));
                return std::nullopt;
            }
            const QJsonObject b = array.at(i).toObject();
            if (!r.knownKeys(b, bp, {"transactionTypes", "fail"}))
                return std::nullopt;
            SimI2CBus bus;
            // Null removes the transaction-type mask, and absent keeps SimI2CBus's default.
            if (b.value(QStringLiteral("transactionTypes")).isNull())
                bus.transactionTypes.reset();
            else if (const auto mask = r.number(b, "transactionTypes", bp))
                bus.transactionTypes = *mask;
            if (const auto fail = r.text(b, "fail", bp)) {
                if (*fail == QLatin1String("copy"))
                    bus.fail = SimI2CBus::Fault::copy;
                else if (*fail == QLatin1String("open"))
                    bus.fail = SimI2CBus::Fault::open;
                else if (*fail == QLatin1String("send"))
                    bus.fail = SimI2CBus::Fault::send;
                else
                    r.fail(bp + QStringLiteral(".fail"), QStringLiteral("must be \"copy\", \"open\" or \"send\""));
            }
            fb.buses.push_back(bus);
        }
    }

    const QJsonValue info = o.value(QStringLiteral("info"));
    // Null sets noInfo, an object replaces the info, and absent keeps the default.
    if (info.isNull())
        fb.noInfo = true;
    else if (info.isObject())
        fb.info = info.toObject().toVariantMap();
    else if (!info.isUndefined())
        r.fail(path + QStringLiteral(".info"), QStringLiteral("must be an object or null"));
    return fb;
}

std::optional<SimRegistryEntry> parseRegistryEntry(const QJsonValue& value, const QString& path, qsizetype index,
                                                   const QSet<uint32_t>& ids, Reader& r)
{
    if (!value.isObject()) {
        r.fail(path, QStringLiteral("must be an object"));
        return std::nullopt;
    }
    const QJsonObject o = value.toObject();
    if (!r.knownKeys(o, path, {"name", "path", "properties", "display"}))
        return std::nullopt;
    SimRegistryEntry e;
    // Described entries get IDs in array order from firstEntryID: the entry at index 2 is
    // 0x100000A02.
    e.entry.entryID = firstEntryID + uint64_t(index);
    const QJsonValue name = o.value(QStringLiteral("name"));
    // The name must be present but may be null, in which case text() gives none.
    if (name.isUndefined()) {
        r.fail(path + QStringLiteral(".name"), QStringLiteral("is required (null for an entry whose name cannot be read)"));
        return std::nullopt;
    }
    e.entry.name = r.text(o, "name", path);
    // The default path joins the index and the name: index 2 named "fb" gets
    // "IOService:/entry2/fb", and a null name leaves the path ending in "/".
    e.entry.path = r.text(o, "path", path)
                       .value_or(QStringLiteral("IOService:/entry%1/%2").arg(index).arg(e.entry.name.value_or(QString())));
    if (const auto p = r.object(o, "properties", path, QStringLiteral("must be an object")))
        e.entry.properties = p->toVariantMap();
    e.displayID = displayReference(o, path, ids, r);
    return e;
}

// A display's framebuffer entry, then the proxy of its AV service, on the given port with the given entry IDs.
std::array<SimRegistryEntry, 2> generatedRegistryEntries(const SimDisplay& d, int port, uint64_t firstID)
{
    // Both entries share a parent path made from the port: port 0 sits at 28200000 and each later
    // port is 0x400000 further on, so port 1 is at 28600000. The framebuffer takes firstID and the
    // proxy takes firstID + 1.
    const QString name = d.builtIn ? QStringLiteral("AppleCLCD2") : QStringLiteral("IOMobileFramebufferShim");
    const QString parent = QStringLiteral("IOService:/AppleARMPE/arm-io@10F00000/AppleT810xIO/dispext%1@%2")
                               .arg(port)
                               .arg(QString::number(0x28200000 + port * 0x400000, 16).toUpper());

    // The manufacturer, product name and serial appear only when they are known.
    QVariantMap product{{QStringLiteral("AlphanumericSerialNumber"), QString()}};
    if (d.vendor != noNumber)
        product.insert(QStringLiteral("ManufacturerID"), pnpManufacturerID(d.vendor));
    if (d.productName)
        product.insert(QStringLiteral("ProductName"), *d.productName);
    if (d.serial != 0)
        product.insert(QStringLiteral("SerialNumber"), qint64(d.serial));

    SimRegistryEntry framebuffer;
    framebuffer.entry.entryID = firstID;
    framebuffer.entry.name = name;
    framebuffer.entry.path = parent + QLatin1Char('/') + name;
    framebuffer.entry.properties = {
        {QStringLiteral("EDID UUID"), edidUUID(d)},
        {QStringLiteral("DisplayAttributes"), QVariantMap{{QStringLiteral("ProductAttributes"), product}}},
        {QStringLiteral("Transport"),
         QVariantMap{{QStringLiteral("Upstream"), QStringLiteral("DP")}, {QStringLiteral("Downstream"), d.transport}}},
    };
    framebuffer.displayID = d.id;

    SimRegistryEntry proxy;
    proxy.entry.entryID = firstID + 1;
    proxy.entry.name = proxyName;
    proxy.entry.path = parent + QLatin1Char('/') + proxyName;
    proxy.entry.properties = {
        {QStringLiteral("Location"), d.builtIn ? QStringLiteral("Embedded") : QStringLiteral("External")}};
    proxy.displayID = d.id;
    return {framebuffer, proxy};
}

// Positions here are slots of m_entryPoints. fromJson stores by position in this array,
// entryPointState indexes by the EntryPoint value, and the IODisplayBrightnessParameter accessors
// use the last slot, so this order and the enum's must agree.
const std::array<const char*, 7> entryPointKeys{
    "DisplayServicesGetBrightness",   "DisplayServicesSetBrightness",   "DisplayServicesCanChangeBrightness",
    "DisplayServicesBrightnessChanged", "CoreDisplayGetUserBrightness", "CoreDisplaySetUserBrightness",
    "IODisplayBrightnessParameter",
};

QString hex2(int v)
{
    // The low byte as two upper-case hex digits: 10 gives "0A" and 300 gives "2C".
    return QStringLiteral("%1").arg(v & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
}

} // namespace

QByteArray generatedEdid(const SimDisplay& d)
{
    // Builds one 128-byte EDID block from the display's facts. The vendor goes high byte first at
    // 8 and 9, the model low byte first at 10 and 11, and the serial low byte first at 12 to 15.
    // Week and year - 1990 go at 16 and 17, and the image size in centimetres at 21 and 22, so 600
    // by 340 mm gives 60 and 34. The last byte is the checksum.
    QByteArray e(128, '\0');
    const auto put = [&e](int at, int value) { e[at] = char(uint8_t(value)); };
    const uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    for (int i = 0; i < 8; ++i)
        put(i, header[i]);
    // noNumber is written as 0.
    const uint32_t vendor = d.vendor == noNumber ? 0 : d.vendor;
    const uint32_t model = d.model == noNumber ? 0 : d.model;
    put(8, vendor >> 8);
    put(9, vendor);
    put(10, model);
    put(11, model >> 8);
    for (int i = 0; i < 4; ++i)
        put(12 + i, d.serial >> (8 * i));
    put(16, d.weekManufactured);
    put(17, d.yearManufactured - 1990);
    put(18, 1);
    put(19, 4);
    put(20, 0xB5); // digital, 10 bits per colour, DisplayPort
    put(21, d.imageSize.width() / 10);
    put(22, d.imageSize.height() / 10);
    put(23, 0x78); // gamma 2.2
    put(24, 0x3A);
    const uint8_t chromaticity[10] = {0xEE, 0x91, 0xA3, 0x54, 0x4C, 0x99, 0x26, 0x0F, 0x50, 0x54};
    for (int i = 0; i < 10; ++i)
        put(25 + i, chromaticity[i]);
    for (int i = 38; i < 54; ++i)
        put(i, 0x01); // unused standard timings

    // The preferred timing: the display's size at about 60 Hz with reduced blanking.
    const int h = std::clamp(d.bounds.width(), 1, 4095);
    const int v = std::clamp(d.bounds.height(), 1, 4095);
    const int hBlank = 160;
    const int vBlank = std::max(30, v / 30);
    const int clock = int(std::min<qint64>(qint64(h + hBlank) * (v + vBlank) * 60 / 10000, 0xFFFF));
    // 1920 is 0x780, so byte 2 is 0x80, and byte 4 packs 7 above the blanking's high nibble 0,
    // giving 0x70.
    const uint8_t dtd[18] = {uint8_t(clock), uint8_t(clock >> 8), uint8_t(h), uint8_t(hBlank),
                             uint8_t(((h >> 8) << 4) | (hBlank >> 8)), uint8_t(v), uint8_t(vBlank),
                             uint8_t(((v >> 8) << 4) | (vBlank >> 8)), 48, 32, 0x35, 0x00,
                             uint8_t(d.imageSize.width()), uint8_t(d.imageSize.height()),
                             uint8_t(((d.imageSize.width() >> 8) << 4) | ((d.imageSize.height() >> 8) & 0x0F)), 0, 0, 0x1A};
    for (int i = 0; i < 18; ++i)
        put(54 + i, dtd[i]);

    // The tag goes at offset 3 and the text from offset 5. The text is cut to 13 Latin-1 bytes; a
    // shorter one ends with a newline and is padded with spaces, so "Studio" becomes "Studio\n"
    // followed by six spaces.
    const auto textDescriptor = [&](int at, uint8_t tag, const QString& text) {
        put(at + 3, tag);
        QByteArray t = text.toLatin1().left(13);
        if (t.size() < 13)
            t.append('\n');
        while (t.size() < 13)
            t.append(' ');
        for (int i = 0; i < 13; ++i)
            put(at + 5 + i, uint8_t(t[i]));
    };
    // A slot with no text still gets a tag, so each of the three descriptor slots carries one.
    const auto dummyDescriptor = [&](int at) { put(at + 3, 0x10); };
    if (d.productName)
        textDescriptor(72, 0xFC, *d.productName);
    else
        dummyDescriptor(72);
    if (d.serial != 0)
        textDescriptor(90, 0xFF, QString::number(d.serial));
    else
        dummyDescriptor(90);
    dummyDescriptor(108);

    // Sums the first 127 bytes modulo 256, and the last byte brings the total to 0. A sum of 0x37
    // gives 0xC9, and a sum of 0 gives 256, which wraps to 0.
    uint8_t sum = 0;
    for (int i = 0; i < 127; ++i)
        sum = uint8_t(sum + uint8_t(e[i]));
    put(127, uint8_t(256 - sum));
    return e;
}

QString pnpManufacturerID(uint32_t vendor)
{
    // noNumber gives empty text.
    if (vendor == noNumber)
        return QString();
    QString id;
    // Three 5-bit letters from bits 10–14, 5–9 and 0–4, each added to '@' so that 1 is 'A': 0x0421
    // gives "AAA".
    for (int shift : {10, 5, 0})
        id.append(QChar(char('@' + ((vendor >> shift) & 0x1F))));
    return id;
}

QString edidUUID(const SimDisplay& d)
{
    // Vendor, product (low byte first), week and year, and size sit at characters 0, 4, 19 and 30.
    const QString vendor = hex2(int((d.vendor >> 8) & 0xFF)) + hex2(int(d.vendor & 0xFF));
    return vendor + hex2(int(d.model & 0xFF)) + hex2(int((d.model >> 8) & 0xFF)) + QStringLiteral("-0000-0000-")
        + hex2(d.weekManufactured) + hex2(d.yearManufactured - 1990) + QStringLiteral("-0104B5")
        + hex2(d.imageSize.width() / 10) + hex2(d.imageSize.height() / 10) + QStringLiteral("78");
}

QVariantMap connectionInfo(const SimDisplay& d, bool withProductName)
{
    // Holds only known facts: a noNumber vendor or model and a serial of 0 are left out. The
    // product name is added as an en_US entry only when asked for and present.
    QVariantMap info;
    if (d.vendor != noNumber)
        info.insert(QStringLiteral("DisplayVendorID"), qint64(d.vendor));
    if (d.model != noNumber)
        info.insert(QStringLiteral("DisplayProductID"), qint64(d.model));
    if (d.serial != 0)
        info.insert(QStringLiteral("DisplaySerialNumber"), qint64(d.serial));
    if (withProductName && d.productName)
        info.insert(QStringLiteral("DisplayProductName"), QVariantMap{{QStringLiteral("en_US"), *d.productName}});
    return info;
}

QVariantMap withOverrides(QVariantMap base, const QVariantMap& overrides)
{
    // A null value removes the key and any other value sets it: base {A: 1, B: 2} with overrides
    // {B: null, C: 3} gives {A: 1, C: 3}.
    for (auto it = overrides.begin(); it != overrides.end(); ++it) {
        if (it.value().isNull())
            base.remove(it.key());
        else
            base.insert(it.key(), it.value());
    }
    return base;
}

std::shared_ptr<SimMachine> SimMachine::fromJson(const QByteArray& json, QString* error)
{
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (error) {
            // Where an editor shows it: lines and columns from 1, a column counting characters rather than bytes.
            const QByteArray before = json.left(std::clamp<qsizetype>(parseError.offset, 0, json.size()));
            const qsizetype lineStart = before.lastIndexOf('\n') + 1;
            *error = QStringLiteral("not valid JSON at line %1, column %2: %3")
                         .arg(before.count('\n') + 1)
                         .arg(QString::fromUtf8(before.mid(lineStart)).toUcs4().size() + 1)
                         .arg(parseError.errorString());
        }
        return nullptr;
    }
    if (!doc.isObject()) {
        if (error)
            *error = QStringLiteral("the description must be a JSON object");
        return nullptr;
    }
    const QJsonObject root = doc.object();
    const QString m = QStringLiteral("machine");
    // The reader writes failures into error.
    Reader r(error);
    auto machine = std::make_shared<SimMachine>();
    // The result is not checked here. An unknown key is recorded, and the final check then fails.
    r.knownKeys(root, m,
                {"architecture", "osVersion", "displays", "brightnessEntryPoints", "ioDisplayEnumerationFails",
                 "monitorPanelUnavailable", "framebufferEnumerationFails", "i2cEnumerationFails", "framebuffers", "registry",
                 "registryWalkFails", "platformModel", "audio",
                 "colorProfiles", "referenceModes", "displayModes", "displayConfiguration",
                 "hdrUnavailable",
                 "appearance", "nightShift", "trueTone", "pointer", "levelIndicator",
                 "accessibility",
                 "powerSource", "powerNoticesUnavailable", "location"});

    if (const auto arch = r.text(root, "architecture", m)) {
        if (*arch != QLatin1String("arm64") && *arch != QLatin1String("x86_64"))
            r.fail(QStringLiteral("machine.architecture"), QStringLiteral("must be \"arm64\" or \"x86_64\""));
        // Stored even when refused; the recorded failure discards the machine.
        machine->m_architecture = *arch;
    }
    if (const auto os = r.integer(root, "osVersion", m)) {
        if (std::find(osVersions.begin(), osVersions.end(), *os) == osVersions.end())
            r.fail(QStringLiteral("machine.osVersion"), QStringLiteral("must be 12, 13, 14, 15 or 26"));
        machine->m_osVersion = *os;
    }

    const QJsonValue displays = root.value(QStringLiteral("displays"));
    if (!displays.isUndefined() && !displays.isArray())
        r.fail(QStringLiteral("machine.displays"), QStringLiteral("must be an array"));
    QSet<uint32_t> seen;
    std::map<QUuid, uint32_t> uuids; // each UUID and the display that has it
    std::vector<ParsedDisplay> parsed;
    const QJsonArray array = displays.toArray();
    // Stops at the first display that cannot be read at all. Problems within a display are
    // recorded and the loop goes on.
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QString path = QStringLiteral("machine.displays[%1]").arg(i);
        auto d = parseDisplay(array.at(i), path, r);
        if (!d)
            break;
        if (seen.contains(d->display.id))
            r.fail(path + QStringLiteral(".id"), QStringLiteral("%1 is used by another display").arg(d->display.id));
        seen.insert(d->display.id);
        if (d->display.uuid) {
            // Compared as parsed UUIDs, so the same UUID written in other letter case still
            // collides.
            const auto [other, fresh] = uuids.emplace(QUuid::fromString(*d->display.uuid), d->display.id);
            if (!fresh)
                r.fail(path + QStringLiteral(".uuid"), QStringLiteral("is the UUID of display %1 too").arg(other->second));
        }
        parsed.push_back(*d);
    }
    // m_displays is filled before the steps below that use the display list.
    for (const ParsedDisplay& p : parsed)
        machine->m_displays.push_back(p.display);

    for (const ParsedDisplay& p : parsed) {
        machine->m_screenOutput.describe(p.display.id, p.display.output);
        // Every parsed display gets an entry here, including the none given by "info": null, which
        // refreshDerivedLocked reads.
        machine->m_infoOverrides[p.display.id] = p.infoOverride;
        if (!p.ddc)
            continue;
        auto monitor = parseMonitor(p.display.id, *p.ddc, p.ddcPath, r);
        if (monitor) {
            // The monitor starts attached only when its display is online.
            monitor->setAttached(p.display.online);
            // A monitor turned off or switched to another input leaves the screens as if unplugged, a moment
            // later: as a real one takes to drop its link, so the repeats of the message still reach it.
            monitor->setDisplayGoneHandler([weak = std::weak_ptr<SimMachine>(machine), id = p.display.id] {
                Clock::shared().after(displayGoneDelay, [weak, id] {
                    if (const auto owner = weak.lock())
                        owner->unplug(id);
                });
            });
        }
        machine->m_monitors[p.display.id] = monitor;
    }

    // Private brightness entry points.
    machine->m_entryPoints.fill(EntryPointState::present);
    if (const auto eps = r.object(root, "brightnessEntryPoints", m, QStringLiteral("must be an object"))) {
        const QString ep = QStringLiteral("machine.brightnessEntryPoints");
        for (auto it = eps->begin(); it != eps->end(); ++it) {
            const auto known = std::find_if(entryPointKeys.begin(), entryPointKeys.end(),
                                            [&](const char* k) { return it.key() == QLatin1String(k); });
            if (known == entryPointKeys.end()) {
                QString message = QStringLiteral("is not a brightness entry point");
                if (const auto closest = closestKey(it.key(), entryPointKeys))
                    message += QStringLiteral(" (did you mean \"%1\"?)").arg(*closest);
                r.fail(ep + QLatin1Char('.') + it.key(), message);
                // Stops at the first key that names no entry point.
                break;
            }
            // A value that is not a string reads as empty text and fails the check below.
            const QString state = it.value().toString();
            EntryPointState s = EntryPointState::present;
            if (state == QLatin1String("absent"))
                s = EntryPointState::absent;
            else if (state == QLatin1String("failing"))
                s = EntryPointState::failing;
            else if (state != QLatin1String("present"))
                r.fail(ep + QLatin1Char('.') + it.key(), QStringLiteral("must be \"present\", \"absent\" or \"failing\""));
            machine->m_entryPoints[size_t(known - entryPointKeys.begin())] = s;
        }
    }
    machine->m_ioDisplayEnumerationFails = r.boolean(root, "ioDisplayEnumerationFails", m).value_or(false);

    machine->m_monitorPanelUnavailable = r.boolean(root, "monitorPanelUnavailable", m).value_or(false);

    QString facetError;
    // Runs only while nothing has failed, so the first problem's text stays in error. Facet errors
    // arrive as "path: message" and are split at the first ": ", with the rest kept whole as the
    // message.
    if (!r.failed() && !(machine->m_colorProfiles = SimColorProfiles::parse(root.value(QStringLiteral("colorProfiles")), seen, &facetError)))
        r.fail(facetError.section(QStringLiteral(": "), 0, 0), facetError.section(QStringLiteral(": "), 1, -1));
    if (!r.failed() && !(machine->m_referenceModes = SimReferenceModes::parse(root.value(QStringLiteral("referenceModes")), seen, &facetError)))
        r.fail(facetError.section(QStringLiteral(": "), 0, 0), facetError.section(QStringLiteral(": "), 1, -1));

    // Intel framebuffers: as described, or one per online display.
    machine->m_framebufferEnumerationFails = r.boolean(root, "framebufferEnumerationFails", m).value_or(false);
    machine->m_i2cEnumerationFails = r.boolean(root, "i2cEnumerationFails", m).value_or(false);
    const QJsonValue framebuffers = root.value(QStringLiteral("framebuffers"));
    // A described list, even an empty one, turns generation off, and each framebuffer's number is
    // its index.
    if (framebuffers.isArray()) {
        const QJsonArray fbs = framebuffers.toArray();
        machine->m_framebuffersDescribed = true;
        // Stops reading framebuffers at the first failure.
        for (qsizetype i = 0; i < fbs.size() && !r.failed(); ++i)
            if (auto fb = parseFramebuffer(fbs.at(i), QStringLiteral("machine.framebuffers[%1]").arg(i), seen, parsed, r)) {
                fb->number = uint32_t(i);
                machine->m_framebuffers.push_back(*fb);
            }
    } else if (!framebuffers.isUndefined() && !framebuffers.isNull()) {
        r.fail(QStringLiteral("machine.framebuffers"), QStringLiteral("must be an array"));
    }

    // Apple-silicon registry: as described, or generated from the displays.
    machine->m_registryWalkFails = r.boolean(root, "registryWalkFails", m).value_or(false);
    const QJsonValue registry = root.value(QStringLiteral("registry"));
    // A described registry, even an empty one, turns generation off, and entries are read until
    // the first failure.
    if (registry.isArray()) {
        const QJsonArray entries = registry.toArray();
        machine->m_registryDescribed = true;
        for (qsizetype i = 0; i < entries.size() && !r.failed(); ++i)
            if (auto e = parseRegistryEntry(entries.at(i), QStringLiteral("machine.registry[%1]").arg(i), i, seen, r))
                machine->m_registry.push_back(*e);
    } else if (!registry.isUndefined() && !registry.isNull()) {
        r.fail(QStringLiteral("machine.registry"), QStringLiteral("must be an array"));
    }
    // Null means no platform model. Text is stored as UTF-8 with a terminating NUL byte, and
    // absent keeps the default.
    if (root.value(QStringLiteral("platformModel")).isNull())
        machine->m_platformModel.reset();
    else if (const auto model = r.text(root, "platformModel", m))
        machine->m_platformModel = model->toUtf8() + QByteArray(1, '\0');

    if (!r.failed()) {
        QString where, why;
        machine->m_audio = SimAudio::fromJson(root.value(QStringLiteral("audio")), &where, &why);
        if (!machine->m_audio)
            r.fail(where, why);
    }
    QString configurationPath, configurationProblem;
    // Parsed with the display list, and without the failure guard the steps around it have.
    machine->m_configuration = SimConfiguration::parse(root, machine->m_displays, &configurationPath, &configurationProblem);
    if (!machine->m_configuration)
        r.fail(configurationPath, configurationProblem);
    // These two parsers write into error themselves, and fromJson returns at once when they fail.
    if (!r.failed() && !parseHDR(root, machine->m_hdr, error))
        return nullptr;
    if (!r.failed() && !parseAppearance(root, machine->m_appearance, error))
        return nullptr;
    if (!r.failed()) {
        QString where, why;
        machine->m_pointer = SimPointer::fromJson(root.value(QStringLiteral("pointer")), &where, &why);
        // Read only after the pointer succeeded, so where and why hold the text of whichever one
        // failed.
        if (machine->m_pointer)
            machine->m_levelIndicator = SimLevelIndicator::fromJson(root.value(QStringLiteral("levelIndicator")), &where, &why);
        if (!machine->m_pointer || !machine->m_levelIndicator)
            r.fail(where, why);
    }
    if (!r.failed()) {
        QString where, why;
        machine->m_keyEvents = SimKeyEvents::fromJson(root.value(QStringLiteral("accessibility")), &where, &why);
        if (!machine->m_keyEvents)
            r.fail(where, why);
    }
    if (!r.failed()) {
        QString where, why;
        machine->m_systemEvents = SimSystemEvents::fromJson(root, &where, &why);
        if (machine->m_systemEvents)
            machine->m_location = SimLocation::fromJson(root.value(QStringLiteral("location")), &where, &why);
        if (!machine->m_systemEvents || !machine->m_location)
            r.fail(where, why);
    }

    // The generated framebuffers and registry entries, and each display's info dictionary.
    machine->m_nextEntryID = firstEntryID;
    // Runs even after a failure; the machine is then discarded.
    machine->refreshDerivedLocked();

    if (r.failed())
        return nullptr;
    return machine;
}

void SimMachine::refreshDerivedLocked()
{
    // Callers hold m_mutex, or own the only reference, as fromJson does. Regenerates the
    // framebuffers and the registry unless the description gave them, then rebuilds every info
    // dictionary.
    if (!m_framebuffersDescribed) {
        std::vector<SimFramebuffer> next;
        for (const SimDisplay& d : m_displays) {
            if (!d.online)
                continue;
            // An online display keeps its framebuffer and number, and a display just plugged in
            // gets the next number. An unplugged display's framebuffer is dropped, so plugging it
            // in again gives it a new number.
            const auto kept = std::find_if(m_framebuffers.begin(), m_framebuffers.end(),
                                           [&](const SimFramebuffer& fb) { return fb.displayID == d.id; });
            next.push_back(kept != m_framebuffers.end()
                               ? *kept
                               : SimFramebuffer{d.id, defaultBuses(&d), false, std::nullopt, m_nextFramebufferNumber++});
        }
        m_framebuffers = std::move(next);
    }

    if (!m_registryDescribed) {
        // A display plugged in again comes back on its port with new entries, as the system makes new ones.
        std::vector<SimRegistryEntry> next;
        for (const SimDisplay& d : m_displays) {
            if (!d.online)
                continue;
            bool kept = false;
            // A display keeps every entry it already has.
            for (const SimRegistryEntry& e : m_registry) {
                if (e.displayID == d.id) {
                    next.push_back(e);
                    kept = true;
                }
            }
            if (kept)
                continue;
            // try_emplace keeps the port a display first got and gives a new display m_nextPort.
            // Ports already given out are all below m_nextPort, so equality means a port was just
            // assigned.
            const auto port = m_registryPorts.try_emplace(d.id, m_nextPort).first->second;
            if (port == m_nextPort)
                ++m_nextPort;
            for (const SimRegistryEntry& e : generatedRegistryEntries(d, port, m_nextEntryID))
                next.push_back(e);
            // Two IDs per generated display: with two displays the first run gives
            // 0x100000A00/0x100000A01 and 0x100000A02/0x100000A03. The first display, unplugged
            // and plugged in again, then takes 0x100000A04/0x100000A05 on its old port.
            m_nextEntryID += 2;
        }
        m_registry = std::move(next);
    }

    // Info dictionaries: derived from the facts, then the description's own entries.
    const bool arm64 = m_architecture == QLatin1String("arm64");
    const std::vector<SimRegistryEntry> registry = visibleRegistryLocked();
    for (SimDisplay& d : m_displays) {
        // operator[] gives an empty optional for a display with no override entry, such as one
        // added later through changeDisplays, so that display gets no info.
        const auto& overrides = m_infoOverrides[d.id];
        if (!overrides) {
            d.info.reset();
            continue;
        }
        QVariantMap info = connectionInfo(d, true);
        info.insert(QStringLiteral("DisplayYearManufacture"), qint64(d.yearManufactured));
        info.insert(QStringLiteral("DisplayWeekManufacture"), qint64(d.weekManufactured));
        info.insert(QStringLiteral("DisplayHorizontalImageSize"), qint64(d.imageSize.width()));
        info.insert(QStringLiteral("DisplayVerticalImageSize"), qint64(d.imageSize.height()));
        // On arm64 the info gains the path of the display's first visible registry entry that is
        // not the proxy.
        if (arm64) {
            for (const SimRegistryEntry& e : registry)
                if (e.displayID == d.id && e.entry.name != proxyName) {
                    info.insert(QStringLiteral("IODisplayLocation"), e.entry.path);
                    break;
                }
        }
        d.info = withOverrides(info, *overrides);
    }
}

bool SimMachine::detachedLocked(const std::optional<uint32_t>& displayID) const
{
    // No display, or an id the machine does not have, counts as attached.
    if (!displayID)
        return false;
    for (const SimDisplay& d : m_displays)
        if (d.id == *displayID)
            return !d.online;
    return false;
}

std::vector<SimRegistryEntry> SimMachine::visibleRegistryLocked() const
{
    std::vector<SimRegistryEntry> visible;
    for (const SimRegistryEntry& e : m_registry)
        if (!detachedLocked(e.displayID))
            visible.push_back(e);
    return visible;
}

std::shared_ptr<SimMachine> SimMachine::embeddedDefault()
{
    auto machine = fromJson(embeddedDefaultMachineJson());
    // The embedded description must parse; Q_ASSERT checks this only in debug builds.
    Q_ASSERT(machine);
    machine->m_source = QStringLiteral("the embedded default machine");
    return machine;
}

std::shared_ptr<SimMachine> SimMachine::loadConfigured(QString* error)
{
    const QString path = qEnvironmentVariable("LUMIVO_MACHINE");
    // An empty or unset variable means the embedded machine, with no error.
    if (path.isEmpty())
        return embeddedDefault();
    // Read like any stored file: a plain file, no larger than a description could be.
    const PlainFile file = readPlainFile(path, maxDescriptionBytes);
    if (file.outcome != PlainFile::Outcome::read) {
        if (error) {
            // Each read outcome gets its own reason, and the path leads the message.
            const QString why = file.outcome == PlainFile::Outcome::tooLarge ? QStringLiteral("it holds more than %1 bytes").arg(maxDescriptionBytes)
                : file.outcome == PlainFile::Outcome::notPlain               ? QStringLiteral("it is not a plain file")
                : file.outcome == PlainFile::Outcome::absent                 ? qt_error_string(ENOENT)
                                                                             : qt_error_string(file.error);
            *error = QStringLiteral("cannot read %1: %2").arg(path, why);
        }
        return nullptr;
    }
    QString why;
    auto machine = fromJson(file.bytes, &why);
    if (!machine) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, why);
        return nullptr;
    }
    machine->m_source = path;
    return machine;
}

std::shared_ptr<SimMachine> SimMachine::currentShared()
{
    // The lock is held while loading, so concurrent first calls load once. A configured
    // description that fails is reported and replaced by the embedded default.
    std::lock_guard lock(g_currentMutex);
    if (!g_current) {
        QString error;
        g_current = loadConfigured(&error);
        if (!g_current) {
            qWarning().noquote() << consoleLine(u"[Machine] Cannot use LUMIVO_MACHINE (%1); using the embedded default machine", error);
            g_current = embeddedDefault();
        }
    }
    return g_current;
}

SimMachine& SimMachine::current()
{
    // The reference stays valid only while something owns the machine, and setCurrent can drop the
    // last owner.
    return *currentShared();
}

void SimMachine::setCurrent(std::shared_ptr<SimMachine> machine)
{
    std::lock_guard lock(g_currentMutex);
    // Null is accepted, and the next currentShared then loads again.
    g_current = std::move(machine);
}

QString SimMachine::architecture() const
{
    std::lock_guard lock(m_mutex);
    return m_architecture;
}

int SimMachine::osVersion() const
{
    std::lock_guard lock(m_mutex);
    return m_osVersion;
}

std::vector<SimDisplay> SimMachine::displays() const
{
    std::lock_guard lock(m_mutex);
    return m_displays;
}

std::optional<SimDisplay> SimMachine::display(uint32_t id) const
{
    std::lock_guard lock(m_mutex);
    for (const SimDisplay& d : m_displays)
        if (d.id == id)
            return d;
    return std::nullopt;
}

std::vector<uint32_t> SimMachine::onlineDisplayIDs() const
{
    std::lock_guard lock(m_mutex);
    std::vector<uint32_t> ids;
    for (const SimDisplay& d : m_displays)
        if (d.online)
            ids.push_back(d.id);
    return ids;
}

QString SimMachine::source() const
{
    std::lock_guard lock(m_mutex);
    return m_source.isEmpty() ? QStringLiteral("a machine description") : m_source;
}

std::shared_ptr<SimMonitor> SimMachine::monitor(uint32_t displayID) const
{
    const auto it = m_monitors.find(displayID);
    return it == m_monitors.end() ? nullptr : it->second;
}

std::vector<SimTransaction> SimMachine::transactions() const
{
    // Merges the machine's own log with each monitor's and sorts by the sequence number paired
    // with each entry, giving one list in recording order across all monitors.
    auto all = m_otherTransactions.entries();
    for (const auto& [id, monitor] : m_monitors) {
        auto entries = monitor->log().entries();
        all.insert(all.end(), entries.begin(), entries.end());
    }
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<SimTransaction> result;
    result.reserve(all.size());
    for (auto& [sequence, t] : all)
        result.push_back(std::move(t));
    return result;
}

void SimMachine::clearTransactions()
{
    m_otherTransactions.clear();
    for (const auto& [id, monitor] : m_monitors)
        monitor->clearTransactions();
}

void SimMachine::recordTransaction(const SimTransaction& transaction)
{
    m_otherTransactions.record(transaction);
}

std::vector<SimFramebuffer> SimMachine::framebuffers() const
{
    std::lock_guard lock(m_mutex);
    // Framebuffers exist only on x86_64. Those of detached displays are hidden here, including
    // described ones, which refreshDerivedLocked never removes.
    if (m_architecture != QLatin1String("x86_64"))
        return {};
    std::vector<SimFramebuffer> visible;
    for (const SimFramebuffer& fb : m_framebuffers)
        if (!detachedLocked(fb.displayID))
            visible.push_back(fb);
    return visible;
}

bool SimMachine::framebufferEnumerationFails() const
{
    std::lock_guard lock(m_mutex);
    return m_framebufferEnumerationFails;
}

bool SimMachine::i2cEnumerationFails() const
{
    std::lock_guard lock(m_mutex);
    return m_i2cEnumerationFails;
}

std::vector<SimRegistryEntry> SimMachine::registry() const
{
    std::lock_guard lock(m_mutex);
    // Only on arm64. Described entries of detached displays are hidden here rather than removed.
    if (m_architecture != QLatin1String("arm64"))
        return {};
    return visibleRegistryLocked();
}

bool SimMachine::registryWalkFails() const
{
    std::lock_guard lock(m_mutex);
    return m_registryWalkFails;
}

std::optional<SimRegistryEntry> SimMachine::registryEntry(uint64_t entryID) const
{
    std::lock_guard lock(m_mutex);
    if (m_architecture != QLatin1String("arm64"))
        return std::nullopt;
    for (const SimRegistryEntry& e : m_registry)
        if (e.entry.entryID == entryID && !detachedLocked(e.displayID))
            return e;
    return std::nullopt;
}

std::optional<QByteArray> SimMachine::platformModel() const
{
    std::lock_guard lock(m_mutex);
    return m_platformModel;
}

bool SimMachine::ioDisplayEnumerationFails() const
{
    std::lock_guard lock(m_mutex);
    return m_ioDisplayEnumerationFails;
}

EntryPointState SimMachine::entryPointState(nativebrightness::EntryPoint entryPoint) const
{
    std::lock_guard lock(m_mutex);
    // at() throws for a value beyond the array.
    return m_entryPoints.at(size_t(entryPoint));
}

void SimMachine::setEntryPointState(nativebrightness::EntryPoint entryPoint, EntryPointState state)
{
    std::lock_guard lock(m_mutex);
    m_entryPoints.at(size_t(entryPoint)) = state;
}

EntryPointState SimMachine::ioDisplayBrightnessParameterState() const
{
    std::lock_guard lock(m_mutex);
    // The IODisplayBrightnessParameter state lives in the last slot.
    return m_entryPoints[entryPointCount - 1];
}

void SimMachine::setIODisplayBrightnessParameterState(EntryPointState state)
{
    std::lock_guard lock(m_mutex);
    m_entryPoints[entryPointCount - 1] = state;
}

std::optional<float> SimMachine::nativeBrightnessLevel(uint32_t displayID) const
{
    std::lock_guard lock(m_mutex);
    for (const SimDisplay& d : m_displays)
        if (d.id == displayID && d.nativeBrightness)
            return d.nativeBrightness->level;
    return std::nullopt;
}

bool SimMachine::setNativeBrightnessLevel(uint32_t displayID, float level)
{
    std::lock_guard lock(m_mutex);
    for (SimDisplay& d : m_displays) {
        if (d.id == displayID && d.nativeBrightness) {
            // Clamped: 1.4 is stored as 1.0 and -0.2 as 0. Returns false when the display is
            // unknown or has no native brightness.
            d.nativeBrightness->level = std::clamp(level, 0.0f, 1.0f);
            return true;
        }
    }
    return false;
}

void SimMachine::noteBrightnessChanged(uint32_t displayID, double level)
{
    std::lock_guard lock(m_mutex);
    m_brightnessChanged.push_back({displayID, level});
}

int SimMachine::brightnessChangedCalls() const
{
    std::lock_guard lock(m_mutex);
    return int(m_brightnessChanged.size());
}

std::vector<BrightnessChangedCall> SimMachine::brightnessChangedHistory() const
{
    std::lock_guard lock(m_mutex);
    return m_brightnessChanged;
}

void SimMachine::setOnline(uint32_t displayID, bool online)
{
    // m_changeMutex is held through the notices, so a concurrent change cannot put its notices
    // between these three.
    std::lock_guard change(m_changeMutex);
    {
        std::lock_guard lock(m_mutex);
        const auto d = std::find_if(m_displays.begin(), m_displays.end(), [&](const SimDisplay& d) { return d.id == displayID; });
        // An unknown display, or one already in that state, changes nothing and posts nothing.
        if (d == m_displays.end() || d->online == online)
            return;
        d->online = online;
        // Framebuffers, registry and info follow the new state before anyone else can read it.
        refreshDerivedLocked();
        // Under the lock, so that no one sees the display attached while its monitor is not.
        if (const auto m = m_monitors.find(displayID); m != m_monitors.end() && m->second)
            m->second->setAttached(online);
    }
    // Posted after m_mutex is released.
    postReconfiguration(displayID, screens::beginConfiguration);
    postReconfiguration(displayID, online ? screens::added | screens::enabled : screens::removed | screens::disabled);
    postReconfiguration(displayID, screens::desktopShapeChanged);
}

void SimMachine::plug(uint32_t displayID)
{
    setOnline(displayID, true);
}

void SimMachine::unplug(uint32_t displayID)
{
    setOnline(displayID, false);
}

void SimMachine::changeMode(uint32_t displayID)
{
    std::lock_guard change(m_changeMutex);
    // display() takes m_mutex itself, and m_mutex is not held here.
    const auto d = display(displayID);
    if (!d || !d->online)
        return;
    postReconfiguration(displayID, screens::beginConfiguration);
    postReconfiguration(displayID, screens::setMode);
}

void SimMachine::moveDisplay(uint32_t displayID, QPoint origin)
{
    std::lock_guard change(m_changeMutex);
    {
        std::lock_guard lock(m_mutex);
        const auto d = std::find_if(m_displays.begin(), m_displays.end(), [&](const SimDisplay& d) { return d.id == displayID; });
        if (d == m_displays.end() || !d->online)
            return;
        // Only the origin moves; the size and the derived data stay as they are.
        d->bounds.moveTopLeft(origin);
    }
    postReconfiguration(displayID, screens::beginConfiguration);
    postReconfiguration(displayID, screens::moved);
}

void SimMachine::changeDisplays(const std::function<std::vector<std::pair<uint32_t, uint32_t>>(std::vector<SimDisplay>&)>& edit)
{
    std::lock_guard change(m_changeMutex);
    std::vector<std::pair<uint32_t, uint32_t>> notices;
    {
        std::lock_guard lock(m_mutex);
        // The edit runs under m_mutex, so it must not call methods of this machine that lock that
        // mutex. refreshDerivedLocked is not run, and the returned (id, flags) pairs are posted in
        // order afterwards.
        notices = edit(m_displays);
    }
    for (const auto& [id, flags] : notices)
        postReconfiguration(id, flags);
}

void SimMachine::deliverReconfiguration(uint32_t displayID, uint32_t flags)
{
    std::lock_guard change(m_changeMutex);
    postReconfiguration(displayID, flags);
}

void SimMachine::sleep()
{
    std::lock_guard change(m_changeMutex);
    // The curves are reset before the will-sleep notice goes out.
    m_screenOutput.resetCurves();
    postWorkspace(workspace::Event::willSleep);
}

void SimMachine::wake()
{
    std::lock_guard change(m_changeMutex);
    postWorkspace(workspace::Event::didWake);
    postWorkspace(workspace::Event::screensDidWake);
}

bool SimMachine::monitorPanelUnavailable() const
{
    std::lock_guard lock(m_mutex);
    return m_monitorPanelUnavailable;
}

bool SimMachine::setOrientation(uint32_t displayID, int degrees)
{
    std::lock_guard change(m_changeMutex);
    {
        std::lock_guard lock(m_mutex);
        // Refused, with nothing recorded, while the panel is unavailable, for angles other than 0,
        // 90, 180 and 270, and for an unknown, offline or non-rotating display.
        if (m_monitorPanelUnavailable || degrees % 90 != 0 || degrees < 0 || degrees >= 360)
            return false;
        const auto d = std::find_if(m_displays.begin(), m_displays.end(), [&](const SimDisplay& d) { return d.id == displayID; });
        if (d == m_displays.end() || !d->online || !d->rotation || !d->rotation->canRotate)
            return false;
        m_orientationCalls.emplace_back(displayID, degrees);
        const auto portrait = [](int deg) { return deg == 90 || deg == 270; };
        // Crossing between portrait and landscape swaps width and height: 1920 by 1080 at 0
        // becomes 1080 by 1920 at 90, while going from 90 to 270 keeps the size.
        if (portrait(d->rotation->degrees) != portrait(degrees))
            d->bounds.setSize(d->bounds.size().transposed());
        d->rotation->degrees = degrees;
    }
    postReconfiguration(displayID, screens::beginConfiguration);
    postReconfiguration(displayID, screens::moved | screens::setMode);
    return true;
}

std::vector<std::pair<uint32_t, int>> SimMachine::orientationCalls() const
{
    std::lock_guard lock(m_mutex);
    return m_orientationCalls;
}

int SimMachine::orientation(uint32_t displayID) const
{
    std::lock_guard lock(m_mutex);
    // Returns 0 for an unknown display or one without rotation support.
    for (const SimDisplay& d : m_displays)
        if (d.id == displayID && d.rotation)
            return d.rotation->degrees;
    return 0;
}

} // namespace platform::sim
