#pragma once

#include "automation/ActionRuntime.h"

#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QList>
#include <QStringList>
#include <QVariantMap>

#include <functional>

#include <sys/types.h>
#include <unistd.h>

// The actions on the session bus: com.orvel.Lumivo.Actions beside the application's own interface on
// its object (/com/orvel/Lumivo), so that desktop automation tools can list and run them. Made as a
// child of the exported object. Only callers running as the same user are served.
class ActionsBus : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.orvel.Lumivo.Actions")
public:
    static constexpr const char* interfaceName = "com.orvel.Lumivo.Actions";
    // An action's own failure; its message is the text the user sees.
    static constexpr const char* failedError = "com.orvel.Lumivo.Actions.Error.Failed";

    // `allowedUid` is fixed for the application; tests pick their own.
    explicit ActionsBus(QObject* exported, ActionRuntime& runtime = ActionRuntime::shared(), uid_t allowedUid = ::getuid());

public Q_SLOTS:
    // Every action: name, title, summary, result, supportedModes, migratedFrom and its parameters.
    QList<QVariantMap> ListActions(const QDBusMessage& message);
    // The suggested entities of a type.
    QList<QVariantMap> ListEntities(const QString& type, const QDBusMessage& message);
    // The entities of a type with these identifiers.
    QList<QVariantMap> GetEntities(const QString& type, const QStringList& identifiers, const QDBusMessage& message);
    // The entities of a type whose title holds the text.
    QList<QVariantMap> FindEntities(const QString& type, const QString& text, const QDBusMessage& message);
    // What a parameter offers, given the values chosen so far.
    QList<QVariantMap> ListOptions(const QString& action, const QString& parameter, const QVariantMap& chosen,
                                   const QDBusMessage& message);
    // Runs an action; answers {"result": value} (nothing for an action that only changes something) or
    // the action's error text as a com.orvel.Lumivo.Actions.Error.Failed error.
    QVariantMap PerformAction(const QString& action, const QVariantMap& parameters, const QDBusMessage& message);

private:
    // Delays the reply and runs `serve`, which sends it, once the caller is known to run as the served
    // user, unless a quit signal has come; otherwise answers with why not.
    void whenAllowed(const QDBusMessage& message, std::function<void()> serve);
    QList<QVariantMap> actionList() const;
    // Answers with what `answer` gives (or its refusal) once the display list is complete.
    static void answerOnceDisplaysKnown(const QDBusMessage& message, std::function<QVariant()> answer);
    template <typename F>
    QList<QVariantMap> answerQuery(const QDBusMessage& message, F&& query);

    ActionRuntime& m_runtime;
    uid_t m_allowedUid;
};
