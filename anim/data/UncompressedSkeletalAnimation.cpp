/*
 * Reads, writes and samples the plain form of a clip. Create parses the chunk from the header
 * stream in a fixed field order that Write repeats, so a change to one needs the same change in
 * the other. The helpers for strings, keys, names and tracks report bad input by returning false;
 * Create gathers this in one flag and deletes the half-built clip at the end. Sampling runs from
 * the clip's methods through the key samplers to one shared bracket search and changes nothing in
 * the clip.
 */
#include "anim/data/UncompressedSkeletalAnimation.h"

#include "anim/data/AnimStream.h"
#include "anim/data/JointTransform.h"
#include "core/CriticalSection.h"
#include "core/Quat.h"
#include "reflection/DataStream.h"
#include "reflection/RTTIObject.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/RsManager.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/Rs_NameIndex.h"

#include <cstring>

namespace
{
// A string field: a 32-bit length counting the terminating zero, then the bytes; 0 for no string.
// The text is left in the stream's bytes (text, length without the zero).
bool ReadUcsaString(AnimStreamReader& in, const char*& text, u32& length)
{
    u32 count = 0;
    // The count is compared with the remaining bytes before text[count - 1] is read, so the
    // terminator test stays inside the stream.
    if (!in.ReadU32(count) || count > in.Remaining())
        return false;
    text = reinterpret_cast<const char*>(in.Current());
    if (count == 0)
    {
        text = "";
        length = 0;
        return true;
    }
    if (text[count - 1] != 0)
        return false;
    // The length stops at the first zero, so it can be less than count - 1 when the text holds an
    // earlier one. The skip still uses count, which leaves the stream at the next field.
    length = u32(std::strlen(text));
    return in.Skip(count);
}

void WriteUcsaString(AnimStreamWriter& out, const char* text, u32 length)
{
    // An empty string is a bare zero count with no terminator, while "hip" goes out as 4, the
    // three letters and a zero.
    if (length == 0)
    {
        out.WriteU32(0);
        return;
    }
    out.WriteU32(length + 1);
    out.WriteBytes(text, length);
    out.WriteU8(0);
}

// A key array: its count, then count records of `floats` floats each, read field by field. The
// count is checked against what remains before anything is allocated.
template <class Key>
bool ReadUcsaKeys(AnimStreamReader& in, Array<Key>& keys)
{
    // Derived from the key's size: 4 for Vec3Key, 5 for QuatKey, 2 for FloatKey. Since the floats
    // are copied straight over the struct, its member order is the order in the file, and moving a
    // member would change the format.
    constexpr u32 kFloats = u32(sizeof(Key) / sizeof(float));
    static_assert(sizeof(Key) == kFloats * sizeof(float));
    u32 count = 0;
    // The product is taken in 64 bits: 0x10000000 keys of 16 bytes would wrap to 0 in 32 bits and
    // pass the test.
    if (!in.ReadU32(count) || u64(count) * sizeof(Key) > in.Remaining())
        return false;
    keys.Resize(count, true);
    for (Key& key : keys)
    {
        float fields[kFloats];
        for (float& f : fields)
            if (!in.ReadFloat(f))
                return false;
        std::memcpy(&key, fields, sizeof(Key));
    }
    return true;
}

template <class Key>
void WriteUcsaKeys(AnimStreamWriter& out, const Array<Key>& keys)
{
    constexpr u32 kFloats = u32(sizeof(Key) / sizeof(float));
    out.WriteU32(keys.Count());
    for (const Key& key : keys)
    {
        float fields[kFloats];
        std::memcpy(fields, &key, sizeof(Key));
        for (float f : fields)
            out.WriteFloat(f);
    }
}

bool ReadUcsaName(AnimStreamReader& in, Name& name)
{
    const char* text = nullptr;
    u32 length = 0;
    if (!ReadUcsaString(in, text, length))
        return false;
    // Longer names keep their first 255 characters; the stream has already moved past the rest.
    name = Name::Intern(
        text,
        length > UncompressedSkeletalAnimation::kMaxNameLength ? UncompressedSkeletalAnimation::kMaxNameLength : length,
        Name::CopyText);
    return true;
}

bool ReadUcsaJointTrack(AnimStreamReader& in, UncompressedSkeletalAnimation::JointTrack& track)
{
    // The chain is evaluated left to right, which fixes the order in the stream, and it stops at
    // the first field that fails.
    return ReadUcsaName(in, track.name) && in.ReadFloat(track.value) && ReadUcsaKeys(in, track.rotations) &&
           ReadUcsaKeys(in, track.scales) && ReadUcsaKeys(in, track.translations);
}

void WriteUcsaJointTrack(AnimStreamWriter& out, const UncompressedSkeletalAnimation::JointTrack& track)
{
    WriteUcsaString(out, track.name.Text(), u32(std::strlen(track.name.Text())));
    out.WriteFloat(track.value);
    WriteUcsaKeys(out, track.rotations);
    WriteUcsaKeys(out, track.scales);
    WriteUcsaKeys(out, track.translations);
}

// A record count whose records take at least minBytes each must fit in what remains.
bool ReadUcsaCount(AnimStreamReader& in, u32& count, u32 minBytes)
{
    return in.ReadU32(count) && u64(count) * minBytes <= in.Remaining();
}

bool ReadUcsaEventKey(AnimStreamReader& in, UncompressedSkeletalAnimation::EventKey& key)
{
    const char* text = nullptr;
    u32 length = 0;
    // The time comes first in the stream although the struct declares it after the object.
    if (!in.ReadFloat(key.time) || !ReadUcsaString(in, text, length))
        return false;
    if (length == 0)
        return true;
    TextInputDataStream stream(text, int(length));
    // Text with nothing to parse is not an error; the key keeps its null object.
    if (stream.AtEnd())
        return true;
    RTTIObject* object = nullptr;
    if (!RTTIObject::CreateFromStream(stream, object))
    {
        // A failed read may already have made an object. It has not been stored in the key yet, so
        // the clip's destructor would not reach it.
        delete object;
        return false;
    }
    key.object = object;
    return true;
}

void WriteUcsaEventKey(AnimStreamWriter& out, const UncompressedSkeletalAnimation::EventKey& key)
{
    out.WriteFloat(key.time);
    // A key without an object is written as no string, which reads back as no object.
    if (!key.object)
    {
        out.WriteU32(0);
        return;
    }
    TextOutputDataStream stream;
    DataStream::WriteObject(stream, *key.object);
    const String& text = stream.Finish();
    WriteUcsaString(out, text.CStr(), text.Length());
}
} // namespace

