/*
 * Describes the Costume record to the reflection system and handles the PrototypeRef values it
 * holds. A prototype is written and compiled as its name and looked up again when read or applied,
 * so the result depends on what RTTIPrototype::FindByName finds at that moment. PrototypeRef takes
 * a count on the prototype it is constructed with, and Reset gives it back. GetCombatPrototype
 * chooses among the record's four combat prototypes.
 */
#include "game/characters/Costume.h"

#include "core/Enum.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/RTTIPrototype.h"
#include "reflection/TypedAttribute.h"

QUILL_RECORD_DEFINE(Costume, &Costume::DeclareAttributes)

namespace
{
// T is named by hand in each call and only a position comes with it, so the compiler cannot catch
// a mismatch; T has to be the member's exact type.
template <class T>
void AddCostumeMember(AttributeArray& list, const char* name, u32 position)
{
    list.Add(new ReferenceAttribute<T>(name, false, position));
}
} // namespace

void AttributeValue<PrototypeRef>::Write(OutputDataStream& stream, const PrototypeRef& value)
{
    // A null reference is written as an empty name, which Read turns back into null without a
    // lookup.
    stream.WriteName(value ? value.Get()->GetPrototypeName() : Name());
}

void AttributeValue<PrototypeRef>::Read(InputDataStream& stream, PrototypeRef& value)
{
    Name name;
    stream.ReadName(name);
    value = PrototypeRef(name.IsEmpty() ? nullptr : RTTIPrototype::FindByName(name));
}

bool AttributeValue<PrototypeRef>::Compile(CompiledWords& words, CompiledBytes& bytes, InputDataStream& stream)
{
    // Compiled as the name; the prototype is looked up when applied.
    return AttributeValue<Name>::Compile(words, bytes, stream);
}

void AttributeValue<PrototypeRef>::Apply(CompiledCursor& cursor, PrototypeRef& target, const uptr* words,
                                         const u8* bytes)
{
    Name name;
    // Read into a local name first, because the target holds a prototype pointer and not the name
    // that was compiled.
    AttributeValue<Name>::Apply(cursor, name, words, bytes);
    target = PrototypeRef(name.IsEmpty() ? nullptr : RTTIPrototype::FindByName(name));
}

PrototypeRef::PrototypeRef(RTTIPrototype* prototype) : m_prototype(prototype)
{
    // The reference takes a count of its own; one already held by the caller remains the caller's
    // to release.
    if (m_prototype != nullptr)
        m_prototype->AddRef();
}

PrototypeRef::PrototypeRef(const PrototypeRef& other) : PrototypeRef(other.m_prototype)
{
}

PrototypeRef& PrototypeRef::operator=(const PrototypeRef& other)
{
    if (other.m_prototype != nullptr)
        other.m_prototype->AddRef();
    Reset();
    m_prototype = other.m_prototype;
    return *this;
}

void PrototypeRef::Reset()
{
    RTTIPrototype* prototype = m_prototype;
    // Cleared before Release, so code that Release sets off finds this reference already empty. A
    // second Reset then does nothing.
    m_prototype = nullptr;
    if (prototype != nullptr)
        prototype->Release();
}

Costume::Costume() : CostumePieceAliases(MemoryTag::Gameplay)
{
    for (s32& value : unnamedValues)
        value = -1;
}

