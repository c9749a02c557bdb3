#include "settings/InputShortcutRows.h"

#include "core/DisplayPreferences.h"
#include "core/DisplayStore.h"
#include "input/KeyboardManager.h"
#include "platform/Defaults.h"

#include <QTimer>

namespace settings {

InputShortcutRows::InputShortcutRows(DisplayStore& store, QObject* parent) : QObject(parent), m_store(store)
{
    connect(&m_store, &DisplayStore::objectWillChange, this, &InputShortcutRows::queueReload);
    connect(&m_store, &DisplayStore::connectedDisplaysChanged, this, &InputShortcutRows::queueReload);
    // Preference records changed by another program change names and modes without a store announcement.
    connect(&platform::DefaultsDomain::standard(), &platform::DefaultsDomain::changed, this,
            &InputShortcutRows::queueReload);
    m_sections = sectionsFor(m_store.connectedDisplays());
}

bool InputShortcutRows::isListed(const Display& display)
{
    const DisplayPreferencesStore::ReadOnlyScope readOnly;
    return display.effectiveControlMode() == DisplayType::external;
}

std::vector<InputShortcutRow> InputShortcutRows::rowsFor(const Display& display)
{
    std::vector<InputShortcutRow> rows;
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
        sections.push_back({display->id(), shownDisplayName(*display), rowsFor(*display)});
    }
    return sections;
}

void InputShortcutRows::setFollowing(bool following)
{
    m_following = following;
    if (following && m_stale)
        reload();
}

bool InputShortcutRows::reload()
{
    m_stale = false;
    std::vector<InputShortcutSection> sections = sectionsFor(m_store.connectedDisplays());
    if (sections == m_sections)
        return false;
    m_sections = std::move(sections);
    ++m_generation;
    Q_EMIT changed();
    return true;
}

void InputShortcutRows::queueReload()
{
    m_stale = true;
    if (!m_following || m_reloadQueued)
        return;
    m_reloadQueued = true;
    // The store announces before it changes: look on the next turn, once per burst.
    QTimer::singleShot(0, this, [this] {
        m_reloadQueued = false;
        if (m_following && m_stale)
            reload();
    });
}

} // namespace settings

#include "moc_InputShortcutRows.cpp"
