#pragma once

#include "core/Array.h"
#include "core/Shapes.h"
#include "core/Types.h"
#include "core/Vector.h"
#include "reflection/RTTIObject.h"
#include "reflection/RsRef.h"
#include "render/VisualTypes.h"

class Material;
class Mesh;
struct SceneFrame;
struct VisualTypeDefinition;

// One level of detail of a mesh set: its mesh, one material per material slot of the mesh, and
// the highest joint the mesh uses (-1 without skinning). The render count and last-used stamp
// belong to the residency bookkeeping.
struct LODData : Object
{
    QUILL_RECORD(LODData)
public:
    LODData();

    RsRef<Mesh> Mesh_;
    Array<RsRef<Material>> Materials{MemoryTag::SceneGraph};
    s16 MaxJoint = -1;
    u32 renderCount = 0x80000000u;
    u32 lastUsed = 0;

    static void DeclareAttributes(AttributeArray& list);
};

// The resource a render mesh names ("MeshSet"): a visual type, up to five levels of detail with
// their meshes and materials, and the bounds and mip constants the renderer reads without
// loading a mesh. The underscore attributes are the data the mesh tools computed.
struct MeshSet : Object
{
    QUILL_RECORD(MeshSet)
public:
    static constexpr u32 kMaxLevels = 5;

    MeshSet();

    VisualType GetVisualTypeAttr() const { return VisualType(visualType); }
    void SetVisualTypeAttr(const VisualType& value) { visualType = u8(value); }
    vec3 GetBoundingBoxScale() const { return boundingBoxScale; }
    // Scales the box about its centre by each component and the sphere radius by the largest;
    // cumulative, every call applies to the current bounds.
    void SetBoundingBoxScale(const vec3& scale);
    // The box set for the camera fade, or the bounding box while none was set.
    Box3 GetCameraAlphaBoundingBox() const { return hasCameraAlphaBox ? cameraAlphaBox : _BoundingBox; }
    void SetCameraAlphaBoundingBox(const Box3& box);
    // The meshes of the valid levels; read only.
    Array<RsRef<Mesh>> GetLODs() const;

    u32 LevelCount() const { return _NonMagicalLODCacheSize < kMaxLevels ? _NonMagicalLODCacheSize : kMaxLevels; }
    // The mesh of level l; none past the valid levels.
    RsRef<Mesh> LevelMesh(s32 level) const;

    // The level from the size and distance keys (value x 16384) and the visual type's
    // thresholds, without the hysteresis: 0..4, 4 beyond the last threshold. Inline: the
    // per-update classification of every render mesh runs it.
    static u32 SelectLevelWithoutHysteresis(const VisualTypeDefinition& type, s64 sizeKey, s64 distanceKey)
    {
        u32 i = 0;
        while (i < 4 && !(type.diagonalFixed[i] < sizeKey))
            ++i;
        u32 n = i;
        while (n < 4 && !(type.distanceFixed[n] > distanceKey))
            ++n;
        return i > n ? i : n;
    }
    // The frame build's choice: the level holds around the drawn level `current` (-1 none) until
    // the size or distance passes the threshold by the hysteresis; the frame's switches may force
    // level 0, the drawn level or a fixed level.
    static s32 SelectLevel(const SceneFrame& frame, s32 current, u32 visualType, s64 sizeKey, s64 distanceKey,
                           bool highDetail);

    u8 visualType = kVT_Default;
    u8 MaxVisibleLOD = 4;
    float HighMipForceDistance = 0.0f;
    vec3 boundingBoxScale{1.0f, 1.0f, 1.0f};
    LODData _NonMagicalLODCache[kMaxLevels];
    u8 _NonMagicalLODCacheSize = 0;
    bool _HasFoliageSubsets = false;
    u8 _BlendshapeLOD = 0;
    Box3 _BoundingBox{vec3(0.0f, 0.0f, 0.0f), vec3(0.0f, 0.0f, 0.0f)};
    Sphere _BoundingSphere{vec3(0.0f, 0.0f, 0.0f), 0.0f};
    float _MipConstantUV0 = 0.0f;
    float _MipConstantUV1 = 0.0f;
    u8 residentLevels = 0;
    bool hasCameraAlphaBox = false;
    Box3 cameraAlphaBox{vec3(0.0f, 0.0f, 0.0f), vec3(0.0f, 0.0f, 0.0f)};

    static void DeclareAttributes(AttributeArray& list);
    // The "MeshSet" resource type (start-up, before the resource system starts).
    static void RegisterResourceType();
};