void Costume::DeclareAttributes(AttributeArray& list)
{
#define COSTUME_AT(member) QUILL_MEMBER_POSITION(Costume, member)
    AddCostumeMember<Name>(list, "CostumeAlias", COSTUME_AT(CostumeAlias));
    // The attribute is called "Outfit" while the member is OutfitRef; the string is independent of
    // the member, so renaming the member does not rename the attribute.
    AddCostumeMember<RsRef<Outfit>>(list, "Outfit", COSTUME_AT(OutfitRef));
    AddCostumeMember<RsRef<Outfit>>(list, "OutfitResourceUpgraded", COSTUME_AT(OutfitResourceUpgraded));
    AddCostumeMember<Array<Name>>(list, "CostumePieceAliases", COSTUME_AT(CostumePieceAliases));
    AddCostumeMember<Name>(list, "CostumePieceForUpgrade", COSTUME_AT(CostumePieceForUpgrade));
    AddCostumeMember<RsRef<Stance>>(list, "CostumePowerStance", COSTUME_AT(CostumePowerStance));
    AddCostumeMember<RsRef<Stance>>(list, "CompanionCostumePowerStance", COSTUME_AT(CompanionCostumePowerStance));
    AddCostumeMember<PrototypeRef>(list, "CombatProto", COSTUME_AT(CombatProto));
    AddCostumeMember<PrototypeRef>(list, "CombatProtoUpgraded", COSTUME_AT(CombatProtoUpgraded));
    AddCostumeMember<PrototypeRef>(list, "FemaleCombatProto", COSTUME_AT(FemaleCombatProto));
    AddCostumeMember<PrototypeRef>(list, "FemaleCombatProtoUpgraded", COSTUME_AT(FemaleCombatProtoUpgraded));
    AddCostumeMember<u8>(list, "Acquired", COSTUME_AT(Acquired));
    AddCostumeMember<u8>(list, "Disabled", COSTUME_AT(Disabled));
    AddCostumeMember<u8>(list, "bHasActivePower", COSTUME_AT(bHasActivePower));
    AddCostumeMember<u8>(list, "PlayerOnly", COSTUME_AT(PlayerOnly));
    AddCostumeMember<LineCode>(list, "UIName", COSTUME_AT(UIName));
    AddCostumeMember<LineCode>(list, "UIDesc", COSTUME_AT(UIDesc));
    AddCostumeMember<LineCode>(list, "UIDescLong", COSTUME_AT(UIDescLong));
    AddCostumeMember<LineCode>(list, "UIFocusDesc", COSTUME_AT(UIFocusDesc));
    AddCostumeMember<LineCode>(list, "UITypeDesc", COSTUME_AT(UITypeDesc));
    AddCostumeMember<LineCode>(list, "UISpecialDesc", COSTUME_AT(UISpecialDesc));
    AddCostumeMember<LineCode>(list, "UIAbilityDesc", COSTUME_AT(UIAbilityDesc));
    AddCostumeMember<LineCode>(list, "UIWhereFoundDesc", COSTUME_AT(UIWhereFoundDesc));
    AddCostumeMember<Name>(list, "IconName", COSTUME_AT(IconName));
    AddCostumeMember<LineCode>(list, "UIHint", COSTUME_AT(UIHint));
    AddCostumeMember<ActivePowerType>(list, "ActivePower", COSTUME_AT(ActivePower));
    AddCostumeMember<RsRef<AnimResource>>(list, "PowerAnim", COSTUME_AT(PowerAnim));
    AddCostumeMember<Name>(list, "PowerAnimOverlayJointName", COSTUME_AT(PowerAnimOverlayJointName));
    AddCostumeMember<float>(list, "DistToSendActivateMsg", COSTUME_AT(DistToSendActivateMsg));
#undef COSTUME_AT
}

void Costume::RegisterEnums()
{
    // Names are registered one by one, so a value added to ActivePowerType needs its own line here
    // to have one.
    Enum::AddValue(typeid(ActivePowerType), "kAPT_Lure", kAPT_Lure);
    Enum::AddValue(typeid(ActivePowerType), "kAPT_Eye", kAPT_Eye);
    Enum::AddValue(typeid(ActivePowerType), "kAPT_Num", kAPT_Num);
}

// Falls back from the most specific prototype to CombatProto, which may itself be empty, so
// callers have to test the result. It refers to a member of this costume and must not outlive it.
const PrototypeRef& Costume::GetCombatPrototype(bool female, bool upgraded) const
{
    // FemaleCombatProto decides whether the female pair is used. With it set but no
    // FemaleCombatProtoUpgraded, an upgraded female character gets FemaleCombatProto, even if
    // CombatProtoUpgraded exists. With it empty, the shared pair below is used, even if
    // FemaleCombatProtoUpgraded is set.
    if (female && FemaleCombatProto)
        return upgraded && FemaleCombatProtoUpgraded ? FemaleCombatProtoUpgraded : FemaleCombatProto;
    if (upgraded && CombatProtoUpgraded)
        return CombatProtoUpgraded;
    return CombatProto;
}
