/*
 * Brings dead entities back, or reloads the checkpoint, from two lists: places to respawn and
 * records of registered entities. Registering an entity makes the rules listen to it; its
 * KilledMessage starts the record's timer, and UpdateRespawners counts that down. When it runs
 * out, the record either makes a new entity at the first fitting point or requests a reload. A
 * respawned entity gets a fresh record and the old one is removed, so records are handled by index
 * and references to them are short-lived.
 */
#include "game/rules/CoTeam.h"
#include "game/rules/GameRules.h"
#include "input/control/CoController.h"
#include "reflection/RTTIPrototype.h"
#include "reflection/RTTIType.h"
#include "render/PostProcess.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/GameplayMessages.h"
#include "sim/Prototype.h"
#include "sim/SimulationManager.h"
#include "world/Domain.h"
#include "world/DomainManager.h"

#include <algorithm>
#include <cmath>

namespace
{
const Name& PlayerPointKind()
{
    static const Name s_player = Name::Intern("Player");
    return s_player;
}

// Walks from the prototype to its bases, so a point whose kind names a base also serves everything
// derived from it. A null prototype matches nothing.
bool PrototypeChainHasName(const RTTIPrototype* prototype, const Name& kind)
{
    for (; prototype != nullptr; prototype = prototype->GetBase())
        if (prototype->GetPrototypeName() == kind)
            return true;
    return false;
}
} // namespace

void GameRules::SetRespawnPoint(const vec3& position, const quat& orientation, const Name& kind, s32 team,
                                s32 playerIndex)
{
    // A playerIndex of -1 matches a stored point of any index, and that point keeps its own index.
    // With a point for team 1 and player 2, a call for team 1 and -1 moves that point instead of
    // adding one.
    for (RespawnPoint& point : m_respawnPoints)
        if (point.team == team && point.kind == kind && (playerIndex == -1 || point.playerIndex == playerIndex))
        {
            point.position = position;
            point.orientation = orientation;
            return;
        }
    m_respawnPoints.Add(RespawnPoint{position, orientation, kind, team, playerIndex});
}

void GameRules::SetPlayerRespawnPoint(s32 slot, const vec3& position)
{
    const Entity* player = GetPlayerEntity(slot);
    if (player == nullptr)
        return;
    // A player without a team component keeps a point that serves its slot on any team.
    const CoTeam* teamComponent = CoTeam::Find(player);
    const s32 team = teamComponent != nullptr ? s32(teamComponent->GetTeam()) : -1;
    // The slot must match exactly here, and a known point keeps its orientation; only the position
    // changes.
    for (RespawnPoint& point : m_respawnPoints)
        if (point.kind == PlayerPointKind() && point.team == team && point.playerIndex == slot)
        {
            point.position = position;
            return;
        }
    m_respawnPoints.Add(RespawnPoint{position, quat(), PlayerPointKind(), team, slot});
}

// The first fitting point in list order wins, not the closest match. A team of -1 on either side,
// an empty kind or a point's playerIndex of -1 fits everything. With points (team 1, player 2) and
// then (team -1, player -1) of empty kind, team 1 and player 0 gets the second.
const RespawnPoint* GameRules::FindRespawnPoint(s32 team, const RTTIPrototype* prototype, s32 playerIndex) const
{
    for (const RespawnPoint& point : m_respawnPoints)
    {
        const bool teamFits = team == -1 || point.team == -1 || point.team == team;
        const bool kindFits = point.kind.IsEmpty() || PrototypeChainHasName(prototype, point.kind);
        const bool playerFits = point.playerIndex == -1 || point.playerIndex == playerIndex;
        if (teamFits && kindFits && playerFits)
            return &point;
    }
    return nullptr;
}

void GameRules::RemoveAllRespawnPoints() { m_respawnPoints.Resize(0); }

void GameRules::RecordPlayerStarts()
{
    for (u32 slot = 0; slot < m_players.Count(); ++slot)
        if (Entity* player = m_players[slot].Get())
            if (CoTransform* transform = CoTransform::Find(player))
                SetPlayerRespawnPoint(s32(slot), transform->GetWorldPosition());
}

