#pragma once

#include "anim/data/AnimResource.h"
#include "core/Array.h"
#include "core/LineCode.h"
#include "core/Name.h"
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

// One costume of the inventory. A plain record: every field is copied (names and prototypes
// with their counts), and the members are declared in the order the inventory's data lists them,
// so destruction releases them in the reverse order.
struct Costume
{
    Costume();

    // The combat prototype for the wearer: female and upgraded pick their own variant.
    const PrototypeRef& GetCombatPrototype(bool female, bool upgraded) const;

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
