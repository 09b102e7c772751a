/*
 * Maps names to entity handles instead of pointers, so a lookup resolves the handle each time and
 * gives null once no entity stands behind it. Register settles the entity's name first and enters
 * it afterwards, because the table is keyed by the name the entity carries at that moment.
 */
#include "sim/EntityNames.h"

#include "core/String.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"

#include <cstdio>

void EntityNames::Register(SimWorld* world, Entity* entity)
{
    EntityNames& names = world->GetNames();
    if (entity->IsUnnamed() || entity->GetName().IsEmpty())
    {
        // Generated names never take the place of a live entity's name.
        for (;;)
        {
            char text[256];
            // With prototype Door and the counter at 26 the text is "Door_001A"; four digits are a
            // minimum, so 65536 gives "Door_10000".
            std::snprintf(text, sizeof(text), "%s_%04X", entity->GetPrototypeName().Text(), names.m_counter++);
            const Name generated = Name::Intern(text);
            if (names.Find(generated) == nullptr)
            {
                entity->StoreName(generated);
                break;
            }
        }
    }
    EntityRef handle;
    EntityRef::FromObject(entity, handle);
    names.m_table.Set(entity->GetName(), handle);
}

void EntityNames::Unregister(SimWorld* world, Entity* entity)
{
    EntityNames& names = world->GetNames();
    EntityRef* handle = names.m_table.Find(entity->GetName());
    // Another entity may have been entered under the same name since; its entry must stay.
    if (handle != nullptr && handle->Index() == entity->GetHandle())
        names.m_table.Remove(entity->GetName());
}

Entity* EntityNames::Find(const Name& name) const
{
    EntityRef* handle = m_table.Find(name);
    return handle != nullptr ? handle->Get() : nullptr;
}

void EntityNames::CollectLive(Array<Entity*>& out) const
{
    for (auto& entry : m_table)
    {
        if (Entity* entity = entry.value.Get())
            out.Add(entity);
    }
}

void EntityNames::Clear()
{
    m_table.Clear();
}
