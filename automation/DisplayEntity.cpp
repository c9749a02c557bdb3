/*
 * Builds DisplayEntity snapshots of connected displays for the automation runtime, and maps them
 * back to live displays and service identifiers. make combines the Display's current values with
 * its stored preference record, read in a read-only scope, to decide the shown name, the control
 * mode and which controls are offered. toAction wraps a snapshot as an ActionEntity whose value
 * holds the whole struct, and from recovers it with any_cast, so the two must be used as a pair.
 * DisplayEntityQuery filters the connected list by identifier or by a DisplayOptions capability,
 * and registerDisplayEntity wires these queries and described into the runtime.
 */
#include "automation/DisplayEntity.h"

#include "core/DisplayPreferences.h"
#include "core/DisplayStore.h"
#include "core/StoredPairing.h"
#include "core/UltraBrightControl.h"
#include "platform/DisplayFacts.h"

#include <QCoreApplication>

namespace {

// Uses the same "DisplayEntity" context that the QT_TRANSLATE_NOOP labels below are marked with,
// so those labels are found when looked up here.
QString displayEntityText(const char* text)
{
    return QCoreApplication::translate("DisplayEntity", text);
}

// Marks an id built from the numeric display identifier; described uses it to tell such ids from
// UUIDs.
const QString displayIDPrefix = QStringLiteral("display-id:");

// Maps each DisplayOptions value to the capability flag it asks for; the final false is reached
// only for a value outside the enum.
bool passes(const DisplayEntity& e, DisplayOptions provider)
{
    switch (provider) {
    case DisplayOptions::any:
        return true;
    case DisplayOptions::brightness:
        return e.supportsBrightness;
    case DisplayOptions::contrast:
        return e.supportsContrast;
    case DisplayOptions::volume:
        return e.supportsVolume;
    case DisplayOptions::ultraBright:
        return e.supportsUltraBright;
    case DisplayOptions::inputSource:
        return e.supportsInputSource;
    case DisplayOptions::smart:
        return e.hasSmartControl;
    }
    return false;
}

} // namespace

DisplayEntity DisplayEntity::make(const Display& display)
{
    // Listing displays for an automation must not add preference records.
    DisplayPreferencesStore::ReadOnlyScope readOnly;
    // When there is no record, the detected type is the control mode, brightness and contrast
    // count as supported, and volume depends only on the display.
    const auto record = DisplayPreferencesStore::shared().preference(display);
    DisplayEntity e;
    const auto displayUUID = display.displayUUID();
    e.uuid = displayUUID.value_or(QString());
    // A display without a UUID and with identifier 5 gets the id "display-id:5" and an empty uuid,
    // which resolveDisplay and displayIdentifier read as "use the numeric identifier".
    e.id = displayUUID ? *displayUUID : displayIDPrefix + QString::number(display.id());
    e.displayID = display.id();
    e.name = display.name();
    e.displayName = shownDisplayName(record, display.name());
    e.type = DisplayTypes::rawValue(display.type());
    // The record's preferred control mode wins over the detected type, and the input source check
    // below uses this mode, not the detected type.
    const DisplayType mode = record ? record->preferredControlMode : display.type();
    e.controlMode = DisplayTypes::rawValue(mode);
    e.isBuiltin = platform::displays::isBuiltIn(display.id());
    e.brightness = display.brightness();
    e.contrast = display.contrast();
    e.volume = display.volume();
    e.xdrBrightness = display.xdrBrightness();
    e.supportsUltraBright = UltraBrightControl::shared().isEligible(display);
    e.supportsBrightness = record ? record->showsBrightnessControl : true;
    e.supportsContrast = record ? record->showsContrastControl : true;
    e.supportsVolume = display.supportsVolumeControl() && (!record || record->showsVolumeControl);
    // Input source is offered when the display reports a current input or its mode is external or
    // one of the two smart modes.
    e.supportsInputSource = display.inputSource.has_value() || mode == DisplayType::external
        || mode == DisplayType::samsungSmart || mode == DisplayType::lgSmart;
    e.hasSamsungSmartControl = hasPairedSamsungSet(display, record);
    e.hasLGSmartControl = hasPairedLGSet(display, record);
    // Set when either a samsung or an lg set is paired, so the FindDisplays filter matches both.
    e.hasSmartControl = e.hasSamsungSmartControl || e.hasLGSmartControl;
    return e;
}

