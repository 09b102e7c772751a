/*
 * Owns the simulation worlds and moves them forward frame by frame. Update drives a frame: the
 * main world decides how many ticks fit, the FX and second worlds follow the time those ticks
 * covered, and the debug world runs on the raw frame time. Worlds sit in an array at their own
 * index, so slots can be null and loops over them have to check. Initialize and Shutdown bracket
 * everything else, and CreateLevel replaces the current level and leads to the worlds being
 * created.
 */
#include "sim/SimulationManager.h"

#include "core/EntityHandleTable.h"
#include "core/Log.h"
#include "core/NameTable.h"
#include "resources/Rs_InstanceMgr.h"
#include "sim/Component.h"
#include "sim/Entity.h"
#include "sim/Prototype.h"
#include "sim/SimHooks.h"
#include "sim/SimWorld.h"

namespace
{
constexpr u32 kMain = u32(WorldType::WORLD_Game);
constexpr u32 kFx = u32(WorldType::WORLD_FX);
constexpr u32 kDebug = u32(WorldType::WORLD_Debug);
constexpr u32 kSecond = u32(WorldType::WORLD_Cindermill);
// The resource categories the simulation's objects use (unloaded when it shuts down).
constexpr u32 kSimulationResourceMask = 12;

// Handed to Prototype as a plain function pointer, so it finds the manager anew on each call. A
// negative index answers null before the cast could turn it into a huge unsigned one.
SimWorld* WorldOfManager(s32 index)
{
    SimulationManager* manager = SimulationManager::Get();
    return manager != nullptr && index >= 0 ? manager->GetWorld(u32(index)) : nullptr;
}

void TrackForDebug(Entity* entity)
{
    SimulationManager::TrackEntity(entity, false);
}

void DestroyEntity(Entity* entity)
{
    entity->Destroy();
}
} // namespace

SimulationManager::SimulationManager() : m_worlds(MemoryTag::Gameplay)
{
    // Four inline slots hold worlds 0 to 3.
    m_worlds.SetExternalStorage(m_worldsInline, 4);
    s_instance = this;
}

SimulationManager::~SimulationManager()
{
    // After Shutdown both calls find nothing left: DestroyLevel returns on a null level and
    // DeleteWorlds loops over an empty array.
    DestroyLevel();
    DeleteWorlds();
    // A manager constructed later has already put itself in the pointer, and destroying this one
    // must not clear that.
    if (s_instance == this)
        s_instance = nullptr;
}

void SimulationManager::Initialize()
{
    m_timeFactor = 1.0f;
    m_initialised = true;
    m_coolDown = 0;
    m_totalTicks = 0;
    ISimSystems& systems = SimHooks::GetSystems();
    systems.InitPhysics();
    // The table is made here only when InitDomains answers false and no table exists yet. The flag
    // records that, so Shutdown destroys only a table made here.
    if (!systems.InitDomains() && EntityHandleTable::Get() == nullptr)
    {
        EntityHandleTable::Create(EntityHandleTable::kDefaultCapacity);
        m_ownsHandleTable = true;
    }
    Prototype::SetWorldLookup(&WorldOfManager);
    Prototype::SetDebugTracker(&TrackForDebug);
}

void SimulationManager::Shutdown()
{
    m_running = 0;
    m_initialised = false;
    DeleteTrackedObjects();
    ISimSystems& systems = SimHooks::GetSystems();
    // The domains go with every entity still alive: each is queued in its world and deleted with it.
    if (EntityHandleTable* table = EntityHandleTable::Get())
        table->DestroyAllEntities(&DestroyEntity);
    systems.ShutdownDomains();
    if (Rs_InstanceMgr* rows = Rs_InstanceMgr::Get())
        rows->UnloadUnreferenced(kSimulationResourceMask, false);
    DestroyLevel();
    DeleteWorlds();
    systems.ShutdownPhysics();
    Prototype::SetWorldLookup(nullptr);
    Prototype::SetDebugTracker(nullptr);
    if (m_ownsHandleTable)
    {
        // Pending component destroys are flushed while the handle table still exists.
        Component::FlushPendingDestroys();
        EntityHandleTable::Destroy();
        m_ownsHandleTable = false;
    }
}

bool SimulationManager::CreateLevel(const void* levelData, const vec3* start)
{
    // The old level is unloaded and deleted before the new one is made, so two levels never exist
    // side by side in m_level's care.
    DestroyLevel();
    m_level = SimHooks::GetSystems().CreateLevel(levelData, start);
    if (m_level == nullptr)
    {
        CreateWorlds();
        return true;
    }
    return m_level->Load(*this);
}

void SimulationManager::DestroyLevel()
{
    if (m_level == nullptr)
        return;
    m_level->Unload();
    delete m_level;
    m_level = nullptr;
    SimHooks::GetSystems().ResetCollisionFilter();
}

void SimulationManager::DeleteWorlds()
{
    // Counts down without an unsigned underflow: a count of 3 visits 2, 1, 0. Each slot is nulled
    // after its delete, so a lookup made while a lower world is being deleted gets null and not a
    // dangling pointer.
    for (u32 i = m_worlds.Count(); i-- > 0;)
    {
        delete m_worlds[i];
        m_worlds[i] = nullptr;
    }
    m_worlds.Resize(0);
}

