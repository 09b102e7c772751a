/*
 * Gives dialogue lines and sets their two stored forms: attributes found by name through
 * reflection, and a compact binary record. The record has no field tags, so the write and read
 * functions must keep the same order and widths. A set writes its line count, lets each line write
 * itself, then adds its own pauses, priority and flags; reading goes the same way. Multi-byte
 * values follow the stream's swap setting, and element counts are checked against the bytes left
 * before an array is sized.
 */
#include "audio/DialogSet.h"

#include "core/Enum.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "audio/ReflectedMember.h"
#include "resources/EndianFile.h"
#include "resources/File.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsCacheHelper.h"

#include <cstring>

namespace DialogBinary
{
void WriteU8(EndianFile& out, u8 value) { (void)out.GetFile()->Write(&value, 1); }

void WriteU16(EndianFile& out, u16 value)
{
    // With swap on, the high byte goes first: 0x1234 is written as 12 34, and without it as 34 12.
    // Shifting makes the result independent of the host's own byte order.
    const u8 bytes[2] = {u8(out.GetSwap() ? value >> 8 : value), u8(out.GetSwap() ? value : value >> 8)};
    (void)out.GetFile()->Write(bytes, 2);
}

u8 ReadU8(EndianFile& in)
{
    // Starts at 0 because the read result is dropped: a byte the file does not deliver comes back
    // as 0 and the caller is not told.
    u8 value = 0;
    (void)in.GetFile()->Read(&value, 1);
    return value;
}

u16 ReadU16(EndianFile& in)
{
    u8 bytes[2] = {0, 0};
    (void)in.GetFile()->Read(bytes, 2);
    // The inverse of WriteU16: bytes 12 34 give 0x1234 with swap on and 0x3412 with it off.
    return in.GetSwap() ? u16((bytes[0] << 8) | bytes[1]) : u16(bytes[0] | (bytes[1] << 8));
}

float ReadFloat(EndianFile& in)
{
    // Read as an integer so that byte order is settled on the bits, before they are treated as a
    // float.
    u32 bits = 0;
    (void)in.ReadU32(bits);
    float value;
    // Copies the bit pattern, not the number: 0x3F800000 becomes 1.0, where a cast would give
    // 1065353216.0. The copy also avoids reading an integer through a float pointer.
    std::memcpy(&value, &bits, 4);
    return value;
}

void ReadText(EndianFile& in, char* buffer, u32 size)
{
    // Needs a size of at least 1. The buffer is ended before the read and again after a failed
    // one, so a partial text is never passed on.
    buffer[0] = '\0';
    if (in.ReadStringBuf(buffer, size) < 0)
        buffer[0] = '\0';
}

// The buffer holds 255 characters and the terminator. An empty text becomes the empty Name without
// interning, which mirrors the writers, who pass null for an empty name.
Name ReadName(EndianFile& in)
{
    char text[256];
    ReadText(in, text, sizeof(text));
    return text[0] != '\0' ? Name::Intern(text) : Name();
}

// Guards array sizes against a damaged count. Call it right after reading the count, as the space
// left is measured from the current position. A count of 0 fits even at the end of the file.
bool CountFits(EndianFile& in, u32 count, u32 minBytes)
{
    File* file = in.GetFile();
    const s64 left = file->GetSize() - file->Tell();
    // The product is taken in 64 bits: a count of 0x40000000 at 4 bytes each would wrap to 0 in 32
    // bits and pass.
    return left >= 0 && u64(count) * minBytes <= u64(left);
}
} // namespace DialogBinary

using namespace DialogBinary;

