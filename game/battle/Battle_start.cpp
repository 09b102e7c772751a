/*
 * Creates the fighters of a battle in world 3 and enters them in the slot table, with the party in
 * slots 0 to 2 and enemies from 3 up. PlaceCombatants finds a combat prototype for each party
 * member, picks marker names to suit the group's size and calls SpawnActor for each fighter.
 * SpawnActor creates the entity at its marker, requires a CoBattleActor on it and, when given a
 * source entity, adds what the inventory provides. SpawnEnemy adds a single enemy by the same path
 * and then updates the battle script's actors.
 */
#include "game/battle/Battle.h"

#include "core/Log.h"
#include "game/battle/BattleScript.h"
#include "game/battle/CoBattleActor.h"
#include "game/characters/CoInventory.h"
#include "game/characters/CoOutfit.h"
#include "game/rules/QuillRules.h"
#include "reflection/RTTIPrototype.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/Prototype.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"
#include "world/DomainManager.h"

namespace
{
SimWorld* BattleWorld()
{
    // Markers are looked up in this world and SpawnActor creates entities in world 3 too, so the
    // two indices have to agree.
    SimulationManager* manager = SimulationManager::Get();
    return manager != nullptr ? manager->GetWorld(3) : nullptr;
}

// What the local player's inventory gives a party member: wearing an outfit whose costume the
// inventory knows, it fights weak and strong against that costume's two battle actor types; the
// battle item equipped for its prototype gives its attack's menu action.
void ApplyInventory(CoBattleActor& actor, const Entity* source)
{
    QuillRules* rules = QuillRules::GetCurrentQuill();
    CoInventory* inventory = rules != nullptr ? CoInventory::Find(rules->GetLocalPlayer()) : nullptr;
    if (inventory == nullptr)
        return;
    // If the outfit, its alias or the costume is missing, the actor keeps the affinities it was
    // created with.
    const CoOutfit* outfit = CoOutfit::Find(source);
    if (const Costume* costume = outfit != nullptr && !outfit->GetCostumeAlias().IsEmpty()
                                     ? inventory->FindCostume(outfit->GetCostumeAlias())
                                     : nullptr)
        actor.SetAffinities(BattleActorType(costume->trailingValues[0]), BattleActorType(costume->trailingValues[1]));
    // The item is looked up by the source's prototype name, so characters with different
    // prototypes can have different items equipped.
    const Name item = inventory->GetEquippedBattleItem(source->GetPrototypeName());
    if (const InventoryItem* held = item.IsEmpty() ? nullptr : inventory->FindItem(item))
        actor.SetAttackTextPair(held->ActionUITextPair);
}
} // namespace

Entity* Battle::CreateWorldEntity(u32 world, RTTIPrototype* prototype, const vec3& position, const quat& rotation)
{
    SimulationManager* manager = SimulationManager::Get();
    SimWorld* target = manager != nullptr ? manager->GetWorld(world) : nullptr;
    if (prototype == nullptr || target == nullptr)
        return nullptr;
    return Prototype::CreateEntity(target, prototype, DomainManager::GetKnownDomain(kKD_WorldState), true, position,
                                   rotation, 1.0f);
}

Entity* Battle::SpawnActor(const char* markerName, s32 slot, RTTIPrototype* prototype, Entity* source)
{
    SimWorld* world = BattleWorld();
    if (prototype == nullptr || world == nullptr)
        return nullptr;
    vec3 position;
    quat rotation;
    // A null marker name falls back to the spot PlaceCombatants gives a lone enemy. A marker that
    // is not found does not stop the spawn.
    const Name marker = Name::Intern(markerName != nullptr ? markerName : "Enemy2");
    if (Entity* markerEntity = world->GetNames().Find(marker))
        if (CoTransform* transform = markerEntity->GetTransform())
        {
            position = transform->GetWorldPosition();
            rotation = transform->GetWorldRotation();
        }
    Entity* entity = CreateWorldEntity(3, prototype, position, rotation);
    if (entity == nullptr)
    {
        Log::Get().Printf(kLogGame, kLogWarning, "battle: prototype for slot %d made no entity", slot);
        return nullptr;
    }
    entity->SetName(Name::Intern("BattleActor"));
    CoBattleActor* actor = CoBattleActor::Find(entity);
    if (actor == nullptr)
    {
        Log::Get().Printf(kLogGame, kLogWarning, "battle: prototype for slot %d has no CoBattleActor", slot);
        // Without the component it cannot fight or hold a slot, so the entity is destroyed instead
        // of being left in the world.
        entity->Destroy();
        return nullptr;
    }
    actor->SetHitPoints(actor->GetMaxHitPoints());
    // A slot outside the table is not an error: the entity is still made and returned, just not
    // recorded.
    if (slot >= 0 && slot < kSlotCount)
        s_record.slots[slot] = actor;
    actor->SetHome(position, rotation);
    if (source != nullptr)
    {
        actor->SetSourceEntity(source);
        ApplyInventory(*actor, source);
    }
    return entity;
}

