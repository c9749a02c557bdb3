#pragma once

#include "automation/ActionRuntime.h"

#include <QString>

#include <vector>

// One remote command of one kind of smart set. Its identifier is the kind, "|" and the command word
// (samsung|volumeup, lg|refreshsources), which is what saved automations keep.
struct SmartMonitorCommandEntity {
    QString id;
    QString kind;    // "samsung" or "lg"
    QString command; // a word the service takes for that kind
    QString name;

    bool operator==(const SmartMonitorCommandEntity&) const = default;

    static constexpr const char* typeName = "SmartMonitorCommandEntity";

    // The commands offered for a kind: "lg" gives the LG list, anything else the Samsung one.
    static std::vector<SmartMonitorCommandEntity> catalogue(const QString& kind);
    // The Samsung list followed by the LG list.
    static std::vector<SmartMonitorCommandEntity> all();

    ActionEntity toAction() const;
    static const SmartMonitorCommandEntity& from(const ActionEntity& entity);
};

namespace SmartMonitorCommandEntityQuery {
// Of the whole list, in its order, those whose identifier is among `ids`.
std::vector<SmartMonitorCommandEntity> entities(const QStringList& ids);
} // namespace SmartMonitorCommandEntityQuery

// Registers the command entity and the action that sends one to a display's smart set.
void registerSmartMonitorActions(ActionRuntime& runtime);
