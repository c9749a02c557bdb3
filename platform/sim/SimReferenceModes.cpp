/*
 * Reads the description's reference-mode entries into per-display preset state and then serves
 * tests and the preset code from that state under a mutex. Parsing goes through a FacetReader that
 * remembers the first failure, and each loop stops once it has failed. An activation request is
 * always recorded; a successful one, or an external change, posts the preset reconfiguration
 * notice on the main loop after the lock is released.
 */
#include "platform/sim/SimReferenceModes.h"

#include "platform/MainThread.h"
#include "platform/Notifications.h"
#include "platform/DisplayPresets.h"
#include "platform/sim/SimFacetReader.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

namespace platform::sim {

namespace {

// Only index is required. A missing valid or dictionary defaults to true, and name, description
// and uniqueID stay empty when absent.
std::optional<SimPreset> parsePreset(const QJsonValue& value, const QString& path, FacetReader& r)
{
    const auto o = r.object(value, path);
    if (!o || !r.knownKeys(*o, path, {"index", "name", "description", "uniqueID", "valid", "dictionary"}))
        return std::nullopt;
    SimPreset p;
    const auto index = r.whole(*o, "index", path);
    if (!index) {
        r.fail(path + QStringLiteral(".index"), QStringLiteral("is required"));
        return std::nullopt;
    }
    p.index = *index;
    p.name = r.text(*o, "name", path);
    p.description = r.text(*o, "description", path);
    if (const auto id = r.text(*o, "uniqueID", path)) {
        // Anything that is not valid base64 is rejected, and so is an empty text. The failure is
        // recorded, but the preset is still returned.
        auto decoded = QByteArray::fromBase64Encoding(id->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (decoded && !id->isEmpty())
            p.uniqueID = *decoded;
        else
            r.fail(path + QStringLiteral(".uniqueID"), QStringLiteral("must be base64 text"));
    }
    p.valid = r.boolean(*o, "valid", path).value_or(true);
    p.hasDictionary = r.boolean(*o, "dictionary", path).value_or(true);
    return p;
}

bool hasPreset(const SimPresetDisplay& d, quint64 index)
{
    return d.presets && std::any_of(d.presets->begin(), d.presets->end(), [&](const SimPreset& p) { return p.index == index; });
}

} // namespace

// Returns an empty set for an absent or null value. Otherwise it fails on the first bad entry, a
// display not in `displayIDs`, or a display listed twice.
std::shared_ptr<SimReferenceModes> SimReferenceModes::parse(const QJsonValue& value, const QSet<uint32_t>& displayIDs,
                                                            QString* error)
{
    auto modes = std::make_shared<SimReferenceModes>();
    if (value.isUndefined() || value.isNull())
        return modes;
    const QString m = QStringLiteral("machine.referenceModes");
    FacetReader r(error);
    if (!value.isArray()) {
        r.fail(m, QStringLiteral("must be an array"));
        return nullptr;
    }
    const QJsonArray entries = value.toArray();
    for (qsizetype i = 0; i < entries.size() && !r.failed(); ++i) {
        const QString path = QStringLiteral("%1[%2]").arg(m).arg(i);
        const auto o = r.object(entries.at(i), path);
        if (!o || !r.knownKeys(*o, path, {"display", "hasPresets", "presets", "active", "setFails"}))
            break;
        const auto id = r.displayID(*o, path, displayIDs);
        if (!id)
            break;
        // With a display listed twice, the first entry wins and the second is reported.
        if (modes->m_displays.count(*id)) {
            r.fail(path + QStringLiteral(".display"), QStringLiteral("display %1 is listed before").arg(*id));
            break;
        }
        SimPresetDisplay d;
        d.hasPresets = r.boolean(*o, "hasPresets", path).value_or(true);
        d.setFails = r.boolean(*o, "setFails", path).value_or(false);
        // Only an explicit null leaves the display without a list. An absent key still creates a
        // list, filled from whatever r.array returns.
        if (!o->value(QStringLiteral("presets")).isNull()) {
            d.presets.emplace();
            const QJsonArray presets = r.array(*o, "presets", path);
            for (qsizetype j = 0; j < presets.size() && !r.failed(); ++j) {
                const QString pp = QStringLiteral("%1.presets[%2]").arg(path).arg(j);
                if (auto p = parsePreset(presets.at(j), pp, r)) {
                    // A duplicate index fails the parse and ends the loop. The duplicate is still
                    // appended, but the whole result is discarded.
                    if (hasPreset(d, p->index))
                        r.fail(pp + QStringLiteral(".index"), QStringLiteral("%1 is the index of another preset").arg(p->index));
                    d.presets->push_back(*p);
                }
            }
        }
        d.active = r.whole(*o, "active", path);
        // The active index is checked against the parsed presets, so active: 3 with presets of
        // index 1 and 2 fails. Without presets it always fails.
        if (d.active && !r.failed() && !hasPreset(d, *d.active))
            r.fail(path + QStringLiteral(".active"), QStringLiteral("must be the index of one of the presets"));
        modes->m_displays[*id] = d;
    }
    if (r.failed())
        return nullptr;
    return modes;
}

std::optional<SimPresetDisplay> SimReferenceModes::display(uint32_t displayID) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_displays.find(displayID);
    if (it == m_displays.end())
        return std::nullopt;
    return it->second;
}

std::optional<quint64> SimReferenceModes::activePreset(uint32_t displayID) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_displays.find(displayID);
    if (it == m_displays.end())
        return std::nullopt;
    return it->second.active;
}

// The request is recorded before it is checked, so setCalls also lists calls that returned false.
bool SimReferenceModes::setActivePreset(uint32_t displayID, quint64 index)
{
    {
        std::lock_guard lock(m_mutex);
        m_calls.emplace_back(displayID, index);
        traceLine(QStringLiteral("%1 preset %2").arg(displayID).arg(index));
        const auto it = m_displays.find(displayID);
        if (it == m_displays.end() || it->second.setFails || !it->second.hasPresets || !hasPreset(it->second, index))
            return false;
        it->second.active = index;
    }
    // The notice is posted after the lock is released, so a main-loop observer that reads this
    // object does not wait on it.
    postDisplayPresetsReconfigured();
    return true;
}

// For a display with no entry, this creates one with defaults: hasPresets true and no list. From
// then on, display() returns it.
void SimReferenceModes::setSetFails(uint32_t displayID, bool fails)
{
    std::lock_guard lock(m_mutex);
    m_displays[displayID].setFails = fails;
}

std::vector<std::pair<uint32_t, quint64>> SimReferenceModes::setCalls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

// Also creates an entry for an unlisted display, and the notice is posted even when the index does
// not change.
void SimReferenceModes::changeActivePresetExternally(uint32_t displayID, std::optional<quint64> index)
{
    {
        std::lock_guard lock(m_mutex);
        m_displays[displayID].active = index;
    }
    postDisplayPresetsReconfigured();
}

void postDisplayPresetsReconfigured()
{
    runOnMain([] { NotificationCenter::shared().post(displaypresets::reconfiguredNotification); });
}

} // namespace platform::sim
