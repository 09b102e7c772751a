/*
 * Looks up a holder's reflected type once at construction, ends its life in Release, and lets
 * IsTypeInfo test the exact type, then the const pointer form, then reflected bases.
 */
#include "reflection/Any.h"

#include "reflection/RTTIType.h"

Any::_Holder::_Holder(const std::type_info* typeKey, const std::type_info* secondKey, bool isPointer)
    : m_typeKey(typeKey), m_secondKey(secondKey), m_reflectedType(RTTIType::FindByTypeInfo(typeKey)),
      m_isPointer(isPointer)
{
}

void Any::_Holder::Release()
{
    if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        // Placement new built the holder, so its virtual destructor runs by hand before the block
        // is freed.
        this->~_Holder();
        Memory::Free(this);
    }
}

bool Any::IsTypeInfo(const std::type_info& type) const
{
    if (m_holder == nullptr)
        return false;
    if (*m_holder->GetTypeKey() == type)
        return true;
    if (m_holder->IsPointer() && m_holder->GetSecondKey() != nullptr && *m_holder->GetSecondKey() == type)
        return true;
    return RTTIType::IsKindOfTypeInfo(m_holder->GetReflectedType(), &type);
}
