/*
 * Loads, saves and owns one clip with its channel maps, loop windows and timed events. Read parses
 * the header in a fixed order that Write has to mirror field by field; once the clip exists, its
 * failures go through Fail, which drops what was built and leaves the data block with the caller.
 * Read and SetAnimation begin with Destroy, so one object can be filled again. TidyEventKeys sorts
 * the events at load, and GetEventsInWindow relies on that order to stop early.
 */
#include "anim/data/AnimResource.h"

#include "anim/data/AnimStream.h"
#include "core/Log.h"
#include "core/Memory.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"

#include <cmath>
#include <cstring>

namespace
{

bool AnimFail(const char* what, const char* why)
{
    Log::Get().Printf(kLogAnim, kLogError, "%s: animation refused: %s", what, why);
    return false;
}

// 0 stays 0, 1 to 16 give 16, and 17 gives 32.
u32 RoundUp16(u32 n)
{
    return (n + 15) & ~15u;
}

void DestroyEventKeys(Array<AnimEventKey>& keys)
{
    for (AnimEventKey& key : keys)
        delete key.Event;
    keys.Resize(0);
}

// Keys in time order (stable), keys without an event or with a time that is not a number dropped.
void TidyEventKeys(Array<AnimEventKey>& keys)
{
    // An insertion sort in place: the first kept keys are sorted, and kept does not pass i, so no
    // unread key is overwritten. The strict comparison leaves equal times in file order: 0.5a,
    // 0.2, 0.5b become 0.2, 0.5a, 0.5b.
    u32 kept = 0;
    for (u32 i = 0; i < keys.Count(); ++i)
    {
        AnimEventKey key = keys[i];
        // NaN is the one value unequal to itself. Left in, it would upset both the sort and the
        // early exit of GetEventsInWindow.
        if (!key.Event || !(key.Time == key.Time))
        {
            delete key.Event;
            continue;
        }
        u32 at = kept;
        while (at > 0 && keys[at - 1].Time > key.Time)
        {
            keys[at] = keys[at - 1];
            --at;
        }
        keys[at] = key;
        ++kept;
    }
    keys.Resize(kept);
}

bool AllocMaps(AnimResource& r, u32 joints, u32 floats)
{
    // Both maps share one block, the float map starting on a 16-byte boundary: 20 joints and 3
    // floats take 32 + 16 = 48 bytes, with the float map at offset 32.
    const u32 size = RoundUp16(joints) + RoundUp16(floats);
    r.jointChannelCount = u8(joints);
    r.floatChannelCount = u8(floats);
    // A clip without channels is valid: it gets no block and both map pointers stay null.
    if (size == 0)
        return true;
    r.mapBlock = static_cast<u8*>(Memory::AllocAligned(size, 16, MemoryTag::AnimData));
    if (!r.mapBlock)
        return false;
    std::memset(r.mapBlock, 0, size);
    r.jointChannelMap = r.mapBlock;
    r.floatChannelMap = r.mapBlock + RoundUp16(joints);
    return true;
}
} // namespace

bool AnimResource::Read(AnimStreamReader& header, u8* data, u32 size, const char* what)
{
    Destroy();
    dataSize = size;
    SkeletalAnimation* anim = SkeletalAnimation::Read(header, data, size, what);
    if (!anim)
        return false;
    // Stored before any further check, because Fail can only release the block and delete the clip
    // through this member.
    animation = anim;
    u8 joints = 0, floats = 0;
    if (!header.ReadU64(headerWord) || !header.ReadU8(joints) || !header.ReadU8(floats))
        return Fail(what, "header truncated");
    if (!AllocMaps(*this, joints, floats))
        return Fail(what, "out of memory");
    if (!header.ReadBytes(jointChannelMap, joints) || !header.ReadBytes(floatChannelMap, floats))
        return Fail(what, "channel maps truncated");
    // Strictly ascending, so duplicates are refused too: 3, 5, 5 fails at i = 2.
    for (u32 i = 1; i < joints; ++i)
        if (jointChannelMap[i] <= jointChannelMap[i - 1])
            return Fail(what, "joint channel map not ascending");
    if (joints > animation->GetNumJointChannels() || floats > animation->GetNumMorphChannels())
        return Fail(what, "channel maps longer than the clip");
    float root[3];
    u32 windows = 0;
    // The count is checked against the bytes left before anything is sized by it. The product
    // needs 64 bits: 0x20000000 windows times 8 would wrap to 0 in 32 bits and pass.
    if (!header.ReadFloat(duration) || !header.ReadFloat(inverseDuration) || !header.ReadBytes(root, 12) ||
        !header.ReadFloat(rootSpeed) || !header.ReadFloat(turnRate) || !header.ReadU32(windows) ||
        u64(windows) * 8 > header.Remaining())
        return Fail(what, "header truncated");
    rootVector = vec3(root[0], root[1], root[2]);
    loopWindows.Resize(windows, true);
    if (windows && !header.ReadBytes(loopWindows.Data(), windows * 8))
        return Fail(what, "loop windows truncated");
    if (!header.Expect(kEventTag))
        return Fail(what, "event section tag missing");
    u32 length = 0;
    if (!header.ReadU32(length) || length > header.Remaining())
        return Fail(what, "event text truncated");
    const char* text = reinterpret_cast<const char*>(header.Current());
    // The stored length includes the closing zero, so a length of 1 is an empty text and is not
    // parsed. The parser works on the header's own bytes without moving the reader, hence the Skip
    // afterwards.
    if (length > 0 && text[length - 1] != 0)
        return Fail(what, "event text not terminated");
    if (length > 1)
    {
        TextInputDataStream in(text, int(length - 1));
        AttributeValue<Array<AnimEventKey>>::Read(in, eventKeys);
        TidyEventKeys(eventKeys);
    }
    if (!header.Skip(length))
        return Fail(what, "event text truncated");
    // The last check that can fail has to come before the free below: after a failure the caller
    // still owns the block and would be left with a freed pointer.
    if (!header.Expect(kChunkTag))
        return Fail(what, "end tag missing");
    // The plain form keeps everything in the header: the block it was handed is not needed.
    if (animation->GetType() == SkeletalAnimation::kUncompressed && data)
        Memory::Free(data);
    return true;
}

