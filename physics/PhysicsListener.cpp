/*
 * Keeps the process-wide registry of physics listeners and passes the calls before and after the
 * step to each of them. The constructor adds a listener and the destructor takes it out, so a call
 * may destroy listeners while the walk is running.
 */
#include "physics/PhysicsListener.h"

#include "physics/CollisionFilter.h"

namespace
{
Array<PhysicsListener*>& Registry()
{
    static Array<PhysicsListener*> s_registry(MemoryTag::PhysicsRuntime);
    return s_registry;
}

template <class Call>
void WalkBackwards(Call call)
{
    Array<PhysicsListener*>& registry = Registry();
    s32 i = s32(registry.Count()) - 1;
    while (i >= 0)
    {
        call(registry[u32(i)]);
        --i;
        // Calls can shrink the registry by more than one. If the call at index 4 of 5 leaves two
        // listeners, the index drops to 3, which no longer exists, and is pulled back to 1.
        if (i >= s32(registry.Count()))
            i = s32(registry.Count()) - 1;
    }
}
} // namespace

PhysicsListener::PhysicsListener(SimWorld* world, PhysicsWorld* physicsWorld, u32 layer, u32 teamMode, u32 team)
    : m_world(world), m_physicsWorld(physicsWorld), m_word(CollisionWord::Make(layer, teamMode, team))
{
    Registry().Add(this);
}

PhysicsListener::~PhysicsListener()
{
    m_observers.Free();
    Array<PhysicsListener*>& registry = Registry();
    const s32 index = registry.Find(this);
    if (index >= 0)
        registry.RemoveAtSwap(u32(index));
}

void PhysicsListener::StepUpdateAll()
{
    WalkBackwards([](PhysicsListener* listener) { listener->StepUpdate(); });
}

void PhysicsListener::ProcessOverlapsAll()
{
    WalkBackwards([](PhysicsListener* listener) { listener->ProcessOverlaps(); });
}

u32 PhysicsListener::GetRegisteredCount()
{
    return Registry().Count();
}

void PhysicsListener::RemoveObserver(IOverlapObserver* observer)
{
    const s32 at = m_observers.Find(observer);
    if (at >= 0)
        m_observers.RemoveAtSwap(u32(at));
}
