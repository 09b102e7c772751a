#pragma once

#include "core/Array.h"
#include "core/EntityRef.h"
#include "core/Matrix.h"
#include "core/TaskDispatcher.h"
#include "core/Vector.h"
#include "nav/ObstructionManager.h"
#include "sim/Component.h"

// What the prediction reads of one body this tick: position, velocity, horizontal radius and the
// lowest and highest extent relative to the position.
struct AvoidanceBody
{
    vec3 position;
    vec3 velocity;
    float radius = 0.0f;
    float lowest = 0.0f;
    float highest = 0.0f;
    // The body's frame on the ground: forward (rotation of +z), side (rotation of -x), and its
    // front and rear extents along forward and half its width.
    vec3 forward{0.0f, 0.0f, 1.0f};
    vec3 side{-1.0f, 0.0f, 0.0f};
    float front = 0.0f;
    float rear = 0.0f;
    float halfWidth = 0.0f;
};

// One gathered neighbour.
struct AvoidanceNeighbour
{
    EntityRef entity;
    s32 kind = 1; // 1 soft, 2 hard
    u8 friendAgent = 0;
    float radius = 0.0f;
    float lowest = 0.0f;
    float highest = 0.0f;
    s32 category = 6; // 0..5 by what threatens; 6 ignore
    vec3 push;
    float weight = -1.0f;
    // Read before each prediction; false when the entity is gone or has no body.
    bool hasBody = false;
    // Its controller is making way for the mover already (asked before the prediction).
    bool makingWay = false;
    AvoidanceBody body;
};

// Keeps a moving entity from walking into others: each tick a movement action hands it the wish
// (direction, speed, goal); it predicts collisions with the neighbours gathered every 16 ticks
// over a short horizon and answers a steering correction, a demand to stop, or a wait for a
// neighbour standing on the goal. Simulation thread.
class SimWorld;

class CoObstacleAvoidance final : public Component
{
    QUILL_RTTI(CoObstacleAvoidance)
public:
    // What the avoidance asks of the game layer's teams and controllers, registered at start-up.
    // Without them no entity has a side (every pair is neutral) and none is a friend agent.
    struct AgentHooks
    {
        // The entity's team side 0..3, or -1 without a team.
        s32 (*teamSide)(const Entity* entity) = nullptr;
        // The entity's controller is a controller agent.
        bool (*hasControllerAgent)(const Entity* entity) = nullptr;
        bool (*isMakingWayFor)(Entity* agent, Entity* asker) = nullptr;
        void (*makeWayFor)(Entity* agent, Entity* asker) = nullptr;
    };
    static void SetAgentHooks(const AgentHooks& hooks);
    // Relation of two sides: 0 neutral, 1 same side, 2 hostile.
    static s32 Relation(s32 ownSide, s32 otherSide);

    CoObstacleAvoidance() = default;

    static CoObstacleAvoidance* Find(const Entity* entity);

    void OnAttached() override;
    void Tick(float dt) override;
    void OnEntityReady() override;

    void SetDesiredMovement(const vec3& goal, Entity* target, const vec3& direction, float speed, bool goalMoves);
    // The prediction against the neighbours' bodies as read (own body: the mover's, radius R0).
    void Predict(const AvoidanceBody& own);
    // The goal blockers: the mover waits while one of them stands where its body would be.
    void Finish(const AvoidanceBody& own);
    // Where the yielding entity steps aside for the asker (whose avoidance this is); false when the
    // yielding entity stands behind the asker or neither side is navigable.
    static bool FindMakeWayPosition(Entity* yielding, CoObstacleAvoidance& asker, vec3& out);

    // The class's tick in a world with worker threads: the components tick on the simulation
    // thread (gathering, reading the bodies) and predict in batches of 9 on the workers; the
    // finish of each runs when the world has waited for them all, at the end of the class's tick.
    static constexpr u32 kBatchSize = 9;
    static void BeginClassTick(SimWorld& world);
    static void EndClassTick(SimWorld& world);

    bool HasResult() const { return m_hasResult != 0; }
    bool MustStop() const { return m_mustStop != 0; }
    bool IsBlocked() const { return m_blocked != 0; }
    bool IsBlockerAdjacent() const { return m_blockerAdjacent != 0; }
    s32 GetBlockedTicks() const { return m_blockedTicks; }
    bool IsActive() const { return m_active != 0; }
    // avoidMagnitude x avoidDirection.
    vec3 GetAvoidanceVelocity() const { return m_avoidDirection * m_avoidMagnitude; }
    const vec3& GetAvoidDirection() const { return m_avoidDirection; }
    float GetAvoidMagnitude() const { return m_avoidMagnitude; }
    float GetLookRadius() const { return m_lookRadius; }
    Array<AvoidanceNeighbour>& Neighbours() { return m_neighbours; }
    // The hard path obstructions near the entity, gathered with the neighbours; a handle whose
    // obstruction went since is skipped.
    Array<ObstructionHandle>& Obstructions() { return m_obstructions; }
    const Array<s32>& GoalBlockers() const { return m_goalBlockers; }

    static void DeclareAttributes(AttributeArray& list);

    bool OnlyAvoidNonPhysical = false;
    bool StopForFriends = false;
    bool UseStopOnlyAvoidance = false;

private:
    using Batch = TaskBatch<CoObstacleAvoidance>;
    void RunPrediction(Batch* batch);
    void FlushPrediction(TaskDispatcher* dispatcher, Batch* batch);
    void Gather();
    void CheckFriends(const AvoidanceBody& own);
    bool ReadBody(Entity* entity, AvoidanceBody& out) const;
    // Whether the way ahead (three seconds at the desired speed, at most 15 units), widened by
    // the radius, runs into a gathered hard obstruction in front of the position.
    bool HardObstructionAhead(const vec3& position, float radius) const;
    void InsertThreat(AvoidanceNeighbour* threat);

    float m_lookRadius = 0.0f;
    u8 m_avoidBreakables = 1;
    s32 m_nextGatherTick = 0;
    s32 m_tick = 0;
    Array<AvoidanceNeighbour> m_neighbours{MemoryTag::Container};
    Array<ObstructionHandle> m_obstructions{MemoryTag::Container};
    Array<s32> m_goalBlockers{MemoryTag::Container};
    Array<AvoidanceNeighbour*> m_threats{MemoryTag::Container};
    u8 m_active = 0;
    vec3 m_desiredDirection;
    float m_desiredSpeed = 0.0f;
    vec3 m_goal;
    u8 m_goalMoves = 0;
    EntityRef m_target;
    // The ground-aligned frame at the goal the blockers are tested at; its translation is the goal
    // it was made for.
    mat4 m_goalFrame;
    u8 m_computed = 0;
    u8 m_hasResult = 0;
    u8 m_mustStop = 0;
    u8 m_blocked = 0;
    u8 m_blockerAdjacent = 0;
    s32 m_blockedTicks = 0;
    vec3 m_avoidDirection;
    float m_avoidMagnitude = 0.0f;
    AvoidanceBody m_ownBody; // read in the tick, used by the prediction and the finish
    // Controllers asked to make way during the prediction, asked in the finish on the simulation
    // thread, one after another.
    Array<EntityRef> m_makeWayRequests{MemoryTag::Container};
};

// A marker: every avoiding entity in range avoids the entity, whether or not it would collide.
class CoObstacle final : public Component
{
    QUILL_RTTI(CoObstacle)
};
