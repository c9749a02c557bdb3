/*
 * Lists the installed ColorSync display profiles, names and orders them for a menu, splits them
 * into recommended and other for a display, reads a display's current profile and applies a new
 * one. installedDisplayProfiles collects the profiles once per URL, sorts them as a file browser
 * would and then gives duplicate names distinguishing labels. profilesIncluding places a saved
 * profile that is no longer installed at the front, and profileSelection splits the list using
 * isRecommended plus the current profile. applyProfile hands on only a URL that names an installed
 * display profile, then posts DisplayColorProfileDidChange through a queued call on the store's
 * thread.
 */
#include "core/ColorProfileStore.h"

#include "core/DisplayPreferences.h"
#include "core/Logger.h"
#include "core/ReferenceModeStore.h"
#include "core/TelemetryStore.h"
#include "core/TextFolding.h"
#include "platform/ColorSync.h"
#include "platform/Console.h"
#include "platform/ConsoleLine.h"
#include "platform/DisplayFacts.h"
#include "platform/Notifications.h"
#include "platform/SharedInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QMetaObject>
#include <QSet>

#include <algorithm>

namespace colorsync = platform::colorsync;

namespace {

// Generic names, in normalised form, that isRecommended never searches for in profile names.
const QStringList ignoredDisplayNames{QStringLiteral("display"), QStringLiteral("externaldisplay"),
                                      QStringLiteral("builtindisplay"), QStringLiteral("unknown"),
                                      QStringLiteral("unknowndisplay")};
// Searched for only when the display is built in.
const QStringList builtInKeywords{QStringLiteral("colorlcd"), QStringLiteral("colourlcd"), QStringLiteral("builtindisplay")};

QString absoluteString(const QUrl& url)
{
    // The fully encoded text is the key used throughout: two URLs are the same profile here only
    // when these strings are equal.
    return url.toString(QUrl::FullyEncoded);
}

// The last path component without its extension.
QString fileBaseName(const QUrl& url)
{
    return QFileInfo(url.path()).completeBaseName();
}

// Parses like the system's URL-from-text: none for text that is no URL.
std::optional<QUrl> parsedURL(const QString& text)
{
    // StrictMode rejects text with invalid characters or percent escapes instead of repairing it.
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid())
        return std::nullopt;
    return url;
}

// Case and diacritics folded, only letters and digits kept.
QString normalised(const QString& text)
{
    // For example, "LG UltraFine (2)" becomes "lgultrafine2".
    QString out;
    for (const QChar c : caseAndAccentFolded(text))
        if (c.isLetterOrNumber())
            out.append(c);
    return out.toLower();
}

bool isHexDigits(const QString& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit() || (c.toLower() >= u'a' && c.toLower() <= u'f'); });
}

QString menuLabel(const DisplayColorProfile& profile)
{
    // For example, name "Display" with file "Display-2" gives the label "2": the name prefix is
    // removed, then the characters in `trimmed` are stripped from both ends.
    const QString fileName = fileBaseName(profile.url);
    QString candidate;
    // When the file's base name equals the profile name apart from case, the candidate stays empty
    // and the date is used instead.
    if (fileName.compare(profile.name, Qt::CaseInsensitive) != 0) {
        candidate = fileName;
        if (candidate.startsWith(profile.name, Qt::CaseInsensitive))
            candidate = candidate.mid(profile.name.size());
        static const QString trimmed = QStringLiteral(" -_()[]");
        qsizetype from = 0;
        qsizetype to = candidate.size();
        while (from < to && trimmed.contains(candidate[from]))
            ++from;
        while (to > from && trimmed.contains(candidate[to - 1]))
            --to;
        candidate = candidate.mid(from, to - from);
    }
    if (!candidate.isEmpty()) {
        const QString bare = QString(candidate).remove(QLatin1Char('-'));
        // A label of 32 hex digits, such as a UUID with or without dashes, is passed over in
        // favour of the modification date.
        if (!(bare.size() == 32 && isHexDigits(bare)))
            return candidate;
    }
    if (const auto date = colorsync::contentModificationDate(profile.url))
        return QCoreApplication::translate("ColorProfileStore", "modified %1")
            .arg(QLocale().toString(date->date(), QStringLiteral("MMM d, yyyy")));
    // The last resort: the base name, or the whole path when there is no base name.
    return fileName.isEmpty() ? profile.url.path() : fileName;
}

