#pragma once

#include "core/Array.h"
#include "core/HashTable.h"
#include "core/Name.h"
#include "reflection/RTTIObject.h"

// The playback rules of one cue, as the sound designers' report lists them: which event of
// which project it plays and how the cue player treats it. The value of the cue table.
struct SoundProperties : Object
{
    QUILL_RECORD(SoundProperties)
public:
    s32 projectIndex = -1; // set by the report merge, not reflected
    s32 Id = -1;
    bool Is3D = false;
    bool HeadRelative = false;
    bool Loops = false;
    bool UnloadOnSilence = false;
    float Duration = 0.0f;
    float RetriggerRadius = -1.0f;
    float CutoffRadius = -1.0f;
    s32 MaxRetriggerInstances = 1;
    float MinRetriggerTime = 0.0f;
    float SoundDelayTime = 0.0f;
    Array<Name> CategoriesToDuck;
    Array<float> DuckingVolumes;
    float DuckingSustainTime = -1.0f;
    float DuckingReleaseTime = -1.0f;
    HashTable<Name, s32> Params;
    Name Name_;
    s32 systemId = -1; // the kit's id of the event, once asked (not reflected)

    static void DeclareAttributes(AttributeArray& list);
};

// One event group of a project and its index path (top-level group first).
struct ProgrammerReportGroup : Object
{
    QUILL_RECORD(ProgrammerReportGroup)
public:
    Name Name_;
    Array<s32> IDs;

    static void DeclareAttributes(AttributeArray& list);
};

// One reverb preset of a project: its name and the kit's index for it.
struct ProgrammerReportReverb : Object
{
    QUILL_RECORD(ProgrammerReportReverb)
public:
    Name Name_;
    s32 Index = 0;

    static void DeclareAttributes(AttributeArray& list);
};

// The report the sound designers' tool writes beside each event project ("PrRpt").
class AudioProgrammerReport final : public RTTIObject
{
    QUILL_RTTI(AudioProgrammerReport)
public:
    Array<SoundProperties> Events;
    Array<ProgrammerReportGroup> Groups;
    Array<ProgrammerReportReverb> Reverbs;

    static void DeclareAttributes(AttributeArray& list);
    // The report's resource type, registered once.
    static void RegisterResourceType();
};
