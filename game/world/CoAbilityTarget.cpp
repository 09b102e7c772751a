/*
 * Drives two effects on an entity that an ability can pick: one shows that it is available, the
 * other that it is held. Hide and unhide messages, costume changes and the targeted calls start
 * and stop them through two effect handles kept per component. The character code reaches these
 * functions through hooks, so RegisterHooks has to run before it can look for a target or mark
 * one.
 */
#include "game/world/CoAbilityTarget.h"

#include "game/characters/CharacterHooks.h"
#include "game/characters/CoInventory.h"
#include "game/rules/GameRules.h"
#include "game/world/WorldObjectEffects.h"
#include "physics/PhysicsAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "render/CoRenderMesh.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"

QUILL_RTTI_DEFINE(CoAbilityTarget, Component, MemoryTag::Object, RTTICreate<CoAbilityTarget>,
                  &CoAbilityTarget::DeclareAttributes, nullptr)

void CoAbilityTarget::DeclareAttributes(AttributeArray& list)
{
#define TARGET_AT(member) QUILL_MEMBER_POSITION(CoAbilityTarget, member)
    using PhysicsAttributes::AddMember;
    AddMember<RsRef<Effect>>(list, "TargetableEffect", TARGET_AT(m_targetableEffect));
    AddMember<RsRef<Effect>>(list, "TargetedEffect", TARGET_AT(m_targetedEffect));
    AddMember<Name>(list, "CostumeAlias", TARGET_AT(m_costumeAlias));
    AddMember<float>(list, "TargetableRange", TARGET_AT(m_targetableRange));
#undef TARGET_AT
}

CoAbilityTarget::~CoAbilityTarget()
{
    // Neither stop is graceful: once the component is gone, no handle is left to end an effect
    // that still plays.
    Stop(m_targetableInstance, false);
    Stop(m_targetedInstance, false);
}

bool CoAbilityTarget::IsAlive(const EffectHandle& handle)
{
    const EffectManager* effects = EffectManager::Get();
    // A handle counts as alive only while the manager finds an instance for it, so an effect that
    // has gone can be spawned again although its handle was never cleared.
    return effects != nullptr && effects->GetInstance(handle) != nullptr;
}

void CoAbilityTarget::Stop(EffectHandle& handle, bool graceful)
{
    if (EffectManager* effects = EffectManager::Get())
        effects->StopEffect(handle, graceful);
    // The handle is dropped after a graceful stop too, so an effect that is still finishing no
    // longer counts and a new one may start beside it.
    handle = EffectHandle();
}

EffectHandle CoAbilityTarget::Spawn(const RsRef<Effect>& effect)
{
    Entity* owner = GetOwner();
    return WorldObjectEffects::SpawnAt(effect, owner, owner != nullptr ? owner->GetTransform() : nullptr);
}

void CoAbilityTarget::OnMessageReceived(Message& message)
{
    if (message.GetType() == HideMessage::StaticType())
    {
        // Set even without a targetable effect, so that one assigned while the entity is hidden
        // stays off as well.
        m_hidden = true;
        if (m_targetableEffect.IsValid())
            Stop(m_targetableInstance, true);
    }
    else if (message.GetType() == UnhideMessage::StaticType())
    {
        // Cleared before the update, which would otherwise return early.
        m_hidden = false;
        UpdateTargetableEffect(true, Name());
    }
}

void CoAbilityTarget::UpdateTargetableEffect(bool show, const Name& costumeAlias)
{
    if (!m_targetableEffect.IsValid())
        return;
    if (!show)
    {
        Stop(m_targetableInstance, true);
        return;
    }
    // Comes after the show test, so a hidden entity can still have its effect stopped.
    if (m_hidden)
        return;
    Name alias = costumeAlias;
    if (alias.IsEmpty())
    {
        GameRules* rules = GameRules::GetCurrent();
        if (CoInventory* inventory = CoInventory::Find(rules != nullptr ? rules->GetPlayerEntity(0) : nullptr))
            alias = inventory->GetEquippedCostume();
    }
    // With CostumeAlias "Fox", the alias "Fox" spawns the effect and "Bear" changes nothing. The
    // IsAlive test keeps repeated updates from stacking effects.
    if ((m_costumeAlias.IsEmpty() || m_costumeAlias == alias) && !IsAlive(m_targetableInstance))
        m_targetableInstance = Spawn(m_targetableEffect);
}