// Orders names as a file browser lists them: case ignored, runs of digits by their value.
int standardCompare(const QString& a, const QString& b)
{
    // "Profile 2" sorts before "Profile 10" because the shorter digit run is the smaller number;
    // "007" and "7" compare as equal.
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        const bool digitsA = a[i].isDigit();
        const bool digitsB = b[j].isDigit();
        qsizetype endA = i;
        while (endA < a.size() && a[endA].isDigit() == digitsA)
            ++endA;
        qsizetype endB = j;
        while (endB < b.size() && b[endB].isDigit() == digitsB)
            ++endB;
        const QString runA = a.mid(i, endA - i);
        const QString runB = b.mid(j, endB - j);
        int order = 0;
        if (digitsA && digitsB) {
            // By value, however long: without leading zeros the longer run is the larger number.
            QString valueA = runA;
            QString valueB = runB;
            while (valueA.size() > 1 && valueA.startsWith(QLatin1Char('0')))
                valueA.remove(0, 1);
            while (valueB.size() > 1 && valueB.startsWith(QLatin1Char('0')))
                valueB.remove(0, 1);
            order = valueA.size() != valueB.size() ? (valueA.size() < valueB.size() ? -1 : 1) : valueA.compare(valueB);
        } else {
            // Non-digit runs are compared by locale after case folding.
            order = QString::localeAwareCompare(runA.toCaseFolded(), runB.toCaseFolded());
        }
        if (order != 0)
            return order;
        i = endA;
        j = endB;
    }
    // Whichever name has text left over sorts later: "A1" against "A1B" gives -1, and 0 when both
    // run out together.
    return (a.size() - i > 0) - (b.size() - j > 0);
}

// The installed display-class profiles in listing order, each URL once.
std::vector<DisplayColorProfile> collectInstalled()
{
    const colorsync::InstalledProfiles listed = colorsync::installedProfiles();
    // The error is only logged; whatever profiles were listed are still used.
    if (listed.error)
        Logger::log(platform::consoleLine(u"[ColorProfileStore] Failed to list installed profiles: %1", *listed.error));
    std::vector<DisplayColorProfile> profiles;
    QSet<QString> seen;
    for (const colorsync::ProfileInfo& info : listed.profiles) {
        if (info.profileClass != colorsync::displayProfileClass || !info.url)
            continue;
        const QString key = absoluteString(*info.url);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        // The description, else the file's base name, serves both as the name and as the first
        // menu name.
        const QString name = info.description.value_or(fileBaseName(*info.url));
        profiles.push_back(DisplayColorProfile{name, *info.url, name});
    }
    return profiles;
}

// The installed display profile a URL text names exactly, as a file URL without dot segments; none otherwise.
std::optional<DisplayColorProfile> installedProfileNamed(const QUrl& url)
{
    // Only a plain local file URL is accepted: no host, query, fragment or user info.
    if (url.scheme() != QLatin1String("file") || !url.host().isEmpty() || url.hasQuery() || url.hasFragment()
        || !url.userInfo().isEmpty())
        return std::nullopt;
    const QStringList segments = url.path(QUrl::FullyDecoded).split(QLatin1Char('/'));
    // Dot segments are refused outright instead of being resolved.
    if (segments.contains(QStringLiteral(".")) || segments.contains(QStringLiteral("..")))
        return std::nullopt;
    const QString key = absoluteString(url);
    // Compared by encoded text against a freshly collected list; the installed entry is returned,
    // not the parsed URL.
    for (const DisplayColorProfile& profile : collectInstalled())
        if (absoluteString(profile.url) == key)
            return profile;
    return std::nullopt;
}

} // namespace

const DisplayColorProfileSelection& DisplayColorProfileSelection::empty()
{
    static const DisplayColorProfileSelection value;
    return value;
}

ColorProfileStore& ColorProfileStore::shared()
{
    return platform::SharedInstance<ColorProfileStore>::get();
}

void ColorProfileStore::setSharedForTesting(ColorProfileStore* store)
{
    platform::SharedInstance<ColorProfileStore>::setStandIn(store);
}

ColorProfileStore::ColorProfileStore()
{
    // Made on another thread, the store moves to the application's thread, so the queued posts in
    // applyProfile run there.
    if (auto* app = QCoreApplication::instance(); app && thread() != app->thread())
        moveToThread(app->thread());
    colorsync::observeDisplayProfilesChanged(
        this, [] { platform::NotificationCenter::shared().post(DisplayColorProfileDidChange); });
}

std::vector<DisplayColorProfile> ColorProfileStore::installedDisplayProfiles() const
{
    std::vector<DisplayColorProfile> profiles = collectInstalled();
    // Ordered by name and then by path; a stable sort keeps listing order for entries that compare
    // equal.
    std::stable_sort(profiles.begin(), profiles.end(), [](const DisplayColorProfile& a, const DisplayColorProfile& b) {
        const int byName = standardCompare(a.name, b.name);
        if (byName != 0)
            return byName < 0;
        return standardCompare(a.url.path(), b.url.path()) < 0;
    });
    assignMenuNames(profiles);
    return profiles;
}

