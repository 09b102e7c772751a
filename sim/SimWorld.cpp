/*
 * Keeps a world's components filed by class, deletes its destroyed entities at chosen moments and
 * turns real time into whole ticks. ListOf picks the list for both adding and removing, and both
 * go through ListForChange, so a pass running over that list is not disturbed. Destroyed entities
 * wait in a queue until FlushPendingDestroys. Advance feeds the accumulator, NeedsTick and
 * CountDueTicks compare it with the period, and Tick takes one period off. Initialize must run
 * before components are added, since without key classes everything lands in the rest list.
 */
#include "sim/SimWorld.h"

#include "core/EntityHandleTable.h"
#include "core/Memory.h"
#include "core/TaskDispatcher.h"
#include "core/ThreadPool.h"
#include "sim/Component.h"
#include "sim/Entity.h"
#include "sim/SimHooks.h"
#include "sim/IPhysicsWorld.h"
#include "sim/SpatialGrid.h"

namespace
{
// The key classes of the tick lists, in filing order: a component goes to the first list whose
// class it is or derives from.
const char* const kKeyClassNames[SimWorld::kKeyClassCount] = {
    "CoEntityDisablerListener", "CoPhysicsFixedRigidBody", "CoLocator",       "CoSkeleton",
    "CoPhysicsRigidBody",       "CoPhysics",               "CoSimulation",    "CoTriggerVolume",
    "CoController",             "CoInteraction",           "CoNavigation",    "CoLocomotion",
    "CoObstacleAvoidance",      "CoCamera",                "CoCameraController", "CoDamageableBase",
    "CoRenderMesh",             "CoDebugRender",           "CoLight",         "CoTeam",
    "CoTransform",              "CoSoundData",             "CoObstacle",      "CoOccluder",
    "CoIncluder",               "CoSpline",                "CoNavWaypoint",   "CoPlayerStart",
    "CoPathObstruction",        "CoDummyPhysics",
};

// Threads of the main world's pool: no set-up of their own beyond their name.
void SimWorkerStart(ThreadPool*, void*)
{
}

void SimWorkerExit(ThreadPool*, void*)
{
}
} // namespace

void* SimWorld::operator new(size_t size)
{
    return Memory::Alloc(size, MemoryTag::Level);
}

void SimWorld::operator delete(void* block)
{
    Memory::SafeFree(block);
}

// The rate must be above 0. Existing worlds keep their own period and rate until their time
// settings next change.
void SimWorld::SetDefaultRate(float ticksPerSecond)
{
    s_rate = ticksPerSecond;
    s_period = 1.0f / ticksPerSecond;
}

SimWorld::SimWorld(s32 index, IPhysicsWorld* physicsWorld)
    : m_index(index), m_pendingDestroy(MemoryTag::Entity), m_tickEndWork(MemoryTag::Entity), m_rest(MemoryTag::Entity), m_tickLists(MemoryTag::Entity),
      m_keyClasses(MemoryTag::Entity), m_snapshot(MemoryTag::Entity), m_physicsWorld(physicsWorld), m_period(s_period), m_rate(s_rate)
{
    m_random.Reinit(s_randomStart);
}

SimWorld::~SimWorld()
{
    // Entities go while the grid, the pool and the physics world still exist. The dispatchers were
    // given the pool, so they are deleted before it.
    KillAllNamedEntities();
    FlushPendingDestroys();
    delete m_grid;
    m_grid = nullptr;
    delete m_listDispatcher;
    delete m_backgroundDispatcher;
    delete m_pool;
    m_listDispatcher = nullptr;
    m_backgroundDispatcher = nullptr;
    m_pool = nullptr;
    delete m_physicsWorld;
    m_physicsWorld = nullptr;
    m_tickLists.Free();
    m_rest.Free();
    m_snapshot.Free();
    m_names.Clear();
    FlushPendingDestroys();
}

void SimWorld::Initialize()
{
    if (m_pool == nullptr)
    {
        if (IsMainWorld())
            m_pool = new ThreadPool(2, &SimWorkerStart, &SimWorkerExit, this, "Sim");
        else
            m_pool = new ThreadPool(0, nullptr, nullptr, this, "Sim");
        m_listDispatcher = new TaskDispatcher(0, 1, 6, m_pool, this);
        m_backgroundDispatcher = new TaskDispatcher(0, 0, 4, m_pool, this);
    }
    m_keyClasses.Resize(0);
    m_tickLists.Resize(0);
    m_keyClasses.Reserve(kKeyClassCount);
    m_tickLists.Reserve(kKeyClassCount);
    for (const char* name : kKeyClassNames)
    {
        // A null result is stored too: the position in this array is the tick list's index, and
        // the tick uses fixed indices such as 5 for CoPhysics.
        m_keyClasses.Add(RTTIType::FindByName(Name::Intern(name)));
        m_tickLists.AddDefault();
        m_tickLists.Last().Init(MemoryTag::Entity);
    }
}

