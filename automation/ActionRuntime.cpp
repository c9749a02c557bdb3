/*
 * Keeps the registry of actions, entity types and enumerations, and turns raw bus-style values
 * into typed ActionParameters before an action runs. Entity queries and option lists run through
 * onMain, which waits for the main thread and rethrows any exception on the asking thread. perform
 * moves itself to the main thread, checks the action and its parameters through parameters and
 * convert, and guards the completion so it is answered at most once. summary fills ${name}
 * placeholders from the same typed values, preferring enumeration labels where a case matches.
 */
#include "automation/ActionRuntime.h"

#include "automation/ServicePayloads.h"

#include "platform/MainThread.h"
#include "platform/SharedInstance.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <exception>
#include <memory>

namespace {

QString runtimeText(const char* text)
{
    // Every runtime message goes through this one translation context; callers pass untranslated
    // literals and fill their %1 placeholders after translation.
    return QCoreApplication::translate("ActionRuntime", text);
}

const ActionValue& emptyValue()
{
    // One shared monostate lets value() return a reference even for a name that was never set, so
    // callers see monostate rather than needing a null check.
    static const ActionValue value;
    return value;
}

// Answers a query on the main thread, wherever it was asked; what it throws reaches the asker.
template <typename T, typename F>
T onMain(F&& fn)
{
    // T must be default-constructible and assignable, because the result is filled in from inside
    // the main-thread lambda.
    T result;
    std::exception_ptr failure;
    // The calling thread blocks until fn has run on the main thread; capturing result, failure and
    // fn by reference relies on that wait.
    platform::runOnMainAndWait([&] {
        try {
            result = fn();
        } catch (...) {
            // The exception is caught on the main thread instead of escaping the task, then
            // rethrown below on the asking thread, so an ActionRuntimeError for an unknown type
            // reaches the caller as it would without the thread hop.
            failure = std::current_exception();
        }
    });
    if (failure)
        std::rethrow_exception(failure);
    return result;
}

bool isInteger(const QVariant& v)
{
    // Only integral meta types count: a Double holding a whole value such as 3.0 is not an
    // integer, so it is refused where an integer enumeration case is expected.
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

// Renders an enumeration case's raw value as text, for comparisons and error lists: a QString as
// itself, a qint64 in decimal (90 becomes "90"), and any other alternative as an empty string.
QString rawText(const ActionValue& raw)
{
    if (const auto* text = std::get_if<QString>(&raw))
        return *text;
    if (const auto* number = std::get_if<qint64>(&raw))
        return QString::number(*number);
    return QString();
}

} // namespace

bool ActionParameters::has(const QString& name) const
{
    const auto it = m_values.find(name);
    // A parameter holding monostate counts as absent, the same as one that was never set.
    return it != m_values.end() && !std::holds_alternative<std::monostate>(it->second);
}

const ActionValue& ActionParameters::value(const QString& name) const
{
    const auto it = m_values.find(name);
    return it == m_values.end() ? emptyValue() : it->second;
}

double ActionParameters::number(const QString& name) const
{
    const ActionValue& v = value(name);
    // Both double and integer storage are read, so a stored qint64 5 gives 5.0; an absent or
    // other-typed value gives 0.
    if (const auto* d = std::get_if<double>(&v))
        return *d;
    if (const auto* i = std::get_if<qint64>(&v))
        return double(*i);
    return 0;
}

qint64 ActionParameters::integer(const QString& name) const
{
    const ActionValue& v = value(name);
    // Only a stored qint64 is returned; a number parameter, which convert always stores as double,
    // reads as 0 here, so 2.0 gives 0 rather than 2.
    if (const auto* i = std::get_if<qint64>(&v))
        return *i;
    return 0;
}

bool ActionParameters::boolean(const QString& name) const
{
    const ActionValue& v = value(name);
    // An absent or non-bool value reads as false.
    const auto* b = std::get_if<bool>(&v);
    return b && *b;
}

std::optional<QString> ActionParameters::text(const QString& name) const
{
    const ActionValue& v = value(name);
    // nullopt tells an absent or non-text value apart from an empty string.
    if (const auto* t = std::get_if<QString>(&v))
        return *t;
    return std::nullopt;
}

std::optional<ActionEntity> ActionParameters::entity(const QString& name) const
{
    const ActionValue& v = value(name);
    if (const auto* e = std::get_if<ActionEntity>(&v))
        return *e;
    return std::nullopt;
}

std::vector<ActionEntity> ActionParameters::entities(const QString& name) const
{
    const ActionValue& v = value(name);
    if (const auto* list = std::get_if<std::vector<ActionEntity>>(&v))
        return *list;
    return {};
}

ActionRuntime& ActionRuntime::shared()
{
    return platform::SharedInstance<ActionRuntime>::get();
}

void ActionRuntime::registerEntityType(ActionEntityType type)
{
    const QString name = type.name;
    // The name is copied out before the move because the moved-from type can no longer be read;
    // registering the same name again replaces the earlier type.
    m_entityTypes[name] = std::move(type);
}

void ActionRuntime::registerEnumType(ActionEnumType type)
{
    const QString name = type.name;
    m_enumTypes[name] = std::move(type);
}

void ActionRuntime::registerAction(ActionDeclaration action)
{
    // Registering a name again overwrites the existing declaration in place, so pointers already
    // handed out by actions() and action() stay valid and the registration order is kept.
    for (auto& existing : m_actions) {
        if (existing->name == action.name) {
            *existing = std::move(action);
            return;
        }
    }
    m_actions.push_back(std::make_unique<ActionDeclaration>(std::move(action)));
}

std::vector<const ActionDeclaration*> ActionRuntime::actions() const
{
    std::vector<const ActionDeclaration*> list;
    for (const auto& a : m_actions)
        list.push_back(a.get());
    return list;
}

const ActionDeclaration* ActionRuntime::action(const QString& name) const
{
    for (const auto& a : m_actions)
        if (a->name == name)
            return a.get();
    // Exact names win in a full first pass; migratedFrom is checked only when none matches, so an
    // action named X is found before another that migrated from X.
    for (const auto& a : m_actions)
        if (a->migratedFrom && *a->migratedFrom == name)
            return a.get();
    return nullptr;
}

const ActionEntityType* ActionRuntime::entityType(const QString& name) const
{
    const auto it = m_entityTypes.find(name);
    return it == m_entityTypes.end() ? nullptr : &it->second;
}

const ActionEnumType* ActionRuntime::enumType(const QString& name) const
{
    const auto it = m_enumTypes.find(name);
    return it == m_enumTypes.end() ? nullptr : &it->second;
}

std::vector<ActionEntity> ActionRuntime::entities(const QString& type, const QStringList& ids)
{
    // The size check runs on the calling thread before any hop, so a list of 65 identifiers is
    // refused without touching the main thread or the stores.
    if (ids.size() > maxIdentifiers)
        throw ActionRuntimeError(runtimeText("Asked for %1 identifiers; at most %2 are taken at once").arg(ids.size()).arg(maxIdentifiers));
    return onMain<std::vector<ActionEntity>>([&]() -> std::vector<ActionEntity> {
        // Both the type lookup and the query run inside onMain; an unknown type throws there and
        // is rethrown to the caller.
        const ActionEntityType* t = entityType(type);
        if (!t)
            throw ActionRuntimeError(runtimeText("Unknown entity type: %1").arg(quotedInput(type)));
        return t->entitiesFor(ids);
    });
}

std::vector<ActionEntity> ActionRuntime::suggestedEntities(const QString& type)
{
    return onMain<std::vector<ActionEntity>>([&]() -> std::vector<ActionEntity> {
        const ActionEntityType* t = entityType(type);
        if (!t)
            throw ActionRuntimeError(runtimeText("Unknown entity type: %1").arg(quotedInput(type)));
        return t->suggested();
    });
}

std::vector<ActionEntity> ActionRuntime::entitiesMatching(const QString& type, const QString& text)
{
    return onMain<std::vector<ActionEntity>>([&]() -> std::vector<ActionEntity> {
        const ActionEntityType* t = entityType(type);
        if (!t)
            throw ActionRuntimeError(runtimeText("Unknown entity type: %1").arg(quotedInput(type)));
        if (t->matching)
            return t->matching(text);
        // Without a matching function, the runtime falls back to a case-insensitive substring
        // filter over the suggested titles: "off" finds "Office Monitor", and empty text returns
        // every suggested entity.
        std::vector<ActionEntity> found;
        for (ActionEntity& e : t->suggested())
            if (text.isEmpty() || e.title.contains(text, Qt::CaseInsensitive))
                found.push_back(std::move(e));
        return found;
    });
}

std::vector<ActionEntity> ActionRuntime::options(const QString& actionName, const QString& parameterName, const QVariantMap& chosen)
{
    return onMain<std::vector<ActionEntity>>([&]() -> std::vector<ActionEntity> {
        const ActionDeclaration* a = action(actionName);
        if (!a)
            throw ActionRuntimeError(runtimeText("Unknown action: %1").arg(quotedInput(actionName)));
        for (const ActionParameter& p : a->parameters) {
            if (p.name != parameterName)
                continue;
            // An entity or entity-list parameter without its own options provider offers its
            // type's suggested entities; any other kind without a provider offers nothing.
            if (!p.options) {
                if (p.kind == ActionParameter::Kind::entity || p.kind == ActionParameter::Kind::entityList)
                    return suggestedEntities(p.typeName);
                return {};
            }
            // What is chosen so far counts only where it fits; a half-made choice offers what no choice does.
            ActionParameters partial;
            for (const ActionParameter& other : a->parameters) {
                if (other.name == parameterName || !chosen.contains(other.name))
                    continue;
                try {
                    // convert may resolve entity identifiers through entitiesFor and describe, so
                    // building the partial set can itself query the entity stores.
                    partial.set(other.name, convert(other, chosen.value(other.name)));
                } catch (const ActionRuntimeError&) {
                }
            }
            return p.options(partial);
        }
        // Reached only when the action exists but declares no parameter of that name.
        throw ActionRuntimeError(runtimeText("%1 has no parameter %2").arg(actionName, quotedInput(parameterName)));
    });
}

ActionEntity ActionRuntime::resolveEntity(const ActionParameter& parameter, const QString& id)
{
    const ActionEntityType* type = entityType(parameter.typeName);
    if (!type)
        throw ActionRuntimeError(runtimeText("Unknown entity type: %1").arg(parameter.typeName));
    // A live entity from entitiesFor comes first; describe is asked only when the identifier is no
    // longer found, and if it also yields nothing the identifier is refused.
    std::vector<ActionEntity> found = type->entitiesFor({id});
    if (!found.empty())
        return std::move(found.front());
    if (type->describe)
        if (auto described = type->describe(id))
            return std::move(*described);
    throw ActionRuntimeError(runtimeText("No %1 has the identifier %2").arg(type->displayName, quotedInput(id)));
}

ActionValue ActionRuntime::convert(const ActionParameter& p, const QVariant& raw)
{
    // wrongKind only builds the error; each case below throws it with its own expected kind.
    const auto wrongKind = [&](const QString& expected) {
        return ActionRuntimeError(runtimeText("%1 must be %2").arg(p.name, expected));
    };
    switch (p.kind) {
    case ActionParameter::Kind::number:
        // Integers are widened to double, so a bus int 3 becomes 3.0; a string such as "3" is
        // refused rather than parsed.
        if (raw.metaType().id() == QMetaType::Double || raw.metaType().id() == QMetaType::Float || isInteger(raw))
            return raw.toDouble();
        throw wrongKind(runtimeText("a number"));
    case ActionParameter::Kind::text:
        if (raw.metaType().id() == QMetaType::QString)
            return raw.toString();
        throw wrongKind(runtimeText("a text"));
    case ActionParameter::Kind::boolean:
        // Only a real boolean passes; 0, 1 or the string "true" are refused.
        if (raw.metaType().id() == QMetaType::Bool)
            return raw.toBool();
        throw wrongKind(runtimeText("true or false"));
    case ActionParameter::Kind::enumeration: {
        const ActionEnumType* type = enumType(p.typeName);
        if (!type)
            throw ActionRuntimeError(runtimeText("Unknown enumeration: %1").arg(p.typeName));
        QStringList raws;
        // Cases are tried in declaration order, and each one's text is collected for the error
        // message. Integer cases match only integral raw values with the same number; text cases
        // match only a QString equal to the case text. So a raw "90" never matches an integer case
        // 90, and an int 90 never matches a text case "90".
        for (const ActionEnumCase& c : type->cases) {
            raws.append(rawText(c.raw));
            if (const auto* number = std::get_if<qint64>(&c.raw)) {
                bool ok = false;
                if (isInteger(raw) && raw.toLongLong(&ok) == *number && ok)
                    return c.raw;
            } else if (raw.metaType().id() == QMetaType::QString && raw.toString() == rawText(c.raw)) {
                return c.raw;
            }
        }
        // The error lists every case, for example "rotation must be one of 0, 90, 180, 270".
        throw wrongKind(runtimeText("one of %1").arg(raws.join(QStringLiteral(", "))));
    }
    case ActionParameter::Kind::entity:
        if (raw.metaType().id() == QMetaType::QString)
            return resolveEntity(p, raw.toString());
        throw wrongKind(runtimeText("an identifier"));
    case ActionParameter::Kind::entityList: {
        QStringList ids;
        // Accepts either a string list or a variant list whose items are all strings; a single
        // non-string item refuses the whole list.
        if (raw.metaType().id() == QMetaType::QStringList) {
            ids = raw.toStringList();
        } else if (raw.metaType().id() == QMetaType::QVariantList) {
            for (const QVariant& item : raw.toList()) {
                if (item.metaType().id() != QMetaType::QString)
                    throw wrongKind(runtimeText("a list of identifiers"));
                ids.append(item.toString());
            }
        } else {
            throw wrongKind(runtimeText("a list of identifiers"));
        }
        // The cap is checked before any identifier is resolved, so 65 identifiers fail without a
        // single lookup.
        if (ids.size() > maxIdentifiers)
            throw ActionRuntimeError(runtimeText("%1 holds %2 identifiers; at most %3 are taken").arg(p.name).arg(ids.size()).arg(maxIdentifiers));
        std::vector<ActionEntity> list;
        // Each identifier resolves on its own; the first one that cannot be resolved throws, and
        // the whole parameter is refused.
        for (const QString& id : ids)
            list.push_back(resolveEntity(p, id));
        return list;
    }
    }
    // Reached only for a Kind value outside the declared enumerators, and yields monostate.
    return {};
}

ActionParameters ActionRuntime::parameters(const ActionDeclaration& action, const QVariantMap& raw)
{
    // Unknown keys are rejected before any conversion, so a misspelt name fails even when every
    // required parameter is present.
    for (auto it = raw.begin(); it != raw.end(); ++it) {
        const bool known = std::any_of(action.parameters.begin(), action.parameters.end(),
                                       [&](const ActionParameter& p) { return p.name == it.key(); });
        if (!known)
            throw ActionRuntimeError(runtimeText("%1 has no parameter %2").arg(action.name, quotedInput(it.key())));
    }
    ActionParameters values;
    // For each declared parameter: a value that was given is converted; otherwise the default is
    // stored unconverted; otherwise an optional parameter stays unset (reading as monostate) and a
    // required one throws. Because defaults skip convert, each default must already be the typed
    // alternative the action reads.
    for (const ActionParameter& p : action.parameters) {
        if (raw.contains(p.name))
            values.set(p.name, convert(p, raw.value(p.name)));
        else if (p.defaultValue)
            values.set(p.name, *p.defaultValue);
        else if (!p.optional)
            throw ActionRuntimeError(runtimeText("Missing parameter: %1").arg(p.name));
    }
    return values;
}

QString ActionRuntime::summary(const ActionDeclaration& action, const ActionParameters& values) const
{
    // Placeholders take letters only, so ${brightness2} or ${a_b} stay in the output as literal
    // text.
    static const QRegularExpression placeholder(QStringLiteral("\\$\\{([A-Za-z]+)\\}"));
    QString text;
    qsizetype last = 0;
    auto it = placeholder.globalMatch(action.summary);
    while (it.hasNext()) {
        const auto match = it.next();
        // Copies the literal text between the previous placeholder and this one, then moves last
        // past the placeholder.
        text += action.summary.mid(last, match.capturedStart() - last);
        last = match.capturedEnd();
        const QString name = match.captured(1);
        const ActionParameter* p = nullptr;
        // Finds the declared parameter for the placeholder if there is one; a placeholder naming
        // no parameter can still show its own name below.
        for (const ActionParameter& candidate : action.parameters)
            if (candidate.name == name)
                p = &candidate;
        const ActionValue& v = values.value(name);
        QString shown;
        if (const auto* d = std::get_if<double>(&v)) {
            shown = QString::number(*d);
        } else if (const auto* t = std::get_if<QString>(&v)) {
            shown = *t;
        } else if (const auto* b = std::get_if<bool>(&v)) {
            shown = *b ? runtimeText("Yes") : runtimeText("No");
        } else if (const auto* e = std::get_if<ActionEntity>(&v)) {
            shown = e->title;
        } else if (const auto* list = std::get_if<std::vector<ActionEntity>>(&v)) {
            QStringList titles;
            for (const ActionEntity& entity : *list)
                titles.append(entity.title);
            shown = titles.join(QStringLiteral(", "));
        } else if (std::holds_alternative<qint64>(v)) {
            shown = rawText(v);
        }
        // For an enumeration parameter, the matching case label replaces the raw text, so a raw 90
        // in a case labelled "90°" shows "90°". An empty raw text never matches.
        if (p && p->kind == ActionParameter::Kind::enumeration)
            if (const ActionEnumType* type = enumType(p->typeName))
                for (const ActionEnumCase& c : type->cases)
                    if (rawText(c.raw) == rawText(v) && !rawText(v).isEmpty())
                        shown = c.label;
        // An unset value shows the parameter's title instead, so with nothing chosen "Set
        // ${displays} brightness" reads "Set Displays brightness" when the title is Displays.
        if (shown.isEmpty())
            shown = p ? p->title : name;
        text += shown;
    }
    // Appends whatever follows the last placeholder; with no placeholders this is the whole
    // summary.
    text += action.summary.mid(last);
    return text;
}

void ActionRuntime::perform(const QString& actionName, const QVariantMap& raw, ActionDeclaration::Completion done)
{
    // Called off the main thread, the request is queued there and this call returns at once; done
    // then runs on the main thread.
    if (!platform::isMainThread()) {
        platform::runOnMain([this, actionName, raw, done = std::move(done)]() mutable { perform(actionName, raw, std::move(done)); });
        return;
    }
    // The outcome is answered once, whether the action answers or throws.
    auto answered = std::make_shared<bool>(false);
    // Every copy of answer shares one flag through the shared pointer, so the copies handed to the
    // action see the same answered state, and any call after the first is dropped.
    const auto answer = [answered, done](ActionOutcome outcome) {
        if (*answered)
            return;
        *answered = true;
        done(std::move(outcome));
    };
    const ActionDeclaration* a = action(actionName);
    ActionParameters values;
    try {
        if (!a)
            throw ActionRuntimeError(runtimeText("Unknown action: %1").arg(quotedInput(actionName)));
        values = parameters(*a, raw);
    } catch (const ActionRuntimeError& error) {
        // refused is set only for errors raised before the action runs, so callers can tell a
        // runtime refusal from a failure of the action itself.
        answer(ActionOutcome{std::monostate(), error.message(), true});
        return;
    }
    try {
        a->perform(values, answer);
    } catch (const std::exception& error) {
        // Only std::exception subclasses are caught here. If the action already answered before
        // throwing, the guard drops this second answer.
        answer(ActionOutcome{std::monostate(), QString::fromUtf8(error.what())});
    }
}
