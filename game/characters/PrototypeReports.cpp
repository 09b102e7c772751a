/*
 * Keeps prototype names and the own names of entities without one in a single list, so equal names
 * count once.
 */
#include "game/characters/PrototypeReports.h"

#include "sim/Entity.h"

bool PrototypeReports::FirstFor(const Entity* entity)
{
    if (entity == nullptr)
        return false;
    const Name& key = entity->GetPrototypeName().IsEmpty() ? entity->GetName() : entity->GetPrototypeName();
    if (m_reported.Find(key) >= 0)
        return false;
    m_reported.Add(key);
    return true;
}
