/*
 * Keeps an entity's team value, its place in the rules' team records and the collision team of its
 * physics in step. Attaching joins the record, detaching leaves it, and SetTeam moves between
 * records while attached. A physics component added later is given the team on arrival. Records
 * are looked up from the current rules at each use, so without rules the value and the physics
 * still change.
 */
#include "game/rules/CoTeam.h"

#include "game/rules/GameRules.h"
#include "physics/CoPhysics.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/RTTIType.h"
#include "reflection/TypedAttribute.h"
#include "sim/Entity.h"
#include "sim/GameplayMessages.h"

QUILL_RTTI_DEFINE(CoTeam, Component, MemoryTag::Object, RTTICreate<CoTeam>, &CoTeam::DeclareAttributes, nullptr)

namespace
{
CoPhysics* PhysicsOfTeamOwner(const Entity* entity)
{
    Component* physics = entity != nullptr ? entity->GetCached(CachedComponent::Physics) : nullptr;
    return physics != nullptr && RTTIType::IsKindOf(physics->GetType(), CoPhysics::StaticType())
               ? static_cast<CoPhysics*>(physics)
               : nullptr;
}

// Team values outside the four teams (kTEAM_Default) reach the filter as they are; it relates
// them to no one.
void GivePhysicsTeam(const Entity* entity, s32 team)
{
    if (CoPhysics* physics = PhysicsOfTeamOwner(entity))
        physics->SetCollisionTeam(u32(team));
}
} // namespace

void CoTeam::DeclareAttributes(AttributeArray& list)
{
    // Team is written through its setter, so a loaded value also moves the membership and the
    // physics; the faction is bound straight to its member.
    list.Add(new AccessorAttribute<TeamType, CoTeam>("Team", false, &CoTeam::GetTeam, &CoTeam::SetTeamValue));
    list.Add(new ReferenceAttribute<FactionType>("Faction", false, QUILL_MEMBER_POSITION(CoTeam, m_faction)));
}

Team* CoTeam::GetTeamRecord(s32 team)
{
    GameRules* rules = GameRules::GetCurrent();
    return rules != nullptr ? rules->GetTeam(team) : nullptr;
}

Team* CoTeam::GetTeamRecord(const CoTeam* component)
{
    return component != nullptr ? GetTeamRecord(component->m_team) : nullptr;
}

CoTeam* CoTeam::Find(const Entity* entity)
{
    Component* team = entity != nullptr ? entity->GetCached(CachedComponent::Team) : nullptr;
    // An empty cache entry is not taken as an answer: the entity's components are searched by type
    // too.
    if (team == nullptr && entity != nullptr)
        team = entity->GetComponent(StaticType());
    return team != nullptr && RTTIType::IsKindOf(team->GetType(), StaticType()) ? static_cast<CoTeam*>(team)
                                                                                  : nullptr;
}

void CoTeam::SetTeam(TeamType team)
{
    if (team == m_team)
        return;
    const TeamType old = m_team;
    // Stored before anyone is told, so code reached from here that asks GetTeam sees the new team.
    m_team = team;
    Entity* entity = GetOwner();
    GivePhysicsTeam(entity, team);
    // A prototype sets the team before the component is attached: the membership follows then.
    if (entity == nullptr)
        return;
    if (Team* record = GetTeamRecord(old))
        record->RemoveMember(entity);
    if (Team* record = GetTeamRecord(team))
        record->AddMember(entity);
    // Sent last, when both records are up to date; a team without a record does not stop it.
    auto* message = new TeamChangedMessage();
    message->newTeam = team;
    message->oldTeam = old;
    message->changed = true;
    message->SetSender(entity);
    Message::Deliver(message, *entity);
}

void CoTeam::OnAttached()
{
    Entity* entity = GetOwner();
    GivePhysicsTeam(entity, m_team);
    if (Team* record = GetTeamRecord(this))
        record->AddMember(entity);
}

void CoTeam::OnDetached()
{
    Entity* entity = GetOwner();
    // m_team keeps its value, so the record to leave can still be found below and a later attach
    // rejoins the same team.
    GivePhysicsTeam(entity, kTEAM_Neutral);
    if (Team* record = GetTeamRecord(this))
        record->RemoveMember(entity);
}

void CoTeam::OnComponentAdded(Component* other)
{
    if (other != nullptr && RTTIType::IsKindOf(other->GetType(), CoPhysics::StaticType()))
        static_cast<CoPhysics*>(other)->SetCollisionTeam(u32(m_team));
}
