/*
 * Offers the remote-control commands of Samsung and LG smart sets as selectable entities and
 * registers an action that sends one of them to a display. Two fixed tables pair each command word
 * with a title marked for translation. catalogue turns a table into entities whose identifier is
 * "kind|command", and toAction wraps each entity in an ActionEntity that carries a copy of it. The
 * command picker depends on the display already chosen: a display with LG control gets the LG
 * list, a Samsung one the Samsung list, and anything else an empty list. When the action runs, the
 * command's kind picks which service call is made.
 */
#include "automation/SmartMonitorActions.h"

#include "automation/DisplayEntity.h"
#include "automation/LumivoIntentError.h"
#include "automation/LumivoService.h"

#include <QCoreApplication>

namespace {

// Uses the same "SmartMonitorActions" context as the QT_TRANSLATE_NOOP marks in the tables, so the
// titles marked there are found when they are looked up here.
QString smartActionText(const char* text)
{
    return QCoreApplication::translate("SmartMonitorActions", text);
}

// command is the exact word handed to the service; title is the untranslated text, translated only
// when an entity is built.
struct PickerWord {
    const char* command;
    const char* title;
};

// The titles are looked up when an entity is built, so they follow the language of the moment.
constexpr PickerWord samsungPickerWords[] = {
    {"volumeup", QT_TRANSLATE_NOOP("SmartMonitorActions", "Volume Up")},
    {"volumedown", QT_TRANSLATE_NOOP("SmartMonitorActions", "Volume Down")},
    {"mute", QT_TRANSLATE_NOOP("SmartMonitorActions", "Mute")},
    {"power", QT_TRANSLATE_NOOP("SmartMonitorActions", "Power")},
    {"brightnessup", QT_TRANSLATE_NOOP("SmartMonitorActions", "Brightness Up")},
    {"brightnessdown", QT_TRANSLATE_NOOP("SmartMonitorActions", "Brightness Down")},
    {"contrastup", QT_TRANSLATE_NOOP("SmartMonitorActions", "Contrast Up")},
    {"contrastdown", QT_TRANSLATE_NOOP("SmartMonitorActions", "Contrast Down")},
    {"hdmi", QT_TRANSLATE_NOOP("SmartMonitorActions", "HDMI")},
    // hdmi2 to hdmi5 press the keys of HDMI inputs 1 to 4.
    {"hdmi2", QT_TRANSLATE_NOOP("SmartMonitorActions", "HDMI 1")},
    {"hdmi3", QT_TRANSLATE_NOOP("SmartMonitorActions", "HDMI 2")},
    {"hdmi4", QT_TRANSLATE_NOOP("SmartMonitorActions", "HDMI 3")},
    {"hdmi5", QT_TRANSLATE_NOOP("SmartMonitorActions", "HDMI 4")},
    {"allsources", QT_TRANSLATE_NOOP("SmartMonitorActions", "All Sources")},
    {"up", QT_TRANSLATE_NOOP("SmartMonitorActions", "Up")},
    {"down", QT_TRANSLATE_NOOP("SmartMonitorActions", "Down")},
    {"left", QT_TRANSLATE_NOOP("SmartMonitorActions", "Left")},
    {"right", QT_TRANSLATE_NOOP("SmartMonitorActions", "Right")},
    {"enter", QT_TRANSLATE_NOOP("SmartMonitorActions", "Enter")},
    {"return", QT_TRANSLATE_NOOP("SmartMonitorActions", "Return")},
    {"menu", QT_TRANSLATE_NOOP("SmartMonitorActions", "Menu")},
    {"home", QT_TRANSLATE_NOOP("SmartMonitorActions", "Home")},
    {"channelup", QT_TRANSLATE_NOOP("SmartMonitorActions", "Channel Up")},
    {"channeldown", QT_TRANSLATE_NOOP("SmartMonitorActions", "Channel Down")},
};

// The service's aliases and input choices are left out: one entry per key is what a picker needs.
constexpr PickerWord lgPickerWords[] = {
    {"volumeup", QT_TRANSLATE_NOOP("SmartMonitorActions", "Volume Up")},
    {"volumedown", QT_TRANSLATE_NOOP("SmartMonitorActions", "Volume Down")},
    {"mute", QT_TRANSLATE_NOOP("SmartMonitorActions", "Mute")},
    {"power", QT_TRANSLATE_NOOP("SmartMonitorActions", "Power")},
    {"up", QT_TRANSLATE_NOOP("SmartMonitorActions", "Up")},
    {"down", QT_TRANSLATE_NOOP("SmartMonitorActions", "Down")},
    {"left", QT_TRANSLATE_NOOP("SmartMonitorActions", "Left")},
    {"right", QT_TRANSLATE_NOOP("SmartMonitorActions", "Right")},
    {"enter", QT_TRANSLATE_NOOP("SmartMonitorActions", "Enter")},
    {"back", QT_TRANSLATE_NOOP("SmartMonitorActions", "Back")},
    {"menu", QT_TRANSLATE_NOOP("SmartMonitorActions", "Menu")},
    {"home", QT_TRANSLATE_NOOP("SmartMonitorActions", "Home")},
    {"info", QT_TRANSLATE_NOOP("SmartMonitorActions", "Info")},
    {"channelup", QT_TRANSLATE_NOOP("SmartMonitorActions", "Channel Up")},
    {"channeldown", QT_TRANSLATE_NOOP("SmartMonitorActions", "Channel Down")},
    {"play", QT_TRANSLATE_NOOP("SmartMonitorActions", "Play")},
    {"pause", QT_TRANSLATE_NOOP("SmartMonitorActions", "Pause")},
    {"stop", QT_TRANSLATE_NOOP("SmartMonitorActions", "Stop")},
    {"rewind", QT_TRANSLATE_NOOP("SmartMonitorActions", "Rewind")},
    {"fastforward", QT_TRANSLATE_NOOP("SmartMonitorActions", "Fast Forward")},
    {"refreshsources", QT_TRANSLATE_NOOP("SmartMonitorActions", "Refresh Sources")},
};

// Keeps the order of the input list.
std::vector<ActionEntity> toActions(const std::vector<SmartMonitorCommandEntity>& entities)
{
    std::vector<ActionEntity> list;
    for (const SmartMonitorCommandEntity& e : entities)
        list.push_back(e.toAction());
    return list;
}

} // namespace

