/*
 * Takes enemies out of a running battle, works out what a victory pays and closes the battle. The
 * steps share the battle record: RemoveEnemy adds up experience there, ComputeVictoryRewards
 * replaces that sum when the reward table has a matching row and adds candy and items, and
 * EndBattle pays the result out to the party. Rewards therefore have to be in the record before
 * EndBattle runs, because it reads them from there and then calls Reset. The script hears of the
 * victory and of the end through callbacks.
 */
#include "game/battle/Battle.h"

#include "app/script/LuaProtected.h"
#include "app/script/ScriptLibraries.h"
#include "core/Log.h"
#include "core/Random.h"
#include "cutscene/GameMessages.h"
#include "effects/Effect.h"
#include "game/battle/BattleScript.h"
#include "game/battle/CoBattleActor.h"
#include "game/battle/MonsterRewardTable.h"
#include "game/characters/CoInventory.h"
#include "game/characters/CoOutfit.h"
#include "game/rules/QuillRules.h"
#include "game/rules/QuillScriptCall.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_InstanceMgr.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/GameNotification.h"
#include "sim/SimWorld.h"
#include "world/EffectManager.h"

#include <lua.hpp>

namespace
{
constexpr const char* kCandyRewardEffect = "Particles/Effects/CandyRewardA/CandyRewardA";

// Compares text, not pointers. EndBattle asks for "retreat", the text the action menu stores when
// the player picks that item, so both spellings must stay the same.
bool IsCurrentAction(const char* text)
{
    return Battle::Get().currentAction == String(text);
}

// gQuill:OnBattleDone(won, retreated), logged when it ran.
void TellGameScript(bool won, bool retreated)
{
    if (CallQuillMethod("OnBattleDone", {won, retreated}))
        Log::Get().Printf(kLogAlways, kLogTrace, "Game: OnBattleDone(%s, %s) sent to gQuill", won ? "true" : "false",
                          retreated ? "true" : "false");
}

// Whether the player (by its inventory) or a companion (by its outfit) wears the candy-corn
// costume.
bool PartyWearsCandyCorn(QuillRules& rules)
{
    static const Name s_candyCorn = Name::Intern("Costume_CandyCorn", Name::KeepText);
    const CoInventory* inventory = CoInventory::Find(rules.GetLocalPlayer());
    if (inventory != nullptr && inventory->GetEquippedCostume() == s_candyCorn)
        return true;
    // A companion without an entity or without an outfit is passed over; the search goes on with
    // the next one.
    for (u32 i = 0; i < rules.GetCompanionCount(); ++i)
    {
        Entity* companion = rules.FindCompanionEntity(s32(i));
        const CoOutfit* outfit = companion != nullptr ? companion->GetComponent<CoOutfit>() : nullptr;
        if (outfit != nullptr && outfit->GetCostumeAlias() == s_candyCorn)
            return true;
    }
    return false;
}
} // namespace

// A uniform-style pick from lower to upper, both included: for 5 to 10 the span is 6, and a draw
// of 20 gives 5 + 20 % 6 = 7.
u32 Battle::RollCandy(u32 lower, u32 upper)
{
    // An inverted range yields its lower bound and draws no random number.
    if (upper < lower)
        return lower;
    const u32 r = GetGeneralRandomGenerator().NextUInt32();
    const u32 span = upper - lower + 1u; // 0 for the whole 32-bit range
    // For 0 to 0xFFFFFFFF the span wraps to 0, and a modulo by 0 would be undefined; the raw draw
    // already covers that range.
    return span == 0 ? lower + r : lower + r % span;
}

// Gives kNone for a null or empty path and while no lookup hook is installed, so callers test the
// handle instead of the path.
u32 Battle::ResourceWordByName(const char* path, const std::type_info& type)
{
    const RsHandle::Hooks& naming = RsHandle::GetHooks();
    return path != nullptr && path[0] != '\0' && naming.lookup != nullptr ? naming.lookup(path, type) : RsHandle::kNone;
}

void Battle::RemoveEnemy(s32 slot, bool withEffect)
{
    CoBattleActor* actor = GetActor(slot);
    if (actor == nullptr)
        return;
    Entity* entity = actor->GetOwner();
    CoTransform* transform = entity != nullptr ? entity->GetTransform() : nullptr;
    // Position and experience are read before the entity is destroyed, since the effect below
    // still needs the place where the enemy stood.
    const vec3 position = transform != nullptr ? transform->GetWorldPosition() : vec3();
    s_record.experienceReward += actor->GetXPValue();
    if (entity != nullptr && !entity->IsDestroyPending())
        entity->Destroy();
    // The slot is emptied before UpdateActors runs at the end, so the record no longer names the
    // removed actor by then.
    s_record.slots[slot] = nullptr;
    if (withEffect)
    {
        const RsHandle candy(ResourceWordByName(kCandyRewardEffect, typeid(Effect)));
        EffectManager* effects = EffectManager::Get();
        if (candy.IsValid() && effects != nullptr)
        {
            EffectSpawn spawn;
            spawn.effect = candy;
            spawn.position = position;
            // Without an entity or a world to ask, the effect goes to world index 3.
            spawn.worldIndex =
                entity != nullptr && entity->GetWorld() != nullptr ? s32(entity->GetWorld()->GetIndex()) : 3;
            (void)effects->SpawnEffect(spawn);
            Log::Get().Printf(kLogAlways, kLogTrace, "Game: candy reward effect at (%.2f, %.2f, %.2f)",
                              double(position.x), double(position.y), double(position.z));
        }
    }
    BattleScript::UpdateActors();
}

