#pragma once

#include "render/SkinningSource.h"

// The renderer's skinning requests answered by skeleton components and their Skeletons.
class AnimSkinningSource final : public ISkinningSource
{
public:
    void* GetRootPose(Entity* entity) override;
    bool IsAttachedSkeleton(Entity* entity) override;
    u32 GetLevelCount(const void* pose) override;
    void SetBoneLevel(void* pose, u8 level) override;
    // The skeleton's float channels: the weights its animations' float tracks gave this frame.
    u32 GetBlendShapeWeights(const void* pose, const float*& weights) override;
    SkinningMatricesHeader* RequestSkinningPalette(void* pose, u32 frame, u32 count, VirtualArena& arena,
                                                   TaskDispatcher* group) override;
};
