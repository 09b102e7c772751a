#pragma once

class Entity;
class Name;
class RTTIObject;

// How reflection reaches entities, which live in later subsystems: the simulation installs the
// conversions between an entity and its reflected object, and the world installs the level's
// lookup of an entity by name. Until they are installed, names resolve to no entity and entity
// references write as empty values.
namespace EntityLookup
{
struct Hooks
{
    // The level's lookup by name: false for the empty Name; true when the lookup was made, with
    // the entity (which may be null).
    bool (*findByName)(const Name& name, Entity*& out) = nullptr;
    // The entity as a reflected object, and a reflected object as an entity (null when it is none).
    RTTIObject* (*asObject)(Entity* entity) = nullptr;
    Entity* (*fromObject)(RTTIObject* object) = nullptr;
};

// Installs the hooks; a null member keeps the one installed before, so the simulation and the
// world can install theirs independently.
void SetHooks(const Hooks& hooks);
const Hooks& GetHooks();

// The lookup of the level, or false when no lookup is installed.
bool FindEntityByName(const Name& name, Entity*& out);
RTTIObject* AsObject(Entity* entity);
Entity* FromObject(RTTIObject* object);
} // namespace EntityLookup
