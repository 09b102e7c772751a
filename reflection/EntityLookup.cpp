/*
 * Forwards entity lookups and conversions through one file-local table of function pointers, which
 * starts with null entries, so each forwarder tests its pointer and answers false or null until
 * SetHooks fills it.
 */
#include "reflection/EntityLookup.h"

#include "core/Name.h"

namespace
{
EntityLookup::Hooks s_hooks;
} // namespace

void EntityLookup::SetHooks(const Hooks& hooks)
{
    if (hooks.findByName != nullptr)
        s_hooks.findByName = hooks.findByName;
    if (hooks.asObject != nullptr)
        s_hooks.asObject = hooks.asObject;
    if (hooks.fromObject != nullptr)
        s_hooks.fromObject = hooks.fromObject;
}

const EntityLookup::Hooks& EntityLookup::GetHooks()
{
    return s_hooks;
}

bool EntityLookup::FindEntityByName(const Name& name, Entity*& out)
{
    // Cleared first, so a caller reads null rather than a stale pointer when the checks below
    // return false.
    out = nullptr;
    if (name.IsEmpty() || s_hooks.findByName == nullptr)
        return false;
    return s_hooks.findByName(name, out);
}

RTTIObject* EntityLookup::AsObject(Entity* entity)
{
    return entity != nullptr && s_hooks.asObject != nullptr ? s_hooks.asObject(entity) : nullptr;
}

Entity* EntityLookup::FromObject(RTTIObject* object)
{
    return object != nullptr && s_hooks.fromObject != nullptr ? s_hooks.fromObject(object) : nullptr;
}
