/*
 * Holds the simulated HDR state for each display behind one mutex and reads it from a machine
 * description. A global unavailable flag hides every display from display() and refuses writes,
 * but it does not erase the stored entries, so clearing the flag brings them back.
 * writePreferredMode succeeds only for a known display that has preferences. It updates that
 * display's preferred mode and appends to a write log, which writes() returns as a copy. parseHDR
 * reads machine.hdrUnavailable and each display's optional hdr object, stopping at the first
 * problem through failAt.
 */
#include "platform/sim/SimHDR.h"

#include "platform/sim/SimFacetReader.h"

#include <QJsonArray>

namespace platform::sim {

bool SimHDR::unavailable() const
{
    std::lock_guard lock(m_mutex);
    return m_unavailable;
}

void SimHDR::setUnavailable(bool unavailable)
{
    std::lock_guard lock(m_mutex);
    m_unavailable = unavailable;
}

std::optional<SimHDRDisplay> SimHDR::display(uint32_t displayID) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_displays.find(displayID);
    // When unavailable, this answers none even for a stored display, and the stored entry itself
    // is kept.
    if (m_unavailable || it == m_displays.end())
        return std::nullopt;
    return it->second;
}

void SimHDR::setDisplay(uint32_t displayID, std::optional<SimHDRDisplay> hdr)
{
    std::lock_guard lock(m_mutex);
    // Passing no value removes the display's entry, so it then reads as having no HDR.
    if (hdr)
        m_displays[displayID] = *hdr;
    else
        m_displays.erase(displayID);
}

bool SimHDR::writePreferredMode(uint32_t displayID, const QString& mode)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_displays.find(displayID);
    // Any of the three conditions refuses the write, leaving both the display's preferred mode and
    // the write log unchanged.
    if (m_unavailable || it == m_displays.end() || !it->second.hasPreferences)
        return false;
    it->second.preferredMode = mode;
    // Only successful writes are logged, in call order, with the mode text exactly as given.
    m_writes.push_back({displayID, mode});
    return true;
}

std::vector<SimHDRWrite> SimHDR::writes() const
{
    std::lock_guard lock(m_mutex);
    return m_writes;
}

namespace {

// An absent or null list leaves `into` untouched and succeeds. Otherwise each element must be
// text, and the first non-text element fails with its index, such as "allowed[2]". Elements before
// it have already been appended.
bool modeList(const QJsonObject& o, const char* key, const QString& path, QStringList& into, QString* error)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return true;
    const QString at = path + QLatin1Char('.') + QLatin1String(key);
    if (!v.isArray())
        return failAt(error, at, QStringLiteral("must be a list of mode names"));
    const QJsonArray modes = v.toArray();
    for (qsizetype i = 0; i < modes.size(); ++i) {
        if (!modes.at(i).isString())
            return failAt(error, at + QStringLiteral("[%1]").arg(i), QStringLiteral("must be a text"));
        into.append(modes.at(i).toString());
    }
    return true;
}

std::optional<SimHDRDisplay> parseDisplayHDR(const QJsonObject& o, const QString& path, QString* error)
{
    static const QStringList known{QStringLiteral("supported"), QStringLiteral("allowed"), QStringLiteral("preferred"),
                                   QStringLiteral("preferredMode"), QStringLiteral("noPreferences")};
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (!known.contains(it.key())) {
            failAt(error, path + QLatin1Char('.') + it.key(),
                 QStringLiteral("is not a known field (known: %1)").arg(known.join(QStringLiteral(", "))));
            return std::nullopt;
        }
    }
    SimHDRDisplay hdr;
    // The three lists are read in this order, and the short-circuit stops at the first failure,
    // leaving only that message in error.
    if (!modeList(o, "supported", path, hdr.supported, error) || !modeList(o, "allowed", path, hdr.allowed, error)
        || !modeList(o, "preferred", path, hdr.preferred, error))
        return std::nullopt;
    const QJsonValue mode = o.value(QStringLiteral("preferredMode"));
    // A null preferredMode is the same as leaving it out: the display has no preferred mode.
    if (mode.isString()) {
        hdr.preferredMode = mode.toString();
    } else if (!mode.isUndefined() && !mode.isNull()) {
        failAt(error, path + QStringLiteral(".preferredMode"), QStringLiteral("must be a text or null"));
        return std::nullopt;
    }
    const QJsonValue noPreferences = o.value(QStringLiteral("noPreferences"));
    if (noPreferences.isBool()) {
        // noPreferences is stored negated, so true means the display has no preferences. When it
        // is absent, SimHDRDisplay's default stays.
        hdr.hasPreferences = !noPreferences.toBool();
    } else if (!noPreferences.isUndefined() && !noPreferences.isNull()) {
        failAt(error, path + QStringLiteral(".noPreferences"), QStringLiteral("must be true or false"));
        return std::nullopt;
    }
    // This is checked after both fields are read, so the order of keys in the object does not
    // matter. A preferred mode together with noPreferences true is refused.
    if (!hdr.hasPreferences && hdr.preferredMode) {
        failAt(error, path + QStringLiteral(".preferredMode"), QStringLiteral("needs preferences (noPreferences is true)"));
        return std::nullopt;
    }
    return hdr;
}

} // namespace

bool parseHDR(const QJsonObject& machine, SimHDR& hdr, QString* error)
{
    const QJsonValue unavailable = machine.value(QStringLiteral("hdrUnavailable"));
    // An absent or null value leaves the current unavailable setting as it was.
    if (unavailable.isBool())
        hdr.setUnavailable(unavailable.toBool());
    else if (!unavailable.isUndefined() && !unavailable.isNull())
        return failAt(error, QStringLiteral("machine.hdrUnavailable"), QStringLiteral("must be true or false"));

    const QJsonArray displays = machine.value(QStringLiteral("displays")).toArray();
    for (qsizetype i = 0; i < displays.size(); ++i) {
        const QJsonObject d = displays.at(i).toObject();
        const QJsonValue v = d.value(QStringLiteral("hdr"));
        // A display without hdr, or with hdr set to null, keeps whatever entry the SimHDR already
        // holds for it.
        if (v.isUndefined() || v.isNull())
            continue;
        const QString path = QStringLiteral("machine.displays[%1].hdr").arg(i);
        if (!v.isObject())
            return failAt(error, path, QStringLiteral("must be an object with the HDR mode lists, or null"));
        auto parsed = parseDisplayHDR(v.toObject(), path, error);
        if (!parsed)
            return false;
        // The entry is stored under the display's "id" only after its whole hdr object has parsed.
        // A later failure therefore leaves earlier displays applied and this one unchanged.
        hdr.setDisplay(uint32_t(d.value(QStringLiteral("id")).toDouble()), std::move(parsed));
    }
    return true;
}

} // namespace platform::sim
