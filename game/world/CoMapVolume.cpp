/*
 * Turns a player trigger into a map area that tells the rules which area the player is in and the
 * inventory which secrets lie there. A player's entry reaches NotifyListeners, which unlocks the
 * area's map item and enters the area in the rules, then gathers the secrets inside it. They go to
 * the inventory as two lists, costume prizes and the rest, both filed under the map item's alias.
 * CoMapSecret only marks entities so that the search can find them.
 */
#include "game/world/CoMapVolume.h"

#include "app/script/ScriptFunctionTable.h"
#include "app/script/ScriptLibraries.h"
#include "game/characters/CoControllerQuillPlayer.h"
#include "game/characters/CoInventory.h"
#include "game/rules/QuillRules.h"
#include "game/world/CoTreasure.h"
#include "physics/PhysicsAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/RsBuiltinTypes.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"

#include <lua.hpp>

QUILL_RTTI_DEFINE(CoMapVolume, CoPlayerTrigger, MemoryTag::Object, RTTICreate<CoMapVolume>,
                  &CoMapVolume::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(CoMapSecret, Component, MemoryTag::Object, RTTICreate<CoMapSecret>, nullptr, nullptr)

namespace
{
bool IsCostumeItemType(InventoryItemType type)
{
    return type == kIIT_Costume || type == kIIT_CostumePattern || type == kIIT_CostumePiece ||
           type == kIIT_CostumeUpgradePiece;
}

// A chest whose loaded prize is a costume or a part of one; a prize not set or not loaded is not.
bool HoldsCostumePrize(Entity* entity)
{
    // An entity without a chest also ends up as false, so it is listed among the ordinary secrets.
    const CoTreasure* chest = entity->GetComponent<CoTreasure>();
    const InventoryItemResource* prize = chest != nullptr ? chest->ResolvePrize() : nullptr;
    return prize != nullptr && IsCostumeItemType(prize->ItemType);
}

SimWorld* MainWorld()
{
    SimulationManager* manager = SimulationManager::Get();
    return manager != nullptr ? manager->GetWorld(0) : nullptr;
}

int ScriptGetCurrentMapAlias(lua_State* state)
{
    // The function takes no arguments; a call with any, or one made while no area is current,
    // returns no value.
    if (lua_gettop(state) != 0)
        return 0;
    QuillRules* rules = QuillRules::GetCurrentQuill();
    Entity* area = rules != nullptr ? rules->GetCurrentMapVolume() : nullptr;
    CoMapVolume* volume = area != nullptr ? area->GetComponent<CoMapVolume>() : nullptr;
    if (volume == nullptr)
        return 0;
    lua_pushstring(state, volume->GetMapAlias().Text());
    return 1;
}
} // namespace

void CoMapVolume::DeclareAttributes(AttributeArray& list)
{
    PhysicsAttributes::AddMember<RsRef<InventoryItemResource>>(list, "MapItem",
                                                               QUILL_MEMBER_POSITION(CoMapVolume, m_mapItem));
}

void CoMapVolume::RegisterScriptFunctions()
{
    // Guards against appending the same script function twice when this is called again.
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    AppendScriptFunction(ScriptLibrary::Game, "GetCurrentMapAlias", &ScriptGetCurrentMapAlias);
}

void CoMapVolume::ResolveMapAlias()
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    // If the item cannot be fetched the alias keeps its earlier value.
    if (m_mapItem.IsValid() && rows != nullptr)
        if (const InventoryItemResource* item = static_cast<const InventoryItemResource*>(
                rows->Request(m_mapItem.GetRow(), &Rs_BuiltinType(RsBuiltinType::InventoryItemResource), 1000, false,
                              false, false)))
            m_mapAlias = item->ItemAlias;
    // Set even after a failed request, so GetMapAlias does not ask again at each call. The two
    // update methods call ResolveMapAlias directly and so do try again.
    m_aliasResolved = true;
}

const Name& CoMapVolume::GetMapAlias()
{
    if (!m_aliasResolved)
        ResolveMapAlias();
    return m_mapAlias;
}

