/*
 * Fades scenery by counting how many activations it holds from volumes. A volume adds one
 * activation to each cutaway it picks and keeps a reference to its entity, so it can take back
 * exactly what it gave when a player leaves. The cutaway moves its opacity toward the activated
 * value while the count is above zero and toward 1 otherwise. Activation starts from either side:
 * a volume searches for cutaways on entry, and a cutaway attached later offers itself to the
 * volumes.
 */
#include "game/world/CoCutaway.h"

#include "core/Quat.h"
#include "effects/CoEffect.h"
#include "game/world/CoAbilityTarget.h"
#include "physics/PhysicsAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "render/CoRenderMesh.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"

#include <cmath>

QUILL_RTTI_DEFINE(CoCutaway, Component, MemoryTag::Object, RTTICreate<CoCutaway>, &CoCutaway::DeclareAttributes,
                  nullptr)
QUILL_RTTI_DEFINE(CoCutawayVolume, CoPlayerTrigger, MemoryTag::Object, RTTICreate<CoCutawayVolume>,
                  &CoCutawayVolume::DeclareAttributes, nullptr)

namespace
{
// The components of the class in the first simulation world.
void CollectInFirstWorld(const RTTIType* type, Array<Component*>& out)
{
    SimulationManager* manager = SimulationManager::Get();
    if (SimWorld* world = manager != nullptr ? manager->GetWorld(0) : nullptr)
        world->GetComponentsOfClass(type, out);
}

// Sends a message without payload to the entity.
template <class M>
void SendTo(Entity* entity)
{
    Message::Deliver(new M(), *entity);
}
} // namespace

void CoCutaway::DeclareAttributes(AttributeArray& list)
{
#define CUTAWAY_AT(member) QUILL_MEMBER_POSITION(CoCutaway, member)
    using PhysicsAttributes::AddMember;
    AddMember<float>(list, "ActivatedOpacity", CUTAWAY_AT(m_activatedOpacity),
                     "The associated mesh will fade to this opacity when the cutaway component is activated");
    AddMember<u32>(list, "ActivationId", CUTAWAY_AT(m_activationId),
                   "Cutaway volumes with the same activation id can affect this cutaway; defaults to 0");
    AddMember<u32>(list, "ActivationLayer", CUTAWAY_AT(m_activationLayer),
                   "Script commands using the same activation layer can affect this cutaway; defaults to 0");
#undef CUTAWAY_AT
}

void CoCutaway::RemoveActivation()
{
    if (m_activationCount > 0)
        --m_activationCount;
}

// Covers a cutaway that appears when players are already inside a volume, since no entry will be
// reported for it. Each volume applies its own occupancy, id and range tests. With activations
// already held the search is skipped, so attaching does not count them again.
void CoCutaway::OnAttached()
{
    if (m_activationCount == 0)
    {
        Array<Component*> volumes(MemoryTag::Temp1);
        CollectInFirstWorld(CoCutawayVolume::StaticType(), volumes);
        for (Component* volume : volumes)
            static_cast<CoCutawayVolume*>(volume)->TryActivate(this, nullptr);
    }
    if (m_activationCount > 0)
    {
        // Made inside an occupied volume: start faded rather than fade out in view.
        m_lastActive = true;
        m_dirty = true;
        // The small excess leaves a last step for Tick. With an activated opacity of 0 the value
        // starts at 0.00001, and the next tick with time in it crosses to 0 and sends the
        // HideMessage; starting at exactly 0 would cross nothing and send none.
        m_opacity = m_activatedOpacity + 0.00001f;
    }
}

void CoCutaway::OnEntityReady()
{
    // Setting the flag gets the zero-length tick past its early return. No opacity changes in it,
    // but the current value is written to the entity and its descendants.
    m_dirty = true;
    Tick(0.0f);
}

void CoCutaway::Tick(float dt)
{
    const bool active = m_activationCount > 0;
    // A fade in progress keeps m_dirty set, and a count that goes to or from zero starts a new
    // one. A second volume raising the count from 1 to 2 changes nothing here.
    if (!m_dirty && m_lastActive == active)
        return;
    const float target = active ? m_activatedOpacity : 1.0f;
    const float before = m_opacity;
    // With dt 0.1 the step is 0.15, so a fade to 0 runs 1, 0.85, 0.7 and takes about 0.67 s in
    // full. A count that changes midway turns the fade around from where it stands, without a
    // jump.
    const float step = kFadeRate * dt;
    if (m_opacity < target)
        m_opacity = std::fmin(m_opacity + step, target);
    else if (m_opacity > target)
        m_opacity = std::fmax(m_opacity - step, target);

    Entity* owner = GetOwner();
    if (owner != nullptr && before > 0.0f && m_opacity <= 0.0f)
        SendTo<HideMessage>(owner);
    // Written before the UnhideMessage below, so the meshes already carry their new opacity when
    // the entity is told to show itself again.
    if (owner != nullptr)
        ApplyOpacity();
    if (owner != nullptr && before <= 0.0f && m_opacity > 0.0f)
        SendTo<UnhideMessage>(owner);
    m_lastActive = active;
    // The exact comparison works because the clamps above assign the goal itself once a step would
    // pass it.
    m_dirty = m_opacity != target;
}

