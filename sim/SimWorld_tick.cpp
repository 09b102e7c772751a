#include "sim/SimWorld.h"

#include "core/TaskDispatcher.h"
#include "core/ThreadPool.h"
#include "sim/CoTransform.h"
#include "sim/IPhysicsWorld.h"
#include "sim/SimHooks.h"
#include "sim/SpatialGrid.h"
#include "sim/StateMachine.h"
#include "sim/SyncTrace.h"

namespace
{
// Tick list indices of the key classes the tick names.
enum KeyList : u32
{
    kListSkeleton = 3,
    kListRigidBody = 4,
    kListPhysics = 5,
    kListSimulation = 6,
    kListTriggerVolume = 7,
    kListController = 8,
    kListInteraction = 9,
    kListNavigation = 10,
    kListLocomotion = 11,
    kListObstacleAvoidance = 12,
    kListCamera = 13,
    kListCameraController = 14,
    kListDamageable = 15,
};

void BeforeAvoidance(SimWorld& world)
{
    SimHooks::GetSystems().BeforeObstacleAvoidance(world);
}

void AfterAvoidance(SimWorld& world)
{
    SimHooks::GetSystems().AfterObstacleAvoidance(world);
}

// A snapshot of a list: room for `inlineCount` on the stack, more on the heap.
template <u32 inlineCount>
struct Snapshot
{
    Component* storage[inlineCount];
    Array<Component*> components;

    explicit Snapshot(const Array<Component*>& list) : components(storage, inlineCount, MemoryTag::Entity)
    {
        components.AppendRange(list.Data(), list.Count());
    }
};
} // namespace

bool SimWorld::InputReady()
{
    ISimSession* session = SimHooks::GetSession();
    return session == nullptr || session->IsInputReady(m_index);
}

void SimWorld::Tick()
{
    // The main world's tick belongs to the active game session's gateway; without a session (no
    // game running yet, tools, tests) the gateway calls are skipped rather than made on nothing.
    ISimSession* session = SimHooks::GetSession();
    if (IsMainWorld() && session != nullptr)
    {
        session->EndTick();
        session->SetInsideTick(true);
        SyncTrace::BeginTick();
    }
    m_insideTick = true;
    ApplyTimeSettings();
    FlushPendingDestroys();
    m_time += double(m_period);
    ++m_ticksThisFrame;
    ++m_tickCounter;
    m_accumulator -= m_period;
    if (session != nullptr)
        session->ConsumeInput(m_index, m_period);
    TickComponents(m_period);
    SimHooks::GetSystems().DeleteQueuedDomains();
    FlushPendingDestroys();
    m_insideTick = false;
    // Still part of the tick for the session: the work may create entities.
    if (!m_tickEndWork.IsEmpty())
    {
        Array<TickEndEntry> work(MemoryTag::Entity);
        work.Swap(m_tickEndWork);
        for (const TickEndEntry& entry : work)
            entry.work(entry.context);
    }
    if (IsMainWorld() && session != nullptr)
    {
        SyncTrace::EndTick();
        session->SetInsideTick(false);
    }
}

void SimWorld::FlushDispatchers()
{
    // Background tasks go to the pool as their dispatcher's batches fill; they are waited for
    // after the physics-side lists and after the gameplay lists.
    if (m_listDispatcher != nullptr)
        m_listDispatcher->Flush(true);
}

void SimWorld::TickList(u32 list, float dt, void (*before)(SimWorld&), void (*after)(SimWorld&))
{
    if (before != nullptr)
        before(*this);
    // The pass runs over the list's storage as it is now. A change to this list during the pass
    // moves the list into a copy first (ListForChange), so the pass sees neither attachments nor
    // the reordering of a removal; components detached meanwhile have no owner and are skipped.
    const Array<Component*>& source = GetTickList(list);
    Component* const* components = source.Data();
    const u32 count = source.Count();
    m_tickingList = list;
    for (u32 i = 0; i < count;)
        i += Component::GetTickRunById(components[i]->GetTickRunId())(components + i, count - i, dt);
    m_tickingList = kNotTicking;
    if (after != nullptr)
        after(*this);
    FlushDispatchers();
}

