#pragma once

#include "core/Types.h"

class Entity;
class TaskDispatcher;
struct VirtualArena;

// What a skinning request answers: `count` 3x4 matrices (three rows of four floats; row r dotted
// with (x, y, z, 1) gives component r of the skinned position), of which `extraJoints` lie beyond
// the joints evaluated at the current level of detail, and the bounds of the joints. It lies in the
// renderer's frame arena right after its matrices.
struct SkinningMatricesHeader
{
    float* matrices;
    u16 count;
    u16 extraJoints;
    float boundsMin[4];
    float boundsMax[4];
    float rigExtent[3];
};

// The renderer's view of animated skeletons. The animation layer, later in the build order,
// installs it at start-up; without it nothing is skinned.
class ISkinningSource
{
public:
    virtual ~ISkinningSource() = default;
    // The pose object at the top of the entity's skeleton chain; null without a skeleton.
    virtual void* GetRootPose(Entity* entity) = 0;
    // The entity's skeleton takes its pose from another entity's skeleton.
    virtual bool IsAttachedSkeleton(Entity* entity)
    {
        (void)entity;
        return false;
    }
    virtual u32 GetLevelCount(const void* pose) = 0;
    // The level of detail the pose evaluates from its next frame on (limited to its last level).
    virtual void SetBoneLevel(void* pose, u8 level) = 0;
    // The frame's matrices for `count` joints: shared with earlier requests of the same frame that
    // asked for at least as many; built on the task group when one is given. Null when the arena
    // has no room (the arena is then unchanged).
    // The pose's blend-shape weights this frame (borrowed until the next evaluation); 0 without.
    virtual u32 GetBlendShapeWeights(const void* pose, const float*& weights)
    {
        (void)pose;
        weights = nullptr;
        return 0;
    }
    virtual SkinningMatricesHeader* RequestSkinningPalette(void* pose, u32 frame, u32 count, VirtualArena& arena,
                                                           TaskDispatcher* group) = 0;
};

namespace SkinningSource
{
void Set(ISkinningSource* source);
ISkinningSource* Get();
} // namespace SkinningSource