namespace
{
constexpr u32 kNamesBuffer = 256;
// The least a line record takes: seven strings and references of length 0, seven bytes, the
// pause and six counts.
constexpr u32 kMinLineBytes = 7 * 4 + 7 + 4 + 6 * 4;

void WriteNames(EndianFile& out, const Array<Name>& names)
{
    out.WriteU32(names.Count());
    // An empty name still writes its string, so the number of strings matches the count in front
    // of them.
    for (const Name& name : names)
        out.WriteString(name.IsEmpty() ? nullptr : name.Text());
}

bool ReadNames(EndianFile& in, Array<Name>& names)
{
    u32 count = 0;
    (void)in.ReadU32(count);
    // Each name takes at least the 4 bytes of its length, so 4 is the lower bound here. On failure
    // the list keeps its former contents.
    if (!CountFits(in, count, 4))
        return false;
    // Going through zero drops the names of an earlier read before the list is sized for the new
    // ones.
    names.Resize(0);
    names.Resize(count);
    for (Name& name : names)
        name = ReadName(in);
    return true;
}

const RsTypeDescriptor* AnimType() { return &Rs_BuiltinType(RsBuiltinType::AnimResource); }

DialogLine::AnimRef ReadAnim(EndianFile& in)
{
    // The reference reader is told to expect an animation; the writer passes only the handle word.
    return DialogLine::AnimRef(RsHandle(RsCacheHelper::ReadRef(AnimType(), in)));
}

} // namespace

// A new line starts with this joint. ReadBinary replaces it in every case, with the empty name
// when the record holds no text for it.
DialogLine::DialogLine() : BodyAnimJoint(Name::Intern("Spine1", Name::KeepText)) {}

#define LINE_AT(member) QUILL_MEMBER_POSITION(DialogLine, member)
// Lists the fields that reflection can reach, each under a string name that stored data depends
// on. LipsyncAnim is left out, as it travels only in the binary record.
void DialogLine::DeclareAttributes(AttributeArray& list)
{
    AddReflectedMember<LineCode>(list, "Line", LINE_AT(Line),
                        "Linecode for this line.  Don't forget to add a comment with what the linecode says!!");
    AddReflectedMember<SoundCue>(list, "SoundCueName", LINE_AT(SoundCueName),
                        "Sound cue name for this line. THIS IS TO BE USED ONLY FOR NON-LOCALIZED SOUNDS");
    AddReflectedMember<Name>(list, "OwnerProtoName", LINE_AT(OwnerProtoName), "Who is to say this line?");
    AddReflectedMember<bool>(list, "LeaveBodyAnim", LINE_AT(LeaveBodyAnim), nullptr);
    AddReflectedMember<AnimRef>(list, "TransitionBodyAnim", LINE_AT(TransitionBodyAnim), nullptr);
    AddReflectedMember<AnimRef>(list, "BodyAnim", LINE_AT(BodyAnim), nullptr);
    AddReflectedMember<Name>(list, "BodyAnimJoint", LINE_AT(BodyAnimJoint), nullptr);
    Attribute* placement = new ReferenceAttribute<SayLinePlacementHint>("PlacementHint", false, LINE_AT(PlacementHint));
    // Keeps the hint out of what is written through attributes, though the attribute itself stays
    // available. The binary record does carry the hint, as one byte.
    placement->ClearFlags(kAttrWritten);
    list.Add(placement);
    AddReflectedMember<Array<Name>>(list, "ShowLineWhen", LINE_AT(ShowLineWhen),
                           "Line plays/appears when ALL of the accomplishments in this list are true.");
    AddReflectedMember<Array<Name>>(list, "ShowLineWhenAny", LINE_AT(ShowLineWhenAny),
                           "Line plays/appears when ANY of the accomplishments in this list are true.");
    AddReflectedMember<Array<Name>>(list, "HideLineWhen", LINE_AT(HideLineWhen),
                           "Line disappears when ALL of the accomplishments in this list are true.");
    AddReflectedMember<Array<Name>>(list, "HideLineWhenAny", LINE_AT(HideLineWhenAny),
                           "Line disappears when ANY of the accomplishments in this list are true.");
    AddReflectedMember<Array<Name>>(list, "AddQuestAccomplishments", LINE_AT(AddQuestAccomplishments),
                           "The accomplishments to add when this line plays.");
    AddReflectedMember<Array<Name>>(list, "RemoveQuestAccomplishments", LINE_AT(RemoveQuestAccomplishments),
                           "The accomplishments to remove when this line plays.");
    AddReflectedMember<bool>(list, "DeliverToCamera", LINE_AT(DeliverToCamera), nullptr);
    AddReflectedMember<u8>(list, "Weight", LINE_AT(Weight), "The weight for this line -- unsigned integer form.");
    AddReflectedMember<s8>(list, "MaxPlays", LINE_AT(MaxPlays),
                  "Maximum times you want this line to play.  -1 for infinite, 0 for never.");
    // The raw priority bytes take the underscored names and keep their written flag; the plain
    // names below show the same bytes as enum values.
    AddReflectedMember<s8>(list, "_BodyAnimPriority", LINE_AT(BodyAnimPriorityByte), nullptr);
    AddReflectedMember<s8>(list, "_FaceAnimPriority", LINE_AT(FaceAnimPriorityByte), nullptr);
    AddReflectedMember<float>(list, "PreLinePause", LINE_AT(PreLinePause), "How long to wait before playing this line");
    Attribute* body = new AccessorAttribute<AnimationPriority, DialogLine>(
        "BodyAnimPriority", false, &DialogLine::GetBodyAnimPriority, &DialogLine::SetBodyAnimPriority);
    // This accessor shares its byte with _BodyAnimPriority, so the flag is cleared to have the
    // value written once, not twice. The face priority follows the same scheme.
    body->ClearFlags(kAttrWritten);
    list.Add(body);
    Attribute* face = new AccessorAttribute<AnimationPriority, DialogLine>(
        "FaceAnimPriority", false, &DialogLine::GetFaceAnimPriority, &DialogLine::SetFaceAnimPriority);
    face->ClearFlags(kAttrWritten);
    list.Add(face);
}
#undef LINE_AT
QUILL_RECORD_DEFINE(DialogLine, &DialogLine::DeclareAttributes)

