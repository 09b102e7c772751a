/*
 * Blends one climate, audio environment and modifier set over a group of environment triggers.
 * Tick joins the members it has not joined yet, sums the local player's edge factors over the
 * occupied ones and hands the capped sum to m_overrides as their weight. The triggers call back
 * through OnTriggerVolumeChanged, which keeps the occupant counts Tick relies on and removes the
 * overrides once no member is occupied. Replacing the trigger list or detaching unregisters first,
 * so that no trigger goes on calling a listener that has forgotten it.
 */
#include "game/world/CoMetaEnvironment.h"

#include "game/rules/EnvironmentManager.h"
#include "game/rules/QuillRules.h"
#include "game/world/CoEnvironmentTrigger.h"
#include "reflection/AttributeModifier.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/ObjectAttributeValue.h"
#include "reflection/TypedAttribute.h"
#include "sim/Entity.h"
#include "world/environment/AudioEnvironment.h"
#include "world/environment/Climate.h"

#include <cmath>

QUILL_RTTI_DEFINE(CoMetaEnvironment, Component, MemoryTag::Object, RTTICreate<CoMetaEnvironment>,
                  &CoMetaEnvironment::DeclareAttributes, nullptr)

CoMetaEnvironment::CoMetaEnvironment()
    : m_members(MemoryTag::Object), m_postModifiers(MemoryTag::Object), m_fogModifiers(MemoryTag::Object),
      m_perfModifiers(MemoryTag::Object)
{
}

CoMetaEnvironment::~CoMetaEnvironment()
{
    // The overrides are removed while the modifier lists given to the scene are still intact, so
    // this stays ahead of the DestroyModifiers calls.
    m_overrides.Remove();
    Unregister();
    DestroyModifiers(m_postModifiers);
    DestroyModifiers(m_fogModifiers);
    DestroyModifiers(m_perfModifiers);
}

void CoMetaEnvironment::DeclareAttributes(AttributeArray& list)
{
    using Self = CoMetaEnvironment;
    list.Add(new AccessorAttribute<Array<EntityRef>, Self>("EnvironmentTriggers", false,
                                                           &Self::GetEnvironmentTriggers,
                                                           &Self::SetEnvironmentTriggers));
    list.Add(new ReferenceAttribute<RsRef<Climate>>("ClimateOverride", false,
                                                    QUILL_MEMBER_POSITION(Self, m_climateOverride)));
    list.Add(new ReferenceAttribute<RsRef<AudioEnvironment>>("AudioEnvironment", false,
                                                             QUILL_MEMBER_POSITION(Self, m_audioEnvironment)));
    list.Add(new ReferenceAttribute<Array<AttributeModifier*>>("PostModifiers", false,
                                                               QUILL_MEMBER_POSITION(Self, m_postModifiers)));
    list.Add(new ReferenceAttribute<Array<AttributeModifier*>>("FogModifiers", false,
                                                               QUILL_MEMBER_POSITION(Self, m_fogModifiers)));
    list.Add(new ReferenceAttribute<Array<AttributeModifier*>>("PerfModifiers", false,
                                                               QUILL_MEMBER_POSITION(Self, m_perfModifiers)));
}

Array<EntityRef> CoMetaEnvironment::GetEnvironmentTriggers() const
{
    Array<EntityRef> triggers(MemoryTag::Object);
    for (const Member& member : m_members)
        triggers.Add(member.trigger);
    return triggers;
}

void CoMetaEnvironment::SetEnvironmentTriggers(const Array<EntityRef>& triggers)
{
    // Unregister finds the old triggers through m_members, so it has to run before the list is
    // freed.
    Unregister();
    m_members.Free();
    for (const EntityRef& trigger : triggers)
    {
        Member& member = m_members[m_members.AddDefault()];
        member.trigger = trigger;
    }
}

CoEnvironmentTrigger* CoMetaEnvironment::TriggerOf(Member& member)
{
    Entity* entity = member.trigger.Get();
    return entity != nullptr ? entity->GetComponent<CoEnvironmentTrigger>() : nullptr;
}

