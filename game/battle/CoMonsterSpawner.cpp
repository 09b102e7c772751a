/*
 * Runs a loop driven by Tick, which counts the cooldown down, tests whether the spawner may still
 * work and calls Spawn when the monster's ref is empty. Spawn sets the new monster's encounter
 * passive, then either activates it at once or starts the vignette, whose end arrives in
 * OnCutsceneFinished and activates it. OnMonsterDefeated feeds back into the loop by setting the
 * cooldown. The inherited ref is non-null only while a vignette is held, and the destructor relies
 * on that to know whether it must stop listening.
 */
#include "game/battle/CoMonsterSpawner.h"

#include "core/Log.h"
#include "cutscene/Cutscene.h"
#include "game/battle/CoMonsterEncounter.h"
#include "game/battle/MonsterEncounterTable.h"
#include "game/characters/CoWaypointWalking.h"
#include "game/rules/QuillRules.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/ObjectAttributeValue.h"
#include "reflection/TypedAttribute.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/Prototype.h"

#include <cstdio>

QUILL_RTTI_DEFINE(CoMonsterSpawner, Component, MemoryTag::Object, RTTICreate<CoMonsterSpawner>,
                  &CoMonsterSpawner::DeclareAttributes, nullptr)

namespace
{
const Name& MonsterRole()
{
    static const Name s_role = Name::Intern("$Monster", Name::KeepText);
    return s_role;
}
} // namespace

void CoMonsterSpawner::DeclareAttributes(AttributeArray& list)
{
#define SPAWNER_AT(member) QUILL_MEMBER_POSITION(CoMonsterSpawner, member)
    list.Add(new ReferenceAttribute<PrototypeRef>("MonsterProto", false, SPAWNER_AT(m_monsterProto)));
    list.Add(new ReferenceAttribute<bool>("Enabled", false, SPAWNER_AT(m_enabled)));
    list.Add(new ReferenceAttribute<s32>("MaxSpawns", false, SPAWNER_AT(m_maxSpawns)));
    list.Add(new ReferenceAttribute<Name>("WalkingWaypointLocBase", false, SPAWNER_AT(m_waypointBase)));
    list.Add(new ReferenceAttribute<RsRef<Cutscene>>("SpawnVignette", false, SPAWNER_AT(m_vignette)));
    list.Add(new ReferenceAttribute<RsRef<MonsterEncounterTable>>("MonsterEncounterTable", false,
                                                                  SPAWNER_AT(m_encounterTable)));
    list.Add(new ReferenceAttribute<float>("BattleCooldown", false, SPAWNER_AT(m_battleCooldown)));
    list.Add(new ReferenceAttribute<RsRef<AnimResource>>("DefaultWayptAnim", false, SPAWNER_AT(m_defaultWaypointAnim)));
    list.Add(new AccessorAttribute<Entity*, CoMonsterSpawner>("SpawnedMonster", true,
                                                              &CoMonsterSpawner::GetSpawnedMonster, nullptr));
#undef SPAWNER_AT
}

CoMonsterSpawner::~CoMonsterSpawner()
{
    Entity* monster = m_monster.Get();
    // A monster that is already waiting for its destruction must not be destroyed a second time.
    if (monster != nullptr && !monster->IsDestroyPending())
        monster->Destroy();
    m_monster.Release();
    m_monsterProto.Reset();
    if (ref != nullptr)
        if (CutsceneManager* manager = CutsceneManager::Get())
            manager->RemoveListener(this);
    ref = nullptr;
}

void CoMonsterSpawner::Tick(float dt)
{
    // Comes before the enabled test, so the cooldown also passes while the spawner is off.
    if (m_cooldown > 0.0f)
        m_cooldown -= dt; // may go below 0
    if (!m_enabled)
        return;
    Entity* owner = GetOwner();
    QuillRules* rules = QuillRules::GetCurrentQuill();
    // An accomplishment under the entity's name turns the spawner off before it can spawn,
    // whatever its limit; spawners whose entities share a name share this mark.
    if (rules != nullptr && owner != nullptr && rules->HasQuestAccomplishment(owner->GetName()))
    {
        m_enabled = false;
        return;
    }
    // A monster that disappears without OnMonsterDefeated sets no new cooldown, so the next Tick
    // may replace it at once.
    if (m_monster.Get() == nullptr)
        Spawn();
}

