/*
 * Builds the simulated colour-management database from the machine description and serves it under
 * one mutex. parse reads the profile files through parseFile, then the per-display entries, which
 * are checked against the machine's display identifiers; any failure noted in the FacetReader
 * turns the result into nullptr. Each accessor takes the lock and returns a copy. currentProfile
 * prefers a display's custom URL over its factory path. setCustomProfile and
 * changeProfileExternally change a display's custom URL under the lock, then post the
 * display-profiles-changed notice after releasing it.
 */
#include "platform/sim/SimColorProfiles.h"

#include "platform/sim/SimFacetReader.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

namespace platform::sim {

namespace {

// Reads one entry of "profiles". Unset fields keep the struct defaults: class "mntr", installed
// true, read ok.
std::optional<SimProfileFile> parseFile(const QJsonValue& value, const QString& path, FacetReader& r)
{
    const auto o = r.object(value, path);
    if (!o || !r.knownKeys(*o, path, {"path", "description", "class", "modified", "installed", "read"}))
        return std::nullopt;
    SimProfileFile f;
    const auto file = r.text(*o, "path", path);
    // A missing path fails here with the same message as a relative one.
    if (!file || !file->startsWith(QLatin1Char('/'))) {
        r.fail(path + QStringLiteral(".path"), QStringLiteral("must be an absolute path"));
        return std::nullopt;
    }
    f.path = *file;
    f.description = r.text(*o, "description", path);
    f.profileClass = r.text(*o, "class", path).value_or(f.profileClass);
    // An unparsable date is recorded as a failure, but the file is still returned. The caller's
    // final failed() check then discards the whole database.
    if (const auto modified = r.text(*o, "modified", path)) {
        const QDateTime date = QDateTime::fromString(*modified, Qt::ISODate);
        if (date.isValid())
            f.modified = date;
        else
            r.fail(path + QStringLiteral(".modified"), QStringLiteral("must be a date such as 2025-10-01T08:00:00Z"));
    }
    f.installed = r.boolean(*o, "installed", path).value_or(true);
    // An absent "read" keeps Read::ok. Any text other than the three listed ones fails.
    if (const auto read = r.text(*o, "read", path)) {
        if (*read == QLatin1String("error"))
            f.read = SimProfileFile::Read::error;
        else if (*read == QLatin1String("silent"))
            f.read = SimProfileFile::Read::silent;
        else if (*read != QLatin1String("ok"))
            r.fail(path + QStringLiteral(".read"), QStringLiteral("must be \"ok\", \"error\" or \"silent\""));
    }
    return f;
}

} // namespace

std::shared_ptr<SimColorProfiles> SimColorProfiles::parse(const QJsonValue& value, const QSet<uint32_t>& displayIDs,
                                                          QString* error)
{
    auto db = std::make_shared<SimColorProfiles>();
    // An absent or null value gives an empty database, not nullptr, so a machine without colour
    // profiles still works.
    if (value.isUndefined() || value.isNull())
        return db;
    const QString m = QStringLiteral("machine.colorProfiles");
    FacetReader r(error);
    const auto o = r.object(value, m);
    if (!o || !r.knownKeys(*o, m, {"profiles", "displays", "listError"}))
        return nullptr;

    const QJsonArray files = r.array(*o, "profiles", m);
    // The loop stops as soon as the reader has recorded a failure, so later entries are not read.
    for (qsizetype i = 0; i < files.size() && !r.failed(); ++i) {
        const QString path = QStringLiteral("%1.profiles[%2]").arg(m).arg(i);
        // The same file may be listed twice, as the real database sometimes reports one.
        if (auto f = parseFile(files.at(i), path, r))
            db->m_files.push_back(*f);
    }
    db->m_listError = r.text(*o, "listError", m);

    const QJsonArray displays = r.array(*o, "displays", m);
    for (qsizetype i = 0; i < displays.size() && !r.failed(); ++i) {
        const QString path = QStringLiteral("%1.displays[%2]").arg(m).arg(i);
        const auto d = r.object(displays.at(i), path);
        // Stops reading further displays at the first entry that is not a usable object.
        if (!d || !r.knownKeys(*d, path, {"display", "current", "setFails"}))
            break;
        const auto id = r.displayID(*d, path, displayIDs);
        if (!id)
            break;
        // Each display may appear once. A second entry for the same identifier is rejected rather
        // than overwriting the first.
        if (db->m_displays.count(*id)) {
            r.fail(path + QStringLiteral(".display"), QStringLiteral("display %1 is listed before").arg(*id));
            break;
        }
        SimDisplayProfiles profiles;
        profiles.factory = r.text(*d, "current", path);
        // A relative path is recorded as a failure, yet the entry is still stored. The failed()
        // check below discards the whole database.
        if (profiles.factory && !profiles.factory->startsWith(QLatin1Char('/')))
            r.fail(path + QStringLiteral(".current"), QStringLiteral("must be an absolute path"));
        profiles.setFails = r.boolean(*d, "setFails", path).value_or(false);
        db->m_displays[*id] = profiles;
    }
    // Any failure recorded anywhere above makes the result nullptr, even though the database was
    // partly filled.
    if (r.failed())
        return nullptr;
    return db;
}

std::vector<SimProfileFile> SimColorProfiles::files() const
{
    std::lock_guard lock(m_mutex);
    return m_files;
}

std::optional<SimProfileFile> SimColorProfiles::file(const QString& path) const
{
    std::lock_guard lock(m_mutex);
    // Because the same path may be listed twice, this returns the first matching entry.
    const auto it = std::find_if(m_files.begin(), m_files.end(), [&](const SimProfileFile& f) { return f.path == path; });
    if (it == m_files.end())
        return std::nullopt;
    return *it;
}

std::optional<QString> SimColorProfiles::listError() const
{
    std::lock_guard lock(m_mutex);
    return m_listError;
}

void SimColorProfiles::setListError(std::optional<QString> error)
{
    std::lock_guard lock(m_mutex);
    m_listError = std::move(error);
}

std::optional<SimDisplayProfiles> SimColorProfiles::display(uint32_t displayID) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_displays.find(displayID);
    if (it == m_displays.end())
        return std::nullopt;
    return it->second;
}