void SimulationManager::AddWorld(SimWorld* world)
{
    const u32 index = u32(world->GetIndex());
    // Adding world 3 to an empty array first fills slots 0 to 3 with null, then stores the world
    // in slot 3. A different world already in the slot is deleted.
    while (m_worlds.Count() <= index)
        m_worlds.Add(nullptr);
    delete m_worlds[index];
    m_worlds[index] = world;
}

void SimulationManager::ResetWorlds()
{
    if (ISimSession* session = SimHooks::GetSession())
        session->ClearInputBuffers();
    SimHooks::GetSystems().KillFixedDomainEntities();
    // All worlds are reset in a pass of their own, so none is deleted while another still has its
    // reset to come.
    for (u32 i = m_worlds.Count(); i-- > 0;)
    {
        if (m_worlds[i] != nullptr)
            m_worlds[i]->Reset();
    }
    DeleteWorlds();
    m_running = 0;
    SimHooks::GetSystems().DeleteQueuedDomains();
}

u32 SimulationManager::RunWorld(SimWorld* world, float dt)
{
    if (world == nullptr)
        return 0;
    world->Advance(dt);
    u32 ticks = 0;
    // Ends only when NeedsTick answers false, so Tick has to use up the time that Advance added.
    while (world->NeedsTick())
    {
        world->Tick();
        ++ticks;
    }
    return ticks;
}

u32 SimulationManager::AdvanceWorlds(float dt)
{
    ISimSession* session = SimHooks::GetSession();
    if (session != nullptr && session->HasJoinedNetworkPlayers())
        return 0;
    SimWorld* main = GetWorld(kMain);
    if (main == nullptr)
        return 0;
    ISimSystems& systems = SimHooks::GetSystems();
    main->Advance(dt);
    // The frame's ticks are counted before they run, so that the frame's work that comes before
    // them knows their time. A starving renderer (idle, with the world below double speed) gets
    // the frame after one tick, and then five ticks pass before it can stop the frame again.
    const bool starving = systems.IsRenderThreadIdle() && main->GetTimeScale() < 2.0f;
    const u32 dueTicks = main->CountDueTicks();
    u32 due = 0;
    // Example while starving: with 4 ticks due and no cool-down, the first pass sets the cool-down
    // to 5 and stops at 1 tick. If 8 are due next frame, five passes bring it to 0 and the sixth
    // stops again, giving 6.
    while (due < dueTicks)
    {
        ++due;
        if (m_coolDown > 0)
        {
            --m_coolDown;
        }
        else if (starving)
        {
            m_coolDown = 5;
            break;
        }
    }
    if (due > 0)
        systems.BeforeMainWorldTicks(float(due) * main->GetPeriod());
    u32 ticks = 0;
    // The count is an upper limit; NeedsTick is asked again before each tick and can end the loop
    // sooner.
    while (ticks < due && main->NeedsTick())
    {
        main->Tick();
        ++ticks;
    }
    if (ticks > 0)
        systems.ClearMouseButton(0);
    // Turns the ticks back into time before the main world's scale: 2 ticks of 0.05 at scale 0.5
    // give 0.2. No ticks at a non-zero scale give 0, so the followers stand still with the main
    // world.
    const float followTime = float(ticks) * main->GetPeriod() / main->GetTimeScale();
    m_totalTicks += ticks;
    m_totalTicks += RunWorld(GetWorld(kFx), followTime);
    RunWorld(GetWorld(kSecond), followTime);
    // Movement is cleared after the following worlds have run, and only if the main world ticked;
    // a frame without ticks leaves it for a later one.
    if (ticks > 0)
        systems.ClearSimulationMouseMovement();
    return ticks;
}

void SimulationManager::Update(float dt)
{
    if (m_running == 0)
        return;
    AdvanceWorlds(dt);
    u32 debugTicks = 0;
    if (SimWorld* debug = GetWorld(kDebug))
    {
        debug->Advance(dt);
        while (debug->NeedsTick())
        {
            debug->Tick();
            Log::Get().Printf(0, 3, "!202 Tick.");
            ++debugTicks;
        }
    }
    NameTable::Instance().CollectGarbage();
    // With joined network players AdvanceWorlds returns before counting anything, so the debug
    // world's ticks go into the total instead.
    ISimSession* session = SimHooks::GetSession();
    if (session != nullptr && session->HasJoinedNetworkPlayers())
        m_totalTicks += debugTicks;
}

Entity* SimulationManager::GetEntityNamed(const Name& name) const
{
    for (SimWorld* world : m_worlds)
    {
        if (world == nullptr)
            continue;
        if (Entity* entity = world->GetNames().Find(name))
            return entity;
    }
    return nullptr;
}

void SimulationManager::SetWorldTimeParameter(u32 which, float value)
{
    // The debug world is left out and keeps its own step scale and speed.
    for (u32 index : {kMain, kFx, kSecond})
    {
        if (SimWorld* world = GetWorld(index))
            world->SetTimeParameter(which, value);
    }
}
