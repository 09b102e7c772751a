#pragma once

#include "anim/data/AnimResource.h"
#include "core/EntityRef.h"
#include "core/Name.h"
#include "cutscene/CutsceneManager.h"
#include "game/characters/Costume.h"
#include "reflection/RsRef.h"
#include "sim/Component.h"

class Cutscene;
class MonsterEncounterTable;

// An invisible spawn point that keeps one roaming monster alive while it is enabled: it makes the
// monster from its prototype at its own place, names it "SpawnedMonster<spawner><n>", gives it
// the spawner's waypoint walk and encounter table, optionally introduces it with a cutscene
// (the monster stays passive until that ends) and activates it. A won battle against the monster
// starts the cooldown before the next one; a spawner limited to one monster remembers its defeat
// in the rules' quest accomplishments (keyed by its entity's name), so it stays off after a
// reload. Destroying the spawner destroys its living monster. Main thread, in its world's step.
class CoMonsterSpawner final : public Component, public CutsceneManager::CutsceneListener
{
    QUILL_RTTI(CoMonsterSpawner)
public:
    // The monster's name holds at most this many characters.
    static constexpr u32 kMaxMonsterName = 63;

    CoMonsterSpawner() = default;
    ~CoMonsterSpawner() override;
    CoMonsterSpawner(const CoMonsterSpawner&) = delete;
    CoMonsterSpawner& operator=(const CoMonsterSpawner&) = delete;

    void Tick(float dt) override;
    // Makes one monster unless the limit is reached, the cooldown runs or there is no prototype.
    void Spawn();
    // The spawned monster's encounter leaves its passive state for Idle.
    void ActivateMonster();
    // The spawned monster lost a battle to the party.
    void OnMonsterDefeated();
    // The spawn vignette ended.
    void OnCutsceneFinished() override;

    // The spawned monster's entity; null when there is none or it is gone.
    Entity* GetSpawnedMonster() const { return const_cast<EntityRef&>(m_monster).Get(); }
    bool IsEnabled() const { return m_enabled; }
    s32 GetSpawnCount() const { return m_spawnCount; }
    float GetCooldownRemaining() const { return m_cooldown; }

    static void DeclareAttributes(AttributeArray& list);

private:
    PrototypeRef m_monsterProto;
    bool m_enabled = false;
    s32 m_maxSpawns = -1;
    Name m_waypointBase;
    RsRef<Cutscene> m_vignette;
    RsRef<MonsterEncounterTable> m_encounterTable;
    float m_battleCooldown = 15.0f;
    RsRef<AnimResource> m_defaultWaypointAnim;

    EntityRef m_monster;
    s32 m_spawnCount = 0;
    float m_cooldown = 0.0f;
};