std::vector<DisplayEntity> DisplayEntity::all()
{
    std::vector<DisplayEntity> list;
    for (const DisplayPtr& d : DisplayStore::shared().connectedDisplays())
        list.push_back(make(*d));
    return list;
}

DisplayPtr DisplayEntity::resolveDisplay() const
{
    for (const DisplayPtr& d : DisplayStore::shared().connectedDisplays()) {
        // When the entity has a UUID, only the UUID decides; the numeric identifier is compared
        // only for entities without one. With no match, it throws displayNotFound naming the
        // display.
        if (!uuid.isEmpty() ? d->displayUUID() == uuid : d->id() == displayID)
            return d;
    }
    throw LumivoServiceError(LumivoServiceError::Kind::displayNotFound, quotedInput(displayName));
}

DisplayIdentifier DisplayEntity::displayIdentifier() const
{
    // Follows the same rule as resolveDisplay: the UUID when present, otherwise the numeric
    // identifier.
    return uuid.isEmpty() ? DisplayIdentifier::byDisplayID(displayID) : DisplayIdentifier::byUUID(uuid);
}

QString DisplayEntity::controlModeLabel(const QString& controlMode)
{
    static const std::vector<std::pair<const char*, const char*>> labels{
        {"internal", QT_TRANSLATE_NOOP("DisplayEntity", "Internal")},
        {"nativelySupported", QT_TRANSLATE_NOOP("DisplayEntity", "Apple Display Protocol")},
        {"external", QT_TRANSLATE_NOOP("DisplayEntity", "DDC/CI")},
        {"software", QT_TRANSLATE_NOOP("DisplayEntity", "Software")},
        {"samsungSmart", QT_TRANSLATE_NOOP("DisplayEntity", "Samsung Smart")},
        {"lgSmart", QT_TRANSLATE_NOOP("DisplayEntity", "LG Smart")},
    };
    // The raw mode is looked up in the fixed table and its label translated; an unknown mode is
    // returned as its raw text, untranslated.
    for (const auto& [mode, label] : labels)
        if (controlMode == QLatin1String(mode))
            return displayEntityText(label);
    return controlMode;
}

ActionEntity DisplayEntity::toAction() const
{
    ActionEntity a;
    a.type = QString::fromLatin1(typeName);
    a.id = id;
    a.title = displayName;
    a.subtitle = controlModeLabel();
    a.properties = {
        {QStringLiteral("displayID"), displayID},
        {QStringLiteral("uuid"), uuid},
        {QStringLiteral("name"), name},
        {QStringLiteral("displayName"), displayName},
        {QStringLiteral("type"), type},
        {QStringLiteral("controlMode"), controlMode},
        {QStringLiteral("isBuiltin"), isBuiltin},
        {QStringLiteral("brightness"), brightness},
        {QStringLiteral("contrast"), contrast},
        {QStringLiteral("volume"), volume},
        {QStringLiteral("xdrBrightness"), xdrBrightness},
        {QStringLiteral("supportsUltraBright"), supportsUltraBright},
        {QStringLiteral("supportsBrightness"), supportsBrightness},
        {QStringLiteral("supportsContrast"), supportsContrast},
        {QStringLiteral("supportsVolume"), supportsVolume},
        {QStringLiteral("supportsInputSource"), supportsInputSource},
        {QStringLiteral("hasSmartControl"), hasSmartControl},
        {QStringLiteral("hasSamsungSmartControl"), hasSamsungSmartControl},
        {QStringLiteral("hasLGSmartControl"), hasLGSmartControl},
    };
    // The whole struct is stored in value so that from can recover it; the properties hold copies
    // of the same fields.
    a.value = *this;
    return a;
}

const DisplayEntity& DisplayEntity::from(const ActionEntity& entity)
{
    // Returns a reference into the entity's std::any, valid only while that ActionEntity lives; it
    // throws std::bad_any_cast when the entity holds another type.
    return std::any_cast<const DisplayEntity&>(entity.value);
}

