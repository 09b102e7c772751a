#pragma once

#include "core/String.h"
#include "reflection/RTTIObject.h"

// The record of the resource type of the same name: the version-control change number of the
// data build, a time stamp and free text. A plain record (no virtual table) with attributes.
struct ResourceBuildStamp : Object
{
    QUILL_RECORD(ResourceBuildStamp)

    u32 PerforceChange = 0;
    u32 TimeStamp = 0;
    String Info{MemoryTag::String};

    static void DeclareAttributes(AttributeArray& list);
};
