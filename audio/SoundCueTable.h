#pragma once

#include "physics/PhysicalMaterial.h"
#include "reflection/RTTIObject.h"
#include "reflection/RsRef.h"
#include "reflection/SoundCue.h"

// A sound cue per physical material type ("ScTbl"), with a default cue; every entry names no
// cue at first. The character locomotion plays its steps' cues from one.
class SoundCueTable final : public RTTIObject
{
    QUILL_RTTI(SoundCueTable)
public:
    SoundCue DefaultCue;
    SoundCue MaterialMap[kPMT_Num];

    // The table of a handle: null for an empty handle; the loaded table, or the result of a
    // request at priority 1000 (null while it is not available).
    static const SoundCueTable* Get(const RsRef<SoundCueTable>& handle);
    // The cue of a material: its entry, or the default cue for a type past the last one or an
    // entry that names no cue (which may name none either).
    const SoundCue& ForMaterial(u32 material) const;

    static void DeclareAttributes(AttributeArray& list);
    // The resource type with its text reader and writer, once.
    static void RegisterResourceType();
};
