#pragma once

#include "automation/ActionRuntime.h"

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

} // namespace action_builders
