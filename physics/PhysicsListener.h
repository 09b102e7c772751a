#pragma once

#include "core/Array.h"
#include "core/CriticalSection.h"
#include "core/Types.h"

class btCollisionObject;
class PhysicsListener;
class PhysicsWorld;
class SimWorld;
struct OverlapHit;

// Told after a physics step which entities began and ended overlapping a listener's object during
// it, each list sorted by entity name; owned by whoever registers it.
class IOverlapObserver
{
public:
    virtual ~IOverlapObserver() = default;
    virtual void OnOverlapsChanged(PhysicsListener* source, const Array<OverlapHit>& entered,
                                   const Array<OverlapHit>& left) = 0;
};

// The base of everything that keeps a ghost or collision object in a physics world and takes the
// calls before and after the step (ghost regions, triggers, linear casts). A listener registers
// itself when made and leaves the registry when destroyed; the registry is the process's and is
// changed only on the simulation thread.
class PhysicsListener
{
public:
    PhysicsListener(SimWorld* world, PhysicsWorld* physicsWorld, u32 layer, u32 teamMode, u32 team);
    virtual ~PhysicsListener();
    PhysicsListener(const PhysicsListener&) = delete;
    PhysicsListener& operator=(const PhysicsListener&) = delete;

    virtual btCollisionObject* GetCollisionObject() = 0;
    // Before the physics step.
    virtual void StepUpdate() {}
    // After the physics step.
    virtual void ProcessOverlaps() {}
    virtual void SetActive(bool active) = 0;
    // The owner changed the listener's word.
    virtual void MarkDirty(u32 oldWord, u32 newWord) = 0;

    // Observers are called last registered first; removing one not registered does nothing.
    void AddObserver(IOverlapObserver* observer) { (void)m_observers.Add(observer); }
    void RemoveObserver(IOverlapObserver* observer);
    bool HasObservers() const { return !m_observers.IsEmpty(); }
    // While set, overlap events are neither gathered nor reported (an inactive trigger's region).
    void SetSuppressObserverEvents(bool suppress) { m_suppressEvents = suppress; }
    bool AreObserverEventsSuppressed() const { return m_suppressEvents; }

    u32 GetCollisionWord() const { return m_word; }
    bool IsActive() const { return m_active; }
    SimWorld* GetSimWorld() const { return m_world; }
    PhysicsWorld* GetPhysicsWorld() const { return m_physicsWorld; }

    // Every registered listener, last registered first. A call may remove any listeners, itself
    // included: the walk goes on from the next lower index that still exists.
    static void StepUpdateAll();
    static void ProcessOverlapsAll();
    static u32 GetRegisteredCount();

protected:
    SimWorld* m_world;
    PhysicsWorld* m_physicsWorld;
    bool m_active = true;
    u32 m_word;
    bool m_suppressEvents = false;
    Array<IOverlapObserver*> m_observers{MemoryTag::PhysicsRuntime};
    CriticalSection m_lock;
};