void CoMetaEnvironment::Unregister()
{
    // A member whose entity or trigger component is gone has nothing to be removed from and is
    // only marked.
    for (Member& member : m_members)
    {
        if (member.registered)
            if (CoEnvironmentTrigger* trigger = TriggerOf(member))
                trigger->RemoveListener(this);
        member.registered = false;
    }
}

void CoMetaEnvironment::Tick(float dt)
{
    (void)dt;
    // A reference that does not resolve yet stays unregistered and is tried again on the next
    // tick.
    for (Member& member : m_members)
        if (!member.registered && member.trigger.Get() != nullptr)
        {
            if (CoEnvironmentTrigger* trigger = TriggerOf(member))
            {
                trigger->AddListener(this);
                // Whoever was inside before this listener joined is counted here; later changes
                // arrive as differences on top of this number.
                member.occupants = s32(trigger->GetOccupants().Count());
            }
            // Set even when the entity has no trigger component, so such a member is not looked up
            // again by this loop.
            member.registered = true;
        }

    QuillRules* rules = QuillRules::GetCurrentQuill();
    Entity* local = rules != nullptr ? rules->GetLocalPlayer() : nullptr;
    float a = 0.0f;
    bool counted = false;
    // The count takes in anyone the trigger holds, while the weight comes from the local player:
    // another occupant is enough to keep the overrides in place.
    for (Member& member : m_members)
        if (CoEnvironmentTrigger* trigger = TriggerOf(member); trigger != nullptr && member.occupants != 0)
        {
            a += trigger->GetEdgeFactor(local);
            counted = true;
        }
    if (!counted)
    {
        m_overrides.Remove();
        return;
    }
    // Factors of 0.7 and 0.6 in two overlapping members add up to 1.3 and give 1; 0.3 and 0.4 give
    // 0.7.
    a = std::fmin(a, 1.0f);
    // Pushed the first time; after that only the weights follow the player.
    if (EnvironmentManager* environment = EnvironmentManager::Get())
    {
        // Once the overrides have been removed because the zone was empty, these checks find them
        // missing and push them again.
        if (!environment->HasClimate(m_overrides.climate) && m_climateOverride.IsValid())
            environment->PushClimate(m_overrides.climate, m_climateOverride.GetWord(), a);
        if (!environment->HasAudioEnvironment(m_overrides.audio) && m_audioEnvironment.IsValid())
            environment->PushAudioEnvironment(m_overrides.audio, m_audioEnvironment.GetWord(), a);
    }
    SceneGraph* scene = SceneGraph::Get();
    if (scene != nullptr && !scene->HasModifierSet(m_overrides.modifiers))
        scene->AddModifierSet(m_postModifiers, m_overrides.modifiers, m_fogModifiers, m_perfModifiers, a, false);
    m_overrides.SetWeight(a);
}

void CoMetaEnvironment::OnTriggerVolumeChanged(CoTriggerVolume* volume, const Array<OverlapHit>& entered,
                                               const Array<OverlapHit>& left)
{
    bool anyone = false;
    for (Member& member : m_members)
    {
        // Counts move by the difference: 1 occupant, with 2 entering and 1 leaving, becomes 2. A
        // member whose entity is gone is set to 0, as its count can no longer be brought down by
        // leavers.
        Entity* entity = member.trigger.Get();
        if (entity == nullptr)
            member.occupants = 0;
        else if (entity->GetComponent<CoEnvironmentTrigger>() == volume)
            member.occupants += s32(entered.Count()) - s32(left.Count());
        anyone = anyone || member.occupants != 0;
    }
    // Removing here takes the overrides away without waiting for the next Tick.
    if (!anyone)
        m_overrides.Remove();
}

void CoMetaEnvironment::OnDetached()
{
    m_overrides.Remove();
    Unregister();
    // With the list freed after Unregister, the destructor's own Unregister has no member left to
    // visit.
    m_members.Free();
    DestroyModifiers(m_postModifiers);
    DestroyModifiers(m_fogModifiers);
    DestroyModifiers(m_perfModifiers);
    Component::OnDetached();
}