void DialogLine::WriteBinary(EndianFile& out) const
{
    // The order of these writes is the file format. A field added, moved or widened here needs the
    // same change in ReadBinary, and a shorter record also needs a smaller kMinLineBytes.
    out.WriteString(LineCode::GetName(Line));
    out.WriteString(SoundCueName.GetName().IsEmpty() ? nullptr : SoundCueName.GetName().Text());
    out.WriteString(OwnerProtoName.IsEmpty() ? nullptr : OwnerProtoName.Text());
    // The body animation precedes the transition here, the reverse of their declaration; the
    // reader follows this order.
    RsCacheHelper::WriteRef(BodyAnim.GetWord(), out);
    RsCacheHelper::WriteRef(TransitionBodyAnim.GetWord(), out);
    RsCacheHelper::WriteRef(LipsyncAnim.GetWord(), out);
    WriteU8(out, Weight);
    out.WriteString(BodyAnimJoint.IsEmpty() ? nullptr : BodyAnimJoint.Text());
    WriteU8(out, DeliverToCamera ? 1 : 0);
    // Signed fields are stored as their byte pattern: a MaxPlays of -1 is written as 255, and the
    // reader's cast to s8 turns it back into -1.
    WriteU8(out, u8(MaxPlays));
    WriteU8(out, u8(BodyAnimPriorityByte));
    WriteU8(out, u8(FaceAnimPriorityByte));
    WriteU8(out, u8(PlacementHint));
    WriteU8(out, LeaveBodyAnim ? 1 : 0);
    out.WriteFloat(PreLinePause);
    WriteNames(out, ShowLineWhen);
    WriteNames(out, ShowLineWhenAny);
    WriteNames(out, HideLineWhen);
    WriteNames(out, HideLineWhenAny);
    WriteNames(out, AddQuestAccomplishments);
    WriteNames(out, RemoveQuestAccomplishments);
}