RTTIPrototype* Battle::GetCombatPrototype(s32 member, Name& costumeName)
{
    QuillRules* rules = QuillRules::GetCurrentQuill();
    Entity* entity = nullptr;
    if (rules != nullptr)
        entity = member == 0 ? rules->GetLocalPlayer() : rules->FindCompanionEntity(member - 1);
    CoInventory* inventory = rules != nullptr ? CoInventory::Find(rules->GetLocalPlayer()) : nullptr;
    const CoOutfit* outfit = CoOutfit::Find(entity);
    if (inventory != nullptr && outfit != nullptr && !outfit->GetCostumeAlias().IsEmpty())
        if (const Costume* costume = inventory->FindCostume(outfit->GetCostumeAlias()))
        {
            const PrototypeRef& prototype =
                costume->GetCombatPrototype(outfit->IsFemale, inventory->IsCostumeUpgraded(*costume));
            // A costume may lack a combat prototype for this variant; the default below is then
            // used, and costumeName is set to match it.
            if (prototype.Get() != nullptr)
            {
                costumeName = outfit->GetCostumeAlias();
                return prototype.Get();
            }
        }
    costumeName = Name::Intern("Costume_Superhero");
    return RTTIPrototype::FindByName("Superhero");
}

void Battle::PlaceCombatants()
{
    Record& r = s_record;
    QuillRules* rules = QuillRules::GetCurrentQuill();
    const u32 companions = rules != nullptr ? rules->GetCompanionCount() : 0;
    RTTIPrototype* party[3] = {};
    Name costume;
    // The companion count leaves out the player: one companion fills entries 0 and 1, and more
    // than two are cut off at three members.
    for (u32 i = 0; i < 3 && i <= companions; ++i)
        party[i] = GetCombatPrototype(s32(i), costume);
    r.soloBattle = r.soloRequest;
    Entity* player = rules != nullptr ? rules->GetLocalPlayer() : nullptr;
    if (r.soloBattle)
    {
        // The request counts for one battle: it is copied to soloBattle and then cleared, so the
        // next battle brings companions again.
        r.soloRequest = false;
        SpawnActor("Party2", 0, party[0], player);
    }
    else if (party[2] != nullptr)
    {
        SpawnActor("Party1", 0, party[0], player);
        SpawnActor("Party2", 1, party[1], rules->FindCompanionEntity(0));
        SpawnActor("Party3", 2, party[2], rules->FindCompanionEntity(1));
    }
    else if (party[1] != nullptr)
    {
        // Two fighters take the outer markers and a lone one takes the middle. rules cannot be
        // null here, since party[1] is filled only when there is a companion.
        SpawnActor("Party1", 0, party[0], player);
        SpawnActor("Party3", 1, party[1], rules->FindCompanionEntity(0));
    }
    else
        SpawnActor("Party2", 0, party[0], player);

    // An enemy already in the first enemy slot means that the enemies were placed by other means,
    // so the stored prototypes are not used.
    if (r.slots[3] != nullptr)
        return;
    RTTIPrototype* enemies[3] = {r.enemyPrototypes[0].Get(), r.enemyPrototypes[1].Get(), r.enemyPrototypes[2].Get()};
    // The highest entry decides the layout, so prototypes have to be filled from the front. With
    // none set, SpawnActor receives null and creates nothing.
    if (enemies[2] != nullptr)
    {
        SpawnActor("Enemy1", 3, enemies[0], nullptr);
        SpawnActor("Enemy2", 4, enemies[1], nullptr);
        SpawnActor("Enemy3", 5, enemies[2], nullptr);
    }
    else if (enemies[1] != nullptr)
    {
        SpawnActor("Enemy1", 3, enemies[0], nullptr);
        SpawnActor("Enemy3", 4, enemies[1], nullptr);
    }
    else
        SpawnActor("Enemy2", 3, enemies[0], nullptr);
}

s32 Battle::SpawnEnemy(s32 slot, RTTIPrototype* prototype, const char* markerName)
{
    // -1 asks for the first free enemy slot. If all are taken it stays -1 and the range check
    // below returns it.
    if (slot == -1)
        for (s32 free = kPartySlots; free < kSlotCount && slot == -1; ++free)
            if (s_record.slots[free] == nullptr)
                slot = free;
    if (slot < kPartySlots || slot >= kSlotCount)
        return -1;
    (void)SpawnActor(markerName, slot, prototype, nullptr);
    BattleScript::UpdateActors();
    return slot;
}

bool Battle::StartTrickOrTreatBattle(Entity* door)
{
    // The hook is optional; without it, or without a door, the battle counts as not started.
    return door != nullptr && s_worldHooks.startTrickOrTreatBattle != nullptr &&
           s_worldHooks.startTrickOrTreatBattle(door);
}
