#pragma once

#include "automation/ActionRuntime.h"
#include "automation/LumivoService.h"

#include <functional>

// Short forms for declaring an action and its parameters.
namespace action_builders {

inline ActionDeclaration action(const QString& name, const QString& title, const QString& summary)
{
    ActionDeclaration a;
    a.name = name;
    a.title = title;
    a.summary = summary;
    return a;
}

inline ActionParameter parameter(const QString& name, const QString& title, ActionParameter::Kind kind, const QString& typeName = {})
{
    ActionParameter p;
    p.name = name;
    p.title = title;
    p.kind = kind;
    p.typeName = typeName;
    return p;
}

// Answers an action that changed something once the writes it caused have settled: a write that did not
// go through is the action's error; `onSuccess` runs first otherwise. Without an outcome, at once.
inline void answerWhenSettled(const CommandOutcomePtr& outcome, const ActionDeclaration::Completion& done,
                              std::function<void()> onSuccess = {})
{
    ::answerWhenSettled(outcome, [done, onSuccess](const std::optional<LumivoServiceError>& failure) {
        if (failure) {
            done({std::monostate(), failure->message()});
            return;
        }
        if (onSuccess)
            onSuccess();
        done({});
    });
}

} // namespace action_builders
