#pragma once

#include "anim/data/AnimResource.h"
#include "core/Array.h"
#include "core/LineCode.h"
#include "core/Name.h"
#include "reflection/AttributeValue.h"
#include "reflection/RTTIObject.h"
#include "reflection/RsRef.h"

class Outfit;
class RTTIPrototype;
class Stance;

// The costume powers; the project numbers them, data names them by text.
enum ActivePowerType : s32
{
    kAPT_Lure = 0,
    kAPT_Eye = 1,
    kAPT_Num = 2,
};

// A counted reference to a prototype: copying adds a reference, dropping one releases it (the
// prototype deletes itself with its last reference). Null for none.
class PrototypeRef
{
public:
    PrototypeRef() = default;
    // Takes a new reference on the prototype.
    explicit PrototypeRef(RTTIPrototype* prototype);
    PrototypeRef(const PrototypeRef& other);
    PrototypeRef& operator=(const PrototypeRef& other);
    ~PrototypeRef() { Reset(); }

    void Reset();
    RTTIPrototype* Get() const { return m_prototype; }
    explicit operator bool() const { return m_prototype != nullptr; }

private:
    RTTIPrototype* m_prototype = nullptr;
};

// Prototype references in text: the prototype's name, read back through the prototype table (an
// unknown name reads as none).
template <>
struct AttributeValue<PrototypeRef>
{
    static constexpr u32 kFlags = kAttrCountedHandle;
    static constexpr bool kNeverDefault = false;
    static constexpr u32 kValueSize = 0;

    static void Write(OutputDataStream& stream, const PrototypeRef& value);
    static void Read(InputDataStream& stream, PrototypeRef& value);
    static bool Equal(const PrototypeRef& a, const PrototypeRef& b) { return a.Get() == b.Get(); }
    static bool Compile(CompiledWords& words, CompiledBytes& bytes, InputDataStream& stream);
    static void Apply(CompiledCursor& cursor, PrototypeRef& target, const uptr* words, const u8* bytes);
};

// One costume of the inventory. A reflected record, not polymorphic: every field is copied
// (names and prototypes with their counts), and the members are declared in the order the
// inventory's data lists them, so destruction releases them in the reverse order.
struct Costume : Object
{
    QUILL_RECORD(Costume)
public:
    Costume();
    static void DeclareAttributes(AttributeArray& list);
    // The power names (again changes nothing).
    static void RegisterEnums();

    // The combat prototype for the wearer: the female form when the wearer is female and the
    // costume has one (its upgraded form when upgraded and present), else the upgraded form when
    // upgraded and present, else the plain one.
    const PrototypeRef& GetCombatPrototype(bool female, bool upgraded) const;
    // The battle actor types the costume is weak and strong against (-1: none).
    s32 GetWeakAgainst() const { return trailingValues[0]; }
    s32 GetStrongAgainst() const { return trailingValues[1]; }

    Name CostumeAlias;
    RsRef<Outfit> OutfitRef;
    RsRef<Outfit> OutfitResourceUpgraded;
    Array<Name> CostumePieceAliases;
    Name CostumePieceForUpgrade;
    RsRef<Stance> CostumePowerStance;
    RsRef<Stance> CompanionCostumePowerStance;
    PrototypeRef CombatProto;
    PrototypeRef CombatProtoUpgraded;
    PrototypeRef FemaleCombatProto;
    PrototypeRef FemaleCombatProtoUpgraded;
    u8 Acquired = 0;
    u8 Disabled = 0;
    u8 bHasActivePower = 0;
    u8 PlayerOnly = 0;
    LineCode UIName;
    LineCode UIDesc;
    LineCode UIDescLong;
    LineCode UIFocusDesc;
    LineCode UITypeDesc;
    LineCode UISpecialDesc;
    LineCode UIAbilityDesc;
    LineCode UIWhereFoundDesc;
    s32 unnamedValues[8];
    Name IconName;
    Name unnamedName;
    LineCode UIHint;
    s32 unnamedValueAfterHint = -1;
    ActivePowerType ActivePower = kAPT_Num;
    RsRef<AnimResource> PowerAnim;
    Name PowerAnimOverlayJointName;
    float DistToSendActivateMsg = 0.0f;
    // Set by the inventory when it builds a costume from an item definition (zero until then, so
    // that copies never carry indeterminate values): the first two are
    // the battle actor types the costume is weak and strong against.
    s32 trailingValues[6] = {};
};
