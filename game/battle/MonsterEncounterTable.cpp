/*
 * Decides which prototypes a battle is fought against, in two steps. PickEntry draws one entry
 * among those the party's level and accomplishments allow; that entry's ResolvePrototypes then
 * gives its own list or goes through the alias table, from a group alias to one of its groups and
 * from there to one prototype for each usable prototype alias. The random choices share one
 * generator, and a choice is drawn only once its list is known to be non-empty, since the count is
 * the divisor. RegisterTypes connects both table types to the resource system.
 */
#include "game/battle/MonsterEncounterTable.h"

#include "core/Random.h"
#include "game/rules/QuillRules.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/ObjectAttributeValue.h"
#include "reflection/TypedAttribute.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/RsObjectManager.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "resources/Rs_InstanceMgr.h"

QUILL_RECORD_DEFINE(ProtoAliasEntry, &ProtoAliasEntry::DeclareAttributes)
QUILL_RECORD_DEFINE(EncounterGroupEntry, &EncounterGroupEntry::DeclareAttributes)
QUILL_RECORD_DEFINE(MonsterEncounterEntry, &MonsterEncounterEntry::DeclareAttributes)
QUILL_RTTI_DEFINE(MonsterEncounterTable, RTTIObject, MemoryTag::GameRsrc, RTTICreate<MonsterEncounterTable>,
                  &MonsterEncounterTable::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(EncounterGroupAliasTable, RTTIObject, MemoryTag::GameRsrc, RTTICreate<EncounterGroupAliasTable>,
                  &EncounterGroupAliasTable::DeclareAttributes, nullptr)

namespace
{
RsObjectManager<MonsterEncounterTable> s_encounterTableManager(MemoryTag::GameRsrc);
RsObjectManager<EncounterGroupAliasTable> s_groupAliasManager(MemoryTag::GameRsrc);

// Without current rules nothing counts as accomplished, so whatever requires an accomplishment is
// then unavailable.
bool HasAccomplishment(const Name& name)
{
    const QuillRules* rules = QuillRules::GetCurrentQuill();
    return rules != nullptr && rules->HasQuestAccomplishment(name);
}

// Each call advances a generator that other code may use too, so adding, dropping or reordering
// draws changes the values that follow.
u32 DrawEncounterValue()
{
    return GetGeneralRandomGenerator().NextUInt32();
}

void CopyPrototypes(const Array<PrototypeRef>& from, Array<PrototypeRef>& out)
{
    // The old content goes first, so from and out must not be the same array.
    out.Free();
    for (const PrototypeRef& prototype : from)
        out.Add(prototype);
}

template <class T>
void RegisterTableType(RsBuiltinType which, Rs_TypedObjectManager<T>& manager)
{
    T::StaticType();
    RsTypeDescriptor& descriptor = Rs_BuiltinType(which);
    // The descriptor keeps only a pointer, so the manager must live as long as it does; the two
    // managers at file level do. Manager, size and handle types are filled in before the
    // descriptor is registered.
    descriptor.manager = &manager;
    descriptor.instanceSize = u32(sizeof(T));
    RsHandleWord::BindHandleTypes<T>(&descriptor);
    Rs_DescriptorRegistry::Register(&descriptor, &T::GetAttributes, &RsWriteObject<T>, &RsReadObject<T>);
}
} // namespace

void ProtoAliasEntry::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<PrototypeRef>("Prototype", false, QUILL_MEMBER_POSITION(ProtoAliasEntry, Prototype)));
    list.Add(new ReferenceAttribute<Name>("RequiredQA", false, QUILL_MEMBER_POSITION(ProtoAliasEntry, RequiredQA)));
}

bool ProtoAliasEntry::IsAvailable() const
{
    return RequiredQA.IsEmpty() || HasAccomplishment(RequiredQA);
}

void EncounterGroupEntry::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<Array<PrototypeRef>>("Prototypes", false,
                                                         QUILL_MEMBER_POSITION(EncounterGroupEntry, Prototypes)));
    list.Add(new ReferenceAttribute<Array<Name>>("ProtoAliases", false,
                                                 QUILL_MEMBER_POSITION(EncounterGroupEntry, ProtoAliases)));
}

void MonsterEncounterEntry::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<Array<PrototypeRef>>("Prototypes", false,
                                                         QUILL_MEMBER_POSITION(MonsterEncounterEntry, Prototypes)));
    list.Add(new ReferenceAttribute<Array<Name>>("GroupAliases", false,
                                                 QUILL_MEMBER_POSITION(MonsterEncounterEntry, GroupAliases)));
    list.Add(new ReferenceAttribute<Range<u32>>("ReqLevelRange", false,
                                                QUILL_MEMBER_POSITION(MonsterEncounterEntry, ReqLevelRange)));
    list.Add(new ReferenceAttribute<Array<Name>>("ReqQuestAccomplishments", false,
                                                 QUILL_MEMBER_POSITION(MonsterEncounterEntry, ReqQuestAccomplishments)));
    list.Add(new ReferenceAttribute<float>("Weight", false, QUILL_MEMBER_POSITION(MonsterEncounterEntry, Weight)));
    list.Add(new ReferenceAttribute<Name>("RewardAlias", false, QUILL_MEMBER_POSITION(MonsterEncounterEntry, RewardAlias)));
}