s32 GameRules::FindRespawner(const Entity* entity) const
{
    if (entity == nullptr || entity->GetHandle() < 0)
        return -1;
    for (u32 i = 0; i < m_respawners.Count(); ++i)
        if (m_respawners[i].entity.Index() == entity->GetHandle())
            return s32(i);
    return -1;
}

void GameRules::RegisterForRespawn(Entity* entity, s32 playerIndex, float delay, bool reloadOnDeath)
{
    if (entity == nullptr)
        return;
    // An entity already registered only has its delay and reload choice changed. Its player index,
    // team and domain stay as first recorded, and the listener is not added twice.
    const s32 known = FindRespawner(entity);
    if (known >= 0)
    {
        m_respawners[u32(known)].delay = delay;
        m_respawners[u32(known)].reloadOnDeath = reloadOnDeath ? 1 : 0;
        return;
    }
    Respawner respawner;
    respawner.prototypeName = entity->GetPrototypeName();
    const CoTeam* team = CoTeam::Find(entity);
    respawner.team = team != nullptr ? s32(team->GetTeam()) : -1;
    respawner.playerIndex = playerIndex;
    EntityRef::FromObject(entity, respawner.entity);
    respawner.prototype = RTTIPrototype::FindByName(respawner.prototypeName);
    // The domain is kept by name and looked up again when the entity is remade.
    if (const Domain* domain = entity->GetDomain())
        respawner.domainName = domain->GetName();
    respawner.delay = delay;
    respawner.reloadOnDeath = reloadOnDeath ? 1 : 0;
    m_respawners.Add(respawner);
    // Listeners hear the entity's messages before its components do.
    entity->AddMessageListener(this);
}

void GameRules::SetLoadCheckpointOnDeath(Entity* entity, s32 playerIndex, bool reload)
{
    // An entity registered from here has no delay, so its death is acted on in the next
    // UpdateRespawners.
    const s32 known = FindRespawner(entity);
    if (known >= 0)
        m_respawners[u32(known)].reloadOnDeath = reload ? 1 : 0;
    else
        RegisterForRespawn(entity, playerIndex, 0.0f, reload);
}

// The listener is removed only while the record is alive, since OnMessageReceived already removed
// it at death. Without keepOrder the last record takes the freed index, so indices held by a
// caller may then name another record.
void GameRules::DropRespawner(u32 index, bool keepOrder)
{
    Respawner& respawner = m_respawners[index];
    if (respawner.timer == Respawner::kAlive)
        if (Entity* entity = respawner.entity.Get())
            entity->RemoveMessageListener(this);
    if (keepOrder)
        m_respawners.RemoveAt(index);
    else
        m_respawners.RemoveAtSwap(index);
}

void GameRules::DeregisterEntity(Entity* entity)
{
    const s32 known = FindRespawner(entity);
    if (known >= 0)
        DropRespawner(u32(known), false);
}

void GameRules::DeregisterPrototype(const Name& prototypeName)
{
    // Drops one record at most, the one with the highest index, even if several share the
    // prototype name.
    for (u32 i = m_respawners.Count(); i-- > 0;)
        if (m_respawners[i].prototypeName == prototypeName)
        {
            DropRespawner(i, false);
            return;
        }
}

void GameRules::RemoveAllRespawners()
{
    while (m_respawners.Count() != 0)
        DropRespawner(0, true);
}

bool GameRules::IsRegisteredForRespawn(const Entity* entity) const { return FindRespawner(entity) >= 0; }

bool GameRules::IsAwaitingRespawn(const Entity* entity) const
{
    const s32 known = FindRespawner(entity);
    // A dead entity whose record asks for a reload does not count, as no new entity will be made
    // for it.
    return known >= 0 && !m_respawners[u32(known)].reloadOnDeath && m_respawners[u32(known)].timer != Respawner::kAlive;
}

void GameRules::OnMessageReceived(Message& message)
{
    // The sender of a death message is the entity that died.
    if (!RTTIType::IsKindOf(message.GetType(), KilledMessage::StaticType()))
        return;
    Entity* dead = message.GetSender();
    const s32 known = FindRespawner(dead);
    if (known < 0)
        return;
    // A second death message must not restart the timer, so listening ends with the first.
    dead->RemoveMessageListener(this);
    Respawner& respawner = m_respawners[u32(known)];
    respawner.timer = respawner.delay;
    if (!respawner.reloadOnDeath)
        return;
    // The screen goes dark over the second half of the wait for the reload.
    if (PostProcess* post = PostProcess::Get())
    {
        // With a delay of 4 this passes 2 and about 0.5; with a delay of 0 it passes 0 and about
        // 100000. The inner max keeps the divisor above zero.
        const float half = respawner.delay * 0.5f;
        post->StartFadeOut(half, std::fabs(1.0f / std::max(respawner.delay - half - 0.00001f, 0.00001f)));
    }
}

