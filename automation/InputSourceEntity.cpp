/*
 * Lists, identifies and describes the input sources an automation can switch a display to.
 * inputSources resolves a DisplayEntity to its live display and chooses by preferred control mode
 * and vendor. It offers the inputs a paired lg set reports, a fixed table of samsung command
 * words, or the standard DDC/CI inputs plus vendor extras. Each source's id joins the display's
 * entity id, its kind and its value with '|'; described splits an id back apart, and belongs
 * checks a source against a display. registerInputSourceEntity exposes these lookups to the
 * runtime.
 */
#include "automation/InputSourceEntity.h"

#include "core/DisplayPreferences.h"
#include "core/DisplayStore.h"
#include "platform/DisplayFacts.h"

#include <QCoreApplication>

namespace {

QString inputSourceText(const char* text)
{
    return QCoreApplication::translate("InputSourceEntity", text);
}

// Compared with the live display's vendor number to decide whether the lgSpecificCases inputs are
// added.
constexpr uint32_t lgVendorNumber = 0x1E6D;

InputSourceEntity make(const DisplayEntity& display, const QString& kind, const QString& value, const QString& name)
{
    // The id is the display id, kind and value joined by '|', for example
    // "display-id:5|samsung|hdmi2"; the fields that follow are in the struct's order: displayID,
    // displayUUID, kind, value, name.
    return {display.id + QLatin1Char('|') + kind + QLatin1Char('|') + value, display.displayID, display.uuid, kind, value, name};
}

} // namespace

std::vector<InputSourceEntity> InputSourceEntity::inputSources(const DisplayEntity& display)
{
    DisplayPtr live;
    try {
        live = display.resolveDisplay();
    } catch (const LumivoServiceError&) {
        return {};
    }
    // As in DisplayEntity::make, the read-only scope keeps this lookup from storing a preference
    // record.
    DisplayPreferencesStore::ReadOnlyScope readOnly;
    const auto record = DisplayPreferencesStore::shared().preference(*live);
    const DisplayType mode = record ? record->preferredControlMode : live->type();

    std::vector<InputSourceEntity> list;
    if (mode == DisplayType::lgSmart && live->lgController()) {
        // Until the set has reported its inputs it is offered the DDC/CI ones below.
        for (const LGReportedInput& input : live->lgController()->reportedInputs())
            list.push_back(make(display, QStringLiteral("lg"), input.id,
                                input.connected ? input.label : input.label + inputSourceText(" (Disconnected)")));
        // Returns only when the set reported inputs; otherwise it skips the samsung branch,
        // because the mode is lgSmart, and falls through to the DDC/CI list.
        if (!list.empty())
            return list;
    }
    if (mode == DisplayType::samsungSmart) {
        // The service's command words run one above the input numbers: hdmi2 is HDMI 1.
        static const std::vector<std::pair<const char*, const char*>> samsung{
            {"hdmi", QT_TRANSLATE_NOOP("InputSourceEntity", "HDMI")},
            {"hdmi2", QT_TRANSLATE_NOOP("InputSourceEntity", "HDMI 1")},
            {"hdmi3", QT_TRANSLATE_NOOP("InputSourceEntity", "HDMI 2")},
            {"hdmi4", QT_TRANSLATE_NOOP("InputSourceEntity", "HDMI 3")},
            {"hdmi5", QT_TRANSLATE_NOOP("InputSourceEntity", "HDMI 4")},
            {"allsources", QT_TRANSLATE_NOOP("InputSourceEntity", "All Inputs")},
        };
        // This branch always returns, so a samsungSmart display is never offered DDC/CI inputs.
        for (const auto& [word, title] : samsung)
            list.push_back(make(display, QStringLiteral("samsung"), QString::fromLatin1(word), inputSourceText(title)));
        return list;
    }
    // Standard cases come first, then the extras when the vendor number matches. Each is offered
    // with its raw value as decimal text, which SetDisplayInputSource passes to setInputSource.
    std::vector<DisplayInputSource> sources = DisplayInputSources::standardCases();
    if (platform::displays::vendorNumber(live->id()) == lgVendorNumber) {
        const auto& lg = DisplayInputSources::lgSpecificCases();
        sources.insert(sources.end(), lg.begin(), lg.end());
    }
    for (DisplayInputSource source : sources)
        list.push_back(make(display, QStringLiteral("ddc"), QString::number(DisplayInputSources::rawValue(source)),
                            DisplayInputSources::title(source)));
    return list;
}