// The kind is copied as given into both the identifier and the kind field. For example, kind "lg"
// with the word "volumeup" gives id "lg|volumeup", and a kind other than "lg" gets the Samsung
// words under its own prefix.
std::vector<SmartMonitorCommandEntity> SmartMonitorCommandEntity::catalogue(const QString& kind)
{
    std::vector<SmartMonitorCommandEntity> list;
    // The lambda is generic because the two tables are arrays of different lengths (24 Samsung
    // words, 21 LG words), and taking each by reference keeps its size so the range-for works on
    // both.
    const auto add = [&](const auto& words) {
        for (const PickerWord& w : words) {
            const QString command = QString::fromLatin1(w.command);
            list.push_back({kind + QLatin1Char('|') + command, kind, command, smartActionText(w.title)});
        }
    };
    if (kind == QLatin1String("lg"))
        add(lgPickerWords);
    else
        add(samsungPickerWords);
    return list;
}

// Gives 45 entries. Words such as "mute" appear in both lists, but the kind prefix keeps their
// identifiers distinct.
std::vector<SmartMonitorCommandEntity> SmartMonitorCommandEntity::all()
{
    std::vector<SmartMonitorCommandEntity> list = catalogue(QStringLiteral("samsung"));
    std::vector<SmartMonitorCommandEntity> lg = catalogue(QStringLiteral("lg"));
    list.insert(list.end(), lg.begin(), lg.end());
    return list;
}

// value holds a copy of this entity so that from() can recover it; the properties repeat kind,
// command and name for the runtime.
ActionEntity SmartMonitorCommandEntity::toAction() const
{
    ActionEntity a;
    a.type = QString::fromLatin1(typeName);
    a.id = id;
    a.title = name;
    a.properties = {{QStringLiteral("kind"), kind}, {QStringLiteral("command"), command}, {QStringLiteral("name"), name}};
    a.value = *this;
    return a;
}

// std::any_cast to a reference throws std::bad_any_cast when value holds anything else, so this
// accepts only entities built by toAction.
const SmartMonitorCommandEntity& SmartMonitorCommandEntity::from(const ActionEntity& entity)
{
    return std::any_cast<const SmartMonitorCommandEntity&>(entity.value);
}

namespace SmartMonitorCommandEntityQuery {

// The temporary list returned by all() lives through the whole loop, so moving entries out of it
// is fine. The results follow the list's order, not the order of ids; unknown ids are dropped, and
// an id repeated in ids still yields one entry.
std::vector<SmartMonitorCommandEntity> entities(const QStringList& ids)
{
    std::vector<SmartMonitorCommandEntity> found;
    for (SmartMonitorCommandEntity& e : SmartMonitorCommandEntity::all())
        if (ids.contains(e.id))
            found.push_back(std::move(e));
    return found;
}

} // namespace SmartMonitorCommandEntityQuery

