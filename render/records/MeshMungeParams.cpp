/*
 * Gives the mesh munge settings their starting values and lists them for reflection. Registration
 * at the end ties the class to its attribute list and to a factory, so an instance can be created
 * by type and its settings reached by name.
 */
#include "render/records/MeshMungeParams.h"

#include "reflection/TypedAttribute.h"

#include <cmath>

// The ratio has no initialiser in the class, so it must be set here; HUGE_VALF is infinity on IEEE
// floats, so no finite ratio exceeds it.
MeshRsMgr::MungeParams::MungeParams() : MaxMergeVolumeRatio(HUGE_VALF)
{
}

void MeshRsMgr::MungeParams::DeclareAttributes(AttributeArray& list)
{
    using Self = MeshRsMgr::MungeParams;
// The member's own spelling becomes the attribute's name, so renaming a member also changes its
// name in data.
#define QUILL_MESH_MUNGE_FIELD(type, field)                                                                            \
    list.Add(new ReferenceAttribute<type>(#field, false, QUILL_MEMBER_POSITION(Self, field)))
    QUILL_MESH_MUNGE_FIELD(bool, UseEdge);
    QUILL_MESH_MUNGE_FIELD(bool, StripShadowMesh);
    QUILL_MESH_MUNGE_FIELD(bool, UseCompression);
    QUILL_MESH_MUNGE_FIELD(bool, VertexCacheOptimize);
    QUILL_MESH_MUNGE_FIELD(bool, PreferTriStrips);
    QUILL_MESH_MUNGE_FIELD(bool, SplitRigidSubsets);
    QUILL_MESH_MUNGE_FIELD(float, MaxMergeVolumeRatio);
    QUILL_MESH_MUNGE_FIELD(u32, MaxJointInfluences);
    QUILL_MESH_MUNGE_FIELD(VertexFormatType, MeshVertexFormat);
    QUILL_MESH_MUNGE_FIELD(VertexFormatType, SkinVertexFormat);
    QUILL_MESH_MUNGE_FIELD(float, WeldPositionTolerance);
    QUILL_MESH_MUNGE_FIELD(float, WeldNormalAngle);
    QUILL_MESH_MUNGE_FIELD(float, WeldTangentAngle);
    QUILL_MESH_MUNGE_FIELD(float, WeldUVTolerance);
    QUILL_MESH_MUNGE_FIELD(float, WeldOccTolerance);
    QUILL_MESH_MUNGE_FIELD(float, WeldDirOccTolerance);
#undef QUILL_MESH_MUNGE_FIELD
}

QUILL_RTTI_DEFINE(MeshRsMgr::MungeParams, RsMungeParams, MemoryTag::Object, RTTICreate<MeshRsMgr::MungeParams>,
                  &MeshRsMgr::MungeParams::DeclareAttributes, nullptr)
