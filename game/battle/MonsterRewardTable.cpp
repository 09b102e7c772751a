/*
 * Serialises battle rewards, decides which item a battle gives and finds the reward for an alias.
 * A caller first gathers candidates from a reward's item list by what the party holds, then passes
 * them to the roll with its own count of battles without a reward, which nothing here stores.
 * RegisterTypes ties the table's resource type to its manager, attributes and read and write
 * functions.
 */
#include "game/battle/MonsterRewardTable.h"

#include "core/Random.h"
#include "game/characters/CoInventory.h"
#include "game/rules/QuillRules.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/DataStream.h"
#include "reflection/ObjectAttributeValue.h"
#include "reflection/TypedAttribute.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/RsObjectManager.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "resources/Rs_InstanceMgr.h"
#include "sim/Entity.h"

QUILL_RECORD_DEFINE(BattleReward, &BattleReward::DeclareAttributes)
QUILL_RTTI_DEFINE(MonsterRewardTable, RTTIObject, MemoryTag::GameRsrc, RTTICreate<MonsterRewardTable>,
                  &MonsterRewardTable::DeclareAttributes, nullptr)

namespace
{
// The type descriptor keeps this object's address, so it has static lifetime.
RsObjectManager<MonsterRewardTable> s_rewardTableManager(MemoryTag::GameRsrc);
} // namespace

// Read takes the item and the limit back in this same order, so the two functions have to change
// together.
void AttributeValue<RewardItemLimit>::Write(OutputDataStream& stream, const RewardItemLimit& value)
{
    stream.WriteDelimiter(kDelimVectorBegin);
    RsHandle::Write(stream, value.Item);
    stream.WriteUInt32(value.Limit);
    stream.WriteDelimiter(kDelimVectorEnd);
}

void AttributeValue<RewardItemLimit>::Read(InputDataStream& stream, RewardItemLimit& value)
{
    stream.BeginVector();
    RsHandle handle;
    RsHandle::Read(stream, handle, typeid(InventoryItemResource));
    value.Item = RsRef<InventoryItemResource>(handle);
    stream.ReadUInt32(value.Limit);
    stream.EndVector();
}

void BattleReward::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<u32>("XP", false, QUILL_MEMBER_POSITION(BattleReward, XP)));
    list.Add(new ReferenceAttribute<Range<u32>>("CandyRange", false, QUILL_MEMBER_POSITION(BattleReward, CandyRange)));
    list.Add(new ReferenceAttribute<float>("RewardChance", false, QUILL_MEMBER_POSITION(BattleReward, RewardChance)));
    list.Add(new ReferenceAttribute<u32>("MaxBattlesWithoutReward", false,
                                         QUILL_MEMBER_POSITION(BattleReward, MaxBattlesWithoutReward)));
    list.Add(new ReferenceAttribute<Array<RewardItemLimit>>("InventoryRewardItems", false,
                                                            QUILL_MEMBER_POSITION(BattleReward, InventoryRewardItems)));
}

void BattleReward::CollectItemCandidates(Array<RsRef<InventoryItemResource>>& out) const
{
    // Emptied before the early return, so a missing inventory or instance manager gives an empty
    // list and not stale items.
    out.Free();
    QuillRules* rules = QuillRules::GetCurrentQuill();
    CoInventory* inventory = rules != nullptr ? CoInventory::Find(rules->GetPlayerEntity(0)) : nullptr;
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (inventory == nullptr || rows == nullptr)
        return;
    const RsTypeDescriptor* type = &Rs_BuiltinType(RsBuiltinType::InventoryItemResource);
    // An item listed twice can be added twice, which doubles its share of the later draw.
    for (const RewardItemLimit& entry : InventoryRewardItems)
    {
        // An item that cannot be had has no alias to count: it is skipped.
        if (!entry.Item.IsValid())
            continue;
        // The alias to count by is in the item resource itself, so the row is acquired before the
        // inventory is asked.
        const auto* item = static_cast<const InventoryItemResource*>(rows->AcquireBlocking(entry.Item.GetRow(), type));
        // With a limit of 3, holding 2 items passes and holding 3 does not. A limit of 0 rules the
        // item out, as no unsigned count is below 0.
        const bool candidate = item != nullptr && u32(inventory->GetItemCount(item->ItemAlias)) < entry.Limit;
        rows->Release(entry.Item.GetRow(), type);
        if (candidate)
            out.Add(entry.Item);
    }
}

// With the default maximum of 2, counts of 0 and 1 leave it to the chance, and a count of 2 gives
// an item whatever was drawn.
bool BattleReward::RollItemReward(const Array<RsRef<InventoryItemResource>>& candidates, u32 battlesWithoutReward,
                                  Array<RsRef<InventoryItemResource>>& rewards) const
{
    rewards.Free();
    if (InventoryRewardItems.IsEmpty() || candidates.IsEmpty())
        return false;
    RandomGenerator& random = GetGeneralRandomGenerator();
    // The draw is scaled into 0 to just under 1. Narrowing to float can round the largest draws up
    // to 1.0, which a chance of 1 still meets because the test is >=.
    const float x = float(double(random.NextUInt32()) * (1.0 / 4294967296.0));
    // A NaN chance is not greater than or equal to anything.
    if (!(RewardChance >= x) && battlesWithoutReward < MaxBattlesWithoutReward)
        return false;
    // A second draw picks the index: with 3 candidates, a draw of 7 takes index 1. The remainder
    // relies on the check above that there are candidates.
    rewards.Add(candidates[random.NextUInt32() % candidates.Count()]);
    return true;
}

const BattleReward* MonsterRewardTable::FindReward(const Name& alias) const
{
    // The result points at the table's own entry, so it must not outlive the table.
    if (const BattleReward* reward = BattleRewardTable.Find(alias))
        return reward;
    static const Name s_default = Name::Intern("Default", Name::KeepText);
    return BattleRewardTable.Find(s_default);
}

void MonsterRewardTable::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<HashTable<Name, BattleReward>>(
        "BattleRewardTable", false, QUILL_MEMBER_POSITION(MonsterRewardTable, BattleRewardTable)));
}

void MonsterRewardTable::RegisterTypes()
{
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    StaticType();
    // The descriptor is filled in completely before it is handed to the registry.
    RsTypeDescriptor& descriptor = Rs_BuiltinType(RsBuiltinType::MonsterRewardTable);
    descriptor.manager = &s_rewardTableManager;
    descriptor.instanceSize = u32(sizeof(MonsterRewardTable));
    RsHandleWord::BindHandleTypes<MonsterRewardTable>(&descriptor);
    Rs_DescriptorRegistry::Register(&descriptor, &MonsterRewardTable::GetAttributes, &RsWriteObject<MonsterRewardTable>,
                                    &RsReadObject<MonsterRewardTable>);
}
