#pragma once

#include "anim/data/SkeletalAnimation.h"
#include "core/Array.h"
#include "core/Name.h"
#include "core/Quat.h"
#include "core/String.h"
#include "core/Vector.h"
#include "reflection/RsRef.h"

class RTTIObject;
struct Rig;

// Timed keys of the plain form; times ascend within an array.
struct Vec3Key
{
    float x, y, z, time;
};
struct QuatKey
{
    float x, y, z, w, time;
};
struct FloatKey
{
    float value, time;
};

// Key-array samplers: the bracketing pair found by a linear scan and interpolated; outside the
// covered times the last key's value; no keys leave the output unchanged. The vec3 sampler writes
// x, y and z only.
void SampleVec3Keys(vec4& out, const Array<Vec3Key>& keys, float time);
void SampleQuatKeys(quat& out, const Array<QuatKey>& keys, float time);
void SampleFloatKeys(float& out, const Array<FloatKey>& keys, float time);

// The plain form of a clip: timed keys per channel, sampled by linear search. It travels whole in
// the resource's header stream as the "ucsa" chunk, with timed event objects, value pairs and the
// name of the rig it was made for. Read-only once built.
class UncompressedSkeletalAnimation final : public SkeletalAnimation
{
public:
    static constexpr u32 kBeginTag = 0x75637361; // "ascu" in a little-endian file
    static constexpr u32 kEndTag = 0x61736375;   // "ucsa"
    static constexpr u32 kMaxNameLength = 255;
    static constexpr u32 kMaxRigNameLength = 259;

    struct JointTrack
    {
        Name name;
        float value = 0.0f; // carried as stored
        Array<QuatKey> rotations{MemoryTag::Container};
        Array<Vec3Key> scales{MemoryTag::Container};
        Array<Vec3Key> translations{MemoryTag::Container};
    };
    struct FloatTrack
    {
        Name name;
        u32 word = 0; // carried as stored
        Array<FloatKey> keys{MemoryTag::Container};
    };
    struct EventKey
    {
        RTTIObject* object = nullptr; // owned; null for a key without one
        float time = 0.0f;
    };
    struct ValuePair
    {
        u32 first = 0;
        u32 second = 0;
    };

    UncompressedSkeletalAnimation() : SkeletalAnimation(kUncompressed) {}
    ~UncompressedSkeletalAnimation() override;

    // Reads the chunk after the form word. Null, with the reason in `why` and nothing left
    // behind, for a missing tag, a count or string past the stream's end, or an unterminated string.
    static UncompressedSkeletalAnimation* Create(AnimStreamReader& header, const char*& why);

    bool HasRootMotion() const override;
    u32 GetNumJointChannels() const override { return jointTracks.Count(); }
    u32 GetNumMorphChannels() const override { return floatTracks.Count(); }
    float GetDuration() const override { return duration; }
    void SampleJoints(JointTransform* out, float time, u32 count) const override;
    void SampleMorphs(float* out, float time, u32 count) const override;
    void GetRootMotionDelta(JointTransform& out, float t0, float t1, s32 loops) const override;
    bool GetDataRange(AnimDataRange& out) const override;
    void Write(AnimStreamWriter& header, AnimStreamWriter& data) const override;

    float duration = 0.0f;
    float secondFloat = 0.0f; // carried as stored
    u32 countWord = 0;        // carried as stored
    Array<JointTrack> jointTracks{MemoryTag::AnimData};
    Array<FloatTrack> floatTracks{MemoryTag::AnimData};
    JointTrack rootTrack;
    Array<EventKey> eventKeys{MemoryTag::AnimData};
    Array<ValuePair> pairs{MemoryTag::AnimData};
    // The rig the clip was made for: the name as stored (written back as it is, cut to the
    // reader's 259 characters) and its handle in the rig manager, none for an empty or unknown name.
    String rigName;
    RsRef<Rig> rig;

private:
    void SampleRoot(JointTransform& out, float time) const;
};