void SimWorld::Reset()
{
    for (int round = 0; round < 5 && m_names.Count() != 0; ++round)
    {
        KillAllNamedEntities();
        FlushPendingDestroys();
    }
    if (m_physicsWorld != nullptr)
        m_physicsWorld->Release();
}

// The answer depends on the type alone, so a component is looked for in the list it was filed in.
// A class derived from CoCamera and from no earlier key class gives 13.
u32 SimWorld::ListOf(const RTTIType* type) const
{
    for (u32 i = 0; i < m_keyClasses.Count(); ++i)
    {
        if (m_keyClasses[i] != nullptr && RTTIType::IsKindOf(type, m_keyClasses[i]))
            return i;
    }
    return kKeyClassCount;
}

const Array<Component*>& SimWorld::GetTickList(u32 list) const
{
    return list < m_tickLists.Count() ? m_tickLists[list] : m_rest;
}

Array<Component*>& SimWorld::ListForChange(u32 list)
{
    Array<Component*>& components = list < m_tickLists.Count() ? m_tickLists[list] : m_rest;
    // TickList walks raw storage with a fixed count. If a pass over A, B, C adds D, the swap
    // leaves those three in m_snapshot for the pass, while the list goes on as a copy that takes
    // D; D first ticks in the next pass.
    if (list == m_tickingList)
    {
        // Positions stay as they are in the copy, so the components' slots hold.
        m_snapshot.Resize(0);
        m_snapshot.AppendRange(components.Data(), components.Count());
        components.Swap(m_snapshot);
        // Later changes in the same pass then go straight to the copy. Copying again would
        // overwrite m_snapshot, which the pass is still reading.
        m_tickingList = kNotTicking;
    }
    return components;
}

void SimWorld::AddComponent(Component* component)
{
    Array<Component*>& components = ListForChange(ListOf(component->GetType()));
    component->PrepareTickRun();
    // The count before the add is the index the component is about to get. Nothing checks for
    // duplicates, so add a component once.
    component->SetTickSlot(components.Count());
    components.Add(component);
}

void SimWorld::RemoveComponent(Component* component)
{
    Array<Component*>& components = ListForChange(ListOf(component->GetType()));
    u32 slot = component->GetTickSlot();
    if (slot >= components.Count() || components[slot] != component)
    {
        // Not where this world filed it: absent, or filed by another world.
        const s32 at = components.Find(component);
        if (at < 0)
            return;
        slot = u32(at);
    }
    // The last component fills the gap and needs its new slot: removing slot 1 of A, B, C, D moves
    // D to 1. Removing slot 3 moves nothing, and the test below fails.
    components.RemoveAtSwap(slot);
    if (slot < components.Count())
        components[slot]->SetTickSlot(slot);
}

void SimWorld::GetComponentsOfClass(const RTTIType* type, Array<Component*>& out) const
{
    for (u32 i = 0; i < m_tickLists.Count(); ++i)
    {
        const RTTIType* key = m_keyClasses[i];
        if (key == nullptr)
            continue;
        if (RTTIType::IsKindOf(key, type))
        {
            out.AppendRange(m_tickLists[i].Data(), m_tickLists[i].Count());
            return;
        }
        // The type is narrower than the key class, so the list can hold other classes as well and
        // each component is tested.
        if (RTTIType::IsKindOf(type, key))
        {
            for (Component* component : m_tickLists[i])
            {
                if (RTTIType::IsKindOf(component->GetType(), type))
                    out.Add(component);
            }
            return;
        }
    }
    for (Component* component : m_rest)
    {
        if (RTTIType::IsKindOf(component->GetType(), type))
            out.Add(component);
    }
}

