/*
 * Describes mesh sets and their levels of detail to the reflection system, loads and saves them as
 * resources, and chooses the level to draw. The attribute lists decide what the stream functions
 * handle, so a member left out of them, such as the residency counters, is neither loaded nor
 * saved. Level 0 is the one for the largest and nearest meshes, and only the first LevelCount()
 * entries of the fixed array are valid. RegisterResourceType joins attributes, stream functions
 * and object manager in the resource type's descriptor.
 */
#include "render/MeshSet.h"

#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "render/SceneFrame.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/RsObjectManager.h"
#include "resources/Rs_DescriptorRegistry.h"

#include <new>

namespace
{
// The render frame number the residency bookkeeping stamps entries with; 0 until it runs.
constexpr u32 kFreshStamp = 0u - 0x10000000u;

RsObjectManager<MeshSet> s_meshSetManager(MemoryTag::SceneGraph);

bool ReadMeshSetResource(void** object, InputDataStream& stream)
{
    // A null slot gets a new object; otherwise the data is read into the object already there.
    // When memory runs out the slot stays null and the stream unread; after a stream error the
    // result is false but the object remains in the slot.
    if (*object == nullptr)
    {
        void* block = Memory::AllocAligned(sizeof(MeshSet), 16, MemoryTag::SceneGraph);
        if (block == nullptr)
            return false;
        *object = new (block) MeshSet();
    }
    AttributeValue<MeshSet>::Read(stream, *static_cast<MeshSet*>(*object));
    return !stream.HasErrors();
}

void WriteMeshSetResource(const void* object, OutputDataStream& stream)
{
    AttributeValue<MeshSet>::Write(stream, *static_cast<const MeshSet*>(object));
}

// The level search of both selections from level `first`: the first level whose diagonal
// threshold (adjusted) lies below the size key, then from there the first whose distance threshold
// (adjusted) lies above the distance key.
template <class DiagonalAt, class DistanceAt>
u32 FirstLevels(s64 sizeKey, s64 distanceKey, DiagonalAt diagonal, DistanceAt distance)
{
    // With diagonal thresholds 8192, 4096, 2048, 1024 and a size key of 3000, the search stops at
    // i = 2, the first threshold below 3000. A key equal to a threshold moves on to the next
    // level.
    u32 i = 0;
    while (i < 4 && !(diagonal(i) < sizeKey))
        ++i;
    // Starting at i means distance can only make the level coarser, never finer than the size
    // asked for. Both searches end at 4, which has no threshold of its own.
    u32 n = i;
    while (n < 4 && !(distance(n) > distanceKey))
        ++n;
    return i > n ? i : n;
}
} // namespace

// Declared with attribute flag 0x2 cleared, as the mesh tools' own values are.
static void AddUnflagged(AttributeArray& list, Attribute* attribute)
{
    attribute->ClearFlags(0x2);
    list.Add(attribute);
}

// The stamp starts at 0xF0000000 (the subtraction wraps in 32 bits) and replaces the 0 of the
// member's declaration.
LODData::LODData() : lastUsed(kFreshStamp)
{
}

void LODData::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<RsRef<Mesh>>("Mesh", true, QUILL_MEMBER_POSITION(LODData, Mesh_)));
    list.Add(
        new ReferenceAttribute<Array<RsRef<Material>>>("Materials", true, QUILL_MEMBER_POSITION(LODData, Materials)));
    list.Add(new ReferenceAttribute<s16>("MaxJoint", true, QUILL_MEMBER_POSITION(LODData, MaxJoint)));
}
QUILL_RECORD_DEFINE(LODData, &LODData::DeclareAttributes)

MeshSet::MeshSet() = default;

void MeshSet::DeclareAttributes(AttributeArray& list)
{
    using Self = MeshSet;
    list.Add(new AccessorAttribute<VisualType, Self>("VisualType", false, &Self::GetVisualTypeAttr,
                                                     &Self::SetVisualTypeAttr));
    list.Add(new ReferenceAttribute<u8>("MaxVisibleLOD", false, QUILL_MEMBER_POSITION(Self, MaxVisibleLOD)));
    list.Add(new ReferenceAttribute<float>("HighMipForceDistance", false,
                                           QUILL_MEMBER_POSITION(Self, HighMipForceDistance)));
    list.Add(new AccessorAttribute<vec3, Self>("BoundingBoxScale", false, &Self::GetBoundingBoxScale,
                                               &Self::SetBoundingBoxScale));
    list.Add(new AccessorAttribute<Box3, Self>("CameraAlphaBoundingBox", false, &Self::GetCameraAlphaBoundingBox,
                                               &Self::SetCameraAlphaBoundingBox));
    // The null setter makes this attribute read only; the levels themselves load through the cache
    // entries below.
    list.Add(new AccessorAttribute<Array<RsRef<Mesh>>, Self>("LODs", false, &Self::GetLODs, nullptr));
    AddUnflagged(list, new ArrayAttribute<LODData>("_NonMagicalLODCache", false,
                                                   QUILL_MEMBER_POSITION(Self, _NonMagicalLODCache), kMaxLevels));
    AddUnflagged(list, new ReferenceAttribute<u8>("_NonMagicalLODCacheSize", true,
                                                  QUILL_MEMBER_POSITION(Self, _NonMagicalLODCacheSize)));
    AddUnflagged(list, new ReferenceAttribute<bool>("_HasFoliageSubsets", true,
                                                    QUILL_MEMBER_POSITION(Self, _HasFoliageSubsets)));
    AddUnflagged(list, new ReferenceAttribute<u8>("_BlendshapeLOD", true, QUILL_MEMBER_POSITION(Self, _BlendshapeLOD)));
    AddUnflagged(list, new ReferenceAttribute<Box3>("_BoundingBox", true, QUILL_MEMBER_POSITION(Self, _BoundingBox)));
    AddUnflagged(list,
                 new ReferenceAttribute<Sphere>("_BoundingSphere", true, QUILL_MEMBER_POSITION(Self, _BoundingSphere)));
    AddUnflagged(list,
                 new ReferenceAttribute<float>("_MipConstantUV0", true, QUILL_MEMBER_POSITION(Self, _MipConstantUV0)));
    AddUnflagged(list,
                 new ReferenceAttribute<float>("_MipConstantUV1", true, QUILL_MEMBER_POSITION(Self, _MipConstantUV1)));
}
QUILL_RECORD_DEFINE(MeshSet, &MeshSet::DeclareAttributes)