// Overwrites the line field by field in the order of WriteBinary. The result is false only for a
// name list whose count cannot fit; by then the earlier fields have already been replaced.
bool DialogLine::ReadBinary(EndianFile& in)
{
    char text[kNamesBuffer];
    ReadText(in, text, sizeof(text));
    Line = LineCode::FromName(text);
    SoundCueName = SoundCue(ReadName(in));
    OwnerProtoName = ReadName(in);
    BodyAnim = ReadAnim(in);
    TransitionBodyAnim = ReadAnim(in);
    LipsyncAnim = ReadAnim(in);
    Weight = ReadU8(in);
    BodyAnimJoint = ReadName(in);
    DeliverToCamera = ReadU8(in) != 0;
    MaxPlays = s8(ReadU8(in));
    BodyAnimPriorityByte = s8(ReadU8(in));
    FaceAnimPriorityByte = s8(ReadU8(in));
    PlacementHint = SayLinePlacementHint(ReadU8(in));
    LeaveBodyAnim = ReadU8(in) != 0;
    PreLinePause = ReadFloat(in);
    // The chain runs left to right, which keeps it in step with the record, and it stops at the
    // first bad count because the position of the next list is then unknown. Lists after that
    // point keep their old contents.
    return ReadNames(in, ShowLineWhen) && ReadNames(in, ShowLineWhenAny) && ReadNames(in, HideLineWhen) &&
           ReadNames(in, HideLineWhenAny) && ReadNames(in, AddQuestAccomplishments) &&
           ReadNames(in, RemoveQuestAccomplishments);
}

#define SET_AT(member) QUILL_MEMBER_POSITION(DialogSet, member)
void DialogSet::DeclareAttributes(AttributeArray& list)
{
    using C = DialogSet;
    AddReflectedMember<Array<DialogLine>>(list, "Lines", SET_AT(Lines), "Lines of dialog");
    AddReflectedMember<Range<float>>(list, "PostLinePauseRange", SET_AT(PostLinePauseRange),
                            "The minimum and maximum amount of time to wait after a line in this set is spoken before "
                            "speaking the next in this sequence.");
    AddReflectedMember<Range<float>>(list, "PreLinePauseRange", SET_AT(PreLinePauseRange),
                            "The minimum and maximum amount of time to wait before a line in this set is spoken before "
                            "speaking the next in this sequence.");
    AddReflectedMember<Range<float>>(list, "PostSetPauseRange", SET_AT(PostSetPauseRange),
                            "The minimum and maximum amount of time to wait after the final line in this set is "
                            "spoken.");
    // An accessor is used because the set stores the priority as a u16 while the attribute
    // presents it as the enum.
    Attribute* priority = new AccessorAttribute<SayLinePriority, DialogSet>(
        "LinePriority", false, &DialogSet::GetLinePriority, &DialogSet::SetLinePriority);
    priority->SetDescription("Priority at which these lines will be played");
    list.Add(priority);
    // The whole flag word is an attribute next to the single bits below. Each bit's setter changes
    // only its own bit: from the default 0x4, turning on bReadSequentially gives 0x6, and turning
    // off bPreserveIndex then gives 0x2.
    AddReflectedMember<u16>(list, "Flags", SET_AT(Flags), nullptr);
    // One row per flag bit. The accessors are template instances, so every bit has its own pair of
    // ordinary member functions to point to.
    struct FlagAttribute
    {
        const char* name;
        bool (DialogSet::*get)() const;
        void (DialogSet::*set)(const bool&);
        const char* help;
        bool written;
    };
    const FlagAttribute flags[] = {
        {"bSayAllLinesInSet", &C::GetFlag<kSayAllLinesInSet>, &C::SetFlag<kSayAllLinesInSet>,
         "Should we say all the lines in the set at once (for sequences ONLY!)", true},
        {"bReadSequentially", &C::GetFlag<kReadSequentially>, &C::SetFlag<kReadSequentially>,
         "Read this line sequentially or randomly?", true},
        {"bPreserveIndex", &C::GetFlag<kPreserveIndex>, &C::SetFlag<kPreserveIndex>,
         "Should we preserve the last spoken line's index or reset it to the beginning (for sequences ONLY!)", true},
        {"bFinishLine", &C::GetFlag<kFinishLine>, &C::SetFlag<kFinishLine>,
         "Should we finish the current line before starting a new one.", true},
        {"bLocalSpeakerOnly", &C::GetFlag<kLocalSpeakerOnly>, &C::SetFlag<kLocalSpeakerOnly>,
         "Only play the sound if speaker is the local player?", true},
        {"bDisableSpeechReco", &C::GetFlag<kDisableSpeechReco>, &C::SetFlag<kDisableSpeechReco>, nullptr, false},
    };
    for (const FlagAttribute& flag : flags)
    {
        Attribute* attribute = new AccessorAttribute<bool, DialogSet>(flag.name, false, flag.get, flag.set);
        if (flag.help != nullptr)
            attribute->SetDescription(flag.help);
        // An unwritten bit is still held in the word that the Flags attribute exposes.
        if (!flag.written)
            attribute->ClearFlags(kAttrWritten);
        list.Add(attribute);
    }
}
#undef SET_AT
QUILL_RECORD_DEFINE(DialogSet, &DialogSet::DeclareAttributes)

