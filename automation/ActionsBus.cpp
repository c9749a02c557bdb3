#include "automation/ActionsBus.h"

#include "core/DisplayStore.h"
#include "platform/BusBacklog.h"
#include "platform/BusCallers.h"
#include "platform/Termination.h"

#include <QDBusConnection>
#include <QDBusMetaType>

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
        return QStringLiteral("entities");
    }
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

void replyError(const QDBusMessage& message, const QString& name, const QString& text)
{
    message.setDelayedReply(true);
    QDBusConnection::sessionBus().send(message.createErrorReply(name, text));
}

} // namespace

ActionsBus::ActionsBus(QObject* exported, ActionRuntime& runtime, uid_t allowedUid)
    : QDBusAbstractAdaptor(exported), m_runtime(runtime), m_allowedUid(allowedUid)
{
    qDBusRegisterMetaType<QList<QVariantMap>>();
}


void ActionsBus::whenAllowed(const QDBusMessage& message, std::function<void()> serve)
{
    message.setDelayedReply(true);
    // Answered at once, not handled, once a quit signal has come: handling would hold up the quit.
    const auto quitting = [message] {
        if (!platform::terminationRequested())
            return false;
        replyError(message, QDBusError::errorString(QDBusError::Failed), QStringLiteral("Lumivo is quitting."));
        return true;
    };
    if (quitting()) {
        platform::BusBacklog::handled();
        return;
    }
    platform::BusCallers::admit(
        message.service(), m_allowedUid, platform::BusCallers::requestWording(QStringLiteral("[Actions]")), this,
        [message, quitting, serve = std::move(serve)](platform::BusCallers::Verdict verdict) {
            if (quitting())
                return;
            switch (verdict) {
            case platform::BusCallers::Verdict::sameUser:
                serve();
                return;
            case platform::BusCallers::Verdict::anotherUser:
                replyError(message, QDBusError::errorString(QDBusError::AccessDenied), QStringLiteral("Lumivo serves only its own user."));
                return;
            case platform::BusCallers::Verdict::unknown:
                break;
            }
            replyError(message, QDBusError::errorString(QDBusError::Failed),
                       QStringLiteral("Lumivo could not learn which user sent the request; try again."));
        });
}

void ActionsBus::answerOnceDisplaysKnown(const QDBusMessage& message, std::function<QVariant()> answer)
{
    const auto send = [message, answer = std::move(answer)] {
        try {
            QDBusConnection::sessionBus().send(message.createReply(answer()));
        } catch (const ActionRuntimeError& error) {
            replyError(message, QDBusError::errorString(QDBusError::InvalidArgs), error.message());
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
QList<QVariantMap> ActionsBus::answerQuery(const QDBusMessage& message, F&& query)
{
    whenAllowed(message, [message, query = std::forward<F>(query)]() mutable {
        answerOnceDisplaysKnown(message, [query = std::move(query)] { return QVariant::fromValue(entityMaps(query())); });
    });
    return {};
}

QList<QVariantMap> ActionsBus::ListActions(const QDBusMessage& message)
{
    whenAllowed(message, [this, message] { QDBusConnection::sessionBus().send(message.createReply(QVariant::fromValue(actionList()))); });
    return {};
}

QList<QVariantMap> ActionsBus::actionList() const
{
    QList<QVariantMap> list;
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
            if (p.range) {
                map.insert(QStringLiteral("minimum"), p.range->first);
                map.insert(QStringLiteral("maximum"), p.range->second);
            }
            if (p.slider)
                map.insert(QStringLiteral("slider"), true);
            if (!p.optionsProviderName.isEmpty())
                map.insert(QStringLiteral("optionsProvider"), p.optionsProviderName);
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

QList<QVariantMap> ActionsBus::ListEntities(const QString& type, const QDBusMessage& message)
{
    return answerQuery(message, [&runtime = m_runtime, type] { return runtime.suggestedEntities(type); });
}

QList<QVariantMap> ActionsBus::GetEntities(const QString& type, const QStringList& identifiers, const QDBusMessage& message)
{
    return answerQuery(message, [&runtime = m_runtime, type, identifiers] { return runtime.entities(type, identifiers); });
}

QList<QVariantMap> ActionsBus::FindEntities(const QString& type, const QString& text, const QDBusMessage& message)
{
    return answerQuery(message, [&runtime = m_runtime, type, text] { return runtime.entitiesMatching(type, text); });
}

QList<QVariantMap> ActionsBus::ListOptions(const QString& action, const QString& parameter, const QVariantMap& chosen,
                                           const QDBusMessage& message)
{
    return answerQuery(message, [&runtime = m_runtime, action, parameter, chosen] { return runtime.options(action, parameter, chosen); });
}

QVariantMap ActionsBus::PerformAction(const QString& action, const QVariantMap& parameters, const QDBusMessage& message)
{
    // The answer waits for the action, which may wait for the monitors, with the event loop free.
    whenAllowed(message, [&runtime = m_runtime, action, parameters, message] {
        const auto perform = [&runtime, action, parameters, message] {
            runtime.perform(action, parameters, [message](const ActionOutcome& outcome) {
                if (outcome.error) {
                    replyError(message,
                               outcome.refused ? QDBusError::errorString(QDBusError::InvalidArgs) : QString::fromLatin1(failedError),
                               *outcome.error);
                    return;
                }
                QVariantMap answer;
                if (!std::holds_alternative<std::monostate>(outcome.result))
                    answer.insert(QStringLiteral("result"), busValue(outcome.result));
                QDBusConnection::sessionBus().send(message.createReply(QVariant(answer)));
            });
        };
        DisplayStore& store = DisplayStore::shared();
        if (store.isRefreshing())
            store.whenRefreshed(perform);
        else
            perform();
    });
    return {};
}

#include "moc_ActionsBus.cpp"
