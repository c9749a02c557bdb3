#pragma once

#include "core/Display.h"
#include "core/DisplayTypes.h"
#include "input/KeyboardShortcuts.h"

#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <vector>

class DisplayStore;

namespace settings {

// One input-source shortcut: "Switch to HDMI 1", recorded under the display's input-source name.
struct InputShortcutRow {
    DisplayInputSource inputSource;
    QString label;
    QString shortcutName;
    bool operator==(const InputShortcutRow&) const = default;
};

// A display controlled over DDC/CI with its 21 rows, titled by the name the user gave it.
struct InputShortcutSection {
    uint32_t displayID = 0;
    QString title;
    std::vector<InputShortcutRow> rows;
    QString displayKey; // what its shortcut names start with
    bool operator==(const InputShortcutSection&) const = default;
};

// A stored input-source binding of a display that is not listed: one not connected now, or no longer
// controlled over DDC/CI. It keeps its combination, so the panes offer to clear it.
struct UnlistedInputShortcut {
    QString shortcutName;
    QString label; // "Switch LG HDR 4K to HDMI 1"
    KeyboardShortcuts::Shortcut shortcut;
    bool operator==(const UnlistedInputShortcut&) const = default;
};

// The input-source shortcut rows of the connected displays whose control mode is DDC/CI, as both
// settings windows list them. Finding a display's mode stores nothing: a display without a preference
// record is looked at as a new record would have it. The display store announces every control change
// (each slider tick), so the rows are compared on each announcement and `changed` is emitted only when
// they differ: views rebuild their recorders then, and a recording in progress survives the ticks. The
// stored bindings of displays not listed follow the shortcut registry the same way.
class InputShortcutRows : public QObject {
    Q_OBJECT
public:
    explicit InputShortcutRows(DisplayStore& store, QObject* parent = nullptr);

    // The sections of the listed displays among `displays`, in their order.
    static std::vector<InputShortcutSection> sectionsFor(const QList<DisplayPtr>& displays);
    // The display's rows, one per input source in declaration order.
    static std::vector<InputShortcutRow> rowsFor(const Display& display);
    // Whether the display's effective control mode is DDC/CI.
    static bool isListed(const Display& display);
    // Whether the display with this key (KeyboardManager::displayKey) is among `displays` and listed.
    static bool isListedKey(const QString& displayKey, const QList<DisplayPtr>& displays);
    // What an input-source binding does: "Switch LG HDR 4K to HDMI 1", naming the display by its key among
    // `displays`, else by its stored preference record; "Switch to HDMI 1" when neither knows it.
    static QString inputShortcutTitle(const QString& displayKey, DisplayInputSource source,
                                      const QList<DisplayPtr>& displays);
    // The stored input-source bindings whose display is not listed among `displays`: by display key, then
    // in input-source order. Preset names are never taken for input-source ones.
    static std::vector<UnlistedInputShortcut>
    unlistedFor(const QList<DisplayPtr>& displays, const std::vector<std::pair<QString, KeyboardShortcuts::Shortcut>>& stored);

    const std::vector<InputShortcutSection>& sections() const { return m_sections; }
    const std::vector<UnlistedInputShortcut>& unlisted() const { return m_unlisted; }
    // How many times the rows changed since the model was made.
    int generation() const { return m_generation; }

    // While not following (its view hidden), the store's announcements only mark the rows out of date;
    // following again brings them up to date at once.
    void setFollowing(bool following);
    bool isFollowing() const { return m_following; }
    // Recomputes the rows now; true (after `changed`) when they differ from the ones held.
    bool reload();

Q_SIGNALS:
    void changed();

private:
    void queueReload();

    DisplayStore& m_store;
    std::vector<InputShortcutSection> m_sections;
    std::vector<UnlistedInputShortcut> m_unlisted;
    int m_generation = 0;
    bool m_following = true;
    bool m_stale = false;
    bool m_reloadQueued = false;
};

} // namespace settings
