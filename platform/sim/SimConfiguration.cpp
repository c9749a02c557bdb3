/*
 * Simulates the display-configuration service: per-display mode tables, mirror relations and
 * injectable error codes read from the machine description. parse first gives every display a
 * generated one-mode table, then replaces tables from machine.displayModes and reads error codes
 * from machine.displayConfiguration. A configuration runs begin, then the check calls, then
 * complete. complete re-checks the request against the machine as it is now, then applyLocked
 * changes modes, mirrors, origins and the main display inside machine.changeDisplays, returning
 * per-display notice flags. One mutex guards all state. Successful begins are counted, and every
 * complete is recorded.
 */
#include "platform/sim/SimConfiguration.h"

#include "platform/DisplayConfiguration.h"
#include "platform/Screens.h"
#include "platform/sim/SimMachine.h"

#include <QJsonArray>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>

namespace platform::sim {

namespace {

// parseMode limits mode widths and heights to this, and checkOrigin limits each origin coordinate
// to it.
constexpr qint64 maxPoints = 1'000'000; // of a mode's size and a configured origin, as of a display's bounds

// Only 90 and 270 degrees turn a display on its side. No rotation, 0 or 180 keep it landscape.
bool portrait(const SimDisplay& d)
{
    return d.rotation && (d.rotation->degrees == 90 || d.rotation->degrees == 270);
}

// The size a display shows a mode at: the mode's, turned with the display.
QSize shownSize(const SimDisplay& d, const SimDisplayMode& mode)
{
    // For example, a 1920×1080 mode on a display turned 90 degrees shows as 1080×1920.
    const QSize size(int(mode.width), int(mode.height));
    return portrait(d) ? size.transposed() : size;
}

// Rounds points times density and clamps to the uint32 maximum. For example, 1440 at density 2
// gives 2880. A NaN, infinite, zero or negative density returns the points unchanged.
uint32_t scaled(uint32_t points, float density)
{
    if (!std::isfinite(density) || density <= 0)
        return points;
    return uint32_t(std::min<double>(std::round(double(points) * density), std::numeric_limits<uint32_t>::max()));
}

// One mode in the display's own size, HiDPI on a built-in panel.
SimModeTable generatedTable(const SimDisplay& d)
{
    // Bounds are held as shown, so a portrait display's bounds are turned back to the mode's
    // landscape size. Bounds 1080×1920 at 90 degrees give a 1920×1080 mode, and shownSize of that
    // mode matches the bounds again.
    const QSize landscape = portrait(d) ? d.bounds.size().transposed() : d.bounds.size();
    SimDisplayMode mode;
    mode.width = uint32_t(landscape.width());
    mode.height = uint32_t(landscape.height());
    mode.density = d.builtIn ? 2.0f : 1.0f;
    mode.pixelWidth = scaled(mode.width, mode.density);
    mode.pixelHeight = scaled(mode.height, mode.density);
    // The table's current mode is its only mode, whatever number SimDisplayMode defaults to.
    return SimModeTable{{mode}, mode.number};
}

// Reads fields, remembering the first problem met.
class Fields {
public:
    // Either pointer may be null; fail writes only to those given.
    Fields(QString* path, QString* problem) : m_path(path), m_problem(problem) {}
    bool failed() const { return m_failed; }
    void fail(const QString& path, const QString& problem)
    {
        // Only the first failure is kept. Later calls change nothing, so the reported path and
        // problem are the earliest ones met.
        if (m_failed)
            return;
        m_failed = true;
        if (m_path)
            *m_path = path;
        if (m_problem)
            *m_problem = problem;
    }
    // Fails on the first field not in `known`. The message lists every known name so the
    // description can be corrected.
    bool knownKeys(const QJsonObject& o, const QString& path, std::initializer_list<const char*> known)
    {
        for (auto it = o.begin(); it != o.end(); ++it) {
            if (std::none_of(known.begin(), known.end(), [&](const char* k) { return it.key() == QLatin1String(k); })) {
                QStringList names;
                for (const char* k : known)
                    names.append(QLatin1String(k));
                fail(path + QLatin1Char('.') + it.key(), QStringLiteral("is not a known field (known: %1)").arg(names.join(QStringLiteral(", "))));
                return false;
            }
        }
        return true;
    }
    // A whole number within [lo, hi]; none when absent.
    std::optional<qint64> whole(const QJsonObject& o, const char* key, const QString& path, qint64 lo, qint64 hi)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined())
            return std::nullopt;
        const double d = v.toDouble();
        // Compared as doubles first: converting one out of range to an integer is undefined.
        if (!v.isDouble() || d < double(lo) || d > double(hi) || d != std::trunc(d)) {
            fail(path + QLatin1Char('.') + QLatin1String(key), QStringLiteral("must be a whole number from %1 to %2").arg(lo).arg(hi));
            return std::nullopt;
        }
        return qint64(d);
    }
    std::optional<bool> boolean(const QJsonObject& o, const char* key, const QString& path)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined())
            return std::nullopt;
        if (!v.isBool()) {
            fail(path + QLatin1Char('.') + QLatin1String(key), QStringLiteral("must be true or false"));
            return std::nullopt;
        }
        return v.toBool();
    }
    // A number, or one of the texts "NaN", "Infinity" and "-Infinity" that JSON cannot write as numbers.
    std::optional<float> real(const QJsonObject& o, const char* key, const QString& path)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined())
            return std::nullopt;
        if (v.isDouble())
            return float(v.toDouble());
        // toString yields an empty text for anything that is not a string (a bool, an object), so
        // those fail below along with unknown texts.
        const QString text = v.toString();
        if (text == QLatin1String("NaN"))
            return std::numeric_limits<float>::quiet_NaN();
        if (text == QLatin1String("Infinity"))
            return std::numeric_limits<float>::infinity();
        if (text == QLatin1String("-Infinity"))
            return -std::numeric_limits<float>::infinity();
        fail(path + QLatin1Char('.') + QLatin1String(key), QStringLiteral("must be a number, \"NaN\", \"Infinity\" or \"-Infinity\""));
        return std::nullopt;
    }
    std::optional<QJsonObject> object(const QJsonObject& o, const char* key, const QString& path)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined())
            return std::nullopt;
        if (!v.isObject()) {
            fail(path + QLatin1Char('.') + QLatin1String(key), QStringLiteral("must be an object"));
            return std::nullopt;
        }
        return v.toObject();
    }
    // A display identifier used as a key; fails for one the machine does not have.
    std::optional<uint32_t> displayKey(const QString& key, const QString& path, const QSet<uint32_t>& ids)
    {
        bool ok = false;
        // Decimal only: a key such as "0x1" or "main" fails here, before the display check.
        const uint id = key.toUInt(&ok, 10);
        if (!ok) {
            fail(path + QLatin1Char('.') + key, QStringLiteral("must be a display identifier in decimal"));
            return std::nullopt;
        }
        if (!ids.contains(id)) {
            fail(path + QLatin1Char('.') + key, QStringLiteral("names no display of the machine (%1)").arg(id));
            return std::nullopt;
        }
        return id;
    }
    // {"<display>": error code}
    std::map<uint32_t, int32_t> errorsByDisplay(const QJsonObject& o, const char* key, const QString& path,
                                                const QSet<uint32_t>& ids)
    {
        std::map<uint32_t, int32_t> errors;
        const auto map = object(o, key, path);
        if (!map)
            return errors;
        const QString mp = path + QLatin1Char('.') + QLatin1String(key);
        // Stops at the first recorded failure. Both the key and its value are checked, but only
        // the first problem is kept.
        for (auto it = map->begin(); it != map->end() && !m_failed; ++it) {
            const auto id = displayKey(it.key(), mp, ids);
            // The key is passed back as a Latin-1 C string to reread its own value. A key that
            // passed displayKey holds only decimal digits.
            const auto code = whole(*map, it.key().toLatin1().constData(), mp, INT32_MIN, INT32_MAX);
            if (id && code)
                errors[*id] = int32_t(*code);
        }
        return errors;
    }