// Returns false in every case, so that Read can log, clean up and leave in one statement.
// ReleaseData has to come before Destroy, which deletes the clip.
bool AnimResource::Fail(const char* what, const char* why)
{
    // The clip goes, but the block it would have owned stays the caller's.
    if (CompressedSkeletalAnimation* compressed = animation && animation->GetType() == SkeletalAnimation::kCompressed
                                                      ? static_cast<CompressedSkeletalAnimation*>(animation)
                                                      : nullptr)
        compressed->ReleaseData();
    Destroy();
    return AnimFail(what, why);
}

void AnimResource::Write(AnimStreamWriter& header, AnimStreamWriter& data) const
{
    if (animation)
        animation->Write(header, data);
    else
        header.WriteU32(SkeletalAnimation::kUncompressed);
    header.WriteU64(headerWord);
    header.WriteU8(jointChannelCount);
    header.WriteU8(floatChannelCount);
    header.WriteBytes(jointChannelMap, jointChannelCount);
    header.WriteBytes(floatChannelMap, floatChannelCount);
    header.WriteFloat(duration);
    header.WriteFloat(inverseDuration);
    header.WriteFloat(rootVector.x);
    header.WriteFloat(rootVector.y);
    header.WriteFloat(rootVector.z);
    header.WriteFloat(rootSpeed);
    header.WriteFloat(turnRate);
    header.WriteU32(loopWindows.Count());
    for (const LoopWindow& w : loopWindows)
    {
        header.WriteFloat(w.start);
        header.WriteFloat(w.end);
    }
    header.WriteU32(kEventTag);
    TextOutputDataStream out;
    AttributeValue<Array<AnimEventKey>>::Write(out, eventKeys);
    const String& text = out.Finish();
    // Counts the zero byte written after the text, as Read expects: 10 characters are stored with
    // length 11.
    header.WriteU32(text.Length() + 1);
    header.WriteBytes(text.CStr(), text.Length());
    header.WriteU8(0);
    header.WriteU32(kChunkTag);
}

void AnimResource::Destroy()
{
    if (animation)
    {
        delete animation;
        animation = nullptr;
    }
    // One free covers both maps, which point into this block. Nulling the pointers afterwards lets
    // Destroy run again, as it does from the destructor.
    if (mapBlock)
        Memory::Free(mapBlock);
    mapBlock = jointChannelMap = floatChannelMap = nullptr;
    DestroyEventKeys(eventKeys);
    jointChannelCount = floatChannelCount = 0;
    loopWindows.Resize(0);
}

bool AnimResource::SetAnimation(SkeletalAnimation* anim, const u8* jointMap, u32 joints, const u8* floatMap, u32 floats)
{
    // Runs before the arguments are used, so neither the clip nor the maps passed in may belong to
    // this object already.
    Destroy();
    animation = anim;
    // The counts are kept in a u8, hence the limit of 255. The clip is already taken over here: on
    // false it still belongs to this object, and the caller must not delete it.
    if (joints > 255 || floats > 255 || !AllocMaps(*this, joints, floats))
        return false;
    std::memcpy(jointChannelMap, jointMap, joints);
    if (floats)
        std::memcpy(floatChannelMap, floatMap, floats);
    duration = anim->GetDuration();
    // A clip of zero length gets an inverse of 0 instead of a division by zero; a length of 2
    // gives 0.5.
    inverseDuration = duration > 0.0f ? 1.0f / duration : 0.0f;
    return true;
}

void AnimResource::GetEventsInWindow(Array<AnimEvent*>& out, float start, float end) const
{
    // The end is exclusive, so back-to-back windows report a key once: a key at 0.5 falls in 0.5
    // to 1.0, not in 0.0 to 0.5. The pointers handed out stay owned by this resource.
    for (const AnimEventKey& key : eventKeys)
    {
        if (key.Time >= end)
            break;
        if (key.Time >= start)
            out.Add(key.Event);
    }
}
