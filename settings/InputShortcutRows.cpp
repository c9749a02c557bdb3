/*
 * Keeps the input-source shortcut rows of displays controlled over DDC/CI, and the stored bindings
 * of displays that are not listed. Store announcements, outside preference changes and registry
 * shortcut changes all go to queueReload, which marks the rows stale and, while following,
 * schedules one reload on the next event-loop turn. reload rebuilds both lists from the connected
 * displays and stored shortcuts and emits changed, with a new generation, only when they differ.
 * The static builders look records up in read-only scopes, so listing never stores a preference
 * record.
 */
#include "settings/InputShortcutRows.h"

#include "core/DisplayPreferences.h"
#include "core/DisplayStore.h"
#include "input/KeyboardManager.h"
#include "platform/Defaults.h"

#include <QTimer>

#include <algorithm>
#include <map>
#include <optional>

namespace settings {

InputShortcutRows::InputShortcutRows(DisplayStore& store, QObject* parent) : QObject(parent), m_store(store)
{
    connect(&m_store, &DisplayStore::objectWillChange, this, &InputShortcutRows::queueReload);
    connect(&m_store, &DisplayStore::connectedDisplaysChanged, this, &InputShortcutRows::queueReload);
    // Preference records changed by another program change names and modes without a store announcement.
    connect(&platform::DefaultsDomain::standard(), &platform::DefaultsDomain::changed, this,
            &InputShortcutRows::queueReload);
    connect(&KeyboardShortcuts::Registry::shared(), &KeyboardShortcuts::Registry::shortcutChanged, this,
            &InputShortcutRows::queueReload);
    // The constructor fills both lists without emitting changed, so generation stays 0 for the
    // first rows.
    const QList<DisplayPtr> displays = m_store.connectedDisplays();
    m_sections = sectionsFor(displays);
    m_unlisted = unlistedFor(displays, KeyboardShortcuts::Registry::shared().storedShortcuts());
}

bool InputShortcutRows::isListed(const Display& display)
{
    // Finding the effective mode may look up a preference record; the scope keeps a missing one
    // from being stored.
    const DisplayPreferencesStore::ReadOnlyScope readOnly;
    return display.effectiveControlMode() == DisplayType::external;
}

bool InputShortcutRows::isListedKey(const QString& displayKey, const QList<DisplayPtr>& displays)
{
    // Null entries are skipped; the key counts as listed when any listed display yields it.
    return std::any_of(displays.begin(), displays.end(), [&](const DisplayPtr& display) {
        return display && KeyboardManager::displayKey(*display) == displayKey && isListed(*display);
    });
}

namespace {

// The name a display key is shown by: the connected display's, else its stored record's; none when
// neither knows the key.
std::optional<QString> inputShortcutsDisplayName(const QString& displayKey, const QList<DisplayPtr>& displays)
{
    // Naming a display never stores a record.
    const DisplayPreferencesStore::ReadOnlyScope readOnly;
    for (const DisplayPtr& display : displays)
        if (display && KeyboardManager::displayKey(*display) == displayKey)
            return shownDisplayName(*display);
    // When no connected display has the key, the stored records are searched; a missing list or
    // only empty names end in nullopt.
    if (const auto records = DisplayPreferencesStore::shared().loadPreferences())
        for (const DisplayPreference& record : *records)
            if (record.cfuuid == displayKey)
                if (QString name = shownDisplayName(record, record.name); !name.isEmpty())
                    return name;
    return std::nullopt;
}

QString inputShortcutsTitle(const std::optional<QString>& displayName, DisplayInputSource source)
{
    const QString input = DisplayInputSources::title(source);
    // Without a name the display is left out: "Switch to %1".
    return displayName ? InputShortcutRows::tr("Switch %1 to %2").arg(*displayName, input)
                       : InputShortcutRows::tr("Switch to %1").arg(input);
}

} // namespace

QString InputShortcutRows::inputShortcutTitle(const QString& displayKey, DisplayInputSource source,
                                              const QList<DisplayPtr>& displays)
{
    return inputShortcutsTitle(inputShortcutsDisplayName(displayKey, displays), source);
}

std::vector<UnlistedInputShortcut>
InputShortcutRows::unlistedFor(const QList<DisplayPtr>& displays,
                               const std::vector<std::pair<QString, KeyboardShortcuts::Shortcut>>& stored)
{
    const auto& sources = DisplayInputSources::allCases();
    struct Found {
        bool unnamed;
        QString displayName;
        QString displayKey;
        size_t order;
        UnlistedInputShortcut shortcut;
    };
    std::vector<Found> found;
    struct Key {
        bool listed;
        std::optional<QString> name;
    };
    std::map<QString, Key> keys;
    for (const auto& [name, shortcut] : stored) {
        // Preset names are skipped before parsing, so they are never read as input-source names.
        if (KeyboardManager::presetNameOf(name))
            continue;
        const auto input = KeyboardManager::inputSourceOf(name);
        const auto source = input ? DisplayInputSources::fromRawValue(input->second) : std::nullopt;
        // Names that do not parse, or whose raw value is no known source, are skipped.
        if (!source)
            continue;
        auto key = keys.find(input->first);
        // The listed flag and name are worked out once per display key, however many bindings
        // share it.
        if (key == keys.end())
            key = keys.emplace(input->first, Key{isListedKey(input->first, displays),
                                                 inputShortcutsDisplayName(input->first, displays)}).first;
        if (key->second.listed)
            continue;
        // The source's index in allCases is its sort order: the third source sorts after the
        // first.
        const size_t order = size_t(std::find(sources.begin(), sources.end(), *source) - sources.begin());
        const std::optional<QString>& displayName = key->second.name;
        found.push_back({!displayName, displayName.value_or(QString()), input->first, order,
                         {name, inputShortcutsTitle(displayName, *source), shortcut}});
    }
    // A display's bindings together, displays by name (those nothing names last), inputs in their order.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        // Named displays come first: when exactly one is unnamed, a goes before b only if b is the
        // unnamed one.
        if (a.unnamed != b.unnamed)
            return b.unnamed;
        if (const int byName = QString::localeAwareCompare(a.displayName, b.displayName); byName != 0)
            return byName < 0;
        // Two displays with the same name are kept apart by key, so their bindings never
        // interleave.
        if (a.displayKey != b.displayKey)
            return a.displayKey < b.displayKey;
        return a.order < b.order;
    });
    std::vector<UnlistedInputShortcut> unlisted;
    for (Found& f : found)
        unlisted.push_back(std::move(f.shortcut));
    return unlisted;
}

