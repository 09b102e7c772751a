#pragma once

#include "anim/data/AnimEvent.h"
#include "anim/data/SkeletalAnimation.h"
#include "core/Array.h"
#include "core/Vector.h"

class AnimStreamReader;
class AnimStreamWriter;

// One animation as a loadable resource: the clip, the maps from its channels to rig joints and float
// channels, its length, a summary of its root motion and its loop windows. The "anim" chunk is a
// header stream, parsed at load, and a data block that the compressed clip keeps in place.
struct AnimResource
{
    static constexpr u32 kEventTag = 0x616E6576; // "vena" in a little-endian file
    static constexpr u32 kChunkTag = 0x616E696D; // "mina"

    struct LoopWindow
    {
        float start;
        float end;
    };

    u64 headerWord = 0;
    u32 dataSize = 0;
    u8 jointChannelCount = 0;
    u8 floatChannelCount = 0;
    u8* mapBlock = nullptr;
    u8* jointChannelMap = nullptr; // rig joint of each joint channel, ascending
    u8* floatChannelMap = nullptr; // float channel each float track drives
    SkeletalAnimation* animation = nullptr;
    float duration = 0.0f;
    float inverseDuration = 0.0f;
    vec3 rootVector;
    float rootSpeed = 0.0f;
    float turnRate = 0.0f;
    Array<LoopWindow> loopWindows{MemoryTag::AnimData};
    Array<AnimEventKey> eventKeys{MemoryTag::AnimData}; // in time order; the resource owns the events
    // The resource row the clip was loaded into; kNoRow for a clip made in memory.
    static constexpr u32 kNoRow = 0xFFFFFFFFu;
    u32 row = kNoRow;

    AnimResource() = default;
    AnimResource(const AnimResource&) = delete;
    AnimResource& operator=(const AnimResource&) = delete;
    ~AnimResource() { Destroy(); }

    // Reads the header stream; the compressed clip takes over `data` (tag "Anim Data") on success.
    // A bad file logs one line naming `what`, leaves this resource empty and the block the caller's.
    [[nodiscard]] bool Read(AnimStreamReader& header, u8* data, u32 dataSize, const char* what);
    void Write(AnimStreamWriter& header, AnimStreamWriter& data) const;
    void Destroy();

    // Builds the resource around a clip in memory (taking it over) with identity channel maps from
    // the given joints.
    [[nodiscard]] bool SetAnimation(SkeletalAnimation* anim, const u8* jointMap, u32 jointCount, const u8* floatMap,
                                    u32 floatCount);

    // Appends the events with start <= time < end, in key order.
    void GetEventsInWindow(Array<AnimEvent*>& out, float start, float end) const;

    const LoopWindow* GetLoopWindow() const { return loopWindows.Count() ? &loopWindows[0] : nullptr; }

private:
    bool Fail(const char* what, const char* why);
};
