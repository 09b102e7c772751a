#pragma once

#include "reflection/TypedAttribute.h"

// Declaration helpers of the physics components' attribute lists: an attribute on a member or on
// a getter and setter, with an optional help text.
namespace PhysicsAttributes
{
template <class T>
void AddMember(AttributeArray& list, const char* name, u32 position, const char* help = nullptr)
{
    Attribute* attribute = new ReferenceAttribute<T>(name, false, position);
    if (help != nullptr)
        attribute->SetDescription(help);
    list.Add(attribute);
}

template <class T, class C>
Attribute* AddAccessor(AttributeArray& list, const char* name, T (C::*getter)() const, void (C::*setter)(const T&),
                       const char* help = nullptr)
{
    Attribute* attribute = new AccessorAttribute<T, C>(name, false, getter, setter);
    if (help != nullptr)
        attribute->SetDescription(help);
    list.Add(attribute);
    return attribute;
}
} // namespace PhysicsAttributes
