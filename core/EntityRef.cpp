/*
 * Keeps the table's use counts in step as handles are copied, moved, cleared and looked up. Copies
 * add a use through Assign, moves hand theirs over, and Get gives it up once the entity is gone.
 */
#include "core/EntityRef.h"

#include "core/EntityHandleTable.h"

EntityHandleTable* EntityRef::Table()
{
    return EntityHandleTable::Get();
}

EntityRef& EntityRef::operator=(const EntityRef& other)
{
    const s32 old = m_index;
    m_index = other.m_index;
    Assign(m_index, old, Table());
    return *this;
}

EntityRef& EntityRef::operator=(EntityRef&& other) noexcept
{
    // Without this check, moving a handle onto itself would release its use and leave -1.
    if (this != &other)
    {
        Release();
        m_index = other.m_index;
        other.m_index = -1;
    }
    return *this;
}

void EntityRef::Assign(s32 newIndex, s32 oldIndex, EntityHandleTable* table)
{
    if (table == nullptr)
        return;
    // Added before the drop, so assigning a handle to itself cannot bring the count to zero and
    // free the slot.
    if (newIndex != -1)
        table->AddUse(newIndex);
    if (oldIndex != -1)
        table->DropUse(oldIndex);
}

Entity* EntityRef::Get()
{
    if (m_index == -1)
        return nullptr;
    EntityHandleTable* table = Table();
    if (table == nullptr)
        return nullptr;
    Entity* entity = table->GetEntity(m_index);
    if (entity == nullptr)
        Release();
    return entity;
}

void EntityRef::Release()
{
    if (m_index == -1)
        return;
    const s32 index = m_index;
    m_index = -1;
    if (EntityHandleTable* table = Table())
        table->DropUse(index);
}

void EntityRef::FromObject(const Entity* entity, EntityRef& out)
{
    const s32 index = entity != nullptr ? EntityHandleTable::IndexOf(entity) : -1;
    const s32 old = out.m_index;
    out.m_index = index;
    Assign(index, old, Table());
}
