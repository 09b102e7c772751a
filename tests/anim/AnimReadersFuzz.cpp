// The animation readers over arbitrary bytes: the first byte names the kind (0 rig, 1 anim chunk,
// 2 compressed block, 3 camera path), the rest is mkanim's output form. Whatever loads is then
// sampled.

#include "anim/data/AnimResource.h"
#include "anim/data/AnimStream.h"
#include "anim/data/CameraPath.h"
#include "anim/data/JointTransform.h"
#include "anim/data/Rig.h"
#include "core/Log.h"
#include "core/Memory.h"
#include "core/Name.h"
#include "tools/AnimText.h"

#include <cstring>

namespace
{
// The input bytes sit at any address, so they are copied into a block aligned to 16 before a
// reader gets them. A size of zero still yields a real one-byte block, which keeps the free and
// hand-over paths the same for empty data.
u8* CopyAligned(const u8* data, u32 size, MemoryTag tag)
{
    u8* block = static_cast<u8*>(Memory::AllocAligned(size ? size : 1, 16, tag));
    if (size)
        std::memcpy(block, data, size);
    return block;
}

// The times lie before the start, at it, inside, at the end and past it; for a two-second clip
// they are -1, 0, 0.74, 2 and 3.
void SampleEverywhere(const SkeletalAnimation& anim)
{
    JointTransform joints[257];
    float morphs[257];
    const float d = anim.GetDuration();
    for (float t : {-1.0f, 0.0f, 0.37f * d, d, d + 1.0f})
    {
        anim.SampleJoints(joints, t, anim.GetNumJointChannels());
        anim.SampleMorphs(morphs, t, anim.GetNumMorphChannels());
        JointTransform delta;
        anim.GetRootMotionDelta(delta, 0.0f, t, 1);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* bytes, size_t size)
{
    // Without a first byte there is no kind to read.
    if (size < 1)
        return 0;
    // A kind above 3 is still unpacked below, then matches no branch and ends with 0.
    const u8 kind = bytes[0];
    const u8* header = nullptr;
    const u8* data = nullptr;
    u32 headerSize = 0, dataSize = 0;
    if (kind == 2)
    {
        // The block belongs to the animation once Create succeeds, so deleting the animation is
        // enough; on null it is still ours to free.
        u8* block = CopyAligned(bytes + 1, u32(size - 1), MemoryTag::AnimData);
        const char* why = "";
        if (CompressedSkeletalAnimation* anim = CompressedSkeletalAnimation::Create(block, u32(size - 1), why))
        {
            SampleEverywhere(*anim);
            delete anim;
        }
        else
            Memory::Free(block);
        return 0;
    }
    if (!AnimText::UnpackStreams(bytes + 1, size - 1, header, headerSize, data, dataSize))
        return 0;
    AnimStreamReader reader(header, headerSize);
    if (kind == 0)
    {
        u8* block = CopyAligned(data, dataSize, MemoryTag::AnimRuntime);
        Rig rig;
        // The same ownership rule holds for all three Read calls: a failed one leaves the block to
        // the caller, a successful one leaves nothing to free here.
        if (!rig.Read(reader, block, dataSize, "fuzz.rig"))
        {
            Memory::Free(block);
            return 0;
        }
        (void)rig.FindJoint(Name::Intern("Root"), 3);
        for (u32 j = 0; j < rig.jointCount; ++j)
            (void)rig.GetJointModelBindTransform(j);
    }
    else if (kind == 1)
    {
        u8* block = CopyAligned(data, dataSize, MemoryTag::AnimData);
        AnimResource res;
        if (!res.Read(reader, block, dataSize, "fuzz.anim"))
        {
            Memory::Free(block);
            return 0;
        }
        // A successful Read promises an animation, so the pointer is used without a test.
        SampleEverywhere(*res.animation);
    }
    else if (kind == 3)
    {
        u8* block = CopyAligned(data, dataSize, MemoryTag::Cutscene);
        CameraPath path;
        if (!path.Read(reader, block, dataSize, "fuzz.CmPth"))
        {
            Memory::Free(block);
            return 0;
        }
        const float d = path.GetAnimation()->GetDuration();
        for (float t : {-1.0f, 0.0f, 0.5f * d, d, d + 1.0f})
            (void)path.Sample(t);
    }
    return 0;
}
