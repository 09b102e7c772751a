#include "game/characters/Costume.h"

#include "reflection/RTTIPrototype.h"

PrototypeRef::PrototypeRef(RTTIPrototype* prototype) : m_prototype(prototype)
{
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
    m_prototype = nullptr;
    if (prototype != nullptr)
        prototype->Release();
}

Costume::Costume() : CostumePieceAliases(MemoryTag::Gameplay)
{
    for (s32& value : unnamedValues)
        value = -1;
}

const PrototypeRef& Costume::GetCombatPrototype(bool female, bool upgraded) const
{
    if (female)
        return upgraded ? FemaleCombatProtoUpgraded : FemaleCombatProto;
    return upgraded ? CombatProtoUpgraded : CombatProto;
}