// The entity type is registered before the action whose command parameter names that type.
void registerSmartMonitorActions(ActionRuntime& runtime)
{
    ActionEntityType type;
    type.name = QString::fromLatin1(SmartMonitorCommandEntity::typeName);
    type.displayName = smartActionText("Smart Monitor Command");
    type.entitiesFor = [](const QStringList& ids) { return toActions(SmartMonitorCommandEntityQuery::entities(ids)); };
    type.suggested = [] { return toActions(SmartMonitorCommandEntity::all()); };
    // A saved command no longer offered still reaches the action, whose kind decides what is said.
    type.describe = [](const QString& id) -> std::optional<ActionEntity> {
        // Splits at the first bar. A missing bar gives -1 and a leading bar gives 0, both refused
        // for having no kind. A trailing bar is refused for having no command. So "|mute" and
        // "samsung|" give nothing, and "a|b|c" gives kind "a" and command "b|c".
        const qsizetype bar = id.indexOf(QLatin1Char('|'));
        if (bar <= 0 || bar == id.size() - 1)
            return std::nullopt;
        const QString command = id.mid(bar + 1);
        // The name is the bare command word, untranslated. For example, "lg|info" is described as
        // kind "lg", command "info" and name "info".
        return SmartMonitorCommandEntity{id, id.left(bar), command, command}.toAction();
    };
    runtime.registerEntityType(std::move(type));

    ActionDeclaration send;
    send.name = QStringLiteral("SendSmartMonitorCommand");
    send.title = smartActionText("Send Smart Monitor Command");
    send.summary = smartActionText("Send ${command} to ${display}");

    ActionParameter display;
    display.name = QStringLiteral("display");
    display.title = smartActionText("Display");
    display.kind = ActionParameter::Kind::entity;
    display.typeName = QString::fromLatin1(DisplayEntity::typeName);
    display.optionsProviderName = DisplayEntityQuery::providerName(DisplayOptions::smart);
    // Only displays offered for smart control are listed as choices.
    display.options = [](const ActionParameters&) { return toActionEntities(DisplayEntityQuery::options(DisplayOptions::smart)); };

    ActionParameter command;
    command.name = QStringLiteral("command");
    command.title = smartActionText("Command");
    command.kind = ActionParameter::Kind::entity;
    command.typeName = QString::fromLatin1(SmartMonitorCommandEntity::typeName);
    command.optionsProviderName = QStringLiteral("SmartMonitorCommandOptionsProvider");
    // With no display chosen yet, no commands are offered. LG is tested first, so a display with
    // both flags gets the LG list.
    command.options = [](const ActionParameters& chosen) -> std::vector<ActionEntity> {
        const auto entity = chosen.entity(QStringLiteral("display"));
        if (!entity)
            return {};
        const DisplayEntity& d = DisplayEntity::from(*entity);
        if (d.hasLGSmartControl)
            return toActions(SmartMonitorCommandEntity::catalogue(QStringLiteral("lg")));
        if (d.hasSamsungSmartControl)
            return toActions(SmartMonitorCommandEntity::catalogue(QStringLiteral("samsung")));
        return {};
    };
    send.parameters = {display, command};

    // The command's kind alone picks the way; the service refuses a display without that kind of set.
    send.perform = [](const ActionParameters& p, const ActionDeclaration::Completion& done) {
        // The chosen entity is copied, so its kind and command stay fixed for the call.
        const SmartMonitorCommandEntity chosen = SmartMonitorCommandEntity::from(*p.entity(QStringLiteral("command")));
        const DisplayIdentifier identifier = DisplayEntity::from(*p.entity(QStringLiteral("display"))).displayIdentifier();
        auto& service = LumivoService::shared();
        // An entity rebuilt by describe can carry any kind, so a kind other than "lg" or "samsung"
        // is refused with an error before the completion runs.
        if (chosen.kind == QLatin1String("lg"))
            service.sendLGCommand(chosen.command, identifier, LumivoService::Source::appIntent);
        else if (chosen.kind == QLatin1String("samsung"))
            service.sendSamsungCommand(chosen.command, identifier, LumivoService::Source::appIntent);
        else
            throw LumivoIntentError(LumivoIntentError::Kind::unsupportedControl, smartActionText("Unknown smart monitor command."));
        // The completion runs only after the service call has returned without throwing, and it
        // carries an empty result.
        done({});
    };
    runtime.registerAction(std::move(send));
}
