/*
 * Holds one clip as a camera move, loads and stores it through the animation streams, and samples
 * it into a camera pose with four float channels. The path owns its clip, and both loading and
 * replacing start by destroying the old one. The source class at the end turns handles into loaded
 * paths through the instance manager, where Prefetch only queues a request and Resolve can also
 * wait for the result.
 */
#include "anim/data/CameraPath.h"

#include "anim/data/AnimStream.h"
#include "anim/data/JointTransform.h"
#include "anim/data/SkeletalAnimation.h"
#include "core/CriticalSection.h"
#include "core/Log.h"
#include "core/Memory.h"
#include "reflection/TypedAttribute.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/Rs_InstanceMgr.h"

#include <algorithm>

QUILL_RTTI_DEFINE(CameraPathCompressionParams, RsMungeParams, MemoryTag::Object,
                  RTTICreate<CameraPathCompressionParams>, &CameraPathCompressionParams::DeclareAttributes, nullptr)

namespace
{
constexpr u32 kPathPriorities[5] = {10, 100, 500, 1000, 3};
// A clip has at most 255 channels of each kind; its lists' padding may name slot 256.
constexpr u32 kScratchChannels = 257;
} // namespace

void CameraPathCompressionParams::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<float>("PositionTolerance", false,
                                           QUILL_MEMBER_POSITION(CameraPathCompressionParams, PositionTolerance)));
    list.Add(new ReferenceAttribute<float>("RotationTolerance", false,
                                           QUILL_MEMBER_POSITION(CameraPathCompressionParams, RotationTolerance)));
    list.Add(new ReferenceAttribute<float>("ScaleTolerance", false,
                                           QUILL_MEMBER_POSITION(CameraPathCompressionParams, ScaleTolerance)));
}

bool CameraPath::Read(AnimStreamReader& header, u8* data, u32 dataSize, const char* what)
{
    // The old clip goes first, so a failure below leaves an empty path rather than the previous
    // one.
    Destroy();
    u32 frames = 0;
    if (!header.ReadU32(frames))
    {
        Log::Get().Printf(kLogAnim, kLogError, "%s: camera path refused: frame count missing", what);
        return false;
    }
    SkeletalAnimation* animation = SkeletalAnimation::Read(header, data, dataSize, what);
    if (!animation)
        return false; // the reader named the reason
    // Members are set only after the clip has been read, so no failure leaves a frame count
    // without a clip.
    m_animation = animation;
    m_frameCount = frames;
    m_dataSize = dataSize;
    // The plain form keeps everything in the header: the block it was handed is not needed.
    if (animation->GetType() == SkeletalAnimation::kUncompressed && data)
        Memory::Free(data);
    return true;
}

void CameraPath::Write(AnimStreamWriter& header, AnimStreamWriter& data) const
{
    // The count comes first because Read takes it before handing the rest of the header to the
    // clip reader. A path without a clip still writes a form tag after it.
    header.WriteU32(m_frameCount);
    if (m_animation)
        m_animation->Write(header, data);
    else
        header.WriteU32(SkeletalAnimation::kUncompressed);
}

void CameraPath::Destroy()
{
    delete m_animation;
    m_animation = nullptr;
    m_frameCount = 0;
    m_dataSize = 0;
}

void CameraPath::SetAnimation(SkeletalAnimation* animation, u32 frameCount)
{
    // This deletes the clip held so far, so the caller must not pass that same clip again. It also
    // zeroes the data size, which then stays 0 unless the new clip is compressed.
    Destroy();
    m_animation = animation;
    m_frameCount = frameCount;
    if (animation && animation->GetType() == SkeletalAnimation::kCompressed)
        m_dataSize = static_cast<CompressedSkeletalAnimation*>(animation)->GetDataSize();
}

CameraPathSample CameraPath::Sample(float time) const
{
    CameraPathSample sample;
    if (!m_animation)
        return sample;
    // The decoders write whole groups of the clip's channel lists, whatever count is asked for: a
    // list's padding may name any channel up to the clip's count rounded up to a group (eight joints,
    // four channels), so the scratch holds every channel a validated clip can name.
    JointTransform joints[kScratchChannels];
    if (m_animation->GetNumJointChannels() >= 1)
    {
        // One joint is asked for, yet the decoder may fill further slots; only joint 0 is used.
        m_animation->SampleJoints(joints, time, 1);
        sample.position = joints[0].position;
        sample.rotation = joints[0].rotation;
    }
    float channels[kScratchChannels] = {};
    // At most four channels are asked for. The array starts at zero, so a clip without float
    // channels yields four zeros.
    const u32 count = std::min(m_animation->GetNumMorphChannels(), 4u);
    if (count)
        m_animation->SampleMorphs(channels, time, count);
    std::copy(channels, channels + 4, sample.channels);
    return sample;
}

void CameraPath::Prefetch(RsRef<CameraPath> path, u32 level)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (!path.IsValid() || !rows)
        return;
    const u32 row = path.GetRow();
    u32 info = 0;
    {
        // The flags are copied while the lock is held, because the row pointer is not used after
        // it is released; the request below then works from that copy.
        ScopedLock lock(rows->GetLock());
        const Rs_Row* r = rows->GetRow(row);
        if (!r)
            return;
        info = r->info;
    }
    // Clamping comes before the table lookup: level 7 becomes 4 and asks at priority 3.
    level = std::min(level, 4u);
    const bool inUse = (info & Rs_Row::kInUse) != 0;
    const bool background = (info & Rs_Row::kBackground) != 0;
    // For a path in use, level 1 asks nothing unless the load is in the background, when it asks
    // at priority 100; level 2 asks at 500 either way.
    if (!inUse || level > 1 || (background && level > 0))
        rows->Request(row, &Rs_BuiltinType(RsBuiltinType::CameraPath), kPathPriorities[level], false, false, false);
}

const CameraPath* AnimCameraPathSource::Resolve(RsRef<CameraPath> path, bool wait)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (!path.IsValid() || !rows)
        return nullptr;
    // Asks at the priority Prefetch uses for level 3, but passes the caller's wait flag where
    // Prefetch passes false.
    return static_cast<const CameraPath*>(
        rows->Request(path.GetRow(), &Rs_BuiltinType(RsBuiltinType::CameraPath), 1000, false, wait, false));
}

bool AnimCameraPathSource::IsLoading(RsRef<CameraPath> path)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    return path.IsValid() && rows != nullptr && rows->IsQueued(path.GetRow());
}

float AnimCameraPathSource::GetDuration(const CameraPath& path) const
{
    // A path without a clip lasts 0 seconds, so callers dividing by the duration must check it
    // first.
    return path.GetAnimation() ? path.GetAnimation()->GetDuration() : 0.0f;
}