// Concatenates the sources of every connected display, in display order.
std::vector<InputSourceEntity> InputSourceEntity::allInputSources()
{
    std::vector<InputSourceEntity> all;
    for (const DisplayEntity& display : DisplayEntity::all()) {
        std::vector<InputSourceEntity> inputs = inputSources(display);
        all.insert(all.end(), inputs.begin(), inputs.end());
    }
    return all;
}

bool InputSourceEntity::belongs(const DisplayEntity& display) const
{
    // UUIDs decide when both sides have one. If either side lacks a UUID, the numeric identifiers
    // are compared, so a source without a UUID matches any display with the same numeric
    // identifier.
    if (!displayUUID.isEmpty() && !display.uuid.isEmpty())
        return displayUUID == display.uuid;
    return displayID == display.displayID;
}

ActionEntity InputSourceEntity::toAction() const
{
    ActionEntity a;
    a.type = QString::fromLatin1(typeName);
    a.id = id;
    a.title = name;
    a.properties = {{QStringLiteral("displayID"), displayID},
                    {QStringLiteral("displayUUID"), displayUUID},
                    {QStringLiteral("kind"), kind},
                    {QStringLiteral("value"), value},
                    {QStringLiteral("name"), name}};
    a.value = *this;
    return a;
}

const InputSourceEntity& InputSourceEntity::from(const ActionEntity& entity)
{
    return std::any_cast<const InputSourceEntity&>(entity.value);
}

std::optional<InputSourceEntity> InputSourceEntity::described(const QString& id)
{
    // Splits from the right: the last bar ends the kind and the one before it ends the display id.
    // A missing bar, or one at position 0, gives nothing. For example,
    // "display-id:5|samsung|hdmi2" gives display 5, kind "samsung" and value "hdmi2".
    const qsizetype valueBar = id.lastIndexOf(QLatin1Char('|'));
    if (valueBar <= 0)
        return std::nullopt;
    const qsizetype kindBar = id.lastIndexOf(QLatin1Char('|'), valueBar - 1);
    if (kindBar <= 0)
        return std::nullopt;
    const DisplayEntity display = DisplayEntity::described(id.left(kindBar));
    const QString kind = id.mid(kindBar + 1, valueBar - kindBar - 1);
    const QString value = id.mid(valueBar + 1);
    // The value doubles as the name, because the source's title cannot be known without the
    // display.
    return InputSourceEntity{id, display.displayID, display.uuid, kind, value, value};
}

namespace InputSourceEntityQuery {

std::vector<InputSourceEntity> entities(const QStringList& ids)
{
    std::vector<InputSourceEntity> found;
    // Builds every source of every connected display and keeps those whose id is in ids, so an id
    // for a disconnected display is dropped.
    for (InputSourceEntity& e : InputSourceEntity::allInputSources())
        if (ids.contains(e.id))
            found.push_back(std::move(e));
    return found;
}

} // namespace InputSourceEntityQuery

void registerInputSourceEntity(ActionRuntime& runtime)
{
    // Captured by copy into both lambdas below, so it outlives this function along with them.
    const auto toActions = [](const std::vector<InputSourceEntity>& entities) {
        std::vector<ActionEntity> list;
        for (const InputSourceEntity& e : entities)
            list.push_back(e.toAction());
        return list;
    };
    ActionEntityType type;
    type.name = QString::fromLatin1(InputSourceEntity::typeName);
    type.displayName = inputSourceText("Input Source");
    type.entitiesFor = [toActions](const QStringList& ids) { return toActions(InputSourceEntityQuery::entities(ids)); };
    type.suggested = [toActions] { return toActions(InputSourceEntity::allInputSources()); };
    type.describe = [](const QString& id) -> std::optional<ActionEntity> {
        // Any id that described can split gives an entity, whether or not a connected display has
        // it.
        if (const auto e = InputSourceEntity::described(id))
            return e->toAction();
        return std::nullopt;
    };
    runtime.registerEntityType(std::move(type));
}
