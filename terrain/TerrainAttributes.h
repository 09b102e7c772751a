#pragma once

#include "reflection/ContainerAttributes.h"
#include "world/WorldAttributes.h"

// Appends a fixed array of `count` elements bound to a member at `position` (hidden when asked)
// and hands it back for its flags.
template <class T>
Attribute* AddTerrainArray(AttributeArray& list, const char* text, u32 position, u32 count, bool hidden = false)
{
    Attribute* attribute = new ArrayAttribute<T>(text, hidden, position, count);
    list.Add(attribute);
    return attribute;
}
