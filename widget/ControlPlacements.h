#pragma once

#include "widget/Controls.h"

#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>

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
class ControlPlacements : public QObject {
    Q_OBJECT
public:
    explicit ControlPlacements(QString path = defaultPath(), QObject* parent = nullptr);

    static QString defaultPath();
    const QString& path() const { return m_path; }

    const QList<ControlPlacement>& placements() const { return m_placements; }
    // Each returns whether the change was saved; the change stays in memory either way.
    bool add(const ControlPlacement& placement);
    bool replace(int index, const ControlPlacement& placement);
    bool remove(int index);

Q_SIGNALS:
    void changed();

private:
    void load();
    bool save();

    QString m_path;
    QList<ControlPlacement> m_placements;
    QList<QJsonValue> m_unreadableRecords;
    bool m_unreadableFile = false;
};

} // namespace widget