private:
    QString* m_path;
    QString* m_problem;
    bool m_failed = false;
};

// Needs number, width and height. The rest default: density 1, pixel sizes scaled from points by
// density, refresh 60, flags 0, depth 8.
std::optional<SimDisplayMode> parseMode(const QJsonValue& value, const QString& path, Fields& f)
{
    if (!value.isObject()) {
        f.fail(path, QStringLiteral("must be an object"));
        return std::nullopt;
    }
    const QJsonObject o = value.toObject();
    if (!f.knownKeys(o, path, {"number", "width", "height", "pixelWidth", "pixelHeight", "refreshRate", "density", "flags", "depth", "unreadable"}))
        return std::nullopt;
    SimDisplayMode m;
    const auto number = f.whole(o, "number", path, 0, UINT32_MAX);
    const auto width = f.whole(o, "width", path, 1, maxPoints);
    const auto height = f.whole(o, "height", path, 1, maxPoints);
    // whole returns none both for an absent field and for a bad one. Only when nothing has failed
    // does none mean the field is missing.
    if (!f.failed() && (!number || !width || !height)) {
        f.fail(path, QStringLiteral("needs number, width and height"));
        return std::nullopt;
    }
    if (f.failed())
        return std::nullopt;
    m.number = uint32_t(*number);
    m.width = uint32_t(*width);
    m.height = uint32_t(*height);
    // Density is read first because the pixel-size defaults derive from it: width 1440 at density
    // 2 without pixelWidth gives 2880.
    m.density = f.real(o, "density", path).value_or(1.0f);
    m.pixelWidth = uint32_t(f.whole(o, "pixelWidth", path, 0, UINT32_MAX).value_or(scaled(m.width, m.density)));
    m.pixelHeight = uint32_t(f.whole(o, "pixelHeight", path, 0, UINT32_MAX).value_or(scaled(m.height, m.density)));
    m.refreshRate = uint16_t(f.whole(o, "refreshRate", path, 0, 0xFFFF).value_or(60));
    m.flags = uint32_t(f.whole(o, "flags", path, 0, UINT32_MAX).value_or(0));
    m.depth = uint32_t(f.whole(o, "depth", path, 0, UINT32_MAX).value_or(8));
    m.unreadable = f.boolean(o, "unreadable", path).value_or(false);
    return m;
}