std::vector<InputShortcutRow> InputShortcutRows::rowsFor(const Display& display)
{
    std::vector<InputShortcutRow> rows;
    // One row per input source; the label leaves out the display name because the section title
    // carries it.
    for (DisplayInputSource source : DisplayInputSources::allCases())
        rows.push_back({source, tr("Switch to %1").arg(DisplayInputSources::title(source)),
                        KeyboardManager::inputSourceShortcutName(source, display)});
    return rows;
}

std::vector<InputShortcutSection> InputShortcutRows::sectionsFor(const QList<DisplayPtr>& displays)
{
    // Listing is drawing: it must not store the records it looks up.
    const DisplayPreferencesStore::ReadOnlyScope readOnly;
    std::vector<InputShortcutSection> sections;
    for (const DisplayPtr& display : displays) {
        if (!display || !isListed(*display))
            continue;
        sections.push_back({display->id(), shownDisplayName(*display), rowsFor(*display), KeyboardManager::displayKey(*display)});
    }
    return sections;
}

void InputShortcutRows::setFollowing(bool following)
{
    m_following = following;
    // Turning following on reloads at once only when an announcement arrived while it was off.
    if (following && m_stale)
        reload();
}

bool InputShortcutRows::reload()
{
    // Cleared first, so a queued reload that fires afterwards finds nothing stale and skips.
    m_stale = false;
    const QList<DisplayPtr> displays = m_store.connectedDisplays();
    std::vector<InputShortcutSection> sections = sectionsFor(displays);
    std::vector<UnlistedInputShortcut> unlisted = unlistedFor(displays, KeyboardShortcuts::Registry::shared().storedShortcuts());
    // The defaulted comparisons cover every field, so a slider tick that changes no row, name or
    // binding emits nothing.
    if (sections == m_sections && unlisted == m_unlisted)
        return false;
    m_sections = std::move(sections);
    m_unlisted = std::move(unlisted);
    ++m_generation;
    Q_EMIT changed();
    return true;
}

void InputShortcutRows::queueReload()
{
    m_stale = true;
    // While not following only the stale mark is kept; while a reload is queued, further
    // announcements fold into it.
    if (!m_following || m_reloadQueued)
        return;
    m_reloadQueued = true;
    // The store announces before it changes: look on the next turn, once per burst.
    QTimer::singleShot(0, this, [this] {
        // Reset before reloading, so an announcement during the reload queues another one.
        m_reloadQueued = false;
        // Checked again because following may have stopped, or setFollowing may already have
        // reloaded, since the timer was queued.
        if (m_following && m_stale)
            reload();
    });
}

} // namespace settings

#include "moc_InputShortcutRows.cpp"