// Fills the record's rewards from the table row named by rewardAlias, then tells the script.
// Without a manager, a table or a matching row, the experience summed by RemoveEnemy stays as it
// is and the script callback still runs.
void Battle::ComputeVictoryRewards()
{
    Record& r = s_record;
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    RsTypeDescriptor* type = &Rs_BuiltinType(RsBuiltinType::MonsterRewardTable);
    const RsHandle handle(rows != nullptr ? RsHandleWord::FromName(MonsterRewardTable::kDefaultPath, type)
                                          : RsHandle::kNone);
    // A valid handle implies that rows is not null, because the handle is kNone without a manager;
    // the later uses of rows rely on this.
    const MonsterRewardTable* table =
        handle.IsValid() ? static_cast<const MonsterRewardTable*>(rows->AcquireBlocking(handle.GetRow(), type))
                         : nullptr;
    if (handle.IsValid() && table == nullptr)
        Log::Get().Printf(kLogGame, kLogWarning, "battle: \"%s\" did not load; no reward from the table",
                          MonsterRewardTable::kDefaultPath);
    if (const BattleReward* reward = table != nullptr ? table->FindReward(r.rewardAlias) : nullptr)
    {
        // This overwrites the experience gathered from removed enemies; it does not add to it.
        r.experienceReward = s32(reward->XP);
        r.candyReward = s32(RollCandy(reward->CandyRange.min, reward->CandyRange.max));
        r.rewardItems.Free();
        r.rewardItemNames.Free();
        Array<RsRef<InventoryItemResource>> candidates(MemoryTag::Gameplay);
        reward->CollectItemCandidates(candidates);
        // The count of battles without an item goes into the roll. It returns to 0 when the roll
        // gives something and grows by one otherwise; a battle without a table row leaves it
        // alone.
        if (reward->RollItemReward(candidates, r.battlesWithoutReward, r.rewardItems))
        {
            r.battlesWithoutReward = 0;
            const RsTypeDescriptor* itemType = &Rs_BuiltinType(RsBuiltinType::InventoryItemResource);
            for (const RsRef<InventoryItemResource>& item : r.rewardItems)
            {
                const auto* resource =
                    static_cast<const InventoryItemResource*>(rows->AcquireBlocking(item.GetRow(), itemType));
                // The names are kept beside the items for the HUD. An item that does not load adds
                // an empty name, so both lists keep the same length and order.
                r.rewardItemNames.Add(resource != nullptr ? resource->ItemAlias : Name());
                rows->Release(item.GetRow(), itemType);
            }
        }
        else
            ++r.battlesWithoutReward;
    }
    // The release waits until here because reward was found in the table and is used throughout
    // the block above.
    if (handle.IsValid())
        rows->Release(handle.GetRow(), type);
    (void)BattleScript::InternalCallback("onVictory");
}

// Pays out, reports and resets, in that order. What the steps after Reset need (the result, the
// player and the message) is held in locals by then.
void Battle::EndBattle()
{
    Record& r = s_record;
    QuillRules* rules = QuillRules::GetCurrentQuill();
    Entity* player = rules != nullptr ? rules->GetLocalPlayer() : nullptr;
    const bool won = r.won;
    const bool retreated = IsCurrentAction("retreat");
    BattleResultMessage* message = new BattleResultMessage(won, won ? r.experienceReward : 0);
    // This reference keeps the message alive until the Release below, whether or not there is a
    // player to deliver it to.
    message->AddRef();
    // The hardcorn flag is cleared whether the battle was won or lost; a solo battle, a retreat or
    // a worn candy-corn costume leaves it untouched.
    if (rules != nullptr && !r.soloBattle && !PartyWearsCandyCorn(*rules) && !retreated)
        rules->SetHardcorn(false);
    if (won && rules != nullptr)
    {
        if (r.experienceReward > 0)
            rules->AddExperience(r.experienceReward, true, true);
        if (r.candyReward > 0)
            rules->AddCandy(r.candyReward);
        CoInventory* inventory = CoInventory::Find(player);
        Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
        const RsTypeDescriptor* itemType = &Rs_BuiltinType(RsBuiltinType::InventoryItemResource);
        for (const RsRef<InventoryItemResource>& item : r.rewardItems)
        {
            const auto* resource =
                rows != nullptr && item.IsValid()
                    ? static_cast<const InventoryItemResource*>(rows->AcquireBlocking(item.GetRow(), itemType))
                    : nullptr;
            if (resource != nullptr && inventory != nullptr)
            {
                // Battle items are added by their alias, other item types through AddInventoryItem
                // with a count of 1.
                if (resource->ItemType == kIIT_BattleItem)
                    inventory->AddItemByAlias(resource->ItemAlias);
                else
                    (void)AddInventoryItem(inventory, resource, 1, true);
            }
            // The condition mirrors the one for AcquireBlocking, so each acquire is matched even
            // when the resource did not load or there is no inventory.
            if (rows != nullptr && item.IsValid())
                rows->Release(item.GetRow(), itemType);
        }
    }
    Log::Get().Printf(kLogAlways, kLogTrace, "Game: battle ends: %s, %d experience, %d candy", won ? "won" : "lost",
                      won ? r.experienceReward : 0, won ? r.candyReward : 0);
    TellGameScript(won, retreated);
    Reset();
    if (player != nullptr)
        Message::Deliver(message, *player);
    message->Release();
    GameNotification::RaiseGameEvent(GameEvent::BattleFinished, player, Name::Intern(won ? "won" : "lost"));
    Log::Get().Printf(kLogAlways, kLogTrace, "Game: battle over: world 0 simulates again");
}