void SimWorld::FlushPendingDestroys()
{
    Array<Entity*> taken(MemoryTag::Entity);
    // Destructors may queue further entities or components, so this repeats until both queues are
    // empty. The component queue is shared by all worlds.
    while (!m_pendingDestroy.IsEmpty() || Component::PendingDestroyCount() != 0)
    {
        // Entities queued during the deletions go into m_pendingDestroy, not into the array being
        // walked.
        taken.Swap(m_pendingDestroy);
        for (Entity* entity : taken)
            delete entity;
        // The next swap makes this array the queue; left filled, it would bring back pointers
        // already deleted.
        taken.Resize(0);
        Component::FlushPendingDestroys();
    }
}

void SimWorld::RunAfterTick(TickEndWork work, void* context)
{
    // Only the context pointer is stored, so what it points to must live until the tick ends.
    if (m_insideTick)
        m_tickEndWork.Add({work, context});
    else
        work(context);
}

void SimWorld::KillAllNamedEntities()
{
    Array<Entity*> live(MemoryTag::Entity);
    m_names.CollectLive(live);
    for (Entity* entity : live)
        entity->Destroy();
    // An entity whose name a later entity of the world took is no longer in the table; it would
    // outlive the world and keep a pointer to it, so it goes too (after the table's).
    if (EntityHandleTable* table = EntityHandleTable::Get())
    {
        const s32 last = table->HighWater();
        for (s32 slot = 0; slot <= last; ++slot)
        {
            Entity* entity = table->GetEntity(slot);
            // The handle table also holds other worlds' entities, and its slots can be empty.
            if (entity != nullptr && entity->GetWorld() == this)
                entity->Destroy();
        }
    }
}

void SimWorld::CreateGrid(const vec3& centre, u32 cells, float cellSize)
{
    // An existing grid keeps its dimensions; cells and cellSize count only on creation.
    if (m_grid != nullptr)
        m_grid->Recentre(centre);
    else
        m_grid = SpatialGrid::Create(this, centre, cells, cellSize);
}

// Takes effect at the next tick. The step scale, parameter 0, later divides the rate, so it must
// not be 0.
void SimWorld::SetTimeParameter(u32 which, float value)
{
    if (which == 0)
        m_stepScale = value;
    else if (which == 1)
        m_speed = value;
    else
        return;
    m_settingsChanged = true;
}

void SimWorld::ApplyTimeSettings()
{
    if (!m_settingsChanged)
        return;
    m_settingsChanged = false;
    // At 60 ticks a second, step scale 2 gives a period of 1/30 s and doubles the accumulated
    // time: as many ticks, each twice as long. Speed 2 keeps the period and doubles the number of
    // ticks, hence the higher limit, which replaces one set through SetTickLimit.
    m_period = m_stepScale * s_period;
    m_rate = s_rate / m_stepScale;
    m_timeScale = m_speed * m_stepScale;
    m_tickLimit = m_speed > 1.00001f ? 8 : 2;
}

void SimWorld::Advance(float dt)
{
    m_ticksThisFrame = 0;
    // Only the backlog is capped, before the new time is added: at 1/60 s, 0.1 s left over becomes
    // 0.025 s.
    if (m_accumulator > 1.5f * m_period)
        m_accumulator = 1.5f * m_period;
    m_longFrame = dt > 0.5f;
    m_accumulator += dt * m_timeScale;
}

u32 SimWorld::CountDueTicks()
{
    if (!InputReady())
        return 0;
    const u32 limit = u32(FrameTickLimit());
    float accumulator = m_accumulator;
    u32 taken = u32(m_ticksThisFrame);
    u32 due = 0;
    // Must match the test in NeedsTick. A tick may start a tenth of a period early: with a period
    // of 10 ms, 9.5 ms is enough and leaves -0.5 ms.
    while (taken < limit && accumulator + 0.1f * m_period >= m_period)
    {
        accumulator -= m_period;
        ++taken;
        ++due;
    }
    // Only the ticks whose input is there run this frame.
    ISimSession* session = SimHooks::GetSession();
    return (session != nullptr && due > 0) ? session->CountReadyTicks(m_index, due) : due;
}

s32 SimWorld::FrameTickLimit() const
{
    // A limit of -1 becomes the largest u32 in both callers, which means no limit; the three
    // switches still override it.
    return (m_singleTick || m_longFrame || s_oneTickPerFrame) ? 1 : m_tickLimit;
}

// Changes nothing itself; Tick lowers the accumulator and raises m_ticksThisFrame, which in the
// end makes this false.
bool SimWorld::NeedsTick()
{
    if (u32(m_ticksThisFrame) >= u32(FrameTickLimit()))
        return false;
    if (!InputReady())
        return false;
    return m_accumulator + 0.1f * m_period >= m_period;
}
