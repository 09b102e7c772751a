#pragma once

#include "reflection/RTTIPrototype.h"
#include "reflection/WorldType.h"

class CompiledPrototype;
class Domain;
class Entity;
class SimWorld;

// The entity prototype: the reflection prototype plus the world new entities go to and three
// switches. Applying one to an entity creates its components, places them, attaches them and
// puts the entity in its world; with compiled prototypes switched on, named prototypes are
// compiled once and entities are built from the compiled record instead. Main thread only, after
// the prototype files were loaded.
class Prototype final : public RTTIPrototype
{
    QUILL_RTTI(Prototype)
public:
    // Also takes the other's world and switches.
    void CopyFrom(const RTTIPrototype& other, bool withBody) override;
    // The compiled record when there is one, else the text path.
    bool Instantiate(RTTIObject* object, bool place, const vec3& position, const quat& rotation, float scale) override;
    // An entity of class Entity takes the nearest named prototype's name and type; the components
    // it already holds join the list.
    void BeginApply(RTTIObject* object, ObjectList& created) override;
    void OnApplied(RTTIObject* object) override;
    // Deletes the listed components the entity does not hold, detaches and queues the others,
    // then queues the entity (when given) for destruction.
    void DestroyInstance(RTTIObject* object, ObjectList& created) override;
    // Puts the entity in its world (when it has none) and attaches the listed components it
    // does not hold yet, in list order.
    void FinishApply(RTTIObject* object, ObjectList& created) override;
    // Places the transforms and scales rigid bodies and render meshes (scale other than 1).
    void Place(RTTIObject* object, ObjectList& created, const vec3& position, const quat& rotation,
               float scale) override;

    // A new entity from the prototype: compiled when it can be, else instantiated; every component
    // is attached before any OnEntityReady. Null without a domain, without a world to put it in,
    // or when the prototype does not apply (the entity is then queued for destruction).
    static Entity* CreateEntity(SimWorld* world, RTTIPrototype* prototype, Domain* domain, bool place,
                                const vec3& position, const quat& rotation, float scale);

    // The compiled record of a named prototype (compiled on first request), or null: compiled
    // prototypes switched off, an anonymous prototype, or one that failed to compile (tried once).
    static CompiledPrototype* GetCompiled(RTTIPrototype* prototype);
    static void FreeCompiledPrototypes();
    // The configuration key "enableCompiledPrototypes".
    static void SetCompiledPrototypesEnabled(bool enabled);
    static bool AreCompiledPrototypesEnabled();

    // The simulation manager's world of that index. Until the simulation manager installs its
    // lookup, and for an index outside the created worlds, there is none: a log line says so.
    using WorldLookup = SimWorld* (*)(s32 index);
    static void SetWorldLookup(WorldLookup lookup);
    static SimWorld* ResolveWorld(s32 index, const Name& prototypeName);
    // Handed each entity made from a prototype with "RegisterForDebug" set.
    static void SetDebugTracker(void (*track)(Entity* entity));

    // The anonymous prototype of class Entity that start-up registers as "BaseEntity" (made on
    // first use, never freed); entity prototypes derive from it, so their types lie below Entity.
    static Prototype* GetDefault();
    static void RegisterBaseEntity();

    // The prototype being instantiated through the text path when it is anonymous, else null.
    static RTTIPrototype* GetInstantiating();

    WorldType World = WorldType::WORLD_Game;
    bool RegisterForDebug = false;
    bool NoOptimize = false;
    bool Compile = true;

    static void DeclareAttributes(AttributeArray& list);
};

// Registers the entity prototype class as the class of prototypes without a base, the
// enumerations the prototype files name, and the entity conversions of entity references in
// data (start-up).
void RegisterEntityPrototypes();
