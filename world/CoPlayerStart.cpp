/*
 * Registers the player start component with its team attribute and lifts a start placed below the
 * static ground of its physics world.
 */
#include "world/CoPlayerStart.h"

#include "physics/CollisionFilter.h"
#include "physics/PhysicsWorld.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"

QUILL_RTTI_DEFINE(CoPlayerStart, Component, MemoryTag::Entity, RTTICreate<CoPlayerStart>,
                  &CoPlayerStart::DeclareAttributes, nullptr)

void CoPlayerStart::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<TeamType>("Team", false, QUILL_MEMBER_POSITION(CoPlayerStart, m_team)));
}

// Does nothing unless the added component is a transform and the entity's world has physics.
void CoPlayerStart::OnComponentAdded(Component* other)
{
    auto* transform = DynamicCast<CoTransform>(other);
    Entity* entity = GetOwner();
    SimWorld* world = entity != nullptr ? entity->GetWorld() : nullptr;
    auto* physics = world != nullptr ? dynamic_cast<PhysicsWorld*>(world->GetPhysicsWorld()) : nullptr;
    if (transform == nullptr || physics == nullptr)
        return;
    const vec3 position = transform->GetWorldPosition();
    float ground = 0.0f;
    // Only the height changes: a start at y = -2 over ground at 0.5 moves to 0.5, while one at 3
    // stays.
    if (physics->GetGroundHeight(position, ground, false, u32(kQUERY_Static)) && position.y < ground)
        transform->SetWorldPosition(vec3(position.x, ground, position.z));
}
