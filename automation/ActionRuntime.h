#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

// Our own stand-in for the desktop's intents framework: a registry of actions (with their parameters,
// options, summaries and results) and of the entities they take, run on the main thread. The session
// bus and the tests reach the actions only through it.

// One entity as the runtime passes it around: what the user sees of it, its identifier (what a saved
// automation keeps), its fields, and the typed value the actions read.
struct ActionEntity {
    QString type;     // the entity type's name, e.g. "DisplayEntity"
    QString id;
    QString title;
    QString subtitle; // empty when none
    QVariantMap properties;
    std::any value;
};

// A parameter's value or an action's result.
using ActionValue = std::variant<std::monostate, double, qint64, bool, QString, ActionEntity, std::vector<ActionEntity>>;

// The values an action was given, by parameter name; a parameter left out holds its default.
class ActionParameters {
public:
    bool has(const QString& name) const;
    const ActionValue& value(const QString& name) const;
    double number(const QString& name) const;
    qint64 integer(const QString& name) const;
    bool boolean(const QString& name) const;
    std::optional<QString> text(const QString& name) const;
    std::optional<ActionEntity> entity(const QString& name) const;
    std::vector<ActionEntity> entities(const QString& name) const;
    void set(const QString& name, ActionValue value) { m_values[name] = std::move(value); }

private:
    std::map<QString, ActionValue> m_values;
};

// What a run came to: a result (monostate for an empty one) or the error text the user sees.
struct ActionOutcome {
    ActionValue result;
    std::optional<QString> error;
    // The runtime refused the request (unknown action, unfit parameter); the action did not run.
    bool refused = false;
    bool succeeded() const { return !error; }
};

// An error thrown by the runtime itself, before an action runs: an unknown action or entity type, or a
// parameter missing or of the wrong kind.
class ActionRuntimeError : public std::exception {
public:
    explicit ActionRuntimeError(QString message) : m_message(std::move(message)), m_what(m_message.toUtf8()) {}
    const QString& message() const { return m_message; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    QByteArray m_what;
};

// One case of an enumeration parameter.
struct ActionEnumCase {
    ActionValue raw; // QString or qint64
    QString label;
};

struct ActionEnumType {
    QString name;        // e.g. "RotationDegrees"
    QString displayName; // e.g. "Rotation"
    std::vector<ActionEnumCase> cases;
};

struct ActionEntityType {
    QString name;        // e.g. "DisplayEntity"
    QString displayName; // e.g. "Display"
    // The entities with these identifiers (those still found).
    std::function<std::vector<ActionEntity>(const QStringList& ids)> entitiesFor;
    std::function<std::vector<ActionEntity>()> suggested;
    // Text search of its own; without one the runtime filters the suggested entities by title.
    std::function<std::vector<ActionEntity>(const QString& text)> matching;
    // What a saved identifier stands for once its entity is no longer found: the action then meets the
    // missing thing itself and says so. Without it such an identifier is refused.
    std::function<std::optional<ActionEntity>(const QString& id)> describe;
};

struct ActionParameter {
    enum class Kind { number, text, boolean, enumeration, entity, entityList };
    QString name;
    QString title;
    QString description; // empty when none
    Kind kind = Kind::number;
    QString typeName; // entity or enumeration type
    bool optional = false;
    std::optional<ActionValue> defaultValue;
    std::optional<std::pair<double, double>> range; // what the editor offers; actions check what arrives
    bool slider = false;
    QString optionsProviderName;
    // The entities offered for this parameter, given what is chosen so far in the same action.
    std::function<std::vector<ActionEntity>(const ActionParameters& chosen)> options;
};

struct ActionDeclaration {
    enum class ResultKind { none, text, integer, entityList };
    using Completion = std::function<void(ActionOutcome)>;
    QString name;    // e.g. "SetBrightness"
    QString title;   // e.g. "Set Display Brightness"
    QString summary; // parameters as ${name}: "Set ${displays} brightness to ${brightness}"
    std::vector<ActionParameter> parameters;
    ResultKind result = ResultKind::none;
    QStringList supportedModes{QStringLiteral("background"), QStringLiteral("foreground")};
    // The class name of the older intent whose saved automations this action runs.
    std::optional<QString> migratedFrom;
    // Runs on the main thread; answers `done` exactly once, at once or later. The action's errors are
    // thrown (LumivoIntentError, LumivoServiceError) or handed to `done`.
    std::function<void(const ActionParameters&, Completion done)> perform;
};

class ActionRuntime {
public:
    static ActionRuntime& shared();

    // The most identifiers one list may hold (an entity-list parameter, an entity query). A machine has
    // a handful of displays; a longer list is refused before any of it is looked up.
    static constexpr qsizetype maxIdentifiers = 64;

    void registerEntityType(ActionEntityType type);
    void registerEnumType(ActionEnumType type);
    void registerAction(ActionDeclaration action);

    std::vector<const ActionDeclaration*> actions() const;
    // By name, or by the older intent class name it replaces.
    const ActionDeclaration* action(const QString& name) const;
    const ActionEntityType* entityType(const QString& name) const;
    const ActionEnumType* enumType(const QString& name) const;

    // Entity queries; asked from any thread, they run on the main thread, where the stores live.
    std::vector<ActionEntity> entities(const QString& type, const QStringList& ids);
    std::vector<ActionEntity> suggestedEntities(const QString& type);
    std::vector<ActionEntity> entitiesMatching(const QString& type, const QString& text);
    // What a parameter offers, given the values chosen so far (raw, as `perform` takes them).
    std::vector<ActionEntity> options(const QString& action, const QString& parameter, const QVariantMap& chosen);

    // Turns raw values (numbers, texts, booleans, entity identifiers) into an action's parameters,
    // filling defaults; throws ActionRuntimeError for what does not fit. Main thread.
    ActionParameters parameters(const ActionDeclaration& action, const QVariantMap& raw);
    // The action's summary with the chosen values in place of its parameters.
    QString summary(const ActionDeclaration& action, const ActionParameters& values) const;

    // Runs an action on the main thread and hands its outcome to `done` there. A runtime refusal
    // (unknown action, unfit parameter) is an outcome with an error too.
    void perform(const QString& action, const QVariantMap& raw, ActionDeclaration::Completion done);

private:
    ActionValue convert(const ActionParameter& parameter, const QVariant& raw);
    ActionEntity resolveEntity(const ActionParameter& parameter, const QString& id);

    std::vector<std::unique_ptr<ActionDeclaration>> m_actions;
    std::map<QString, ActionEntityType> m_entityTypes;
    std::map<QString, ActionEnumType> m_enumTypes;
};