std::optional<QUrl> SimColorProfiles::currentProfile(uint32_t displayID) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_displays.find(displayID);
    if (it == m_displays.end())
        return std::nullopt;
    // The custom URL wins even when a factory path exists. A display with neither, or an unlisted
    // display, gives none.
    if (it->second.custom)
        return it->second.custom;
    if (it->second.factory)
        return QUrl::fromLocalFile(*it->second.factory);
    return std::nullopt;
}

// The call is recorded and traced before the setFails check, so failed attempts also appear in
// customProfileCalls. operator[] creates an entry for an unlisted display, whose set then
// succeeds. The notice is posted only on success, after the lock is released.
bool SimColorProfiles::setCustomProfile(uint32_t displayID, const QUrl& profile)
{
    {
        std::lock_guard lock(m_mutex);
        m_calls.emplace_back(displayID, profile);
        traceLine(QStringLiteral("%1 profile %2").arg(displayID).arg(profile.toString(QUrl::FullyEncoded)));
        SimDisplayProfiles& d = m_displays[displayID];
        if (d.setFails)
            return false;
        d.custom = profile;
    }
    postDisplayProfilesChanged();
    return true;
}

// Creates the display's entry if it has none, so a fault can be set before any profile exists.
void SimColorProfiles::setSetFails(uint32_t displayID, bool fails)
{
    std::lock_guard lock(m_mutex);
    m_displays[displayID].setFails = fails;
}

std::vector<std::pair<uint32_t, QUrl>> SimColorProfiles::customProfileCalls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

// Replaces the custom URL with the file's URL. It ignores setFails and is not recorded in m_calls,
// since the application did not make the call.
void SimColorProfiles::changeProfileExternally(uint32_t displayID, const QString& path)
{
    {
        std::lock_guard lock(m_mutex);
        m_displays[displayID].custom = QUrl::fromLocalFile(path);
    }
    postDisplayProfilesChanged();
}

} // namespace platform::sim
