#pragma once

class Component;
class RTTIType;

// How prototypes scale the components that later subsystems own: the physics layer registers the
// rigid body's (store the scale, rebuild an existing body), the renderer the render mesh's
// (uniform scale). Without a registration those components are not scaled.
namespace PrototypeScaling
{
struct Hooks
{
    const RTTIType* (*rigidBodyType)() = nullptr;
    // Stores the scale when it differs and rebuilds the body when one exists.
    void (*scaleRigidBody)(Component* body, float scale) = nullptr;
    const RTTIType* (*renderMeshType)() = nullptr;
    void (*scaleRenderMesh)(Component* mesh, float scale) = nullptr;
};

// A null member keeps what was installed before, so each subsystem installs only its own part.
void SetHooks(const Hooks& hooks);

// True (and the component scaled) when the component is a kind of the registered class.
bool ScaleIfRigidBody(Component* component, float scale);
bool ScaleIfRenderMesh(Component* component, float scale);
} // namespace PrototypeScaling