// Builds a display's table. Modes must form an array, which may be empty, and mode numbers must be
// unique. Without "current", the first mode whose shown size equals the display's bounds is
// chosen, otherwise the first mode. For example, bounds 1080×1920 at 90 degrees with modes #3
// 1920×1080 and #4 2560×1440 pick #3.
std::optional<SimModeTable> parseTable(const QJsonValue& value, const QString& path, const SimDisplay& d, Fields& f)
{
    if (!value.isObject()) {
        f.fail(path, QStringLiteral("must be an object with modes and current"));
        return std::nullopt;
    }
    const QJsonObject o = value.toObject();
    if (!f.knownKeys(o, path, {"modes", "current", "faults"}))
        return std::nullopt;
    SimModeTable table;
    const QJsonValue modes = o.value(QStringLiteral("modes"));
    if (!modes.isArray()) {
        f.fail(path + QStringLiteral(".modes"), QStringLiteral("must be an array of modes"));
        return std::nullopt;
    }
    const QJsonArray array = modes.toArray();
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QString mp = path + QStringLiteral(".modes[%1]").arg(i);
        const auto mode = parseMode(array.at(i), mp, f);
        if (!mode)
            return std::nullopt;
        // Mode numbers identify modes in checkMode and complete, so two modes sharing one would be
        // ambiguous.
        const bool taken = std::any_of(table.modes.begin(), table.modes.end(), [&](const SimDisplayMode& m) { return m.number == mode->number; });
        if (taken) {
            f.fail(mp + QStringLiteral(".number"), QStringLiteral("%1 is the number of another mode").arg(mode->number));
            return std::nullopt;
        }
        table.modes.push_back(*mode);
    }
    if (const auto current = f.whole(o, "current", path, 0, UINT32_MAX)) {
        const bool listed = std::any_of(table.modes.begin(), table.modes.end(), [&](const SimDisplayMode& m) { return m.number == *current; });
        if (!listed) {
            f.fail(path + QStringLiteral(".current"), QStringLiteral("names no mode of the list (%1)").arg(*current));
            return std::nullopt;
        }
        table.current = uint32_t(*current);
    } else if (!table.modes.empty()) {
        const auto fits = std::find_if(table.modes.begin(), table.modes.end(),
                                       [&](const SimDisplayMode& m) { return shownSize(d, m) == d.bounds.size(); });
        table.current = (fits != table.modes.end() ? *fits : table.modes.front()).number;
    }
    if (const auto faults = f.object(o, "faults", path)) {
        const QString fp = path + QStringLiteral(".faults");
        // The result is ignored, but an unknown key still records a failure, which makes parse
        // return nullptr.
        f.knownKeys(*faults, fp, {"count", "current"});
        table.countFails = f.boolean(*faults, "count", fp).value_or(false);
        table.currentFails = f.boolean(*faults, "current", fp).value_or(false);
    }
    return table;
}

} // namespace

