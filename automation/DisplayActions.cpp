/*
 * Declares the automation actions that list, search, read and set displays, and registers them
 * with an ActionRuntime together with the entity and enum types their parameters name. Each action
 * is an ActionDeclaration built with the action_builders helpers. Its display parameters take
 * their option lists from DisplayEntityQuery, and its perform callback does the work. A perform
 * callback turns the chosen ActionEntity values back into DisplayEntity snapshots and passes
 * display identifiers to the shared LumivoService. It then answers through the Completion, either
 * at once or through answerWhenSettled, and reports bad input by throwing LumivoIntentError.
 */
#include "automation/DisplayActions.h"

#include "automation/ActionBuilders.h"
#include "automation/ActionRuntime.h"
#include "automation/DisplayEntity.h"
#include "automation/InputSourceEntity.h"
#include "automation/LumivoIntentError.h"
#include "automation/LumivoService.h"

#include <QCoreApplication>

namespace {

using Kind = ActionParameter::Kind;
using Result = ActionDeclaration::ResultKind;
using Completion = ActionDeclaration::Completion;
using Source = LumivoService::Source;
using Command = LumivoService::Command;
using action_builders::action;
using action_builders::answerWhenSettled;
using action_builders::parameter;

// Every string these actions show is looked up under the one "DisplayActions" translation context;
// the pointer is handed to QCoreApplication::translate as it is.
QString displayActionText(const char* text)
{
    return QCoreApplication::translate("DisplayActions", text);
}

// Builds the multi-entity parameter named "displays". The provider chooses two things: the name
// the runtime knows the option list by, and which connected displays the options lambda offers.
// The lambda ignores the other chosen parameters and queries the connected displays afresh on each
// call.
ActionParameter displayList(DisplayOptions provider)
{
    ActionParameter p = parameter(QStringLiteral("displays"), displayActionText("Displays"), Kind::entityList, QString::fromLatin1(DisplayEntity::typeName));
    p.optionsProviderName = DisplayEntityQuery::providerName(provider);
    // provider is captured by value because the lambda is stored in the parameter and runs long
    // after this function returns.
    p.options = [provider](const ActionParameters&) { return toActionEntities(DisplayEntityQuery::options(provider)); };
    return p;
}

// Reuses displayList's provider wiring and only renames the parameter and narrows it to a single
// entity, so the one-display and list forms offer the same displays for the same provider.
ActionParameter oneDisplay(const QString& name, const QString& title, DisplayOptions provider)
{
    ActionParameter p = displayList(provider);
    p.name = name;
    p.title = title;
    p.kind = Kind::entity;
    return p;
}

// A 0 to 100 number shown as a slider, starting at byDefault; setLevel below uses 75 for most
// levels and 50 for UltraBright.
ActionParameter level(const QString& name, const QString& title, double byDefault)
{
    ActionParameter p = parameter(name, title, Kind::number);
    p.defaultValue = byDefault;
    p.range = std::make_pair(0.0, 100.0);
    p.slider = true;
    return p;
}

// Uses the DisplayBooleanFilter enumeration registered in DisplayEntity.cpp. The default "any"
// means a filter the user leaves alone keeps every display; filterPasses reads the chosen value.
ActionParameter filter(const QString& name, const QString& title)
{
    ActionParameter p = parameter(name, title, Kind::enumeration, QStringLiteral("DisplayBooleanFilter"));
    p.defaultValue = QStringLiteral("any");
    return p;
}

// Keeps the order and any duplicates of the chosen entities. DisplayEntity::from uses
// std::any_cast, so an entity that does not hold a DisplayEntity throws std::bad_any_cast here.
std::vector<DisplayIdentifier> identifiers(const std::vector<ActionEntity>& displays)
{
    std::vector<DisplayIdentifier> list;
    for (const ActionEntity& e : displays)
        list.push_back(DisplayEntity::from(e).displayIdentifier());
    return list;
}

// The actions that set one level on the chosen displays.
ActionDeclaration setLevel(const QString& name, const QString& title, const QString& summary, const QString& levelName,
                           const QString& levelTitle, double byDefault, PropertyChange::Kind kind, DisplayOptions provider)
{
    ActionDeclaration a = action(name, title, summary);
    a.parameters = {level(levelName, levelTitle, byDefault), displayList(provider)};
    // levelName and kind are captured by value so the stored callback reads the right parameter
    // and builds the right change after setLevel has returned.
    a.perform = [levelName, kind](const ActionParameters& p, const Completion& done) {
        const std::vector<ActionEntity> displays = p.entities(QStringLiteral("displays"));
        // An empty selection is refused before any service call, so the action fails with
        // noDisplaySelected instead of reporting success with nothing changed.
        if (displays.empty())
            throw LumivoIntentError(LumivoIntentError::Kind::noDisplaySelected);
        // The slider's number is converted to the service's integer level for this property kind
        // by LumivoService::levelFromNumber, which holds the mapping.
        const qint64 value = LumivoService::levelFromNumber(kind, p.number(levelName));
        // One PropertyChange goes to all chosen displays in a single setProperties call tagged
        // Source::appIntent. done is handed to answerWhenSettled with the service's result instead
        // of being called here.
        answerWhenSettled(LumivoService::shared().setProperties({PropertyChange::make(kind, value)}, identifiers(displays), Source::appIntent),
                          done);
    };
    return a;
}

// The chosen display's state, with the usage signal of the command that read it.
DisplayInfo chosenDisplayInfo(const ActionParameters& p, Command command)
{
    auto& service = LumivoService::shared();
    // Goes from the parameter's entity to its identifier and back to the live display through the
    // service, so the returned values are read now and not taken from the entity's stored
    // snapshot.
    const DisplayPtr display = service.resolveDisplays(DisplayEntity::from(*p.entity(QStringLiteral("display"))).displayIdentifier());
    // The command is tracked only after resolveDisplays has returned, and before the info is read.
    service.trackCommand(command, Source::appIntent);
    return service.displayInfo(*display);
}

// "any" passes every display, "yes" those whose flag is set, "no" the others.
bool filterPasses(const QString& filterValue, bool flag)
{
    // "yes" keeps a display whose flag is set and "no" keeps one whose flag is clear. Any other
    // value, including an empty one, falls through to true, so an unknown filter value never
    // removes a display.
    if (filterValue == QLatin1String("yes"))
        return flag;
    if (filterValue == QLatin1String("no"))
        return !flag;
    return true;
}

// Builds every declaration in the order it is later registered. The first argument to action() is
// the name automations use to refer to the action. The brightness, contrast, volume and rotation
// actions also carry a second name in migratedFrom.
std::vector<ActionDeclaration> displayActions()
{
    std::vector<ActionDeclaration> actions;

    ActionDeclaration getDisplays = action(QStringLiteral("GetDisplays"), displayActionText("Get Displays"),
                                         displayActionText("Get Lumivo displays"));
    getDisplays.result = Result::entityList;
    // Answers with a snapshot of every connected display in the store's order, tracked as
    // listDisplays after the list is built, with std::nullopt as the answer's second member.
    getDisplays.perform = [](const ActionParameters&, const Completion& done) {
        const std::vector<DisplayEntity> all = DisplayEntity::all();
        LumivoService::shared().trackCommand(Command::listDisplays, Source::appIntent);
        done({toActionEntities(all), std::nullopt});
    };
    actions.push_back(std::move(getDisplays));

    ActionDeclaration find = action(QStringLiteral("FindDisplays"), displayActionText("Find Displays"),
                                         displayActionText("Find displays"));
    ActionParameter nameContains = parameter(QStringLiteral("nameContains"), displayActionText("Name Contains"), Kind::text);
    // Optional, so a name that is absent becomes an empty string through value_or below and
    // filters nothing.
    nameContains.optional = true;
    find.parameters = {nameContains, filter(QStringLiteral("builtIn"), displayActionText("Built In")),
                       filter(QStringLiteral("supportsVolume"), displayActionText("Supports Volume")),
                       filter(QStringLiteral("supportsUltraBright"), displayActionText("Supports UltraBright")),
                       filter(QStringLiteral("hasSmartControl"), displayActionText("Has Smart Control"))};
    find.result = Result::entityList;
    find.perform = [](const ActionParameters& p, const Completion& done) {
        const QString text = p.text(QStringLiteral("nameContains")).value_or(QString());
        // Reads a filter's value by name at each call and treats an absent filter as "any"; it
        // captures p by reference and is used only inside this callback.
        const auto passes = [&](const char* name, bool flag) {
            return filterPasses(p.text(QString::fromLatin1(name)).value_or(QStringLiteral("any")), flag);
        };
        std::vector<DisplayEntity> kept;
        // A display is kept only if the name text, when given, is a case-insensitive substring of
        // its displayName and all four filters pass. For example, nameContains "office" with
        // builtIn "no" keeps an external display shown as "Office Monitor" and drops a built-in
        // one. all() returns a fresh vector, so kept entries are moved, not copied.
        for (DisplayEntity& e : DisplayEntity::all()) {
            // Matches against displayName, the name shown to the user, and not against the
            // display's own name field.
            if (!text.isEmpty() && !e.displayName.contains(text, Qt::CaseInsensitive))
                continue;
            if (passes("builtIn", e.isBuiltin) && passes("supportsVolume", e.supportsVolume)
                && passes("supportsUltraBright", e.supportsUltraBright) && passes("hasSmartControl", e.hasSmartControl))
                kept.push_back(std::move(e));
        }
        LumivoService::shared().trackCommand(Command::findDisplays, Source::appIntent);
        done({toActionEntities(kept), std::nullopt});
    };
    actions.push_back(std::move(find));

    ActionDeclaration details = action(QStringLiteral("GetDisplayDetails"), displayActionText("Get Display Details"),
                                         displayActionText("Get details for ${display}"));
    // DisplayOptions::any: the details of any connected display can be read.
    details.parameters = {oneDisplay(QStringLiteral("display"), displayActionText("Display"), DisplayOptions::any)};
    details.result = Result::text;
    details.perform = [](const ActionParameters& p, const Completion& done) {
        const DisplayInfo info = chosenDisplayInfo(p, Command::getDisplayDetails);
        // The control mode as it is now: the entity handed in may be a snapshot from long ago.
        const QStringList lines{
            displayActionText("Display: %1").arg(info.displayName),
            displayActionText("Brightness: %1").arg(info.brightness),
            displayActionText("Contrast: %1").arg(info.contrast),
            displayActionText("Volume: %1").arg(info.volume),
            displayActionText("UltraBright: %1").arg(info.xdrBrightness),
            displayActionText("Input: %1").arg(info.inputSource ? info.inputSource->name : displayActionText("Unknown")),
            displayActionText("Control: %1").arg(DisplayEntity::controlModeLabel(info.controlMode)),
        };
        // The seven lines are joined with '\n' into the single text result. A display whose input
        // source is unknown shows the translated "Unknown".
        done({lines.join(QLatin1Char('\n')), std::nullopt});
    };
    actions.push_back(std::move(details));

    ActionDeclaration value = action(QStringLiteral("GetDisplayValue"), displayActionText("Get Display Value"),
                                         displayActionText("Get ${control} for ${display}"));
    // A DisplayControlValue enumeration, with no default set here.
    ActionParameter control = parameter(QStringLiteral("control"), displayActionText("Control"), Kind::enumeration, QStringLiteral("DisplayControlValue"));
    value.parameters = {oneDisplay(QStringLiteral("display"), displayActionText("Display"), DisplayOptions::any), control};
    value.result = Result::integer;
    value.perform = [](const ActionParameters& p, const Completion& done) {
        const DisplayInfo info = chosenDisplayInfo(p, Command::getDisplayValue);
        const QString which = p.text(QStringLiteral("control")).value_or(QString());
        // Any control other than contrast, volume or ultraBright, including an absent one read as
        // an empty string, returns brightness. For example, "volume" gives info.volume and ""
        // gives info.brightness.
        const int level = which == QLatin1String("contrast") ? info.contrast
            : which == QLatin1String("volume")               ? info.volume
            : which == QLatin1String("ultraBright")          ? info.xdrBrightness
                                                             : info.brightness;
        // The int level is widened to qint64 before it is handed to done as the integer result.
        done({qint64(level), std::nullopt});
    };
    actions.push_back(std::move(value));

    // Offers only displays whose entity allows brightness control, starts at 75 and writes
    // PropertyChange::Kind::brightness.
    ActionDeclaration brightness = setLevel(QStringLiteral("SetBrightness"), displayActionText("Set Display Brightness"),
                                            displayActionText("Set ${displays} brightness to ${brightness}"), QStringLiteral("brightness"),
                                            displayActionText("Brightness"), 75, PropertyChange::Kind::brightness, DisplayOptions::brightness);
    brightness.migratedFrom = QStringLiteral("SetBrightnessIntent");
    actions.push_back(std::move(brightness));

    // UltraBright writes the xdrBrightness property, offers only displays UltraBrightControl finds
    // eligible, and starts at 50.
    actions.push_back(setLevel(QStringLiteral("SetUltraBright"), displayActionText("Set UltraBright"), displayActionText("Set ${displays} UltraBright to ${ultraBright}"),
                               QStringLiteral("ultraBright"), displayActionText("UltraBright"), 50, PropertyChange::Kind::xdrBrightness,
                               DisplayOptions::ultraBright));

    ActionDeclaration input = action(QStringLiteral("SetDisplayInputSource"), displayActionText("Set Display Input Source"),
                                         displayActionText("Set ${display} input source to ${inputSource}"));
    // The options for this parameter depend on which display is already chosen, so the lambda
    // reads the other parameters, unlike displayList's.
    ActionParameter source = parameter(QStringLiteral("inputSource"), displayActionText("Input Source"), Kind::entity, QString::fromLatin1(InputSourceEntity::typeName));
    source.optionsProviderName = QStringLiteral("InputSourceOptionsProvider");
    source.options = [](const ActionParameters& chosen) {
        std::vector<ActionEntity> offered;
        // With no display chosen yet, the list is empty. Otherwise it is that display's
        // inputSources, which is also empty once the display no longer resolves.
        if (const auto display = chosen.entity(QStringLiteral("display")))
            for (const InputSourceEntity& e : InputSourceEntity::inputSources(DisplayEntity::from(*display)))
                offered.push_back(e.toAction());
        return offered;
    };
    // The inputSource provider offers only displays whose entity has supportsInputSource set.
    input.parameters = {oneDisplay(QStringLiteral("display"), displayActionText("Display"), DisplayOptions::inputSource), source};
    input.perform = [](const ActionParameters& p, const Completion& done) {
        const DisplayEntity display = DisplayEntity::from(*p.entity(QStringLiteral("display")));
        const InputSourceEntity chosen = InputSourceEntity::from(*p.entity(QStringLiteral("inputSource")));
        // A source chosen for one display can reach this action paired with another. belongs
        // compares UUIDs when both sides have one and display identifiers otherwise; a mismatch is
        // refused as unsupportedControl, with a message that names the display.
        if (!chosen.belongs(display))
            throw LumivoIntentError(LumivoIntentError::Kind::unsupportedControl,
                                    displayActionText("Choose an input source for %1.").arg(quotedInput(display.displayName)));
        auto& service = LumivoService::shared();
        const DisplayIdentifier identifier = display.displayIdentifier();
        // Usage is tracked only through this lambda, and the service calls below pass
        // Source::untracked, so the call itself is not tracked as well.
        const auto reported = [] { LumivoService::shared().trackCommand(Command::setInputSource, Source::appIntent); };
        // ddc sources send their decimal value text to setInputSource and answer once that call
        // settles, with reported passed to answerWhenSettled too. The other kinds are sent and
        // answered at once.
        if (chosen.kind == QLatin1String("ddc")) {
            answerWhenSettled(service.setInputSource(chosen.value, identifier, Source::untracked), done, reported);
            return;
        }
        // samsung values are command words such as "hdmi2" and are sent as they are; lg values get
        // the "source:" prefix. Any other kind throws missingInputSource before anything is
        // tracked or answered.
        if (chosen.kind == QLatin1String("samsung"))
            service.sendSamsungCommand(chosen.value, identifier, Source::untracked);
        else if (chosen.kind == QLatin1String("lg"))
            service.sendLGCommand(QStringLiteral("source:") + chosen.value, identifier, Source::untracked);
        else
            throw LumivoIntentError(LumivoIntentError::Kind::missingInputSource);
        // Reached only for the samsung and lg kinds; done gets an empty answer without waiting on
        // the send.
        reported();
        done({});
    };
    actions.push_back(std::move(input));

    // Offers only displays whose entity allows contrast control and starts at 75.
    ActionDeclaration contrast = setLevel(QStringLiteral("SetContrast"), displayActionText("Set Display Contrast"),
                                          displayActionText("Set ${displays} contrast to ${contrast}"), QStringLiteral("contrast"), displayActionText("Contrast"),
                                          75, PropertyChange::Kind::contrast, DisplayOptions::contrast);
    contrast.migratedFrom = QStringLiteral("SetContrastIntent");
    actions.push_back(std::move(contrast));

    // Offers only displays whose entity reports volume support and starts at 75.
    ActionDeclaration volume = setLevel(QStringLiteral("SetVolume"), displayActionText("Set Display Volume"), displayActionText("Set ${displays} volume to ${volume}"),
                                        QStringLiteral("volume"), displayActionText("Volume"), 75, PropertyChange::Kind::volume, DisplayOptions::volume);
    volume.migratedFrom = QStringLiteral("SetVolumeIntent");
    actions.push_back(std::move(volume));

    ActionDeclaration rotate = action(QStringLiteral("SetRotation"), displayActionText("Rotate Display"),
                                         displayActionText("Rotate ${displays} to ${rotation}"));
    ActionParameter rotation = parameter(QStringLiteral("rotation"), displayActionText("Rotation"), Kind::enumeration, QStringLiteral("RotationDegrees"));
    // Starts at 0. The RotationDegrees values, registered in registerDisplayActions, are 0, 90,
    // 180 and 270.
    rotation.defaultValue = qint64(0);
    // DisplayOptions::any offers every connected display, with no rotation capability check.
    rotate.parameters = {rotation, displayList(DisplayOptions::any)};
    rotate.migratedFrom = QStringLiteral("SetRotationIntent");
    rotate.perform = [](const ActionParameters& p, const Completion& done) {
        const std::vector<ActionEntity> displays = p.entities(QStringLiteral("displays"));
        // Refuses an empty selection like setLevel does, but sends the chosen degrees unchanged as
        // the rotation property instead of converting them through levelFromNumber.
        if (displays.empty())
            throw LumivoIntentError(LumivoIntentError::Kind::noDisplaySelected);
        const qint64 degrees = p.integer(QStringLiteral("rotation"));
        answerWhenSettled(LumivoService::shared().setProperties({PropertyChange::make(PropertyChange::Kind::rotation, degrees)},
                                                                identifiers(displays), Source::appIntent),
                          done);
    };
    actions.push_back(std::move(rotate));

    return actions;
}

} // namespace

// Registers the display and input source entity types, the enums registered with the display
// entity, and RotationDegrees, and only then the actions whose parameters name those types.
void registerDisplayActions(ActionRuntime& runtime)
{
    registerDisplayEntity(runtime);
    registerInputSourceEntity(runtime);
    runtime.registerEnumType({QStringLiteral("RotationDegrees"),
                              displayActionText("Rotation"),
                              {{qint64(0), displayActionText("0 degrees")},
                               {qint64(90), displayActionText("90 degrees")},
                               {qint64(180), displayActionText("180 degrees")},
                               {qint64(270), displayActionText("270 degrees")}}});
    // displayActions returns a fresh vector, so each declaration is moved into the runtime.
    for (ActionDeclaration& action : displayActions())
        runtime.registerAction(std::move(action));
}
