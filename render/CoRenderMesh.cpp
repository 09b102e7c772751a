#include "render/CoRenderMesh.h"

#include "sim/PrototypeScaling.h"

QUILL_RTTI_DEFINE(CoRenderMesh, Component, MemoryTag::Entity, RTTICreate<CoRenderMesh>, nullptr, nullptr)

void CoRenderMesh::SetUniformScale(float scale)
{
    m_scale = scale;
    m_inverseScale = scale != 0.0f ? 1.0f / scale : 0.0f;
    m_unitScale = scale == 1.0f;
}

void CoRenderMesh::RegisterPrototypeScaling()
{
    PrototypeScaling::Hooks hooks;
    hooks.renderMeshType = &CoRenderMesh::StaticType;
    hooks.scaleRenderMesh = [](Component* mesh, float scale) { static_cast<CoRenderMesh*>(mesh)->SetUniformScale(scale); };
    PrototypeScaling::SetHooks(hooks);
}
