#pragma once

#include "reflection/Attribute.h"
#include "reflection/TypedAttribute.h"

// Appends a member attribute with its help text (none when null) to a class's attribute list.
template <class T>
void AddReflectedMember(AttributeArray& list, const char* name, u32 position, const char* help)
{
    Attribute* attribute = new ReferenceAttribute<T>(name, false, position);
    if (help != nullptr)
        attribute->SetDescription(help);
    list.Add(attribute);
}
