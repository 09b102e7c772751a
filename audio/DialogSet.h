#pragma once

#include "anim/blend/AnimationPriority.h"
#include "anim/data/AnimResource.h"
#include "core/Array.h"
#include "core/LineCode.h"
#include "core/Name.h"
#include "core/Vector.h"
#include "reflection/RTTIObject.h"
#include "reflection/RsRef.h"
#include "reflection/SoundCue.h"

class EndianFile;

// The priority of a spoken line or set; a request below the active one is refused.
enum SayLinePriority : s32
{
    kSLP_DamageLow = 0,
    kSLP_ScriptLow = 1,
    kSLP_DamageDefault = 2,
    kSLP_ScriptDefault = 3,
    kSLP_DamageHigh = 4,
    kSLP_ScriptHigh = 5,
    kSLP_Death = 6,
    kSLP_Cutscene = 7,
};

enum SayLinePlacementHint : s32
{
    kSLPH_NONE = 0,
    kSLPH_LEFT = 1,
    kSLPH_RIGHT = 2,
};

// One line of a dialogue set: what is said (a line code, or a cue for lines that are not
// localised), by whom, with which animations, and the accomplishments that gate and follow it.
struct DialogLine : Object
{
    QUILL_RECORD(DialogLine)
public:
    using AnimRef = RsRef<AnimResource>;

    DialogLine();

    LineCode Line = LineCode(-1);
    SoundCue SoundCueName;
    Name OwnerProtoName;
    bool LeaveBodyAnim = true;
    AnimRef TransitionBodyAnim;
    AnimRef BodyAnim;
    Name BodyAnimJoint;
    AnimRef LipsyncAnim; // binary form only
    SayLinePlacementHint PlacementHint = kSLPH_NONE;
    Array<Name> ShowLineWhen;
    Array<Name> ShowLineWhenAny;
    Array<Name> HideLineWhen;
    Array<Name> HideLineWhenAny;
    Array<Name> AddQuestAccomplishments;
    Array<Name> RemoveQuestAccomplishments;
    bool DeliverToCamera = false;
    u8 Weight = 1;
    s8 MaxPlays = -1; // -1 without limit, 0 never
    s8 BodyAnimPriorityByte = s8(kAP_Cinematic);
    s8 FaceAnimPriorityByte = s8(kAP_FaceAnim);
    float PreLinePause = -1.0f; // negative: the set's range applies

    AnimationPriority GetBodyAnimPriority() const { return AnimationPriority(BodyAnimPriorityByte); }
    void SetBodyAnimPriority(const AnimationPriority& priority) { BodyAnimPriorityByte = s8(priority); }
    AnimationPriority GetFaceAnimPriority() const { return AnimationPriority(FaceAnimPriorityByte); }
    void SetFaceAnimPriority(const AnimationPriority& priority) { FaceAnimPriorityByte = s8(priority); }

    void WriteBinary(EndianFile& out) const;
    // Reads the record over this line; a short stream leaves the fields it did not reach.
    // False when a count exceeds the bytes left.
    [[nodiscard]] bool ReadBinary(EndianFile& in);

    static void DeclareAttributes(AttributeArray& list);
};

// A named group of lines with its pauses, priority and reading rules.
struct DialogSet : Object
{
    QUILL_RECORD(DialogSet)
public:
    static constexpr u16 kSayAllLinesInSet = 0x1;
    static constexpr u16 kReadSequentially = 0x2;
    static constexpr u16 kPreserveIndex = 0x4;
    static constexpr u16 kFinishLine = 0x8;
    static constexpr u16 kLocalSpeakerOnly = 0x10;
    static constexpr u16 kDisableSpeechReco = 0x20;

    Array<DialogLine> Lines{MemoryTag::Voice};
    Range<float> PostLinePauseRange{0.0f, 0.0f};
    Range<float> PreLinePauseRange{0.0f, 0.0f};
    Range<float> PostSetPauseRange{0.0f, 0.0f}; // not part of the binary record
    u16 LinePriority = u16(kSLP_ScriptDefault);
    u16 Flags = kPreserveIndex;

    bool HasFlag(u16 flag) const { return (Flags & flag) != 0; }
    SayLinePriority GetLinePriority() const { return SayLinePriority(s16(LinePriority)); }
    void SetLinePriority(const SayLinePriority& priority) { LinePriority = u16(priority); }
    template <u16 Flag>
    bool GetFlag() const
    {
        return HasFlag(Flag);
    }
    template <u16 Flag>
    void SetFlag(const bool& on)
    {
        Flags = on ? u16(Flags | Flag) : u16(Flags & ~Flag);
    }

    void WriteBinary(EndianFile& out) const;
    [[nodiscard]] bool ReadBinary(EndianFile& in);

    static void DeclareAttributes(AttributeArray& list);
    // The SayLinePriority and SayLinePlacementHint names; once.
    static void RegisterEnums();
};

namespace DialogBinary
{
// Binary fields of the dialogue files, in the stream's byte order.
void WriteU8(EndianFile& out, u8 value);
void WriteU16(EndianFile& out, u16 value);
u8 ReadU8(EndianFile& in);
u16 ReadU16(EndianFile& in);
float ReadFloat(EndianFile& in);
// A string read into a buffer of `size` bytes (longer texts are cut, the rest skipped); the
// empty text for a zero length or a failed read.
void ReadText(EndianFile& in, char* buffer, u32 size);
Name ReadName(EndianFile& in);
// Whether `count` elements of at least `minBytes` each fit in what the stream has left.
bool CountFits(EndianFile& in, u32 count, u32 minBytes);
} // namespace DialogBinary