namespace
{
// The first pair of keys around time: its first index and the fraction between them. False when no
// pair brackets the time (the samplers then take the last key).
template <class Key>
bool FindUcsaBracket(const Array<Key>& keys, float time, u32& index, float& u)
{
    // Written as i + 1 < Count() so that an empty array does not wrap the unsigned count; no keys
    // or a single key give no pair. Both ends are inclusive and the earliest pair wins: with keys
    // at 0, 1 and 2 seconds, time 1 gives index 0 and fraction 1, which is the middle key's value.
    for (u32 i = 0; i + 1 < keys.Count(); ++i)
        if (keys[i].time <= time && time <= keys[i + 1].time)
        {
            index = i;
            u = (time - keys[i].time) / (keys[i + 1].time - keys[i].time);
            return true;
        }
    return false;
}
} // namespace

void SampleVec3Keys(vec4& out, const Array<Vec3Key>& keys, float time)
{
    if (keys.Count() == 0)
        return;
    u32 i = 0;
    float u = 0.0f;
    if (!FindUcsaBracket(keys, time, i, u))
    {
        // Count() is at least 1 here because of the early return above. A time before the first
        // key also ends up here.
        const Vec3Key& last = keys[keys.Count() - 1];
        out.x = last.x;
        out.y = last.y;
        out.z = last.z;
        return;
    }
    const Vec3Key& a = keys[i];
    const Vec3Key& b = keys[i + 1];
    // With a.x = 2, b.x = 6 and u = 0.25 this gives 2 * 0.75 + 6 * 0.25 = 3.
    out.x = a.x * (1.0f - u) + b.x * u;
    out.y = a.y * (1.0f - u) + b.y * u;
    out.z = a.z * (1.0f - u) + b.z * u;
}

