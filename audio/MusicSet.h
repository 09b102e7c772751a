#pragma once

#include "core/HashTable.h"
#include "core/Name.h"
#include "core/Vector.h"
#include "reflection/RTTIObject.h"
#include "reflection/RsRef.h"
#include "reflection/SoundCue.h"

// When a requested change away from a music state may happen.
enum MusicTransitionRules : s32
{
    kMTR_Anytime = 0,
    kMTR_OnBeat = 1,
    kMTR_OnMeasure = 2,
};

// One piece of a music set: its cue, whether it repeats, and the timing that a change away
// from it waits for. IsMultiChannel, SoloDuckAmount and KeyName are carried for the data only.
struct MusicState : Object
{
    QUILL_RECORD(MusicState)
public:
    SoundCue MusicCue;
    bool IsMultiChannel = false;
    bool Loops = true;
    MusicTransitionRules TransitionRule = kMTR_OnMeasure;
    // Beats per minute of the piece; 0 switches waiting for a beat or a measure off.
    u32 Tempo = 0;
    float LeadInTime = 0.0f;
    Range<float> LoopPoints{0.0f, 0.0f};
    Range<float> LoopInterval{0.0f, 0.0f};
    float SoloDuckAmount = 1.0f;
    Name KeyName;
    bool ExcludeFromRandom = false;

    static void DeclareAttributes(AttributeArray& list);
};

// The music of one situation: its states by name ("Normal" plays first) and how the player
// moves on when a state ends ("Music").
class MusicSet final : public RTTIObject
{
    QUILL_RTTI(MusicSet)
public:
    float MinTimeBetweenStates = 30.0f;
    HashTable<Name, MusicState> MusicStates;
    bool SequenceMusicStates = false;
    bool RandomMusicStates = false;

    // The set's object, requested and waited for when not resident; null for no set or a failed
    // load.
    static MusicSet* Get(RsRef<MusicSet> set);
    // The state of the set by name; null when the set or the state is missing.
    static const MusicState* FindState(RsRef<MusicSet> set, const Name& state);
    // Where handles resolve; the resource system by default (null restores it).
    static void SetResolver(MusicSet* (*resolver)(RsRef<MusicSet> set));

    static void DeclareAttributes(AttributeArray& list);
    // The resource type and the MusicTransitionRules names; once.
    static void RegisterResourceType();
};
