/*
 * Publishes the runtime's actions as a bus interface with methods that list actions, query
 * entities, list options and perform an action. Each method first goes through whenAllowed, which
 * hands the call and the allowed user id to platform::serveItsUser. Queries and perform then wait
 * while the display store is refreshing, so they run against the complete display list. Values and
 * entities are flattened into QVariant maps, runtime refusals are answered with the standard D-Bus
 * invalid-arguments error, and action failures use failedError.
 */
#include "automation/ActionsBus.h"

#include "core/DisplayStore.h"
#include "platform/ApplicationBusClient.h"

namespace {

QString resultKind(ActionDeclaration::ResultKind kind)
{
    switch (kind) {
    case ActionDeclaration::ResultKind::none:
        return QStringLiteral("none");
    case ActionDeclaration::ResultKind::text:
        return QStringLiteral("text");
    case ActionDeclaration::ResultKind::integer:
        return QStringLiteral("integer");
    case ActionDeclaration::ResultKind::entityList:
        // The entity-list result is sent as "entities", the same word used for the entity-list
        // parameter kind.
        return QStringLiteral("entities");
    }
    // Reached only for a value outside the enumerators, and sends an empty string.
    return QString();
}

QString parameterKind(ActionParameter::Kind kind)
{
    switch (kind) {
    case ActionParameter::Kind::number:
        return QStringLiteral("number");
    case ActionParameter::Kind::text:
        return QStringLiteral("text");
    case ActionParameter::Kind::boolean:
        return QStringLiteral("boolean");
    case ActionParameter::Kind::enumeration:
        return QStringLiteral("enumeration");
    case ActionParameter::Kind::entity:
        return QStringLiteral("entity");
    case ActionParameter::Kind::entityList:
        return QStringLiteral("entities");
    }
    return QString();
}

QVariantMap entityMap(const ActionEntity& entity)
{
    QVariantMap map{{QStringLiteral("type"), entity.type},
                    {QStringLiteral("id"), entity.id},
                    {QStringLiteral("title"), entity.title},
                    {QStringLiteral("properties"), entity.properties}};
    // The subtitle key is added only when there is a subtitle, so clients see no key rather than
    // an empty one; the entity's typed value is not sent.
    if (!entity.subtitle.isEmpty())
        map.insert(QStringLiteral("subtitle"), entity.subtitle);
    return map;
}

QList<QVariantMap> entityMaps(const std::vector<ActionEntity>& entities)
{
    QList<QVariantMap> maps;
    for (const ActionEntity& e : entities)
        maps.append(entityMap(e));
    return maps;
}

QVariant busValue(const ActionValue& value)
{
    if (const auto* d = std::get_if<double>(&value))
        return *d;
    // qint64 is sent as qlonglong so it travels as a 64-bit integer; monostate falls through to an
    // invalid QVariant below.
    if (const auto* i = std::get_if<qint64>(&value))
        return QVariant::fromValue(qlonglong(*i));
    if (const auto* b = std::get_if<bool>(&value))
        return *b;
    if (const auto* t = std::get_if<QString>(&value))
        return *t;
    if (const auto* e = std::get_if<ActionEntity>(&value))
        return entityMap(*e);
    if (const auto* list = std::get_if<std::vector<ActionEntity>>(&value))
        return QVariant::fromValue(entityMaps(*list));
    return QVariant();
}

constexpr const char* invalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";

} // namespace

ActionsBus::ActionsBus(platform::BusService& service, ActionRuntime& runtime, uid_t allowedUid, QObject* parent)
    : QObject(parent), m_runtime(runtime), m_allowedUid(allowedUid)
{
    using platform::BusCall;
    // text builds a string-typed ("s") argument; entities is the array-of-dictionaries result that
    // every entity query shares.
    const auto text = [](const char* name) { return platform::BusArgument{QString::fromLatin1(name), "s"}; };
    const platform::BusArgument entities{QStringLiteral("entities"), "aa{sv}"};
    // query turns a factory into a handler. The factory runs when the call arrives and copies the
    // arguments into the lambda it returns, which may be invoked only later, after the caller
    // check and any display refresh.
    const auto query = [this](auto makeQuery) {
        return [this, makeQuery](const BusCall& call) { answerQuery(call, makeQuery(call)); };
    };
    service.addInterface(
        QString::fromLatin1(ApplicationBusClient::objectPath),
        {QString::fromLatin1(interfaceName),
         {{QStringLiteral("ListActions"), {}, {{QStringLiteral("actions"), "aa{sv}"}},
           [this](const BusCall& call) { whenAllowed(call, [this, call] { call.reply({QVariant::fromValue(actionList())}); }); }},
          {QStringLiteral("ListEntities"), {text("type")}, {entities}, query([this](const BusCall& call) {
               // Arguments are copied while the call is at hand; the runtime is captured by
               // reference, so it must outlive any pending query.
               return [&runtime = m_runtime, type = call.argument(0).toString()] { return runtime.suggestedEntities(type); };
           })},
          {QStringLiteral("GetEntities"), {text("type"), {QStringLiteral("identifiers"), "as"}}, {entities},
           query([this](const BusCall& call) {
               return [&runtime = m_runtime, type = call.argument(0).toString(), ids = call.argument(1).toStringList()] {
                   return runtime.entities(type, ids);
               };
           })},
          {QStringLiteral("FindEntities"), {text("type"), text("text")}, {entities}, query([this](const BusCall& call) {
               return [&runtime = m_runtime, type = call.argument(0).toString(), text = call.argument(1).toString()] {
                   return runtime.entitiesMatching(type, text);
               };
           })},
          {QStringLiteral("ListOptions"), {text("action"), text("parameter"), {QStringLiteral("chosen"), "a{sv}"}}, {entities},
           query([this](const BusCall& call) {
               return [&runtime = m_runtime, action = call.argument(0).toString(), parameter = call.argument(1).toString(),
                       chosen = call.argument(2).toMap()] { return runtime.options(action, parameter, chosen); };
           })},
          {QStringLiteral("PerformAction"), {text("action"), {QStringLiteral("parameters"), "a{sv}"}}, {{QStringLiteral("answer"), "a{sv}"}},
           [this](const BusCall& call) { perform(call); }}}});
}