Entity* GameRules::MakeRespawned(const Respawner& respawner)
{
    RTTIPrototype* prototype = RTTIPrototype::FindByName(respawner.prototypeName);
    if (prototype == nullptr)
        return nullptr;
    const RespawnPoint* point = FindRespawnPoint(respawner.team, prototype, respawner.playerIndex);
    // Without a point the domain stays null, so the check below also protects the reads through
    // point.
    Domain* domain = point != nullptr ? DomainManager::FindDomain(respawner.domainName) : nullptr;
    SimulationManager* manager = SimulationManager::Get();
    SimWorld* world = manager != nullptr ? manager->GetWorld(0) : nullptr;
    if (domain == nullptr || world == nullptr)
        return nullptr;
    Entity* made =
        Prototype::CreateEntity(world, prototype, domain, true, point->position, point->orientation, 1.0f);
    if (made == nullptr)
        return nullptr;
    // The record may move while the new entity registers: copy what the calls need first.
    EntityRef oldRef = respawner.entity;
    const s32 team = respawner.team;
    const s32 playerIndex = respawner.playerIndex;
    const float delay = respawner.delay;
    const bool reload = respawner.reloadOnDeath != 0;
    const u8 flag = respawner.flag;
    OnEntityRespawned(oldRef.Get(), made, team, flag);
    RegisterForRespawn(made, playerIndex, delay, reload);
    return made;
}

void GameRules::OnEntityRespawned(Entity* oldEntity, Entity* newEntity, s32 team, u8 flag)
{
    // The old entity's controller hears of it; one without a controller hands the news to the new one's.
    CoController* controller = oldEntity != nullptr ? CoController::Find(oldEntity) : nullptr;
    if (controller == nullptr)
        controller = CoController::Find(newEntity);
    if (controller != nullptr)
        controller->SetFocusEntity(oldEntity, newEntity, team, flag);
}

// An unregistered entity is returned unchanged. Otherwise the result is the new entity, or null if
// none could be made, and the old record is dropped in both cases.
Entity* GameRules::RespawnNow(Entity* entity)
{
    const s32 known = FindRespawner(entity);
    if (known < 0)
        return entity;
    Entity* made = MakeRespawned(m_respawners[u32(known)]);
    // The new entity's respawner was appended: the old one keeps its index.
    DropRespawner(u32(known), true);
    return made;
}

// New records are appended above the current index, so they are not counted down in the same pass.
// The inner check covers a list that got shorter during an update.
void GameRules::UpdateRespawners(float dt)
{
    // From the last to the first, so that removing the current one skips no other.
    for (u32 i = m_respawners.Count(); i-- > 0;)
        if (i < m_respawners.Count())
            UpdateRespawner(m_respawners[i], dt, i);
}

void GameRules::UpdateRespawner(Respawner& respawner, float dt, u32 index)
{
    if (respawner.timer == Respawner::kAlive)
        return;
    // With a delay of 1.0 and steps of 0.4 the timer goes 0.6, 0.2, -0.2 and fires on the third
    // step.
    respawner.timer -= dt;
    if (respawner.timer > 0.0f)
        return;
    if (respawner.reloadOnDeath)
    {
        // SaveCheckpoint does nothing once m_reloadRequest is set, so it comes before
        // RequestReload. Kind 0 is not a player kind, so the record keeps the last checkpoint's
        // position rather than the place of death.
        SaveCheckpoint(0);
        m_respawners.RemoveAt(index);
        RequestReload();
        return;
    }
    // The new entity's registration may move the array: the record is not touched after it.
    (void)MakeRespawned(respawner);
    // The listener went at death, so a plain removal is enough. The index still holds because new
    // records are appended. The record goes even if nothing was made, so there is no second try.
    m_respawners.RemoveAt(index);
}