// Two passes. Two "Display" profiles from files "Display-1" and "Display-2" become "Display (1)"
// and "Display (2)"; labels that still clash, for example the same date, fall back to the full
// path.
void ColorProfileStore::assignMenuNames(std::vector<DisplayColorProfile>& profiles)
{
    QHash<QString, int> perName;
    for (const DisplayColorProfile& p : profiles)
        ++perName[p.name];
    for (DisplayColorProfile& p : profiles)
        p.displayName = perName.value(p.name) > 1 ? p.name + QStringLiteral(" (") + menuLabel(p) + QLatin1Char(')') : p.name;
    QHash<QString, int> perDisplayName;
    for (const DisplayColorProfile& p : profiles)
        ++perDisplayName[p.displayName];
    for (DisplayColorProfile& p : profiles)
        if (perDisplayName.value(p.displayName) > 1)
            p.displayName = p.name + QStringLiteral(" (") + p.url.path() + QLatin1Char(')');
}

std::optional<SavedColorProfile> ColorProfileStore::currentProfile(const Display& display) const
{
    const auto uuid = platform::displays::uuid(display.id());
    if (!uuid) {
        Logger::log(platform::consoleLine(u"[ColorProfileStore] Could not create ColorSync UUID for %1", display.name()));
        return std::nullopt;
    }
    std::optional<QUrl> url;
    for (const colorsync::DeviceProfile& p : colorsync::deviceProfiles()) {
        // The first profile that is current, belongs to a display and has a URL for this display's
        // UUID.
        if (p.deviceClass == colorsync::displayDeviceClass && p.isCurrent && p.deviceID == *uuid && p.url) {
            url = p.url;
            break;
        }
    }
    if (!url) {
        Logger::log(platform::consoleLine(u"[ColorProfileStore] Could not find the current profile for %1", display.name()));
        return std::nullopt;
    }
    // The profile is opened only to read its description; a failure without error text returns
    // none without a log entry.
    const colorsync::OpenedProfile opened = colorsync::openProfile(*url);
    if (!opened.opened) {
        if (opened.error)
            Logger::log(platform::consoleLine(u"[ColorProfileStore] Could not read the current profile for %1: %2", display.name(),
                                              *opened.error));
        return std::nullopt;
    }
    return SavedColorProfile{opened.description.value_or(fileBaseName(*url)), absoluteString(*url)};
}

std::optional<SavedColorProfile> ColorProfileStore::savedColorProfile(
    const QString& urlString, const std::optional<std::vector<DisplayColorProfile>>& installed) const
{
    if (urlString.isEmpty())
        return std::nullopt;
    // A caller may pass a list it already holds, which avoids collecting the profiles again.
    const std::vector<DisplayColorProfile> list = installed ? *installed : installedDisplayProfiles();
    for (const DisplayColorProfile& p : list)
        if (absoluteString(p.url) == urlString)
            return SavedColorProfile{p.name, absoluteString(p.url)};
    // Text that is not installed is still returned, named by its file's base name or else the
    // translated "Color Profile".
    const auto url = parsedURL(urlString);
    const QString name = url ? fileBaseName(*url) : QString();
    return SavedColorProfile{name.isEmpty() ? QCoreApplication::translate("ColorProfileStore", "Color Profile") : name,
                             urlString};
}

std::vector<DisplayColorProfile> ColorProfileStore::profilesIncluding(
    const std::optional<SavedColorProfile>& current, const std::optional<std::vector<DisplayColorProfile>>& installed) const
{
    std::vector<DisplayColorProfile> list = installed ? *installed : installedDisplayProfiles();
    if (!current)
        return list;
    const auto url = parsedURL(current->urlString);
    // Nothing is added when the text does not parse or is already in the list.
    if (!url || std::any_of(list.begin(), list.end(), [&](const DisplayColorProfile& p) { return absoluteString(p.url) == current->urlString; }))
        return list;
    // Goes at the front, and then the menu names are assigned again, since the extra entry can
    // make a name duplicate.
    list.insert(list.begin(), DisplayColorProfile{current->name, *url, current->name});
    assignMenuNames(list);
    return list;
}

bool ColorProfileStore::isRecommended(const DisplayColorProfile& profile, const QStringList& displayNames,
                                      const std::optional<QString>& displayUUID, bool isBuiltin)
{
    // A display UUID found in the profile's path recommends it outright, ignoring case.
    if (displayUUID && !displayUUID->isEmpty() && profile.url.path().contains(*displayUUID, Qt::CaseInsensitive))
        return true;
    const QString haystack = normalised(profile.name + QLatin1Char(' ') + fileBaseName(profile.url));
    for (const QString& displayName : displayNames) {
        const QString needle = normalised(displayName);
        // Needles of three characters or fewer are skipped, so "LG" never matches.
        if (needle.size() <= 3 || ignoredDisplayNames.contains(needle))
            continue;
        if (haystack.contains(needle))
            return true;
    }
    return isBuiltin && std::any_of(builtInKeywords.begin(), builtInKeywords.end(), [&](const QString& k) { return haystack.contains(k); });
}