void SampleQuatKeys(quat& out, const Array<QuatKey>& keys, float time)
{
    if (keys.Count() == 0)
        return;
    u32 i = 0;
    float u = 0.0f;
    if (!FindUcsaBracket(keys, time, i, u))
    {
        const QuatKey& last = keys[keys.Count() - 1];
        out = quat(last.x, last.y, last.z, last.w);
        return;
    }
    const QuatKey& a = keys[i];
    const QuatKey& b = keys[i + 1];
    out = quat::Slerp(quat(a.x, a.y, a.z, a.w), quat(b.x, b.y, b.z, b.w), u);
}

void SampleFloatKeys(float& out, const Array<FloatKey>& keys, float time)
{
    if (keys.Count() == 0)
        return;
    u32 i = 0;
    float u = 0.0f;
    if (!FindUcsaBracket(keys, time, i, u))
        out = keys[keys.Count() - 1].value;
    else
        out = (1.0f - u) * keys[i].value + u * keys[i + 1].value;
}

UncompressedSkeletalAnimation::~UncompressedSkeletalAnimation()
{
    // The keys hold raw pointers, so freeing the array alone would leak the objects. Deleting a
    // null object does nothing.
    for (EventKey& key : eventKeys)
        delete key.object;
}

UncompressedSkeletalAnimation* UncompressedSkeletalAnimation::Create(AnimStreamReader& in, const char*& why)
{
    if (!in.Expect(kBeginTag))
    {
        why = "uncompressed chunk tag missing";
        return nullptr;
    }
    UncompressedSkeletalAnimation* anim = new UncompressedSkeletalAnimation();
    // The class's operator new is noexcept, so a failed allocation arrives here as null, not as an
    // exception.
    if (!anim)
    {
        why = "out of memory";
        return nullptr;
    }
    // Every record is at least four bytes long, which bounds each count by what remains.
    u32 count = 0;
    bool ok = in.ReadFloat(anim->duration) && in.ReadFloat(anim->secondFloat) && in.ReadU32(anim->countWord) &&
              ReadUcsaCount(in, count, 4);
    if (ok)
    {
        // The array gets its full size first and the records are filled in place. After a failed
        // record the loop still runs, but ok short-circuits the reads, so the remaining records
        // keep their defaults and can be destroyed as usual.
        anim->jointTracks.Resize(count);
        for (JointTrack& track : anim->jointTracks)
            ok = ok && ReadUcsaJointTrack(in, track);
    }
    ok = ok && ReadUcsaCount(in, count, 4);
    if (ok)
    {
        anim->floatTracks.Resize(count);
        for (FloatTrack& track : anim->floatTracks)
            ok = ok && ReadUcsaName(in, track.name) && in.ReadU32(track.word) && ReadUcsaKeys(in, track.keys);
    }
    ok = ok && ReadUcsaJointTrack(in, anim->rootTrack) && ReadUcsaCount(in, count, 4);
    if (ok)
    {
        anim->eventKeys.Resize(count);
        for (EventKey& key : anim->eventKeys)
            ok = ok && ReadUcsaEventKey(in, key);
    }
    // A pair is two 32-bit words, hence 8 bytes as the smallest record.
    ok = ok && ReadUcsaCount(in, count, 8);
    if (ok)
    {
        anim->pairs.Resize(count);
        for (ValuePair& pair : anim->pairs)
            ok = ok && in.ReadU32(pair.first) && in.ReadU32(pair.second);
    }
    const char* rig = nullptr;
    u32 rigLength = 0;
    ok = ok && ReadUcsaString(in, rig, rigLength);
    if (ok && rigLength != 0)
    {
        anim->rigName.Assign(rig, s32(rigLength < kMaxRigNameLength ? rigLength : kMaxRigNameLength));
        // Starts as the null handle, which is what the clip keeps when the lookup does not run.
        u32 handle = RsHandleWord::kNull;
        if (Rs_InstanceMgr::Get()) // a clip read outside a running resource system names no rig
        {
            // The name index lock is held for the lookup only and released at the end of this
            // block.
            ScopedLock lock(Rs_NameIndex::GetLock());
            RsManager::LookupRef(&Rs_BuiltinType(RsBuiltinType::Rig), handle, anim->rigName.CStr());
        }
        anim->rig = RsRef<Rig>(RsHandle(handle));
    }
    // The end tag is tried only after every field was read, so ok still tells the two failures
    // apart when the reason is chosen. Deleting the clip also frees the event objects read so far.
    if (!ok || !in.Expect(kEndTag))
    {
        why = ok ? "uncompressed chunk end tag missing" : "uncompressed chunk truncated or malformed";
        delete anim;
        return nullptr;
    }
    return anim;
}

