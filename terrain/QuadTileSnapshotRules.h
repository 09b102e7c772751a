#pragma once

#include "core/Array.h"
#include "core/Frustum.h"
#include "core/Shapes.h"
#include "core/Types.h"

// The numbers the terrain snapshots decide by: distance keys, shadow receiving, the static blocks'
// fade, the layers' texture scale and the normal-map fade.
namespace QuadTileSnapshotRules
{
// A distance as the 64-bit fixed-point sort key: times 16384, truncated.
inline s64 DistanceKey(float distance) { return SaturatingCast<s64>(distance * 16384.0f); }

// Patches nearer than 90 units receive shadows (the key is compared, not the distance).
inline constexpr s64 kShadowReceiveKey = s64(90) * 16384;
inline bool ReceivesShadows(s64 boxDistanceKey) { return boxDistanceKey < kShadowReceiveKey; }

// 1 / extent, or 1e9 for an extent too small to divide by.
inline float LayerTextureScale(float diffuseExtent)
{
    const float magnitude = diffuseExtent < 0.0f ? -diffuseExtent : diffuseExtent;
    return magnitude - 1.1920929e-7f < 0.0f ? 1e9f : 1.0f / diffuseExtent;
}

// The normal maps fade out past 64 + 128 m units, m the largest normal LOD scale of the layers.
inline float NormalFade(float boxDistance, float largestNormalLodScale)
{
    return boxDistance < 64.0f + 128.0f * largestNormalLodScale ? 1.0f : 0.0f;
}

// A static block fades when its farthest corner from the viewer lies within the last 256 units
// before the far plane.
bool StaticBlockFades(const vec3& viewer, const Box3& bounds, float farDistance);

// The frame's region boxes limit what is drawn: with none every box passes, otherwise a box must
// overlap one of them.
bool InRegionBoxes(const Array<Box3>& regions, const Box3& box);
// One of the view's occluder volumes hides the whole box.
bool Occluded(const Array<OccluderVolume>& occluders, const Box3& box);

} // namespace QuadTileSnapshotRules
