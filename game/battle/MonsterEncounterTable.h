#pragma once

#include "core/Array.h"
#include "core/HashTable.h"
#include "core/Name.h"
#include "game/characters/Costume.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/RTTIObject.h"
#include "reflection/RsRef.h"

class EncounterGroupAliasTable;

// One alternative of a prototype alias, available once its quest accomplishment is done (or
// always, without one).
struct ProtoAliasEntry : Object
{
    QUILL_RECORD(ProtoAliasEntry)
public:
    static void DeclareAttributes(AttributeArray& list);
    bool IsAvailable() const;

    PrototypeRef Prototype;
    Name RequiredQA;
};

// One alternative group of a group alias: its prototype aliases, else its prototypes.
struct EncounterGroupEntry : Object
{
    QUILL_RECORD(EncounterGroupEntry)
public:
    static void DeclareAttributes(AttributeArray& list);

    Array<PrototypeRef> Prototypes;
    Array<Name> ProtoAliases;
};

// One candidate battle of an encounter table.
struct MonsterEncounterEntry : Object
{
    QUILL_RECORD(MonsterEncounterEntry)
public:
    static void DeclareAttributes(AttributeArray& list);
    // The party's level within the range and every required accomplishment done.
    bool IsEligible() const;
    // Replaces `out` with the entry's enemies (its prototypes, else one drawn group alias
    // resolved through the shared alias file); false, with `out` untouched, when none resolve.
    bool ResolvePrototypes(Array<PrototypeRef>& out) const;

    Array<PrototypeRef> Prototypes;
    Array<Name> GroupAliases;
    Range<u32> ReqLevelRange{0, 999999};
    Array<Name> ReqQuestAccomplishments;
    float Weight = 1.0f;
    Name RewardAlias;
};

// The enemies a battle may bring: one eligible entry is drawn uniformly (Weight plays no part).
class MonsterEncounterTable final : public RTTIObject
{
    QUILL_RTTI(MonsterEncounterTable)
public:
    // An eligible entry drawn from the process-wide generator, or null when none is eligible.
    const MonsterEncounterEntry* PickEntry() const;

    Array<MonsterEncounterEntry> EncounterEntries;
    RsRef<EncounterGroupAliasTable> AliasTable;

    static void DeclareAttributes(AttributeArray& list);
    static void RegisterTypes();
};

// The shared group and prototype aliases: "Gameplay/Encounters/MonsterGroupAliases.EncAs".
class EncounterGroupAliasTable final : public RTTIObject
{
    QUILL_RTTI(EncounterGroupAliasTable)
public:
    static constexpr const char* kPath = "Gameplay/Encounters/MonsterGroupAliases.EncAs";

    // Resolves one group alias into `out`; false for an unknown alias, an alias without groups,
    // or a group that yields no prototype.
    bool ResolveGroupAlias(const Name& alias, Array<PrototypeRef>& out) const;

    HashTable<Name, Array<EncounterGroupEntry>> GroupAliases;
    HashTable<Name, Array<ProtoAliasEntry>> ProtoAliases;

    static void DeclareAttributes(AttributeArray& list);
};
