/*
 * Lists the file name, title and play time of a saved chapter as attributes, so that reflection
 * can reach each field by name, type and position.
 */
#include "game/profile/CheckpointData.h"

#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"

void CheckpointData::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<String>("FileName", false, QUILL_MEMBER_POSITION(CheckpointData, FileName)));
    list.Add(new ReferenceAttribute<String>("Title", false, QUILL_MEMBER_POSITION(CheckpointData, Title)));
    list.Add(new ReferenceAttribute<float>("TimePlayed", false, QUILL_MEMBER_POSITION(CheckpointData, TimePlayed)));
}
QUILL_RECORD_DEFINE(CheckpointData, &CheckpointData::DeclareAttributes)
