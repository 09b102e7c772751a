/*
 * Binds the record's three fields to attributes by name and member position, then passes the
 * function that lists them to the record's definition, so that generic code can reach the fields.
 */
#include "reflection/ResourceBuildStamp.h"

#include "reflection/TypedAttribute.h"

void ResourceBuildStamp::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<u32>("PerforceChange", false,
                                         QUILL_MEMBER_POSITION(ResourceBuildStamp, PerforceChange)));
    list.Add(new ReferenceAttribute<u32>("TimeStamp", false, QUILL_MEMBER_POSITION(ResourceBuildStamp, TimeStamp)));
    list.Add(new ReferenceAttribute<String>("Info", false, QUILL_MEMBER_POSITION(ResourceBuildStamp, Info)));
}

QUILL_RECORD_DEFINE(ResourceBuildStamp, &ResourceBuildStamp::DeclareAttributes)