void DialogSet::WriteBinary(EndianFile& out) const
{
    // The count leads, so the reader can check it and size its array before the first line. An
    // empty set writes 0 and goes straight on to the pauses.
    out.WriteU32(Lines.Count());
    for (const DialogLine& line : Lines)
        line.WriteBinary(out);
    out.WriteFloat(PostLinePauseRange.min);
    out.WriteFloat(PostLinePauseRange.max);
    out.WriteFloat(PreLinePauseRange.min);
    out.WriteFloat(PreLinePauseRange.max);
    // The priority and flags go out as raw 16-bit words. PostSetPauseRange is not written, so it
    // must not be expected back from a binary round trip.
    WriteU16(out, LinePriority);
    WriteU16(out, Flags);
}

bool DialogSet::ReadBinary(EndianFile& in)
{
    u32 count = 0;
    (void)in.ReadU32(count);
    // A line record takes at least 63 bytes, so a count of 1000 is refused unless 63000 bytes
    // remain. This bound must never exceed the true minimum, or valid files would be turned away.
    if (!CountFits(in, count, kMinLineBytes))
        return false;
    // Emptied first, so that no line of an earlier read is kept and then read over.
    Lines.Resize(0);
    Lines.Resize(count);
    // One bad line ends the read. The array then has its full size with the later lines unread,
    // and the pauses, priority and flags keep their old values, so a caller should not use the set
    // after false.
    for (DialogLine& line : Lines)
        if (!line.ReadBinary(in))
            return false;
    PostLinePauseRange.min = ReadFloat(in);
    PostLinePauseRange.max = ReadFloat(in);
    PreLinePauseRange.min = ReadFloat(in);
    PreLinePauseRange.max = ReadFloat(in);
    // Kept as the raw word. GetLinePriority goes through s16, so a stored 65535 is reported as -1,
    // which is below every named priority.
    LinePriority = ReadU16(in);
    Flags = ReadU16(in);
    return true;
}

// Links each enum value to its spelled name under the enum's type, the same types the LinePriority
// and PlacementHint attributes are declared with. A new enumerator needs a line here to have a
// name.
void DialogSet::RegisterEnums()
{
    static bool s_done = false;
    if (s_done)
        return;
    // Set before the values are added, so later calls return early and do not add them again.
    s_done = true;
    const std::type_info& priority = typeid(SayLinePriority);
    Enum::AddValue(priority, "kSLP_DamageLow", kSLP_DamageLow);
    Enum::AddValue(priority, "kSLP_ScriptLow", kSLP_ScriptLow);
    Enum::AddValue(priority, "kSLP_DamageDefault", kSLP_DamageDefault);
    Enum::AddValue(priority, "kSLP_ScriptDefault", kSLP_ScriptDefault);
    Enum::AddValue(priority, "kSLP_DamageHigh", kSLP_DamageHigh);
    Enum::AddValue(priority, "kSLP_ScriptHigh", kSLP_ScriptHigh);
    Enum::AddValue(priority, "kSLP_Death", kSLP_Death);
    Enum::AddValue(priority, "kSLP_Cutscene", kSLP_Cutscene);
    const std::type_info& placement = typeid(SayLinePlacementHint);
    Enum::AddValue(placement, "kSLPH_NONE", kSLPH_NONE);
    Enum::AddValue(placement, "kSLPH_LEFT", kSLPH_LEFT);
    Enum::AddValue(placement, "kSLPH_RIGHT", kSLPH_RIGHT);
}