void CoMonsterSpawner::Spawn()
{
    // A negative limit means no limit; with a limit of 2, counts 0 and 1 pass and 2 is refused.
    // Neither m_enabled nor a living monster is tested here: Tick checks both, and another caller
    // must too, or m_monster would point to the new monster and lose track of the earlier one.
    if ((m_maxSpawns >= 0 && m_spawnCount >= m_maxSpawns) || m_cooldown > 0.0f || m_monsterProto.Get() == nullptr)
        return;
    Entity* owner = GetOwner();
    CoTransform* place = owner != nullptr ? owner->GetTransform() : nullptr;
    if (place == nullptr)
        return;
    const vec3 position = place->GetWorldPosition();
    const quat rotation = place->GetWorldRotation();
    Entity* monster = Prototype::CreateEntity(owner->GetWorld(), m_monsterProto.Get(), owner->GetDomain(), true,
                                              position, rotation, 1.0f);
    if (monster == nullptr)
        return;

    char name[kMaxMonsterName + 1];
    // The count is taken before it is raised, so the first monster of a spawner "Cave" is
    // "SpawnedMonsterCave0". A longer result is cut to fit the buffer.
    std::snprintf(name, sizeof name, "SpawnedMonster%s%i", owner->GetName().Text(), int(m_spawnCount));
    monster->SetName(Name::Intern(name));

    if (!m_waypointBase.IsEmpty())
    {
        // A walk of its own even when the prototype brought one: the spawner's waypoints are
        // the ones this place knows.
        auto* walker = new CoWaypointWalking();
        monster->AddComponent(walker);
        (void)CoWaypointWalking::AddWaypointsByBaseName(walker, m_waypointBase.Text());
        CoWaypointWalking::SetStopped(walker, true);
        if (m_defaultWaypointAnim.IsValid())
            walker->DefaultWaypointAnim = m_defaultWaypointAnim;
    }

    if (CoMonsterEncounter* encounter = monster->GetComponent<CoMonsterEncounter>())
    {
        encounter->SetSpawner(owner);
        encounter->GoPassiveNoMove();
        if (m_encounterTable.IsValid())
            encounter->SetEncounterTable(m_encounterTable);
    }

    // Must be set before either path below, because ActivateMonster finds the monster through this
    // ref.
    EntityRef::FromObject(monster, m_monster);
    ++m_spawnCount;
    // Reaching the limit only stops further spawning: the living monster stays, and its defeat is
    // still handled.
    if (m_maxSpawns >= 0 && m_spawnCount >= m_maxSpawns)
        m_enabled = false;
    Log::Get().Printf(kLogAlways, kLogTrace, "Game: spawner %s spawned %s", owner->GetName().Text(), name);

    if (!m_vignette.IsValid())
    {
        ActivateMonster();
        return;
    }
    CutsceneManager* manager = CutsceneManager::Get();
    CutsceneRef* vignette = manager != nullptr ? manager->CreateCutsceneRef(m_vignette.GetWord(), true) : nullptr;
    if (vignette == nullptr || vignette->instance == nullptr)
    {
        // Nothing would ever activate the monster: it would stand passive for good.
        Log::Get().Printf(kLogGame, kLogWarning, "spawner %s: the spawn vignette did not load; %s starts at once",
                          owner->GetName().Text(), name);
        ActivateMonster();
        return;
    }
    ref = vignette;
    vignette->instance->SetOriginPosition(position);
    vignette->instance->SetOriginRotation(rotation);
    // The cutscene's monster role is played by the entity just spawned, at the spawner's place and
    // rotation.
    vignette->instance->BindActor(monster, MonsterRole());
    manager->StartCutsceneRef(vignette);
    manager->AddListener(this);
}

void CoMonsterSpawner::ActivateMonster()
{
    // Does nothing when the monster has gone in the meantime, as may happen during a vignette, or
    // when it has no encounter component.
    Entity* monster = m_monster.Get();
    if (CoMonsterEncounter* encounter = monster != nullptr ? monster->GetComponent<CoMonsterEncounter>() : nullptr)
        encounter->GoIdle();
}

void CoMonsterSpawner::OnCutsceneFinished()
{
    if (CutsceneManager* manager = CutsceneManager::Get())
        manager->RemoveListener(this);
    ref = nullptr;
    ActivateMonster();
}

void CoMonsterSpawner::OnMonsterDefeated()
{
    m_cooldown = m_battleCooldown;
    Entity* owner = GetOwner();
    QuillRules* rules = QuillRules::GetCurrentQuill();
    // Only a limit of exactly 1 is remembered; a limit of 3 records nothing, even after the last
    // defeat.
    if (m_maxSpawns == 1 && rules != nullptr && owner != nullptr && !rules->HasQuestAccomplishment(owner->GetName()))
        rules->AddQuestAccomplishment(owner->GetName());
}