bool UncompressedSkeletalAnimation::HasRootMotion() const
{
    // Scale keys do not count: a root track with nothing but scales reports no motion, in line
    // with the delta, which combines position and rotation only.
    return rootTrack.rotations.Count() != 0 || rootTrack.translations.Count() != 0;
}

void UncompressedSkeletalAnimation::SampleJoints(JointTransform* out, float time, u32 count) const
{
    // Limited by both the caller's count and the tracks. Transforms past that, and any part of a
    // joint without keys, keep what the caller put in out, so it should hold usable values
    // beforehand.
    const u32 n = count < jointTracks.Count() ? count : jointTracks.Count();
    for (u32 i = 0; i < n; ++i)
    {
        const JointTrack& track = jointTracks[i];
        SampleVec3Keys(out[i].scale, track.scales, time);
        SampleVec3Keys(out[i].position, track.translations, time);
        SampleQuatKeys(out[i].rotation, track.rotations, time);
    }
}

void UncompressedSkeletalAnimation::SampleMorphs(float* out, float time, u32 count) const
{
    // As with the joints, entries past the smaller count and tracks without keys are left as they
    // were.
    const u32 n = count < floatTracks.Count() ? count : floatTracks.Count();
    for (u32 i = 0; i < n; ++i)
        SampleFloatKeys(out[i], floatTracks[i].keys, time);
}

void UncompressedSkeletalAnimation::SampleRoot(JointTransform& out, float time) const
{
    // The samplers leave their output alone when there are no keys, so identity has to be set
    // first for a root lacking some of its key arrays.
    out.SetIdentity();
    SampleVec3Keys(out.scale, rootTrack.scales, time);
    SampleVec3Keys(out.position, rootTrack.translations, time);
    SampleQuatKeys(out.rotation, rootTrack.rotations, time);
}

void UncompressedSkeletalAnimation::GetRootMotionDelta(JointTransform& out, float t0, float t1, s32 loops) const
{
    JointTransform a, b, end;
    SampleRoot(a, t0);
    SampleRoot(b, t1);
    // The cycle's end matters only when whole cycles lie in between, so the third sampling is
    // spared otherwise.
    if (loops != 0)
        SampleRoot(end, duration);
    CombineRootSamples(out, a, b, end, loops);
}

bool UncompressedSkeletalAnimation::GetDataRange(AnimDataRange& out) const
{
    // The clip has no block in the data stream to point at, so the range is cleared and reported
    // as absent.
    out = AnimDataRange();
    return false;
}

void UncompressedSkeletalAnimation::Write(AnimStreamWriter& header, AnimStreamWriter&) const
{
    // The form word comes before the tag: SkeletalAnimation::Read consumes it to pick the form,
    // and Create then starts at the tag. The data writer is unused because this form lives wholly
    // in the header.
    header.WriteU32(kUncompressed);
    header.WriteU32(kBeginTag);
    header.WriteFloat(duration);
    header.WriteFloat(secondFloat);
    header.WriteU32(countWord);
    header.WriteU32(jointTracks.Count());
    for (const JointTrack& track : jointTracks)
        WriteUcsaJointTrack(header, track);
    header.WriteU32(floatTracks.Count());
    for (const FloatTrack& track : floatTracks)
    {
        WriteUcsaString(header, track.name.Text(), u32(std::strlen(track.name.Text())));
        header.WriteU32(track.word);
        WriteUcsaKeys(header, track.keys);
    }
    WriteUcsaJointTrack(header, rootTrack);
    header.WriteU32(eventKeys.Count());
    for (const EventKey& key : eventKeys)
        WriteUcsaEventKey(header, key);
    header.WriteU32(pairs.Count());
    for (const ValuePair& pair : pairs)
    {
        header.WriteU32(pair.first);
        header.WriteU32(pair.second);
    }
    // The name is written, not the handle, which is looked up again on reading.
    WriteUcsaString(header, rigName.CStr(), rigName.Length());
    header.WriteU32(kEndTag);
}