bool MonsterEncounterEntry::IsEligible() const
{
    const QuillRules* rules = QuillRules::GetCurrentQuill();
    // Without rules the level is the one that belongs to 0 experience. Both ends of the range
    // count: with 3 to 5, levels 3, 4 and 5 pass while 2 and 6 fail.
    const u32 level = u32(QuillRules::ExperienceLevelOf(rules != nullptr ? rules->GetExperience() : 0, nullptr));
    if (level < ReqLevelRange.min || level > ReqLevelRange.max)
        return false;
    // Every listed accomplishment is needed, and an empty list asks for nothing.
    for (const Name& name : ReqQuestAccomplishments)
        if (!HasAccomplishment(name))
            return false;
    return true;
}

bool MonsterEncounterEntry::ResolvePrototypes(Array<PrototypeRef>& out) const
{
    // The entry's own prototypes win over its group aliases and are taken whole, without a draw.
    // On a false return from this method out is left as it was.
    if (!Prototypes.IsEmpty())
    {
        CopyPrototypes(Prototypes, out);
        return true;
    }
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    RsTypeDescriptor* type = &Rs_BuiltinType(RsBuiltinType::EncounterGroupAliasTable);
    // A missing instance manager gives an invalid handle, so the test below also protects the
    // later uses of rows.
    const RsHandle handle(rows != nullptr ? RsHandleWord::FromName(EncounterGroupAliasTable::kPath, type)
                                          : RsHandle::kNone);
    if (GroupAliases.IsEmpty() || !handle.IsValid())
        return false;
    const auto* table = static_cast<const EncounterGroupAliasTable*>(rows->AcquireBlocking(handle.GetRow(), type));
    bool resolved = false;
    // A draw of 7 with three aliases takes index 7 % 3 = 1. The prototypes are copied into out, so
    // the table is no longer needed when it is released.
    if (table != nullptr)
        resolved = table->ResolveGroupAlias(GroupAliases[DrawEncounterValue() % GroupAliases.Count()], out);
    // Balances AcquireBlocking, also when the alias could not be resolved.
    rows->Release(handle.GetRow(), type);
    return resolved;
}

const MonsterEncounterEntry* MonsterEncounterTable::PickEntry() const
{
    // Collects indices first, so that the draw is made among eligible entries only. With entries
    // 0, 2 and 5 eligible, a draw of 7 gives 7 % 3 = 1 and so entry 2.
    Array<u32> eligible(MemoryTag::Gameplay);
    for (u32 i = 0; i < EncounterEntries.Count(); ++i)
        if (EncounterEntries[i].IsEligible())
            eligible.Add(i);
    if (eligible.IsEmpty())
        return nullptr;
    // Points into this table's own array: the caller must not use it after the table is unloaded
    // or its entries change.
    return &EncounterEntries[eligible[DrawEncounterValue() % eligible.Count()]];
}

void MonsterEncounterTable::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<Array<MonsterEncounterEntry>>(
        "EncounterEntries", false, QUILL_MEMBER_POSITION(MonsterEncounterTable, EncounterEntries)));
    list.Add(new ReferenceAttribute<RsRef<EncounterGroupAliasTable>>(
        "AliasTable", false, QUILL_MEMBER_POSITION(MonsterEncounterTable, AliasTable)));
}

void MonsterEncounterTable::RegisterTypes()
{
    // Later calls return at once, so each type is registered a single time.
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    RegisterTableType(RsBuiltinType::MonsterEncounterTable, s_encounterTableManager);
    RegisterTableType(RsBuiltinType::EncounterGroupAliasTable, s_groupAliasManager);
}

bool EncounterGroupAliasTable::ResolveGroupAlias(const Name& alias, Array<PrototypeRef>& out) const
{
    const Array<EncounterGroupEntry>* groups = GroupAliases.Find(alias);
    // An alias without groups fails as an unknown one does, before any draw.
    if (groups == nullptr || groups->IsEmpty())
        return false;
    const EncounterGroupEntry& group = (*groups)[DrawEncounterValue() % groups->Count()];
    // A group that names prototype aliases uses those alone; its direct prototypes matter only
    // when it names none.
    if (group.ProtoAliases.IsEmpty())
    {
        if (group.Prototypes.IsEmpty())
            return false;
        CopyPrototypes(group.Prototypes, out);
        return true;
    }
    // Gathered apart from out, which stays unchanged when no alias yields a prototype.
    Array<PrototypeRef> result(MemoryTag::Gameplay);
    Array<const ProtoAliasEntry*> available(MemoryTag::Gameplay);
    for (const Name& protoAlias : group.ProtoAliases)
    {
        const Array<ProtoAliasEntry>* entries = ProtoAliases.Find(protoAlias);
        // An unknown alias, like one with no available entry, is skipped without a draw and makes
        // the group smaller: three aliases with one unknown give at most two prototypes.
        if (entries == nullptr)
            continue;
        // Emptied for each alias, or entries of the previous one could be drawn again. It holds
        // pointers into the table, used only within this call.
        available.Free();
        for (const ProtoAliasEntry& entry : *entries)
            if (entry.IsAvailable())
                available.Add(&entry);
        if (!available.IsEmpty())
            result.Add(available[DrawEncounterValue() % available.Count()]->Prototype);
    }
    if (result.IsEmpty())
        return false;
    CopyPrototypes(result, out);
    return true;
}

void EncounterGroupAliasTable::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<HashTable<Name, Array<EncounterGroupEntry>>>(
        "GroupAliases", false, QUILL_MEMBER_POSITION(EncounterGroupAliasTable, GroupAliases)));
    list.Add(new ReferenceAttribute<HashTable<Name, Array<ProtoAliasEntry>>>(
        "ProtoAliases", false, QUILL_MEMBER_POSITION(EncounterGroupAliasTable, ProtoAliases)));
}
