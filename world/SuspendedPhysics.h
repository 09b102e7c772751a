#pragma once

#include "core/Array.h"
#include "core/EntityRef.h"
#include "core/HashTable.h"
#include "core/Shapes.h"
#include "core/Vector.h"

class Entity;
class PhysicsWorld;
class btCollisionObject;

// The entities and bare collision objects taken out of the physics world while they lie outside
// its bounds, keyed by the address of the entity or object, until they are back inside or asked
// for. Bounds are in world space; `toWorld` is what the local frame adds to reach it. Main thread
// only.
class SuspendedPhysics
{
public:
    SuspendedPhysics() = default;
    ~SuspendedPhysics();
    SuspendedPhysics(const SuspendedPhysics&) = delete;
    SuspendedPhysics& operator=(const SuspendedPhysics&) = delete;

    // Tells the entity it is suspended (status 1) and, unless it is dying, takes its components
    // out of the tick lists and its physics (the component's bodies, else `object`) out of the
    // world. Nothing when the entity is in the table already or no physics world is known (the
    // entity's world's, else `context`).
    void SuspendEntity(Entity* entity, btCollisionObject* object, const Box3& bounds, PhysicsWorld* context,
                       const vec3& toWorld);
    // The same for an object without an entity.
    void SuspendObject(btCollisionObject* object, const Box3& bounds, PhysicsWorld* context, const vec3& toWorld);

    // Takes the entry of an entity or object out of the table without putting its objects back,
    // and lets the entity run again (status 0); false when the key is unknown.
    bool Resume(const void* key);
    // The entry holding the object is resumed with its objects put back when its stored bounds or
    // the object's current bounds lie inside `worldBounds`; true when that happened.
    bool ReactivateInBounds(btCollisionObject* object, const Box3& worldBounds, const vec3& toWorld);
    // Every entry whose stored bounds lie inside the box is resumed with its objects put back.
    u32 ResumeInBounds(const Box3& worldBox);
    // Moves every held object's transform by `shift` (the local frame moved).
    void Shift(const vec3& shift);

    bool Contains(const void* key) const { return m_entries.Find(Key(key)) != nullptr; }
    u32 Count() const { return m_entries.Count(); }
    // Resumes every entry without putting anything back (the level goes).
    void Clear();

    static bool Inside(const Box3& inner, const Box3& outer);

private:
    struct Entry
    {
        EntityRef entity; // -1 for a bare collision object
        Array<btCollisionObject*> objects{MemoryTag::PhysicsRuntime};
        Box3 bounds;
        s16 group = 0;
        s16 mask = 0;
        PhysicsWorld* context = nullptr;
    };

    static uptr Key(const void* key) { return reinterpret_cast<uptr>(key); }
    static Box3 ObjectBounds(btCollisionObject* object, const Box3& fallback, const vec3& toWorld);
    void Finish(uptr key, Entry* entry, bool putBack);
    // A region's ghost (or a casting shape's) has its region forget its overlaps and leave the
    // world with it (reevaluate false), or come back into the world and collect again (true).
    static void ResetTriggerOverlaps(btCollisionObject* object, bool reevaluate);

    HashTable<uptr, Entry*> m_entries{MemoryTag::PhysicsRuntime};
};
