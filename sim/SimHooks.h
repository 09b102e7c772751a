#pragma once

#include "core/Array.h"
#include "core/Types.h"
#include "core/Vector.h"

class Component;
class SimulationManager;
class SimWorld;
class SyncManager;

// The world layer's level object as the simulation manager holds it: the current level, loaded when
// made and unloaded before it is deleted.
class ISimLevel
{
public:
    virtual ~ISimLevel() = default;
    // Sets the manager's bounds and has it create its worlds; false when the level cannot load.
    [[nodiscard]] virtual bool Load(SimulationManager& manager) = 0;
    virtual void Unload() = 0;
};

// The lock-step game session as the simulation sees it: the deterministic gateway's tick calls and
// the per-world input streams. The network layer registers the active session; with none, worlds
// tick on their own clock and the gateway calls are skipped.
class ISimSession
{
public:
    virtual ~ISimSession() = default;
    // The gateway's call at the start of every main-world tick.
    virtual void EndTick() = 0;
    // Marks the gateway as inside a main-world tick or not (the session's busy flag).
    virtual void SetInsideTick(bool inside) = 0;
    virtual bool IsInsideTick() const { return false; }
    // Whether the world's input stream holds the input of its next tick.
    virtual bool IsInputReady(s32 worldIndex) = 0;
    // How many of the world's next `wanted` ticks have their input now; a stream that cannot tell
    // answers all or none by IsInputReady.
    virtual u32 CountReadyTicks(s32 worldIndex, u32 wanted) { return IsInputReady(worldIndex) ? wanted : 0; }
    // Consumes the world's input of one tick.
    virtual void ConsumeInput(s32 worldIndex, float period) = 0;
    virtual bool HasJoinedNetworkPlayers() = 0;
    // Empties the lock-step input buffers (before new worlds are made).
    virtual void ClearInputBuffers() = 0;
    // The rules object's tick, when the session has one.
    virtual void TickRules(float dt) { (void)dt; }
    // The checksum side of the match's gateway, or null while the session has no gateway.
    virtual SyncManager* GetSyncManager() { return nullptr; }
    // The session's own background-checksum switch, copied into the gateway when a match starts.
    virtual void SetBackgroundChecksums(bool enabled) { (void)enabled; }
};

// What the later subsystems do inside a world's tick, in the places the tick gives them. Each
// subsystem fills its part at start-up; the defaults do nothing, so a world ticks without them
// (no animation, no navigation, no particles). Lists are the world's tick lists of the classes
// named.
class ISimSystems
{
public:
    virtual ~ISimSystems() = default;

    virtual void TickCutscenes(float dt) { (void)dt; }
    // CoPhysics::ApplyPendingChanges of one physics component before the step.
    virtual void ApplyPendingPhysics(Component* physics) { (void)physics; }
    // StepUpdate of the registered physics listeners, last first (main world).
    virtual void PhysicsListenersStepUpdate(SimWorld& world) { (void)world; }
    // The skeleton animation passes and their post-update (CoSkeleton list).
    virtual void AnimateSkeletons(SimWorld& world, const Array<Component*>& skeletons)
    {
        (void)world;
        (void)skeletons;
    }
    // CoPhysicsCharacter::PreUpdate of a component whose class is exactly the character class.
    virtual bool IsPhysicsCharacter(const Component* physics)
    {
        (void)physics;
        return false;
    }
    virtual void PreUpdateCharacter(Component* character, float dt)
    {
        (void)character;
        (void)dt;
    }
    // The physics listeners' post-step (main world).
    virtual void PhysicsPostStep(SimWorld& world) { (void)world; }
    // The skeletons' pose listeners and queued skinning jobs.
    virtual void RunSkinningJobs(SimWorld& world, const Array<Component*>& skeletons)
    {
        (void)world;
        (void)skeletons;
    }
    // The particle systems queued for this tick (main world).
    virtual void DispatchParticles(SimWorld& world) { (void)world; }
    // Skeleton pose evaluation on the list dispatcher, then post-update and callbacks.
    virtual void EvaluateSkeletons(SimWorld& world, const Array<Component*>& skeletons)
    {
        (void)world;
        (void)skeletons;
    }
    virtual void BeforeObstacleAvoidance(SimWorld& world) { (void)world; }
    virtual void AfterObstacleAvoidance(SimWorld& world) { (void)world; }
    // Every navigation component gets dt and runs its pending update.
    virtual void UpdateNavigation(SimWorld& world, const Array<Component*>& navigation, float dt)
    {
        (void)world;
        (void)navigation;
        (void)dt;
    }
    virtual void DeleteQueuedDomains() {}
    virtual void DeliverNavigationTasks(SimWorld& world) { (void)world; }
    // The navigation's queued work, graph rebuilds and searches (main world).
    virtual void ProcessNavigationWork(SimWorld& world) { (void)world; }

    // Start-up and shut-down of the simulation manager. The physics library's global state
    // (allocation hooks, collision filter table in mode 4, overlap filter) and, at shut-down, its
    // default allocation hooks again.
    virtual void InitPhysics() {}
    virtual void ShutdownPhysics() {}
    // The engine's domains. InitDomains also sizes the entity handle table; false when the world
    // layer is absent (the manager then sizes the table itself). ShutdownDomains deletes them after
    // the manager has queued every live entity for destruction.
    virtual bool InitDomains() { return false; }
    virtual void ShutdownDomains() {}
    // Kills every live entity of the Player, Terrain, WorldState and Debug domains (before the
    // worlds are reset for a new level).
    virtual void KillFixedDomainEntities() {}
    // A new level object over the level data with the caller's start position (null: none), or
    // null without a world layer.
    virtual ISimLevel* CreateLevel(const void* levelData, const vec3* start)
    {
        (void)levelData;
        (void)start;
        return nullptr;
    }
    // The physics collision filter back in its default mode (after a level is destroyed).
    virtual void ResetCollisionFilter() {}

    // Frame-level services of the simulation manager.
    virtual bool IsRenderThreadIdle() { return false; }
    // The frame's work before the main world's ticks when it takes any (the particle manager's pass
    // over every system), given the time those ticks will simulate.
    virtual void BeforeMainWorldTicks(float simulatedTime) { (void)simulatedTime; }
    // The main world's ticks have read the press of the mouse button: every mouse lets go of it.
    virtual void ClearMouseButton(u32 button) { (void)button; }
    // The frame's worlds have read the mouse movement of the simulation's input: it starts again
    // from nothing, so that a mouse that stops moving stops turning a mouse-driven stick.
    virtual void ClearSimulationMouseMovement() {}
};

namespace SimHooks
{
// The active game session (its match runs and drives the worlds), or null.
ISimSession* GetSession();
void SetSession(ISimSession* session);
// The current game session, whether or not its match runs (the debug switches act on it), or null.
ISimSession* GetCurrentSession();
void SetCurrentSession(ISimSession* session);
// Never null: the defaults when no subsystem registered its own.
ISimSystems& GetSystems();
void SetSystems(ISimSystems* systems);
} // namespace SimHooks