void ActionsBus::whenAllowed(const platform::BusCall& call, std::function<void()> serve)
{
    platform::serveItsUser(call, m_allowedUid, QStringLiteral("[Actions]"), this, std::move(serve));
}

void ActionsBus::answerOnceDisplaysKnown(const platform::BusCall& call, std::function<QVariant()> answer)
{
    // Only ActionRuntimeError is turned into an invalid-arguments reply; any other exception
    // thrown by answer is not caught here.
    const auto send = [call, answer = std::move(answer)] {
        try {
            call.reply({answer()});
        } catch (const ActionRuntimeError& error) {
            call.replyError(QString::fromLatin1(invalidArgs), error.message());
        }
    };
    // While discovery is still building the display list, the request waits for it with the loop free,
    // then runs against the complete list.
    DisplayStore& store = DisplayStore::shared();
    if (store.isRefreshing())
        store.whenRefreshed(send);
    else
        send();
}

template <typename F>
void ActionsBus::answerQuery(const platform::BusCall& call, F&& query)
{
    // The steps run in order: first the caller check, then the wait for any display refresh, and
    // only then the query itself.
    whenAllowed(call, [call, query = std::forward<F>(query)]() mutable {
        answerOnceDisplaysKnown(call, [query = std::move(query)] { return QVariant::fromValue(entityMaps(query())); });
    });
}

QList<QVariantMap> ActionsBus::actionList() const
{
    QList<QVariantMap> list;
    // Each parameter becomes a map whose optional keys (type, description, default, minimum and
    // maximum, slider, optionsProvider, cases) appear only when set, so clients must read an
    // absent key as unset.
    for (const ActionDeclaration* a : m_runtime.actions()) {
        QList<QVariantMap> parameters;
        for (const ActionParameter& p : a->parameters) {
            QVariantMap map{{QStringLiteral("name"), p.name},
                            {QStringLiteral("title"), p.title},
                            {QStringLiteral("kind"), parameterKind(p.kind)},
                            {QStringLiteral("optional"), p.optional}};
            if (!p.typeName.isEmpty())
                map.insert(QStringLiteral("type"), p.typeName);
            if (!p.description.isEmpty())
                map.insert(QStringLiteral("description"), p.description);
            if (p.defaultValue)
                map.insert(QStringLiteral("default"), busValue(*p.defaultValue));
            // The range is sent as minimum and maximum; convert does not apply it when values
            // arrive.
            if (p.range) {
                map.insert(QStringLiteral("minimum"), p.range->first);
                map.insert(QStringLiteral("maximum"), p.range->second);
            }
            if (p.slider)
                map.insert(QStringLiteral("slider"), true);
            if (!p.optionsProviderName.isEmpty())
                map.insert(QStringLiteral("optionsProvider"), p.optionsProviderName);
            // Cases are listed only when the enumeration type is registered; an unknown type name
            // sends no cases key.
            if (const ActionEnumType* type = p.kind == ActionParameter::Kind::enumeration ? m_runtime.enumType(p.typeName) : nullptr) {
                QList<QVariantMap> cases;
                for (const ActionEnumCase& c : type->cases)
                    cases.append({{QStringLiteral("value"), busValue(c.raw)}, {QStringLiteral("label"), c.label}});
                map.insert(QStringLiteral("cases"), QVariant::fromValue(cases));
            }
            parameters.append(map);
        }
        QVariantMap map{{QStringLiteral("name"), a->name},
                        {QStringLiteral("title"), a->title},
                        {QStringLiteral("summary"), a->summary},
                        {QStringLiteral("result"), resultKind(a->result)},
                        {QStringLiteral("supportedModes"), a->supportedModes},
                        {QStringLiteral("parameters"), QVariant::fromValue(parameters)}};
        if (a->migratedFrom)
            map.insert(QStringLiteral("migratedFrom"), *a->migratedFrom);
        list.append(map);
    }
    return list;
}

void ActionsBus::perform(const platform::BusCall& call)
{
    // The answer waits for the action, which may wait for the monitors, with the event loop free.
    whenAllowed(call, [&runtime = m_runtime, call] {
        const auto perform = [&runtime, call] {
            // The completion may run later on the main thread, so it holds its own copy of the
            // call and can still reply then.
            runtime.perform(call.argument(0).toString(), call.argument(1).toMap(), [call](const ActionOutcome& outcome) {
                if (outcome.error) {
                    // Refused outcomes (an unknown action or an unfit parameter) become
                    // InvalidArgs; errors from the action itself use failedError.
                    call.replyError(QString::fromLatin1(outcome.refused ? invalidArgs : failedError), *outcome.error);
                    return;
                }
                QVariantMap answer;
                // An empty result replies with an empty answer map, with no result key.
                if (!std::holds_alternative<std::monostate>(outcome.result))
                    answer.insert(QStringLiteral("result"), busValue(outcome.result));
                call.reply({answer});
            });
        };
        DisplayStore& store = DisplayStore::shared();
        // This repeats the wait in answerOnceDisplaysKnown because perform replies through the
        // completion, not through a returned value.
        if (store.isRefreshing())
            store.whenRefreshed(perform);
        else
            perform();
    });
}