DisplayColorProfileSelection ColorProfileStore::profileSelection(const QStringList& displayNames,
                                                                 const std::optional<QString>& displayUUID, bool isBuiltin,
                                                                 const std::optional<SavedColorProfile>& current,
                                                                 const std::optional<std::vector<DisplayColorProfile>>& installed) const
{
    const std::vector<DisplayColorProfile> all = profilesIncluding(current, installed);
    // An empty list returns the shared empty selection.
    if (all.empty())
        return DisplayColorProfileSelection::empty();
    QSet<QString> chosen;
    // The current profile is always recommended, even when nothing else about it matches.
    if (current)
        chosen.insert(current->urlString);
    for (const DisplayColorProfile& p : all)
        if (isRecommended(p, displayNames, displayUUID, isBuiltin))
            chosen.insert(absoluteString(p.url));
    DisplayColorProfileSelection selection;
    for (const DisplayColorProfile& p : all)
        (chosen.contains(absoluteString(p.url)) ? selection.recommended : selection.other).push_back(p);
    return selection;
}

DisplayColorProfileSelection ColorProfileStore::displayProfileSelection(
    const Display& display, const std::optional<SavedColorProfile>& current,
    const std::optional<std::vector<DisplayColorProfile>>& installed) const
{
    const QStringList names{display.name(), shownDisplayName(display)};
    // Only a real UUID: the serial number that stands in for a missing one ("0") would match paths at random.
    std::optional<QString> uuid;
    if (platform::displays::uuid(display.id()))
        uuid = display.displayUUID();
    return profileSelection(names, uuid, platform::displays::isBuiltIn(display.id()), current, installed);
}

bool ColorProfileStore::isCurrentProfile(const std::optional<SavedColorProfile>& saved, const DisplayColorProfile& profile)
{
    if (!saved)
        return false;
    const auto url = parsedURL(saved->urlString);
    if (!url)
        return false;
    // Exact URL equality is tried first; the path resolution below only applies to local files.
    if (*url == profile.url)
        return true;
    if (!url->isLocalFile() || !profile.url.isLocalFile())
        return false;
    // Cleans the path and resolves symbolic links when the file exists, so "/a/./b.icc" and
    // "/a/b.icc" compare as equal.
    const auto resolved = [](const QUrl& u) {
        const QString clean = QDir::cleanPath(u.toLocalFile());
        const QString canonical = QFileInfo(clean).canonicalFilePath();
        return canonical.isEmpty() ? clean : canonical;
    };
    return resolved(*url) == resolved(profile.url);
}

bool ColorProfileStore::applyProfile(const QString& name, const QString& urlString, const DisplayPtr& display)
{
    // Sent before any check, so refused attempts are counted as well.
    TelemetryStore::shared().send(QStringLiteral("change_color_profile"));
    if (!display)
        return false;
    // Displays with reference modes never get an ICC profile from here.
    if (ReferenceModeStore::shared().supportsReferenceModes(*display)) {
        Logger::log(platform::consoleLine(u"[ColorProfileStore] Ignoring ICC profile for reference-mode display %1", display->name()));
        return false;
    }
    const auto url = parsedURL(urlString);
    if (!url) {
        platform::printLine(platform::consoleLine(u"[ColorProfileStore] Invalid profile URL for %1: %2", display->name(), urlString));
        return false;
    }
    // The text may come from a stored preset: only a profile installed for displays is handed on.
    const auto installed = installedProfileNamed(*url);
    if (!installed) {
        platform::printLine(platform::consoleLine(u"[ColorProfileStore] Refused profile URL for %1, not an installed display profile: %2",
                                                  display->name(), urlString));
        return false;
    }
    const auto uuid = platform::displays::uuid(display->id());
    if (!uuid) {
        Logger::log(platform::consoleLine(u"[ColorProfileStore] Could not create ColorSync UUID for %1", display->name()));
        return false;
    }
    // The installed entry's URL is passed on, not the text that was parsed.
    if (!colorsync::setCustomDefaultProfile(colorsync::displayDeviceClass, *uuid, installed->url)) {
        Logger::log(platform::consoleLine(u"[ColorProfileStore] Failed to apply %1 to %2", name, display->name()));
        return false;
    }
    // Queued, so observers hear of the change, with the display attached, only after this call
    // returns and on the store's thread.
    QMetaObject::invokeMethod(
        this, [display] { platform::NotificationCenter::shared().post(DisplayColorProfileDidChange, QVariant::fromValue(display)); },
        Qt::QueuedConnection);
    return true;
}

#include "moc_ColorProfileStore.cpp"