// Every display first gets a generated table, so one missing from displayModes still has a mode. A
// listed display's table replaces it.
std::shared_ptr<SimConfiguration> SimConfiguration::parse(const QJsonObject& root, const std::vector<SimDisplay>& displays,
                                                          QString* failedPath, QString* problem)
{
    Fields f(failedPath, problem);
    auto configuration = std::make_shared<SimConfiguration>();
    QSet<uint32_t> ids;
    for (const SimDisplay& d : displays) {
        ids.insert(d.id);
        configuration->m_tables[d.id] = generatedTable(d);
    }

    const QString mp = QStringLiteral("machine.displayModes");
    if (const auto tables = f.object(root, "displayModes", QStringLiteral("machine"))) {
        // Stops at the first recorded failure.
        for (auto it = tables->begin(); it != tables->end() && !f.failed(); ++it) {
            const auto id = f.displayKey(it.key(), mp, ids);
            if (!id)
                break;
            // displayKey accepted only identifiers from `ids`, which was built from `displays`, so
            // this always finds a display.
            const auto d = std::find_if(displays.begin(), displays.end(), [&](const SimDisplay& d) { return d.id == *id; });
            if (auto table = parseTable(it.value(), mp + QLatin1Char('.') + it.key(), *d, f))
                configuration->m_tables[*id] = std::move(*table);
        }
    }

    const QString cp = QStringLiteral("machine.displayConfiguration");
    if (const auto c = f.object(root, "displayConfiguration", QStringLiteral("machine"))) {
        if (f.knownKeys(*c, cp, {"beginError", "completeError", "modeErrors", "originErrors", "mirrorErrors"})) {
            SimConfigurationFaults& faults = configuration->m_faults;
            faults.begin = int32_t(f.whole(*c, "beginError", cp, INT32_MIN, INT32_MAX).value_or(0));
            faults.complete = int32_t(f.whole(*c, "completeError", cp, INT32_MIN, INT32_MAX).value_or(0));
            faults.mode = f.errorsByDisplay(*c, "modeErrors", cp, ids);
            faults.origin = f.errorsByDisplay(*c, "originErrors", cp, ids);
            faults.mirror = f.errorsByDisplay(*c, "mirrorErrors", cp, ids);
        }
    }
    // Any recorded failure discards the whole configuration, though tables may already have been
    // filled.
    if (f.failed())
        return nullptr;
    return configuration;
}

std::optional<SimModeTable> SimConfiguration::modeTable(uint32_t displayID) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_tables.find(displayID);
    if (it == m_tables.end())
        return std::nullopt;
    return it->second;
}

void SimConfiguration::setModeTable(uint32_t displayID, SimModeTable table)
{
    std::lock_guard lock(m_mutex);
    m_tables[displayID] = std::move(table);
}

std::optional<uint32_t> SimConfiguration::currentMode(uint32_t displayID) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_tables.find(displayID);
    // A table with no modes still yields its current number.
    return it == m_tables.end() ? std::nullopt : it->second.current;
}

std::optional<uint32_t> SimConfiguration::mirrorOf(uint32_t displayID) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_mirrorOf.find(displayID);
    if (it == m_mirrorOf.end())
        return std::nullopt;
    return it->second;
}

SimConfigurationFaults SimConfiguration::faults() const
{
    std::lock_guard lock(m_mutex);
    return m_faults;
}

void SimConfiguration::setFaults(SimConfigurationFaults faults)
{
    std::lock_guard lock(m_mutex);
    m_faults = std::move(faults);
}

int SimConfiguration::begunCount() const
{
    std::lock_guard lock(m_mutex);
    return m_begun;
}

std::vector<SimCompletedConfiguration> SimConfiguration::completed() const
{
    std::lock_guard lock(m_mutex);
    return m_completed;
}

void SimConfiguration::clearHistory()
{
    std::lock_guard lock(m_mutex);
    m_begun = 0;
    m_completed.clear();
}

// An injected begin error is returned without counting; only successful begins add to begunCount.
int32_t SimConfiguration::begin()
{
    std::lock_guard lock(m_mutex);
    if (m_faults.begin != displayconfig::success)
        return m_faults.begin;
    ++m_begun;
    return displayconfig::success;
}

namespace {

// A display without an entry yields success. An entry's code is returned as written.
int32_t injected(const std::map<uint32_t, int32_t>& errors, uint32_t displayID)
{
    const auto it = errors.find(displayID);
    return it == errors.end() ? int32_t(displayconfig::success) : it->second;
}

bool online(const SimMachine& machine, uint32_t displayID)
{
    const auto d = machine.display(displayID);
    return d && d->online;
}

} // namespace

