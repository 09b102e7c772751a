/*
 * Decides whether a touching collider breaks an object, from the condition and minimum speed
 * stored on the damageable and exposed as attributes. The caller fills in a ContactCollider and
 * acts on the answer, since the test itself changes nothing.
 */
#include "sim/CoDamageableBase.h"

#include "core/Enum.h"
#include "reflection/TypedAttribute.h"
#include "sim/CoInteraction.h"

QUILL_RTTI_DEFINE(CoDamageableBase, Component, MemoryTag::Object, nullptr, &CoDamageableBase::DeclareAttributes,
                  nullptr)

namespace
{
bool IsBigUnit(const ContactCollider& collider)
{
    return collider.size >= 1.0f;
}
} // namespace

void CoDamageableBase::RegisterEnums()
{
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    const std::type_info& type = typeid(BreakableContactConditions);
    Enum::AddValue(type, "kBCC_None", kBCC_None);
    Enum::AddValue(type, "kBCC_BigUnits", kBCC_BigUnits);
    Enum::AddValue(type, "kBCC_Vehicles", kBCC_Vehicles);
    Enum::AddValue(type, "kBCC_AnyAI", kBCC_AnyAI);
    Enum::AddValue(type, "kBCC_AnyContact", kBCC_AnyContact);
    Enum::AddValue(type, "kBCC_AnyFriend", kBCC_AnyFriend);
}

void CoDamageableBase::DeclareAttributes(AttributeArray& list)
{
    // The enum names are registered before the attribute that is typed with that enum is made.
    RegisterEnums();
    Attribute* condition = new ReferenceAttribute<BreakableContactConditions>(
        "ContactBreakCondition", false, QUILL_MEMBER_POSITION(CoDamageableBase, m_contactBreakCondition));
    condition->SetDescription(
        "If other than kBCC_None, determines what kind of unit may break this object by touching it");
    list.Add(condition);
    Attribute* speed = new ReferenceAttribute<float>("MinBreakableSpeed", false,
                                                     QUILL_MEMBER_POSITION(CoDamageableBase, m_minBreakableSpeed));
    speed->SetDescription("Speed that collider must be going in order to trigger the breaking condition.  Currently "
                          "only used for vehicle collisions.");
    list.Add(speed);
}

bool CoDamageableBase::CanBreakOnContact(const ContactCollider* collider, const CoDamageableBase* damageable)
{
    // These refusals come before every condition, so even kBCC_AnyContact does not break for layer
    // 8. Only the low five bits count: a collision word of 40 gives 40 & 31 = 8 and is refused.
    if (collider == nullptr || damageable == nullptr || (collider->collisionWord & 31u) == kUnbreakingLayer)
        return false;
    switch (damageable->m_contactBreakCondition)
    {
    case kBCC_BigUnits:
        return IsBigUnit(*collider);
    case kBCC_Vehicles:
    {
        if (!collider->isVehicle)
            return false;
        const float minimum = damageable->m_minBreakableSpeed;
        // Comparing squares avoids a square root: a minimum of 5 against a velocity of (3, 0, 4)
        // gives 25 >= 25, which breaks. A minimum of about zero or below accepts any vehicle, even
        // one at rest, and is tested first because squaring would lose its sign.
        return minimum <= 0.00001f || collider->velocity.LengthSquared() >= minimum * minimum;
    }
    case kBCC_AnyAI:
        return collider->isAIAgent || IsBigUnit(*collider);
    case kBCC_AnyContact:
        return true;
    case kBCC_AnyFriend:
        // Both entities must exist before the team table is asked.
        return collider->entity != nullptr && damageable->GetOwner() != nullptr &&
               CoInteraction::GetPartners().GetTeamRelationship(damageable->GetOwner(), collider->entity) == 1;
    // kBCC_None and values outside the enum end here and never break.
    default:
        return false;
    }
}