void MeshSet::SetBoundingBoxScale(const vec3& scale)
{
    // Holds the last factor given, not the product: two calls with 2 leave 2 here while the box
    // has grown four times.
    boundingBoxScale = scale;
    const vec3 centre = (_BoundingBox.min + _BoundingBox.max) * 0.5f;
    const vec3 half = (_BoundingBox.max - _BoundingBox.min) * 0.5f;
    const vec3 scaled{half.x * scale.x, half.y * scale.y, half.z * scale.z};
    _BoundingBox.min = centre - scaled;
    _BoundingBox.max = centre + scaled;
    // A sphere has one radius, so it follows the largest factor. Scale (2, 1, 1) turns a box from
    // (0, 0, 0) to (2, 4, 2) into (-1, 0, 0) to (3, 4, 2) and doubles the radius.
    float largest = scale.x > scale.y ? scale.x : scale.y;
    largest = largest > scale.z ? largest : scale.z;
    _BoundingSphere.radius *= largest;
}

void MeshSet::SetCameraAlphaBoundingBox(const Box3& box)
{
    cameraAlphaBox = box;
    // From here on the getter returns this box and no longer follows changes of the bounding box.
    hasCameraAlphaBox = true;
}

Array<RsRef<Mesh>> MeshSet::GetLODs() const
{
    Array<RsRef<Mesh>> meshes(MemoryTag::Container);
    for (u32 i = 0; i < LevelCount(); ++i)
        meshes.Add(_NonMagicalLODCache[i].Mesh_);
    return meshes;
}

RsRef<Mesh> MeshSet::LevelMesh(s32 level) const
{
    // Level -1, used for "none", gives an empty reference like any level past the end.
    return level >= 0 && u32(level) < LevelCount() ? _NonMagicalLODCache[level].Mesh_ : RsRef<Mesh>();
}

s32 MeshSet::SelectLevel(const SceneFrame& frame, s32 current, u32 visualType, s64 sizeKey, s64 distanceKey,
                         bool highDetail)
{
    s32 level = 0;
    // An unknown visual type uses the settings of type 0 instead of reading past the tables.
    const u32 v = visualType < kVisualTypeCount ? visualType : 0;
    if (frame.switches.GetInt(36) == 0)
        level = 0;
    else if (highDetail && frame.options.maximumDetailMode >= 1)
        level = 0;
    else if (frame.options.switchA == 0)
        level = current;
    else if (frame.options.meshLod[v] == 0)
        level = 0;
    else
    {
        const VisualTypeDefinition& type = VisualTypeDefinitions::Current().VisualTypeDefs[v];
        // Kept signed so that -1 (nothing drawn yet) compares below every index, and all
        // thresholds then take the side for moving to a coarser level.
        const s64 c = current;
        level = s32(FirstLevels(
            sizeKey, distanceKey,
            [&](u32 i)
            {
                // Levels finer than the drawn one are harder to return to. With threshold 4096 and
                // hysteresis 512 at index 1, a mesh at level 1 holds while its key is above 3584,
                // but one at level 2 comes back only above 4608.
                return s64(i) < c ? type.diagonalFixed[i] + type.diagonalHysteresisFixed[i]
                                  : type.diagonalFixed[i] - type.diagonalHysteresisFixed[i];
            },
            [&](u32 n)
            {
                return s64(n) < c ? type.distanceFixed[n] - type.distanceHysteresisFixed[n]
                                  : type.distanceFixed[n] + type.distanceHysteresisFixed[n];
            }));
    }
    // Applied last, so it overrides every branch above; -1 means nothing is forced. The value is
    // returned as it is, without a check against the valid levels.
    const s32 forced = frame.switches.GetInt(40);
    return forced != -1 ? forced : level;
}

void MeshSet::RegisterResourceType()
{
    RsTypeDescriptor& descriptor = Rs_BuiltinType(RsBuiltinType::MeshSet);
    descriptor.manager = &s_meshSetManager;
    descriptor.instanceSize = u32(sizeof(MeshSet));
    RsHandleWord::BindHandleTypes<MeshSet>(&descriptor);
    Rs_DescriptorRegistry::Register(&descriptor, &MeshSet::GetAttributes, &WriteMeshSetResource, &ReadMeshSetResource);
}