void CoAbilityTarget::OnTargeted()
{
    if (!m_targetedEffect.IsValid())
        return;
    if (!IsAlive(m_targetedInstance))
        m_targetedInstance = Spawn(m_targetedEffect);
    // Cut off rather than finished, so that the two effects do not overlap.
    Stop(m_targetableInstance, false);
}

void CoAbilityTarget::OnUntargeted()
{
    Stop(m_targetedInstance, true);
    // Goes through the usual tests, so a target that was hidden or no longer matches the costume
    // stays unmarked.
    UpdateTargetableEffect(true, Name());
}

void CoAbilityTarget::UpdateAllTargetableEffects(const Name& costumeAlias)
{
    SimulationManager* manager = SimulationManager::Get();
    SimWorld* world = manager != nullptr ? manager->GetWorld(0) : nullptr;
    if (world == nullptr)
        return;
    Array<Component*> targets(MemoryTag::Temp1);
    world->GetComponentsOfClass(StaticType(), targets);
    // An empty alias is passed on as it is; each target then looks up the first player's costume
    // itself.
    for (Component* target : targets)
        static_cast<CoAbilityTarget*>(target)->UpdateTargetableEffect(true, costumeAlias);
}

Entity* CoAbilityTarget::FindNearest(Entity* player, const Name& costumeAlias, float reach)
{
    CoTransform* self = player != nullptr ? player->GetTransform() : nullptr;
    if (self == nullptr || player->GetWorld() == nullptr)
        return nullptr;
    Array<Component*> targets(MemoryTag::Temp1);
    player->GetWorld()->GetComponentsOfClass(StaticType(), targets);
    const vec3 position = self->GetWorldPosition();
    Entity* best = nullptr;
    float bestDistance = 0.0f;
    for (Component* component : targets)
    {
        const CoAbilityTarget* target = static_cast<CoAbilityTarget*>(component);
        Entity* owner = target->GetOwner();
        CoTransform* place = owner != nullptr ? owner->GetTransform() : nullptr;
        // The aliases are compared exactly: here an empty CostumeAlias matches only an empty
        // costume, unlike in UpdateTargetableEffect.
        if (place == nullptr || owner == player || target->m_costumeAlias != costumeAlias)
            continue;
        const float distance = vec3::Distance(position, place->GetWorldPosition());
        // Both limits are inclusive. With a range of 10 and a reach of 8, a target at 9 is out and
        // one at 8 counts; one at 6 then replaces it. On a tie the first one found stays.
        if (distance <= target->m_targetableRange && distance <= reach && (best == nullptr || distance < bestDistance))
        {
            best = owner;
            bestDistance = distance;
        }
    }
    return best;
}

void CoAbilityTarget::RegisterHooks()
{
    CharacterHooks::AbilityTargetHooks hooks;
    hooks.updateTargetableEffects = &UpdateAllTargetableEffects;
    hooks.findTarget = &FindNearest;
    // The entity must not be null in this hook and the next; one without the component is ignored.
    hooks.targeted = [](Entity* entity)
    {
        if (CoAbilityTarget* target = entity->GetComponent<CoAbilityTarget>())
            target->OnTargeted();
    };
    hooks.untargeted = [](Entity* entity)
    {
        if (CoAbilityTarget* target = entity->GetComponent<CoAbilityTarget>())
            target->OnUntargeted();
    };
    CharacterHooks::SetAbilityTargetHooks(hooks);
}
