/*
 * Moves a bird through a loop of three states by the first player's distance from its home point.
 * Idle watches for the near limit, FlyAway hides the mesh and waits for the far limit, and Land
 * shows the mesh again on the way back to Idle. The states are switched by name, so OnEntityReady
 * must have built the machine first. They share the mesh's active flag, which FlyAway clears and
 * Land sets.
 */
#include "game/world/CoAmbientPigeonAnimator.h"

#include "game/rules/GameRules.h"
#include "game/world/WorldObjectStates.h"
#include "physics/PhysicsAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "render/CoRenderMesh.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/PlayAnimAction.h"

QUILL_RTTI_DEFINE(CoAmbientPigeonAnimator, CoAmbientAnimator, MemoryTag::Object, RTTICreate<CoAmbientPigeonAnimator>,
                  &CoAmbientPigeonAnimator::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(CoAmbientPigeonAnimator::BaseState, CoAmbientAnimator::BaseState, MemoryTag::Entity, nullptr,
                  nullptr, nullptr)
QUILL_RTTI_DEFINE(CoAmbientPigeonAnimator::Idle, CoAmbientPigeonAnimator::BaseState, MemoryTag::Entity,
                  RTTICreate<CoAmbientPigeonAnimator::Idle>, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoAmbientPigeonAnimator::FlyAway, CoAmbientPigeonAnimator::BaseState, MemoryTag::Entity,
                  RTTICreate<CoAmbientPigeonAnimator::FlyAway>, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoAmbientPigeonAnimator::Land, CoAmbientPigeonAnimator::BaseState, MemoryTag::Entity,
                  RTTICreate<CoAmbientPigeonAnimator::Land>, nullptr, nullptr)

namespace
{
// The machine is built from these names and the switches ask for a state by its type's name, so
// they must agree with the RTTI definitions above.
const char* const kPigeonStates[] = {"CoAmbientPigeonAnimator::Idle", "CoAmbientPigeonAnimator::FlyAway",
                                     "CoAmbientPigeonAnimator::Land"};
// Counted in calls of Land::Tick, not in seconds, so the real length depends on the tick rate.
constexpr s32 kLandTicks = 3;
} // namespace

void CoAmbientPigeonAnimator::DeclareAttributes(AttributeArray& list)
{
    using PhysicsAttributes::AddAccessor;
    using PhysicsAttributes::AddMember;
    AddMember<RsRef<AnimResource>>(list, "FlyAwayAnimation",
                                   QUILL_MEMBER_POSITION(CoAmbientPigeonAnimator, m_flyAwayAnimation));
    AddMember<RsRef<AnimResource>>(list, "LandAnimation", QUILL_MEMBER_POSITION(CoAmbientPigeonAnimator, m_landAnimation));
    // Both distances go through setters, because the squared copies that the states compare with
    // must change along with them.
    AddAccessor<float, CoAmbientPigeonAnimator>(list, "FlyAwayDistance", &CoAmbientPigeonAnimator::GetFlyAwayDistance,
                                                &CoAmbientPigeonAnimator::SetFlyAwayDistance);
    AddAccessor<float, CoAmbientPigeonAnimator>(list, "LandDistance", &CoAmbientPigeonAnimator::GetLandDistance,
                                                &CoAmbientPigeonAnimator::SetLandDistance);
}

void CoAmbientPigeonAnimator::SetFlyAwayDistance(const float& distance)
{
    m_flyAwayDistance = distance;
    m_flyAwayDistanceSquared = distance * distance;
}

void CoAmbientPigeonAnimator::SetLandDistance(const float& distance)
{
    m_landDistance = distance;
    m_landDistanceSquared = distance * distance;
}

void CoAmbientPigeonAnimator::OnEntityReady()
{
    WorldObjectStates::Ensure(*this, kPigeonStates);
    WorldObjectStates::Force(*this, Idle::StaticType()->GetName());
    // Taken once: the home point does not follow an entity that is moved later. Without a
    // transform it keeps its earlier value.
    if (CoTransform* transform = GetOwner() != nullptr ? GetOwner()->GetTransform() : nullptr)
        m_homePoint = transform->GetWorldPosition();
}

bool CoAmbientPigeonAnimator::PlayerDistanceSquared(float& out) const
{
    GameRules* rules = GameRules::GetCurrent();
    Entity* player = rules != nullptr ? rules->GetPlayerEntity(0) : nullptr;
    CoTransform* transform = player != nullptr ? player->GetTransform() : nullptr;
    if (transform == nullptr)
        return false;
    // Measured from the home point and not from the bird, so moving the entity does not change the
    // result. A player at an offset of (3, 0, 4) gives 25, just enough to scare the bird at the
    // default distance of 5.
    const vec3 offset = transform->GetWorldPosition() - m_homePoint;
    out = offset.x * offset.x + offset.y * offset.y + offset.z * offset.z;
    return true;
}

void CoAmbientPigeonAnimator::ShowMesh(bool shown)
{
    if (CoRenderMesh* mesh = GetOwner() != nullptr ? GetOwner()->GetComponent<CoRenderMesh>() : nullptr)
        mesh->SetActive(shown);
}

void CoAmbientPigeonAnimator::PlayOnce(const RsRef<AnimResource>& anim, ComponentState& state)
{
    if (anim.IsValid())
        state.AddAction(new PlayAnimAction(anim, GetOwner(), kActiveLayer));
}

void CoAmbientPigeonAnimator::Idle::OnEnter()
{
    if (CoAmbientPigeonAnimator* pigeon = Pigeon())
        pigeon->PlayIdleAnimation();
}

void CoAmbientPigeonAnimator::Idle::Tick(float dt)
{
    (void)dt;
    CoAmbientPigeonAnimator* pigeon = Pigeon();
    float distanceSquared = 0.0f;
    // Without a player there is no distance and the bird stays where it is.
    if (pigeon != nullptr && pigeon->PlayerDistanceSquared(distanceSquared) &&
        distanceSquared <= pigeon->m_flyAwayDistanceSquared)
        WorldObjectStates::Force(*pigeon, FlyAway::StaticType()->GetName());
}

void CoAmbientPigeonAnimator::FlyAway::OnEnter()
{
    // Cleared on each entry, or a second flight would skip hiding the mesh.
    m_hidden = false;
    if (CoAmbientPigeonAnimator* pigeon = Pigeon())
        pigeon->PlayOnce(pigeon->m_flyAwayAnimation, *this);
}

void CoAmbientPigeonAnimator::FlyAway::Hide()
{
    if (m_hidden)
        return;
    if (CoAmbientPigeonAnimator* pigeon = Pigeon())
        pigeon->ShowMesh(false);
    m_hidden = true;
}

void CoAmbientPigeonAnimator::FlyAway::Think(float dt)
{
    (void)dt;
    CoAmbientPigeonAnimator* pigeon = Pigeon();
    float distanceSquared = 0.0f;
    if (pigeon == nullptr || !pigeon->PlayerDistanceSquared(distanceSquared))
        return;
    // Hides before the distance is tested, so the mesh is off even if the player is already far
    // enough away. With no player the bird stays in this state.
    Hide();
    // The gap between the two limits, 5 and 10 by default, keeps the bird from flitting to and fro
    // when the player stands near one of them.
    if (distanceSquared >= pigeon->m_landDistanceSquared)
        WorldObjectStates::Force(*pigeon, Land::StaticType()->GetName());
}

void CoAmbientPigeonAnimator::FlyAway::OnExit()
{
    // Covers a flight that is left before Think has hidden the mesh.
    Hide();
}

void CoAmbientPigeonAnimator::Land::OnEnter()
{
    // The mesh is still off from FlyAway. Starting at 3, the count goes to 2, 1 and 0, and the
    // third Tick shows the bird.
    m_countdown = kLandTicks;
    if (CoAmbientPigeonAnimator* pigeon = Pigeon())
        pigeon->PlayOnce(pigeon->m_landAnimation, *this);
}

void CoAmbientPigeonAnimator::Land::Tick(float dt)
{
    (void)dt;
    if (m_countdown <= 0)
        return;
    if (--m_countdown == 0)
        if (CoAmbientPigeonAnimator* pigeon = Pigeon())
            pigeon->ShowMesh(true);
}

void CoAmbientPigeonAnimator::Land::Think(float dt)
{
    (void)dt;
    if (CoAmbientPigeonAnimator* pigeon = Pigeon())
        WorldObjectStates::Force(*pigeon, Idle::StaticType()->GetName());
}

void CoAmbientPigeonAnimator::Land::OnExit()
{
    // At zero Tick has already shown the mesh.
    if (m_countdown <= 0)
        return;
    m_countdown = 0;
    if (CoAmbientPigeonAnimator* pigeon = Pigeon())
        pigeon->ShowMesh(true);
}