// Needs an owner: Tick tests for one before calling.
void CoCutaway::ApplyOpacity()
{
    CoTransform* transform = GetOwner()->GetTransform();
    if (transform == nullptr)
        return;
    // The joint attachments of a skeleton are children of the entity's transform, so the
    // descendants hold them and whatever hangs from them.
    Array<CoTransform*> affected(MemoryTag::Temp1);
    affected.Add(transform);
    transform->GetDescendants(affected);
    for (CoTransform* each : affected)
    {
        Entity* entity = each->GetOwner();
        if (entity == nullptr)
            continue;
        if (CoRenderMesh* mesh = entity->GetComponent<CoRenderMesh>())
        {
            mesh->opacity = m_opacity;
            mesh->effectsFaded = m_opacity < 1.0f;
        }
        if (CoEffect* effect = entity->GetComponent<CoEffect>())
            effect->SetFade(m_opacity);
        // The flag is true at full opacity alone: 0.99 already passes false, and a target gets
        // true again with the last step of fading in.
        if (CoAbilityTarget* target = entity->GetComponent<CoAbilityTarget>())
            target->UpdateTargetableEffect(m_opacity >= 1.0f, Name());
    }
}

void CoCutawayVolume::DeclareAttributes(AttributeArray& list)
{
#define VOLUME_AT(member) QUILL_MEMBER_POSITION(CoCutawayVolume, member)
    using PhysicsAttributes::AddMember;
    AddMember<float>(list, "ActivationRange", VOLUME_AT(m_activationRange),
                     "The maximum distance from the trigger volume for which cutaway components are activated");
    AddMember<u32>(list, "ActivationId", VOLUME_AT(m_activationId),
                   "Cutaway components with the same activation id can be affected by this volume; defaults to 0");
#undef VOLUME_AT
}

void CoCutawayVolume::NotifyListeners(const Array<OverlapHit>& entered, const Array<OverlapHit>& left)
{
    CoTriggerVolume::NotifyListeners(entered, left);
    // Leaving is handled before entering. When one call reports both, the old activations are
    // given back and the list emptied first, so ActivateCutaways can pick the same cutaways again
    // without counting them twice.
    if (!left.IsEmpty())
    {
        // Each reference stands for one activation. An entity that is gone resolves to null and is
        // passed over.
        for (EntityRef& ref : m_activated)
            if (Entity* entity = ref.Get())
                if (CoCutaway* cutaway = entity->GetComponent<CoCutaway>())
                    cutaway->RemoveActivation();
        m_activated.Free();
    }
    if (!entered.IsEmpty())
        ActivateCutaways();
}

Box3 CoCutawayVolume::ComputeWorldBox()
{
    // The shape's bounds take the box's own rotation; the entity's placement then encloses them.
    const Box3 local = GetLocalBounds();
    CoTransform* transform = GetOwner() != nullptr ? GetOwner()->GetTransform() : nullptr;
    // The volume is itself a transform and stands in when its entity has none.
    if (transform == nullptr)
        transform = this;
    mat4 world = quat::ToMatrix(transform->GetWorldRotation());
    world.SetRow(3, transform->GetWorldPosition(), 1.0f);
    return Box3::Transform(local, world);
}

void CoCutawayVolume::ActivateCutaways()
{
    // A second player may enter while the first one's activations are still held. Leaving those
    // cutaways out keeps this search from giving them another activation.
    Array<Entity*> already(MemoryTag::Temp1);
    for (EntityRef& ref : m_activated)
        if (Entity* entity = ref.Get())
            already.Add(entity);
    const Box3 box = ComputeWorldBox();
    Array<Component*> cutaways(MemoryTag::Temp1);
    CollectInFirstWorld(CoCutaway::StaticType(), cutaways);
    for (Component* component : cutaways)
    {
        CoCutaway* cutaway = static_cast<CoCutaway*>(component);
        if (cutaway->GetActivationId() == m_activationId && already.Find(cutaway->GetOwner()) < 0)
            TryActivate(cutaway, &box);
    }
}

void CoCutawayVolume::TryActivate(CoCutaway* cutaway, const Box3* box)
{
    if (!IsOccupied() || cutaway->GetActivationId() != m_activationId)
        return;
    Entity* entity = cutaway->GetOwner();
    if (entity == nullptr)
        return;
    const Box3 worldBox = box != nullptr ? *box : ComputeWorldBox();
    float distance = -1.0f; // no mesh and no transform: activated without a test
    if (const CoRenderMesh* mesh = entity->GetComponent<CoRenderMesh>())
        distance = std::sqrt(Box3::DistanceSquaredToBox(mesh->worldBox, worldBox));
    else if (CoTransform* transform = entity->GetTransform())
        distance = std::sqrt(Box3::DistanceSquaredToPoint(transform->GetWorldPosition(), worldBox));
    // A range of 5 accepts a distance of 4.9 but not 5. Overlapping boxes are at distance 0, so a
    // range of 0 rejects even those.
    if (distance >= 0.0f && !(m_activationRange > distance))
        return;
    // The count and the list grow together, because the release takes back one activation per list
    // entry.
    cutaway->AddActivation();
    EntityRef::FromObject(entity, m_activated[m_activated.AddDefault()]);
}
