/*
 * Walks a group of entities to their slots by giving each one an AlignAction on its own action
 * queue, with an optional walk animation on a separate blend layer. OnActivated settles who takes
 * part and starts the walks; Tick then watches the queues, fades the animation of those who have
 * arrived and reports success when no queue has actions left. OnDeactivated removes the queues.
 * Entities are held as handles, and one that disappears on the way counts as arrived.
 */
#include "game/world/HrAlignToPosAction.h"

#include "anim/blend/BlendNode_Control.h"
#include "anim/blend/BlendStack.h"
#include "anim/component/CoSkeleton.h"
#include "core/Quat.h"
#include "game/characters/CoLocomotionAnimation.h"
#include "game/rules/QuillRules.h"
#include "physics/PhysicsAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "sim/AlignAction.h"
#include "sim/CoActionQueue.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/StateMachine.h"

#include <cmath>

QUILL_RECORD_DEFINE(AlignSlotInfo, &AlignSlotInfo::DeclareAttributes)
QUILL_RTTI_DEFINE(HrAlignToPosAction, Action, MemoryTag::Entity, RTTICreate<HrAlignToPosAction>, nullptr, nullptr)

namespace
{
// The walk's layer holds a node while the entity walks.
bool LayerPlays(BlendStack* stack, u32 layer)
{
    // The count is tested first because GetLayer needs an existing layer: layer 7 takes a stack of
    // at least 8. A node in either place, active or previous, counts as playing.
    return stack != nullptr && stack->GetLayerCount() > layer &&
           !(stack->GetLayer(layer).active.IsEmpty() && stack->GetLayer(layer).previous.IsEmpty());
}

// Accepts a null entity, which Tick relies on for handles whose entity has gone.
BlendStack* RootStackOf(Entity* entity)
{
    CoSkeleton* skeleton = entity != nullptr ? entity->GetComponent<CoSkeleton>() : nullptr;
    return skeleton != nullptr ? skeleton->GetRootBlendStack() : nullptr;
}
} // namespace

void AlignSlotInfo::DeclareAttributes(AttributeArray& list)
{
    using PhysicsAttributes::AddMember;
    AddMember<vec3>(list, "OffsetPos", QUILL_MEMBER_POSITION(AlignSlotInfo, OffsetPos));
    AddMember<vec3>(list, "OffsetOri", QUILL_MEMBER_POSITION(AlignSlotInfo, OffsetOri));
    AddMember<bool>(list, "IsRelative", QUILL_MEMBER_POSITION(AlignSlotInfo, IsRelative));
}

HrAlignToPosAction::HrAlignToPosAction(const Array<AlignSlotInfo>& slots, RsRef<AnimResource> animation)
    : m_animation(animation)
{
    m_slots = slots;
}

// A null entity is ignored and leaves m_gathered as it was, so the party is still gathered if
// nothing else is added.
void HrAlignToPosAction::AddEntity(Entity* entity)
{
    if (entity == nullptr)
        return;
    EntityRef ref;
    EntityRef::FromObject(entity, ref);
    m_entities.Add(ref);
    m_gathered = true;
}

// The order of adding decides the slots: the player takes slot 0 and the companions follow. A
// missing companion is not added, so those after it move up by one.
void HrAlignToPosAction::Gather()
{
    m_gathered = true;
    QuillRules* rules = QuillRules::GetCurrentQuill();
    if (rules == nullptr)
        return;
    if (Entity* player = rules->GetPlayerEntity(0))
        AddEntity(player);
    for (u32 i = 0; i < rules->GetCompanionCount(); ++i)
        AddEntity(rules->FindCompanionEntity(s32(i)));
}

void HrAlignToPosAction::OnActivated()
{
    if (m_entities.IsEmpty() && !m_gathered)
        Gather();
    for (u32 i = 0; i < m_entities.Count(); ++i)
    {
        Entity* entity = m_entities[i].Get();
        if (entity == nullptr)
            continue;
        if (entity->GetComponent<CoActionQueue>() == nullptr)
            entity->AddComponent(static_cast<Component*>(CoActionQueue::StaticType()->CreateInstance()));
        // Entities beyond the last slot share it: with 4 entities and 2 slots they take slots 0,
        // 1, 1 and 1. The test for an empty list also keeps Count() - 1 from wrapping round.
        if (!m_slots.IsEmpty())
            StartWalking(entity, m_slots[i < m_slots.Count() ? i : m_slots.Count() - 1]);
    }
}

void HrAlignToPosAction::StartWalking(Entity* entity, const AlignSlotInfo& slot)
{
    CoActionQueue* queue = entity->GetComponent<CoActionQueue>();
    StateMachine* machine = queue != nullptr ? queue->GetStateMachine() : nullptr;
    CoTransform* transform = entity->GetTransform();
    // Returning here also skips the animation, so an entity that cannot be moved does not walk on
    // the spot.
    if (machine == nullptr || machine->GetCurrentState() == nullptr || transform == nullptr)
        return;
    // OffsetPos is used as a world position and IsRelative is not read, so slots must be in world
    // space by now.
    const vec3 from = transform->GetWorldPosition();
    const float dx = slot.OffsetPos.x - from.x;
    const float dz = slot.OffsetPos.z - from.z;
    // Only the horizontal distance sets the time: dx 3 and dz 4 make 5 units, about 1.11 seconds
    // at 4.5 a second. A height difference adds nothing.
    const float time = std::sqrt(dx * dx + dz * dz) / kWalkSpeed;
    const quat rotation = Euler::ToQuat(Euler(slot.OffsetOri.x, slot.OffsetOri.y, slot.OffsetOri.z));
    static_cast<ComponentState*>(machine->GetCurrentState())
        ->AddAction(new AlignAction(rotation, slot.OffsetPos, time, entity));
    BlendStack* stack = RootStackOf(entity);
    AnimResource* walk = stack != nullptr ? CoLocomotionAnimation::ResolveAnim(m_animation) : nullptr;
    // Without a stack or a resolved animation the entity still moves, just without the walk
    // playing.
    if (walk != nullptr)
        stack->AddBlendNode(kWalkLayer, new BlendNode_Control(walk, true, Name::Intern("Root"), 0, false), 0.1f, 0.1f,
                            -1.0f);
}

s32 HrAlignToPosAction::Tick(float dt)
{
    (void)dt;
    if (m_entities.IsEmpty())
        return kActionSucceeded;
    bool walking = false;
    for (EntityRef& ref : m_entities)
    {
        Entity* entity = ref.Get();
        const CoActionQueue* queue = entity != nullptr ? entity->GetComponent<CoActionQueue>() : nullptr;
        if (queue != nullptr && queue->HasActions())
        {
            walking = true;
            // Skips the fade for this entity only; those that have arrived stop their walk
            // animation while others are still on their way.
            continue;
        }
        if (BlendStack* stack = RootStackOf(entity); m_animation.IsValid() && LayerPlays(stack, u32(kWalkLayer)))
            stack->FadeOutLayer(u32(kWalkLayer), 0.1f);
    }
    return walking ? kActionInProgress : kActionSucceeded;
}

// Never ends the action; only Tick reports success.
s32 HrAlignToPosAction::Think(float dt)
{
    (void)dt;
    return kActionInProgress;
}

void HrAlignToPosAction::OnDeactivated()
{
    for (EntityRef& ref : m_entities)
        if (Entity* entity = ref.Get())
            if (CoActionQueue* queue = entity->GetComponent<CoActionQueue>())
                entity->DestroyComponent(queue);
}
