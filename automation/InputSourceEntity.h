#pragma once

#include "automation/ActionRuntime.h"
#include "automation/DisplayEntity.h"

#include <QString>

#include <optional>
#include <vector>

// One input of one display that an action can switch to. Its identifier is the display entity's
// identifier, "|", the kind and "|" the value: D|ddc|17, D|samsung|hdmi2, D|lg|HDMI_1.
struct InputSourceEntity {
    QString id;
    uint32_t displayID = 0;
    QString displayUUID; // empty when the display has none
    QString kind;        // "ddc", "lg" or "samsung"
    QString value;       // the MCCS code in decimal, the LG input identifier, or a Samsung command word
    QString name;

    bool operator==(const InputSourceEntity&) const = default;

    static constexpr const char* typeName = "InputSourceEntity";

    // The inputs of a display; empty when it is not connected.
    static std::vector<InputSourceEntity> inputSources(const DisplayEntity& display);
    static std::vector<InputSourceEntity> allInputSources();
    bool belongs(const DisplayEntity& display) const;

    ActionEntity toAction() const;
    static const InputSourceEntity& from(const ActionEntity& entity);
    // What a saved identifier stands for once no connected display offers it.
    static std::optional<InputSourceEntity> described(const QString& id);
};

namespace InputSourceEntityQuery {
std::vector<InputSourceEntity> entities(const QStringList& ids);
} // namespace InputSourceEntityQuery

void registerInputSourceEntity(ActionRuntime& runtime);
