/*
 * Adds the occluder to the scene graph on attach and takes it out on detach, or in the destructor
 * if it is still listed. A flag remembers whether the adding took place, so the destructor asks
 * for removal only then. The box and the two occlusion switches are exposed as attributes.
 */
#include "render/CoOccluder.h"

#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "render/SceneGraph.h"

QUILL_RTTI_DEFINE(CoOccluder, Component, MemoryTag::Entity, RTTICreate<CoOccluder>, &CoOccluder::DeclareAttributes,
                  nullptr)

CoOccluder::CoOccluder()
{
    // Half extents of 0.5 make a box one unit long on each side.
    OBB.halfExtents = vec3{0.5f, 0.5f, 0.5f};
}

CoOccluder::~CoOccluder()
{
    if (m_listed)
        if (SceneGraph* graph = SceneGraph::Get())
            graph->RemoveOccluder(this);
}

void CoOccluder::DeclareAttributes(AttributeArray& list)
{
    using Self = CoOccluder;
    list.Add(new ReferenceAttribute<OrientedBox3>("OBB", false, QUILL_MEMBER_POSITION(Self, OBB)));
    auto* object = new ReferenceAttribute<bool>("ObjectOccluder", false, QUILL_MEMBER_POSITION(Self, ObjectOccluder));
    object->SetDefault(true);
    object->SetDescription("Defines if the object should occlude objects behind it, from the camera's perspective");
    list.Add(object);
    auto* shadow = new ReferenceAttribute<bool>("ShadowOccluder", false, QUILL_MEMBER_POSITION(Self, ShadowOccluder));
    shadow->SetDefault(false);
    shadow->SetDescription("Defines if the object should occlude shadow casters behind it, from the sun's perspective");
    list.Add(shadow);
}

void CoOccluder::OnAttached()
{
    if (SceneGraph* graph = SceneGraph::Get())
    {
        graph->AddOccluder(this);
        m_listed = true;
    }
}

void CoOccluder::OnDetached()
{
    if (SceneGraph* graph = SceneGraph::Get())
        graph->RemoveOccluder(this);
    // Cleared even when there is no graph, so the destructor does not ask for a second removal.
    m_listed = false;
}
