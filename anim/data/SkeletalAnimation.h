#pragma once

#include "anim/data/CompressedAnimFormat.h"
#include "core/Types.h"

struct JointTransform;
class AnimStreamReader;
class AnimStreamWriter;

// The range of a block that sampling reads: its start rounded down to the range's alignment, and a
// word with the byte count in bits 8-31 and the block's offset from the start in bits 0-7.
struct AnimDataRange
{
    const u8* start = nullptr;
    u32 sizeAndOffset = 0;

    const u8* Block() const { return start ? start + (sizeAndOffset & 0xFF) : nullptr; }
};

// The sampled data of one clip behind every animation resource, in compressed or uncompressed form.
class SkeletalAnimation
{
public:
    enum Type : u32
    {
        kUncompressed = 0,
        kCompressed = 1,
    };

    explicit SkeletalAnimation(u32 type) : m_type(type) {}
    virtual ~SkeletalAnimation() = default;
    // "Anim Data" memory, alignment 16; a failed allocation makes the new-expression give null.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;
    SkeletalAnimation(const SkeletalAnimation&) = delete;
    SkeletalAnimation& operator=(const SkeletalAnimation&) = delete;

    u32 GetType() const { return m_type; }

    virtual bool HasRootMotion() const = 0;
    virtual u32 GetNumJointChannels() const = 0;
    virtual u32 GetNumMorphChannels() const = 0;
    virtual float GetDuration() const = 0;
    // Frames a second of the clip's samples; 30 for a clip of timed keys, which has none.
    virtual float GetFrameRate() const { return 30.0f; }
    // out holds one transform per joint channel; the decoders write whole groups, so it must reach
    // the channel count rounded up to 8, plus one.
    virtual void SampleJoints(JointTransform* out, float time, u32 count) const = 0;
    // out holds the morph count rounded up to 4, plus one.
    virtual void SampleMorphs(float* out, float time, u32 count) const = 0;
    // The root's motion from t0 to t1 (with `loops` whole cycles in between) in the root's frame at
    // t0; the scale is left at 1.
    virtual void GetRootMotionDelta(JointTransform& out, float t0, float t1, s32 loops) const;
    virtual bool GetDataRange(AnimDataRange& out) const = 0;
    virtual void Write(AnimStreamWriter& header, AnimStreamWriter& data) const;

    // Reads the form word; the compressed form takes over `data` (a block from Memory::AllocAligned
    // with the "Anim Data" tag) on success. Null for an unknown form or a bad block; the uncompressed
    // form reads its whole "ucsa" chunk from the header. `what` names the file in the log line.
    static SkeletalAnimation* Read(AnimStreamReader& header, u8* data, u32 dataSize, const char* what);

protected:
    // The motion from a (the root at t0) to b (at t1) with `loops` whole cycles between, each cycle
    // ending at `end`; position and rotation only.
    static void CombineRootSamples(JointTransform& out, const JointTransform& a, JointTransform b,
                                   const JointTransform& end, s32 loops);

    u32 m_type;
};

// A compressed clip working in place on its block, which it owns.
class CompressedSkeletalAnimation final : public SkeletalAnimation
{
public:
    // Null when the block fails validation (its reason in `why`); the block stays the caller's then.
    static CompressedSkeletalAnimation* Create(u8* block, u32 size, const char*& why);
    ~CompressedSkeletalAnimation() override;

    bool HasRootMotion() const override;
    u32 GetNumJointChannels() const override { return m_header.jointChannels; }
    u32 GetNumMorphChannels() const override { return m_header.morphChannels; }
    float GetDuration() const override { return m_header.duration; }
    float GetFrameRate() const override { return m_header.sampleRate; }
    void SampleJoints(JointTransform* out, float time, u32 count) const override;
    void SampleMorphs(float* out, float time, u32 count) const override;
    void GetRootMotionDelta(JointTransform& out, float t0, float t1, s32 loops) const override;
    bool GetDataRange(AnimDataRange& out) const override;
    void Write(AnimStreamWriter& header, AnimStreamWriter& data) const override;

    const u8* GetData() const { return m_data; }
    // Gives the block back to the caller (a load that fails after the clip was read keeps it).
    void ReleaseData() { m_data = nullptr; }
    u32 GetDataSize() const { return m_dataSize; }

private:
    CompressedSkeletalAnimation(u8* block, u32 size);

    u8* m_data;
    u32 m_dataSize;
    CompressedAnim::HeaderView m_header;
};

// The segment entry (0 to entries - 2) whose start frame is the last at or below frame.
u32 FindSegment(const CompressedAnim::HeaderView& header, float frame);
// Samples a validated block at time (seconds): joints and morphs as SampleJoints/SampleMorphs.
// segment, when given, is the segment that time selects (0: found from the time).
void SampleCompressedChannels(const u8* block, JointTransform* joints, float* morphs, u32 jointCount, u32 morphCount,
                              float time, const u8* segment);
// out = identity, then the root translation and rotation at time when the block has them.
void SampleCompressedRoot(const u8* block, JointTransform& out, float time, const u8* segment);
