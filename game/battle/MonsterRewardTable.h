#pragma once

#include "core/Array.h"
#include "core/HashTable.h"
#include "core/Name.h"
#include "reflection/AttributeValue.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/RTTIObject.h"
#include "reflection/RsRef.h"

class InventoryItemResource;

// One item a battle may give, with the holding limit below which it is a candidate. Text:
// <"item resource name", limit>.
struct RewardItemLimit
{
    RsRef<InventoryItemResource> Item;
    u32 Limit = 0;
    bool operator==(const RewardItemLimit& other) const { return Item == other.Item && Limit == other.Limit; }
};

template <>
struct AttributeValue<RewardItemLimit> : PlainAttributeValue<RewardItemLimit>
{
    static void Write(OutputDataStream& stream, const RewardItemLimit& value);
    static void Read(InputDataStream& stream, RewardItemLimit& value);
    static bool Equal(const RewardItemLimit& a, const RewardItemLimit& b) { return a == b; }
};

// What one battle pays: experience, a candy range and at most one item, given by chance with a
// pity counter (MaxBattlesWithoutReward).
struct BattleReward : Object
{
    QUILL_RECORD(BattleReward)
public:
    static void DeclareAttributes(AttributeArray& list);

    // The items the party may still receive (held fewer than their limit), in table order.
    void CollectItemCandidates(Array<RsRef<InventoryItemResource>>& out) const;
    // Clears `rewards`, then decides whether an item is given (the chance, or the counter of
    // battles without reward reaching its maximum) and appends the one chosen; whether one was.
    bool RollItemReward(const Array<RsRef<InventoryItemResource>>& candidates, u32 battlesWithoutReward,
                        Array<RsRef<InventoryItemResource>>& rewards) const;

    u32 XP = 0;
    Range<u32> CandyRange{0, 0};
    float RewardChance = 1.0f;
    u32 MaxBattlesWithoutReward = 2;
    Array<RewardItemLimit> InventoryRewardItems;
};

// The reward of each reward alias ("Default" for battles whose alias has none): the resource
// "Gameplay/DefaultRewards.MRwd".
class MonsterRewardTable final : public RTTIObject
{
    QUILL_RTTI(MonsterRewardTable)
public:
    static constexpr const char* kDefaultPath = "Gameplay/DefaultRewards.MRwd";

    // The alias's reward, else the "Default" one, else null.
    const BattleReward* FindReward(const Name& alias) const;

    HashTable<Name, BattleReward> BattleRewardTable;

    static void DeclareAttributes(AttributeArray& list);
    // The resource type's manager and descriptor; once.
    static void RegisterTypes();
};
