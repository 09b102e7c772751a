#pragma once

#include "render/records/GraphicsEnums.h"
#include "render/records/MeshRsMgr.h"
#include "resources/RsMungeParams.h"

namespace MeshRsMgr
{
// The settings of the mesh munger (welding tolerances, vertex formats, strips and subsets), read,
// held and written as data: nothing at run time acts on them.
class MungeParams final : public RsMungeParams
{
    QUILL_RTTI(MeshRsMgr::MungeParams)
public:
    bool UseEdge = false;
    bool StripShadowMesh = false;
    bool UseCompression = true;
    bool VertexCacheOptimize = true;
    bool PreferTriStrips = true;
    bool SplitRigidSubsets = true;
    float MaxMergeVolumeRatio;
    u32 MaxJointInfluences = 4;
    VertexFormatType MeshVertexFormat = kVERTTYPE_Mesh_Compact;
    VertexFormatType SkinVertexFormat = kVERTTYPE_Skin_Compact;
    float WeldPositionTolerance = 0.00001f;
    float WeldNormalAngle = 0.00001f;
    float WeldTangentAngle = 0.00001f;
    float WeldUVTolerance = 0.00001f;
    float WeldOccTolerance = 0.00001f;
    float WeldDirOccTolerance = 0.00001f;

    MungeParams();
    static void DeclareAttributes(AttributeArray& list);
};
} // namespace MeshRsMgr