// An offline or unknown display, or a negative mode, fails before any injected error. An injected
// error then takes precedence over the table lookup.
int32_t SimConfiguration::checkMode(const SimMachine& machine, uint32_t displayID, int32_t modeNumber) const
{
    if (!online(machine, displayID) || modeNumber < 0)
        return displayconfig::illegalArgument;
    std::lock_guard lock(m_mutex);
    if (const int32_t error = injected(m_faults.mode, displayID))
        return error;
    const auto table = m_tables.find(displayID);
    if (table == m_tables.end())
        return displayconfig::illegalArgument;
    const auto& modes = table->second.modes;
    const bool listed = std::any_of(modes.begin(), modes.end(), [&](const SimDisplayMode& m) { return m.number == uint32_t(modeNumber); });
    return listed ? displayconfig::success : displayconfig::illegalArgument;
}

int32_t SimConfiguration::checkOrigin(const SimMachine& machine, uint32_t displayID, QPoint origin) const
{
    if (!online(machine, displayID))
        return displayconfig::illegalArgument;
    // Widened to qint64 so std::abs of the smallest int cannot overflow. Coordinates beyond
    // ±maxPoints give rangeCheck whatever the display's bounds.
    if (std::abs(qint64(origin.x())) > maxPoints || std::abs(qint64(origin.y())) > maxPoints)
        return displayconfig::rangeCheck;
    std::lock_guard lock(m_mutex);
    return injected(m_faults.origin, displayID);
}

int32_t SimConfiguration::checkMirror(const SimMachine& machine, uint32_t displayID, uint32_t masterID) const
{
    // masterID 0 ends mirroring. Otherwise the master must be online and may not be the display
    // itself.
    if (!online(machine, displayID) || masterID == displayID || (masterID != 0 && !online(machine, masterID)))
        return displayconfig::illegalArgument;
    std::lock_guard lock(m_mutex);
    if (const int32_t error = injected(m_faults.mirror, displayID))
        return error;
    // No chains: a mirror's master mirrors nothing.
    if (masterID != 0 && m_mirrorOf.count(masterID))
        return displayconfig::illegalArgument;
    return displayconfig::success;
}

// An injected complete error is returned without applying anything. Otherwise the request is
// re-checked and, if still valid, applied. Every call is recorded with its option and result,
// whatever the outcome.
int32_t SimConfiguration::complete(SimMachine& machine, const SimConfigurationRequest& request, int32_t option)
{
    int32_t result = faults().complete;
    // What was fine when configured may not be now (a display was unplugged meanwhile).
    const auto stillValid = [&] {
        for (const auto& [id, number] : request.modes) {
            const auto table = modeTable(id);
            if (!online(machine, id) || !table
                || std::none_of(table->modes.begin(), table->modes.end(), [&](const SimDisplayMode& m) { return m.number == number; }))
                return false;
        }
        for (const auto& [id, origin] : request.origins)
            if (!online(machine, id))
                return false;
        for (const auto& [id, master] : request.mirrors)
            if (!online(machine, id) || (master != 0 && !online(machine, master)))
                return false;
        return true;
    };
    if (result == displayconfig::success && !stillValid())
        result = displayconfig::illegalArgument;
    // The lock is taken inside the callback, so applyLocked runs under both machine.changeDisplays
    // and m_mutex.
    if (result == displayconfig::success)
        machine.changeDisplays([&](std::vector<SimDisplay>& displays) {
            std::lock_guard lock(m_mutex);
            return applyLocked(displays, request);
        });
    // The result is recorded after the change is applied, in completion order.
    std::lock_guard lock(m_mutex);
    m_completed.push_back({request, option, result});
    return result;
}

