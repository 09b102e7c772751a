/*
 * Keeps a table from player name to spawned effect instance. NotifyListeners adds an entry when a
 * player enters and removes it on leaving, while Tick walks the table and moves, respawns or stops
 * each instance according to the player's speed. A stop for standing still leaves the entry in
 * place, so the table records who is being followed, not whose effect is playing. Both the first
 * spawn and later respawns go through SpawnOn.
 */
#include "game/world/CoEffectVolume.h"

#include "effects/Effect.h"
#include "physics/CoPhysicsCharacter.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"

#include <cmath>

QUILL_RTTI_DEFINE(CoEffectVolume, CoPlayerTrigger, MemoryTag::Object, RTTICreate<CoEffectVolume>,
                  &CoEffectVolume::DeclareAttributes, nullptr)

CoEffectVolume::CoEffectVolume() : CoPlayerTrigger(false), m_running(MemoryTag::Object)
{
}

CoEffectVolume::~CoEffectVolume()
{
    // Without a manager there is nothing to stop. The false means the effects are not left to
    // finish by themselves, whatever m_finish says.
    if (EffectManager* effects = EffectManager::Get())
        for (const auto& entry : m_running)
            if (effects->GetInstance(entry.value.handle) != nullptr)
                effects->StopEffect(entry.value.handle, false);
}

void CoEffectVolume::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<RsRef<Effect>>("LoopingEffect", false,
                                                   QUILL_MEMBER_POSITION(CoEffectVolume, m_loopingEffect)));
}

EffectHandle CoEffectVolume::GetPlayerEffect(const Name& playerName) const
{
    // A player standing still keeps the entry, so the returned handle can belong to an instance
    // that has already ended.
    const RunningEffect* running = m_running.Find(playerName);
    return running != nullptr ? running->handle : EffectHandle();
}

EffectHandle CoEffectVolume::SpawnOn(Entity* player)
{
    EffectManager* effects = EffectManager::Get();
    if (effects == nullptr)
        return EffectHandle();
    EffectSpawn spawn;
    spawn.effect = m_loopingEffect;
    // The spawn starts from the volume's placement, with the player as parent and target; Tick
    // puts the instance at the player's transform while the player moves.
    spawn.position = GetWorldPosition();
    spawn.rotation = GetWorldRotation();
    spawn.worldIndex = GetOwner() != nullptr && GetOwner()->GetWorld() != nullptr ? GetOwner()->GetWorld()->GetIndex()
                                                                                   : 0;
    spawn.parent = player->GetTransform();
    spawn.target = player->GetHandle();
    return effects->SpawnEffect(spawn);
}

void CoEffectVolume::NotifyListeners(const Array<OverlapHit>& entered, const Array<OverlapHit>& left)
{
    CoPlayerTrigger::NotifyListeners(entered, left);
    if (!m_loopingEffect.IsValid())
        return;
    // The name check keeps a player who already has an entry from getting a second effect. The
    // entry is stored even if the spawn gave an empty handle, and Tick then tries again once the
    // player moves.
    for (OverlapHit hit : entered)
        if (Entity* player = hit.entity.Get(); player != nullptr && m_running.Find(player->GetName()) == nullptr)
        {
            RunningEffect running;
            running.handle = SpawnOn(player);
            running.player = hit.entity;
            m_running.Set(player->GetName(), running);
        }
    EffectManager* effects = EffectManager::Get();
    for (OverlapHit hit : left)
        if (Entity* player = hit.entity.Get())
            if (const RunningEffect* running = m_running.Find(player->GetName()))
            {
                // The stop has to come before the removal, because running points into the table
                // entry that Remove takes away.
                if (effects != nullptr)
                    effects->StopEffect(running->handle, m_finish);
                (void)m_running.Remove(player->GetName());
            }
}

void CoEffectVolume::Tick(float dt)
{
    EffectManager* effects = EffectManager::Get();
    if (effects != nullptr)
        for (auto& entry : m_running)
        {
            RunningEffect& running = entry.value;
            Entity* player = running.player.Get();
            if (player == nullptr)
                continue;
            const CoPhysicsCharacter* body = player->GetComponent<CoPhysicsCharacter>();
            const vec3 velocity = body != nullptr ? body->GetVelocity() : vec3();
            // Vertical speed counts too, so a falling player is moving. A velocity of (3, 0, 4)
            // gives 5; only a speed of exactly 0 takes the stop branch.
            const float speed = std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y + velocity.z * velocity.z);
            if (speed > 0.0f)
            {
                EffectInstanceBase* instance = effects->GetInstance(running.handle);
                // A new instance is spawned only once the old one no longer exists; until then the
                // old one is moved along.
                if (instance == nullptr)
                {
                    running.handle = SpawnOn(player);
                    instance = effects->GetInstance(running.handle);
                }
                if (instance != nullptr && player->GetTransform() != nullptr)
                    EffectManager::MoveInstance(player->GetTransform()->GetWorldRotation(),
                                                player->GetTransform()->GetWorldPosition(), *instance);
            }
            else if (effects->GetInstance(running.handle) != nullptr)
                effects->StopEffect(running.handle, m_finish);
        }
    // Runs after the loop, so entries and exits handled by the base tick cannot change m_running
    // while it is being iterated.
    CoPlayerTrigger::Tick(dt);
}
