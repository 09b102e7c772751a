#pragma once

#include "core/String.h"
#include "reflection/RTTIObject.h"

// One saved chapter as the front end's chapter list shows it: the checkpoint file, its title (a
// line-code key) and the seconds played when it was written.
struct CheckpointData : Object
{
    QUILL_RECORD(CheckpointData)
public:
    String FileName;
    String Title;
    float TimePlayed = 0.0f;

    static void DeclareAttributes(AttributeArray& list);
};
