#pragma once

#include "physics/PhysicalMaterial.h"
#include "reflection/RTTIObject.h"
#include "reflection/SoundCue.h"

// A sound cue per physical material type ("ScTbl"), with a default cue; every entry names no
// cue at first. The program reads and writes it; nothing looks a material's cue up in it yet.
class SoundCueTable final : public RTTIObject
{
    QUILL_RTTI(SoundCueTable)
public:
    SoundCue DefaultCue;
    SoundCue MaterialMap[kPMT_Num];

    static void DeclareAttributes(AttributeArray& list);
    // The resource type with its text reader and writer, once.
    static void RegisterResourceType();
};
