#pragma once

#include "widget/Controls.h"

#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

// The controls placed in the Controls window, with the configuration each was given. A configuration
// is a copy: renaming or deleting the preset or schedule in Lumivo leaves it as it was.
namespace widget {

struct ControlPlacement {
    ControlKind kind = ControlKind::activatePresetButton;
    std::optional<QString> presetName;            // an activation button's chosen preset
    std::optional<WidgetScheduleEntity> schedule; // a toggle's chosen schedule
    bool operator==(const ControlPlacement&) const = default;
};

// Kept in $XDG_CONFIG_HOME/lumivo/widget-host.json (0600, replaced whole). A record this version
// cannot read is kept as it was and written back; a file that is not a placements document is kept
// aside under a new name at the next save, never written over.
// Another widget program may keep the same file: each change is made under a lock on the file as it
// is then (`.widget-host.json.lock` beside it), so neither loses the other's placements.
class ControlPlacements : public QObject {
    Q_OBJECT
public:
    explicit ControlPlacements(QString path = defaultPath(), QObject* parent = nullptr);

    static QString defaultPath();
    const QString& path() const { return m_path; }

    // How long a change waits for another widget program that holds the placements' lock.
    static constexpr std::chrono::milliseconds lockWait{2000};

    const QList<ControlPlacement>& placements() const { return m_placements; }
    // Each returns whether the change was saved. A change that could not be written (a full disk, say)
    // or that found the lock held past `lockWait` is not made, and `lastFailure` says why. A placement is
    // found in the file by what it holds: `replace` of one that another program removed meanwhile adds
    // it again, `remove` of one already gone changes nothing.
    bool add(const ControlPlacement& placement);
    bool replace(int index, const ControlPlacement& placement);
    bool remove(int index);
    // Reads the file again (another program may have changed it); `changed` when the list differs.
    void refresh();
    // What to tell the person about the last change that was not made; empty when it was.
    const QString& lastFailure() const { return m_lastFailure; }

Q_SIGNALS:
    void changed();

private:
    struct Contents {
        QList<ControlPlacement> placements;
        QList<QJsonValue> unreadableRecords;
        bool unreadableFile = false;
    };
    Contents read(bool report) const;
    // Applies `change` to the file as it is now, under the lock, and writes it back.
    bool modify(const std::function<void(QList<ControlPlacement>&)>& change);
    // False with `why` (the words after "could not be saved: ") when it could not be written.
    bool write(Contents& contents, QString& why) const;

    QString m_path;
    QList<ControlPlacement> m_placements;
    QString m_lastFailure;
};

} // namespace widget