// Builds an entity from the id alone: the id also serves as both names, only one of displayID or
// uuid is filled, and the capability flags keep their defaults. For example, "display-id:7" gives
// displayID 7, "display-id:x" fails toUInt and gives 0, and any other id is taken as a UUID.
DisplayEntity DisplayEntity::described(const QString& id)
{
    DisplayEntity e;
    e.id = id;
    e.name = id;
    e.displayName = id;
    if (id.startsWith(displayIDPrefix)) {
        bool ok = false;
        const uint number = id.mid(displayIDPrefix.size()).toUInt(&ok);
        e.displayID = ok ? number : 0;
    } else {
        e.uuid = id;
    }
    return e;
}

namespace DisplayEntityQuery {

// Ids that match no connected display are dropped silently, and a display is listed once even if
// its id repeats in ids.
std::vector<DisplayEntity> entities(const QStringList& ids)
{
    std::vector<DisplayEntity> found;
    for (DisplayEntity& e : DisplayEntity::all())
        if (ids.contains(e.id))
            found.push_back(std::move(e));
    return found;
}

std::vector<DisplayEntity> allEntities()
{
    return DisplayEntity::all();
}

// Moves each display that passes the provider's capability check out of the fresh list from all().
std::vector<DisplayEntity> options(DisplayOptions provider)
{
    std::vector<DisplayEntity> offered;
    for (DisplayEntity& e : DisplayEntity::all())
        if (passes(e, provider))
            offered.push_back(std::move(e));
    return offered;
}

QString providerName(DisplayOptions provider)
{
    // Each provider has its own name, so parameters with different providers get separate option
    // lists; a value outside the enum gives an empty string.
    switch (provider) {
    case DisplayOptions::any:
        return QStringLiteral("AnyDisplayOptionsProvider");
    case DisplayOptions::brightness:
        return QStringLiteral("BrightnessDisplayOptionsProvider");
    case DisplayOptions::contrast:
        return QStringLiteral("ContrastDisplayOptionsProvider");
    case DisplayOptions::volume:
        return QStringLiteral("VolumeDisplayOptionsProvider");
    case DisplayOptions::ultraBright:
        return QStringLiteral("UltraBrightDisplayOptionsProvider");
    case DisplayOptions::inputSource:
        return QStringLiteral("InputSourceDisplayOptionsProvider");
    case DisplayOptions::smart:
        return QStringLiteral("SmartDisplayOptionsProvider");
    }
    return QString();
}

} // namespace DisplayEntityQuery

std::vector<ActionEntity> toActionEntities(const std::vector<DisplayEntity>& entities)
{
    std::vector<ActionEntity> list;
    for (const DisplayEntity& e : entities)
        list.push_back(e.toAction());
    return list;
}

// entitiesFor and suggested rebuild entities from the displays connected at each call. describe
// gives nothing for an empty id and otherwise an entity built by described, even for an id that no
// display has.
void registerDisplayEntity(ActionRuntime& runtime)
{
    ActionEntityType type;
    type.name = QString::fromLatin1(DisplayEntity::typeName);
    type.displayName = displayEntityText("Display");
    type.entitiesFor = [](const QStringList& ids) { return toActionEntities(DisplayEntityQuery::entities(ids)); };
    type.suggested = [] { return toActionEntities(DisplayEntityQuery::allEntities()); };
    type.describe = [](const QString& id) -> std::optional<ActionEntity> {
        if (id.isEmpty())
            return std::nullopt;
        return DisplayEntity::described(id).toAction();
    };
    runtime.registerEntityType(std::move(type));

    // Its raw values are the strings GetDisplayValue compares against; DisplayBooleanFilter's are
    // the ones filterPasses reads.
    runtime.registerEnumType({QStringLiteral("DisplayControlValue"),
                              displayEntityText("Display Control"),
                              {{QStringLiteral("brightness"), displayEntityText("Brightness")},
                               {QStringLiteral("contrast"), displayEntityText("Contrast")},
                               {QStringLiteral("volume"), displayEntityText("Volume")},
                               {QStringLiteral("ultraBright"), displayEntityText("UltraBright")}}});
    runtime.registerEnumType({QStringLiteral("DisplayBooleanFilter"),
                              displayEntityText("Filter"),
                              {{QStringLiteral("any"), displayEntityText("Any")}, {QStringLiteral("yes"), displayEntityText("Yes")}, {QStringLiteral("no"), displayEntityText("No")}}});
}
