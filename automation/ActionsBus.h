#pragma once

#include "automation/ActionRuntime.h"
#include "platform/BusService.h"

#include <QList>
#include <QObject>
#include <QVariantMap>

#include <functional>

#include <sys/types.h>
#include <unistd.h>

// The actions on the session bus: com.orvel.Lumivo.Actions beside the application's own interface on
// its object (/com/orvel/Lumivo), so that desktop automation tools can list and run them. Only callers
// running as the same user are served. Its methods:
//   ListActions() -> aa{sv}: every action: name, title, summary, result, supportedModes, migratedFrom and
//     its parameters;
//   ListEntities(type) -> aa{sv}: the suggested entities of a type;
//   GetEntities(type, identifiers) -> aa{sv}: the entities of a type with these identifiers;
//   FindEntities(type, text) -> aa{sv}: the entities of a type whose title holds the text;
//   ListOptions(action, parameter, chosen) -> aa{sv}: what a parameter offers, given the values chosen;
//   PerformAction(action, parameters) -> a{sv}: runs an action; answers {"result": value} (nothing for an
//     action that only changes something) or the action's error text as a failedError error.
class ActionsBus : public QObject {
    Q_OBJECT
public:
    static constexpr const char* interfaceName = "com.orvel.Lumivo.Actions";
    // An action's own failure; its message is the text the user sees.
    static constexpr const char* failedError = "com.orvel.Lumivo.Actions.Error.Failed";

    // Serves the actions at the application's object of `service`; `allowedUid` is fixed for the
    // application, tests pick their own.
    ActionsBus(platform::BusService& service, ActionRuntime& runtime = ActionRuntime::shared(), uid_t allowedUid = ::getuid(),
               QObject* parent = nullptr);

private:
    // Runs `serve`, which answers, once the caller is known to run as the served user.
    void whenAllowed(const platform::BusCall& call, std::function<void()> serve);
    QList<QVariantMap> actionList() const;
    // Answers with what `answer` gives (or its refusal) once the display list is complete.
    static void answerOnceDisplaysKnown(const platform::BusCall& call, std::function<QVariant()> answer);
    template <typename F>
    void answerQuery(const platform::BusCall& call, F&& query);
    void perform(const platform::BusCall& call);

    ActionRuntime& m_runtime;
    uid_t m_allowedUid;
};