void SimWorld::ReorderPhysicsList()
{
    if (m_tickLists.Count() <= kListPhysics)
        return;
    Array<Component*>& list = m_tickLists[kListPhysics];
    auto parentOf = [](Component* component) -> CoTransform* {
        CoTransform* transform = CoTransform::Cast(component);
        return transform != nullptr ? transform->GetParent() : nullptr;
    };
    // Parentless components first (their order is not kept).
    u32 end = list.Count();
    u32 i = 0;
    while (i < end)
    {
        if (parentOf(list[i]) != nullptr)
        {
            --end;
            Component* swap = list[i];
            list[i] = list[end];
            list[end] = swap;
        }
        else
        {
            ++i;
        }
    }
    // Then each attached child behind its parent, for one level of attachment.
    const u32 parentless = end;
    for (u32 p = parentless; p < list.Count(); ++p)
    {
        CoTransform* parent = CoTransform::Cast(list[p]);
        if (parent == nullptr || parent->GetFirstChild() == nullptr)
            continue;
        u32 remaining = list.Count();
        for (u32 j = p + 1; j < remaining;)
        {
            if (parentOf(list[j]) == parent)
            {
                --remaining;
                Component* moved = list[j];
                list[j] = list[remaining];
                list[remaining] = moved;
            }
            else
            {
                ++j;
            }
        }
    }
    for (u32 slot = 0; slot < list.Count(); ++slot)
        list[slot]->SetTickSlot(slot);
}

void SimWorld::PhysicsPreStep()
{
    if (m_tickLists.Count() <= kListPhysics)
        return;
    ISimSystems& systems = SimHooks::GetSystems();
    Snapshot<256> rigidBodies(m_tickLists[kListRigidBody]);
    ReorderPhysicsList();
    Snapshot<256> physics(m_tickLists[kListPhysics]);
    for (Component* component : physics.components)
        systems.ApplyPendingPhysics(component);
    for (Component* component : rigidBodies.components)
        systems.ApplyPendingPhysics(component);
}

void SimWorld::TickComponents(float dt)
{
    ISimSystems& systems = SimHooks::GetSystems();
    const bool main = IsMainWorld();
    const bool lists = m_tickLists.Count() == kKeyClassCount;

    if (main)
        systems.TickCutscenes(dt);
    s_componentsTicked = false;
    PhysicsPreStep();
    if (main)
        systems.PhysicsListenersStepUpdate(*this);
    if (m_physicsWorld != nullptr)
    {
        m_physicsWorld->SetStepping(true);
        m_physicsWorld->StepSimulation(dt, 1, 0.033333335f);
        m_physicsWorld->SetStepping(false);
    }

    if (lists && m_simulating)
    {
        systems.AnimateSkeletons(*this, m_tickLists[kListSkeleton]);
        for (Component* component : m_tickLists[kListPhysics])
        {
            if (systems.IsPhysicsCharacter(component))
                systems.PreUpdateCharacter(component, dt);
        }
        if (m_listDispatcher != nullptr)
        {
            m_listDispatcher->Flush(false);
            m_listDispatcher->Flush(true);
        }
        TickList(kListPhysics, dt);
        TickList(kListRigidBody, dt);
        if (main)
            systems.PhysicsPostStep(*this);
        systems.RunSkinningJobs(*this, m_tickLists[kListSkeleton]);
        TickList(kListCameraController, dt);
        TickList(kListCamera, dt);
        TickList(kListTriggerVolume, dt);
    }
    else if (lists)
    {
        TickList(kListCameraController, dt);
        TickList(kListCamera, dt);
    }

    if (m_backgroundDispatcher != nullptr)
        m_backgroundDispatcher->Flush(true);
    if (main)
        systems.DispatchParticles(*this);
    if (lists && m_simulating)
        systems.EvaluateSkeletons(*this, m_tickLists[kListSkeleton]);
    if (m_grid != nullptr)
        m_grid->Update(m_listDispatcher);

    if (lists && m_simulating)
    {
        TickList(kListSimulation, dt);
        TickList(kListController, dt);
        TickList(kListInteraction, dt);
        TickList(kListDamageable, dt);
        TickList(kListNavigation, dt);
        TickList(kListObstacleAvoidance, dt, &BeforeAvoidance, &AfterAvoidance);
        systems.UpdateNavigation(*this, m_tickLists[kListNavigation], dt);
        if (m_listDispatcher != nullptr)
            m_listDispatcher->Flush(true);
        TickList(kListLocomotion, dt);
        TickList(kKeyClassCount, dt);
    }

    if (m_backgroundDispatcher != nullptr)
        m_backgroundDispatcher->Flush(true);
    s_componentsTicked = true;

    if (main)
    {
        if (ISimSession* session = SimHooks::GetSession())
            session->TickRules(dt);
        systems.DeleteQueuedDomains();
        FlushPendingDestroys();
        systems.DeliverNavigationTasks(*this);
    }
    if (m_physicsWorld != nullptr)
        m_physicsWorld->RecentreTiles();
    if (main)
        systems.ProcessNavigationWork(*this);
}
