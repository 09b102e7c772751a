/*
 * Scales components through callbacks that other code installs at run time, so nothing here
 * depends on the concrete component classes. SetHooks merges them into one shared record, and both
 * public scale functions pass their own type and scale pair to a common helper that reports
 * whether it scaled anything.
 */
#include "sim/PrototypeScaling.h"

#include "sim/Component.h"

namespace
{
PrototypeScaling::Hooks s_hooks;

bool ScaleIf(Component* component, const RTTIType* (*typeOf)(), void (*scale)(Component*, float), float value)
{
    // A pair with only one half installed counts as absent, since both pointers are called below.
    if (component == nullptr || typeOf == nullptr || scale == nullptr)
        return false;
    if (!RTTIType::IsKindOf(component->GetType(), typeOf()))
        return false;
    scale(component, value);
    return true;
}
} // namespace

void PrototypeScaling::SetHooks(const Hooks& hooks)
{
    if (hooks.rigidBodyType != nullptr)
        s_hooks.rigidBodyType = hooks.rigidBodyType;
    if (hooks.scaleRigidBody != nullptr)
        s_hooks.scaleRigidBody = hooks.scaleRigidBody;
    if (hooks.renderMeshType != nullptr)
        s_hooks.renderMeshType = hooks.renderMeshType;
    if (hooks.scaleRenderMesh != nullptr)
        s_hooks.scaleRenderMesh = hooks.scaleRenderMesh;
}

bool PrototypeScaling::ScaleIfRigidBody(Component* component, float scale)
{
    return ScaleIf(component, s_hooks.rigidBodyType, s_hooks.scaleRigidBody, scale);
}

bool PrototypeScaling::ScaleIfRenderMesh(Component* component, float scale)
{
    return ScaleIf(component, s_hooks.renderMeshType, s_hooks.scaleRenderMesh, scale);
}