// Requires m_mutex to be held. Applies modes, mirrors and origins, moves mirrors onto their
// masters, chooses the main display and shifts the layout so it sits at (0,0). Returns a
// beginConfiguration notice for each display with any change, then each display's combined flags,
// both in `displays` order.
std::vector<std::pair<uint32_t, uint32_t>> SimConfiguration::applyLocked(std::vector<SimDisplay>& displays,
                                                                         const SimConfigurationRequest& request)
{
    // The copy is compared index by index at the end. This holds because the vector is neither
    // resized nor reordered here.
    const std::vector<SimDisplay> before = displays;
    std::map<uint32_t, uint32_t> flags;
    // Only online displays are found, so offline ones are never moved or resized.
    const auto find = [&](uint32_t id) -> SimDisplay* {
        const auto d = std::find_if(displays.begin(), displays.end(), [&](const SimDisplay& d) { return d.id == id; });
        return d == displays.end() || !d->online ? nullptr : &*d;
    };

    for (const auto& [id, number] : request.modes) {
        SimDisplay* d = find(id);
        // operator[] adds an empty table for an id without one, which then matches no mode and is
        // skipped.
        SimModeTable& table = m_tables[id];
        const auto mode = std::find_if(table.modes.begin(), table.modes.end(), [&](const SimDisplayMode& m) { return m.number == number; });
        // Requesting the mode already current gives no flag and leaves the size alone.
        if (!d || mode == table.modes.end() || table.current == number)
            continue;
        table.current = number;
        flags[id] |= screens::setMode;
        // The top-left stays and the size becomes the mode's shown size.
        d->bounds.setSize(shownSize(*d, *mode));
    }

    // Unmirroring a display that mirrors nothing, or re-mirroring to the same master, gives no
    // flag.
    for (const auto& [id, master] : request.mirrors) {
        const auto was = m_mirrorOf.find(id);
        if (master == 0) {
            if (was != m_mirrorOf.end()) {
                m_mirrorOf.erase(was);
                flags[id] |= screens::unmirror;
            }
        } else if (was == m_mirrorOf.end() || was->second != master) {
            m_mirrorOf[id] = master;
            flags[id] |= screens::mirror;
        }
    }

    // Origins are applied before the mirror placement, so a mirror's requested origin is
    // overridden by its master's position.
    for (const auto& [id, origin] : request.origins)
        if (SimDisplay* d = find(id))
            d->bounds.moveTopLeft(origin);
    // A mirror shows its master's picture where the master is.
    for (const auto& [id, master] : m_mirrorOf)
        if (SimDisplay *d = find(id), *m = find(master); d && m)
            d->bounds.moveTopLeft(m->bounds.topLeft());

    // The main display is the one at the origin of the global space; the system keeps one there.
    SimDisplay* oldMain = nullptr;
    // The old main display is the first online display marked main.
    for (SimDisplay& d : displays)
        if (d.online && d.main && !oldMain)
            oldMain = &d;
    const auto canBeMain = [&](const SimDisplay& d) { return d.online && !m_mirrorOf.count(d.id); };
    // Keeps the old main if it can still be main and sits at (0,0). Otherwise takes the first
    // eligible display at (0,0) in vector order. Failing both, it keeps the old main, which the
    // shift below moves to (0,0).
    SimDisplay* newMain = oldMain && canBeMain(*oldMain) && oldMain->bounds.topLeft() == QPoint(0, 0) ? oldMain : nullptr;
    for (SimDisplay& d : displays)
        if (!newMain && canBeMain(d) && d.bounds.topLeft() == QPoint(0, 0))
            newMain = &d;
    if (!newMain)
        newMain = oldMain;
    if (newMain && newMain != oldMain) {
        if (oldMain)
            oldMain->main = false;
        newMain->main = true;
        flags[newMain->id] |= screens::setMain;
    }
    // Shifts every online display so the main's top-left is (0,0). With the main at (1920,0), the
    // shift is (-1920,0), and a display at (0,0) moves to (-1920,0).
    if (newMain && newMain->bounds.topLeft() != QPoint(0, 0)) {
        const QPoint shift = -newMain->bounds.topLeft();
        for (SimDisplay& d : displays)
            if (d.online)
                d.bounds.translate(shift);
    }

    // A changed top-left adds moved. Any change of position or size adds desktopShapeChanged.
    // Offline displays never change, so they get no flags here.
    for (size_t i = 0; i < displays.size(); ++i) {
        const QRect was = before[i].bounds;
        const QRect now = displays[i].bounds;
        if (was.topLeft() != now.topLeft())
            flags[displays[i].id] |= screens::moved;
        if (was != now)
            flags[displays[i].id] |= screens::desktopShapeChanged;
    }

    // Every display with a flag gets beginConfiguration before any display's own flags, so
    // listeners see all begins first.
    std::vector<std::pair<uint32_t, uint32_t>> notices;
    for (const SimDisplay& d : displays)
        if (flags.count(d.id))
            notices.emplace_back(d.id, screens::beginConfiguration);
    for (const SimDisplay& d : displays)
        if (const auto it = flags.find(d.id); it != flags.end())
            notices.emplace_back(d.id, it->second);
    return notices;
}

} // namespace platform::sim
