#pragma once

#include "reflection/RTTIType.h"

// The hidden "ActorName" meta attribute of group commands: no help text, the editor hint
// "ControllingActor", never written; it reads as the empty name.
void DeclareControllingActorMeta(AttributeArray& list);

#include "reflection/TypedAttribute.h"

// Appends a member attribute of a command with its help text and editor hint.
template <class T>
void DeclareCommandAttribute(AttributeArray& list, const char* name, u32 position, const char* help, const char* hint)
{
    auto* attribute = new ReferenceAttribute<T>(name, false, position);
    attribute->SetDescription(help);
    attribute->AppendMetadata(hint);
    list.Add(attribute);
}