bool CoMapVolume::AreaContains(Entity* entity)
{
    QuillRules* rules = QuillRules::GetCurrentQuill();
    CoTransform* transform = entity != nullptr ? entity->GetTransform() : nullptr;
    if (rules == nullptr || transform == nullptr)
        return false;
    const vec3 position = transform->GetWorldPosition();
    // A copy: the list is the rules' and may be gathered anew while it is walked.
    Array<EntityRef> volumes(MemoryTag::Gameplay);
    volumes.Assign(rules->GetMapVolumes());
    for (EntityRef& ref : volumes)
    {
        Entity* owner = ref.Get();
        CoMapVolume* volume = owner != nullptr ? owner->GetComponent<CoMapVolume>() : nullptr;
        // The first area in the rules' order that holds the point owns it, even when others
        // overlap it. If A stands before B and both contain a chest, A gets true and B false, so
        // the chest is listed under one map only.
        if (volume != nullptr && volume->ContainsPoint(position))
            return volume == this;
    }
    return false;
}

void CoMapVolume::CollectSecrets(bool costumePieces, Array<Name>& out)
{
    SimWorld* world = MainWorld();
    if (world == nullptr)
        return;
    Array<Component*> secrets(MemoryTag::Temp1);
    world->GetComponentsOfClass(CoMapSecret::StaticType(), secrets);
    for (Component* secret : secrets)
    {
        Entity* entity = secret->GetOwner();
        // The flag splits the secrets in two: true keeps only costume prizes, false keeps all
        // others, so no secret passes both calls. The area test walks the volumes and therefore
        // comes last.
        if (entity == nullptr || HoldsCostumePrize(entity) != costumePieces || !AreaContains(entity))
            continue;
        out.Add(entity->GetName());
    }
}

void CoMapVolume::UpdateMapSecrets()
{
    ResolveMapAlias();
    // The list is built from scratch and handed over even when empty, so an area without ordinary
    // secrets still reports that to the inventory.
    Array<Name> names(MemoryTag::Gameplay);
    CollectSecrets(false, names);
    QuillRules* rules = QuillRules::GetCurrentQuill();
    if (CoInventory* inventory = rules != nullptr ? CoInventory::Find(rules->GetPlayerEntity(0)) : nullptr)
        inventory->SetMapSecrets(m_mapAlias, names);
}

void CoMapVolume::UpdateMapCostumePieces()
{
    ResolveMapAlias();
    Array<Name> names(MemoryTag::Gameplay);
    // The same steps as for the secrets, but with the flag that picks costume prizes.
    CollectSecrets(true, names);
    QuillRules* rules = QuillRules::GetCurrentQuill();
    if (CoInventory* inventory = rules != nullptr ? CoInventory::Find(rules->GetPlayerEntity(0)) : nullptr)
        inventory->SetMapCostumePieces(m_mapAlias, names);
}

void CoMapVolume::NotifyListeners(const Array<OverlapHit>& entered, const Array<OverlapHit>& left)
{
    // The base class runs first and in every case; the early return below skips only the map
    // handling.
    CoTriggerVolume::NotifyListeners(entered, left);
    QuillRules* rules = QuillRules::GetCurrentQuill();
    Entity* owner = GetOwner();
    if (rules == nullptr || owner == nullptr)
        return;
    for (OverlapHit hit : entered)
    {
        // Other entities can cross the volume too, but only one with a player controller counts.
        if (CoControllerQuillPlayer::Find(hit.entity.Get()) == nullptr)
            continue;
        // The unlock and the entry happen only if the rules do not have this area yet, so a second
        // player walking in does not repeat them.
        if (!rules->IsInMapVolume(owner))
        {
            if (CoInventory* inventory = CoInventory::Find(rules->GetLocalPlayer()))
                inventory->UnlockItem(GetMapAlias());
            rules->EnterMapVolume(owner);
        }
        // Both lists are refreshed at each player's entry, even into an area already entered,
        // because prizes may have loaded since the last time.
        UpdateMapSecrets();
        UpdateMapCostumePieces();
    }
    // An area leaves the list once no player is left in it, whether or not it is the current
    // one: an area kept after it was left would later become current with nobody inside.
    if (IsOccupied())
        return;
    for (OverlapHit hit : left)
        if (CoControllerQuillPlayer::Find(hit.entity.Get()) != nullptr)
        {
            // One leaving player is enough: the area is taken out once, however many left in the
            // same update.
            rules->LeaveMapVolume(owner);
            return;
        }
}
