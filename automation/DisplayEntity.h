#pragma once

#include "automation/ActionRuntime.h"
#include "automation/LumivoService.h"
#include "core/Display.h"

#include <QString>

#include <optional>
#include <vector>

// A display as the actions take and return it: a snapshot of a connected Display. Its identifier is
// the display's UUID, or "display-id:" and its display identifier when it has none.
struct DisplayEntity {
    QString id;
    uint32_t displayID = 0;
    QString uuid; // empty when the display has none
    QString name;
    QString displayName;
    QString type;
    QString controlMode;
    bool isBuiltin = false;
    int brightness = 0;
    int contrast = 0;
    int volume = 0;
    int xdrBrightness = 0;
    bool supportsUltraBright = false;
    bool supportsBrightness = true;
    bool supportsContrast = true;
    bool supportsVolume = false;
    bool supportsInputSource = false;
    bool hasSmartControl = false;
    bool hasSamsungSmartControl = false;
    bool hasLGSmartControl = false;

    bool operator==(const DisplayEntity&) const = default;

    static constexpr const char* typeName = "DisplayEntity";

    // Main thread. Reads the display's preferences without ever storing a record.
    static DisplayEntity make(const Display& display);
    // One per connected display, in the store's order.
    static std::vector<DisplayEntity> all();

    // The connected display the entity stands for: by UUID when it has one (only by UUID, so a display
    // identifier the system gave to another display since never picks that one), else by display identifier.
    DisplayPtr resolveDisplay() const;
    // How an action names the entity's display to the service.
    DisplayIdentifier displayIdentifier() const;
    QString controlModeLabel() const { return controlModeLabel(controlMode); }
    static QString controlModeLabel(const QString& controlMode);

    ActionEntity toAction() const;
    static const DisplayEntity& from(const ActionEntity& entity);
    // What a saved identifier stands for once no connected display has it.
    static DisplayEntity described(const QString& id);
};

// Which displays an action's display parameter offers.
enum class DisplayOptions { any, brightness, contrast, volume, ultraBright, inputSource, smart };

namespace DisplayEntityQuery {
// The entities of the connected displays whose identifier is among `ids`, in connected order.
std::vector<DisplayEntity> entities(const QStringList& ids);
std::vector<DisplayEntity> allEntities();
std::vector<DisplayEntity> options(DisplayOptions provider);
QString providerName(DisplayOptions provider);
} // namespace DisplayEntityQuery

// Registers the display entity, its providers and the enumerations the display actions share.
void registerDisplayEntity(ActionRuntime& runtime);
std::vector<ActionEntity> toActionEntities(const std::vector<DisplayEntity>& entities);
