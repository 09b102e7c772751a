/*
 * Predicts collisions between a moving entity and its neighbours, and answers with a steering
 * correction, a stop or a wait. SetDesiredMovement hands in a wish, Tick snapshots the bodies,
 * Predict ranks the threats and blends their pushes, and Finish does what must wait for the
 * simulation thread. Predict uses up the wish, so it has to be handed in again for the next tick.
 * Between BeginClassTick and EndClassTick the predictions may run in batches on workers; otherwise
 * Tick runs both steps itself.
 */
#include "nav/CoObstacleAvoidance.h"

#include "core/MathUtil.h"
#include "core/Random.h"
#include "nav/CoNavigation.h"
#include "nav/Navigation.h"
#include "physics/CoPhysics.h"
#include "physics/CoPhysicsCharacter.h"
#include "physics/CoPhysicsVehicleBase.h"
#include "physics/CollisionFilter.h"
#include "physics/PhysicsWorld.h"
#include "reflection/TypedAttribute.h"
#include "sim/CoDamageableBase.h"
#include "sim/CoLocomotion.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/SpatialGrid.h"

#include <algorithm>
#include <cmath>

QUILL_RTTI_DEFINE(CoObstacleAvoidance, Component, MemoryTag::Object, RTTICreate<CoObstacleAvoidance>,
                  &CoObstacleAvoidance::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(CoObstacle, Component, MemoryTag::Object, RTTICreate<CoObstacle>, nullptr, nullptr)

namespace
{
// Shared by all instances. A hook may be null, so each is tested before it is called.
CoObstacleAvoidance::AgentHooks s_agentHooks;

// The batches of the current tick of the class (simulation thread): the last one is filling.
Array<TaskBatch<CoObstacleAvoidance>*> s_batches(MemoryTag::Thread);
// Null when the world has no workers and outside the class tick; Tick then predicts on the spot.
TaskDispatcher* s_batchDispatcher = nullptr;

void SubmitBatch(TaskBatch<CoObstacleAvoidance>* batch)
{
    if (!s_batchDispatcher || !batch || batch->GetObjects().Count() == 0)
        return;
    ThreadTask::Prepare(batch, s_batchDispatcher);
    TaskDispatcher::AddChildTasks(batch, s_batchDispatcher);
    s_batchDispatcher->Submit(batch);
}

constexpr s32 kGatherInterval = 16;
constexpr float kCos40 = 0.76604444f;
constexpr float kCos75 = 0.25881904f;
// Cosines are compared instead of angles, so a larger value means a smaller angle.
constexpr float kCos150 = -0.8660254f;

vec3 Flat(vec3 v)
{
    v.y = 0.0f;
    return v;
}

float FlatLengthSquared(const vec3& v)
{
    return v.x * v.x + v.z * v.z;
}

// The first non-negative time at which |d + v t| = r, or -1 when they never meet.
float TimeToCollision(const vec3& d, const vec3& v, float r)
{
    const float a = FlatLengthSquared(v);
    // Without relative movement the distance never changes, and the divisions below would be by
    // zero.
    if (a < 0.0000001f)
        return -1.0f;
    const float b = d.x * v.x + d.z * v.z;
    const float c = FlatLengthSquared(d) - r * r;
    const float disc = b * b - a * c;
    if (disc < 0.0f)
        return -1.0f;
    const float root = std::sqrt(disc);
    // For d (10,0,0), v (-2,0,0) and r 4: a is 4, b -20, c 84, the root 8, and contact comes at
    // (20 - 8) / 4 = 3.
    const float t1 = (-b - root) / a;
    if (t1 >= 0.0f)
        return t1;
    // A negative first root with a non-negative second one means the circles overlap already; the
    // result is then the time at which they part.
    const float t2 = (-b + root) / a;
    return t2 >= 0.0f ? t2 : -1.0f;
}

void AddAvoidanceFlag(AttributeArray& list, const char* name, size_t position, const char* help)
{
    Attribute* attribute = new ReferenceAttribute<bool>(name, false, position);
    attribute->SetDescription(help);
    list.Add(attribute);
}
} // namespace

void CoObstacleAvoidance::SetAgentHooks(const AgentHooks& hooks)
{
    s_agentHooks = hooks;
}

// The own side picks the row, so the order of the arguments matters: (0, 3) gives 0 while (3, 0)
// gives 2. A side outside 0..3 is neutral to everything.
s32 CoObstacleAvoidance::Relation(s32 ownSide, s32 otherSide)
{
    static const s32 kRelations[16] = {1, 0, 0, 0, 0, 1, 2, 2, 0, 2, 1, 2, 2, 2, 2, 1};
    if (ownSide < 0 || ownSide > 3 || otherSide < 0 || otherSide > 3)
        return 0;
    return kRelations[ownSide * 4 + otherSide];
}

void CoObstacleAvoidance::DeclareAttributes(AttributeArray& list)
{
    AddAvoidanceFlag(list, "OnlyAvoidNonPhysical", QUILL_MEMBER_POSITION(CoObstacleAvoidance, OnlyAvoidNonPhysical),
            "If true, only avoid non-physical obstacles");
    AddAvoidanceFlag(list, "StopForFriends", QUILL_MEMBER_POSITION(CoObstacleAvoidance, StopForFriends),
            "If true, stop and wait for friends to move when they are blocking you.");
    AddAvoidanceFlag(list, "UseStopOnlyAvoidance", QUILL_MEMBER_POSITION(CoObstacleAvoidance, UseStopOnlyAvoidance),
            "If true, never go around stuff, just stop when we get something in our way");
}

CoObstacleAvoidance* CoObstacleAvoidance::Find(const Entity* entity)
{
    return entity ? entity->GetComponent<CoObstacleAvoidance>() : nullptr;
}

void CoObstacleAvoidance::OnAttached()
{
    // Gathering is the costly part: staggered so that entities made together do not gather together.
    m_nextGatherTick = m_tick + s32(GetRandomGenerator(this).NextUInt32() % 16u);
}

// Decides whether breakable things count as neighbours: a vehicle clears the flag and drives
// through them, a character narrower than 1 in radius sets it, and other bodies keep the default.
void CoObstacleAvoidance::OnEntityReady()
{
    const CoPhysics* physics = CoPhysics::FindOnEntity(GetOwner());
    if (physics && RTTIType::IsKindOf(physics->GetType(), CoPhysicsVehicleBase::StaticType()))
        m_avoidBreakables = 0;
    else if (physics && RTTIType::IsKindOf(physics->GetType(), CoPhysicsCharacter::StaticType()) &&
             physics->GetHorizontalRadiusValue() < 1.0f)
        m_avoidBreakables = 1;
    const CoLocomotion* locomotion = CoLocomotion::Find(GetOwner());
    const float speed = locomotion ? locomotion->GetMaxSpeed(1.0f) : 0.0f;
    // Three seconds of travel plus the radius, at most 30: speed 6 and radius 1 give 19, speed 10
    // gives 30.
    m_lookRadius = std::min(3.0f * speed + (physics ? physics->GetHorizontalRadiusValue() : 0.0f), 30.0f);
}

void CoObstacleAvoidance::SetDesiredMovement(const vec3& goal, Entity* target, const vec3& direction, float speed,
                                             bool goalMoves)
{
    m_desiredDirection = direction;
    m_desiredSpeed = speed;
    m_goal = goal;
    m_goalMoves = goalMoves ? 1 : 0;
    EntityRef::FromObject(target, m_target);
    // Arms the next Tick. Predict clears it again, so a mover that stops calling this loses its
    // correction on the following tick.
    m_active = 1;
}

// Fills the snapshot the prediction works on. It returns false without touching the output when
// the entity has no physics body or no transform.
bool CoObstacleAvoidance::ReadBody(Entity* entity, AvoidanceBody& out) const
{
    CoPhysics* physics = CoPhysics::FindOnEntity(entity);
    if (!physics || !entity->GetTransform())
        return false;
    CoTransform* transform = entity->GetTransform();
    out.position = transform->GetWorldPosition();
    out.velocity = physics->GetVelocity();
    out.radius = physics->GetHorizontalRadiusValue();
    const Box3 bounds = physics->GetLocalBounds();
    out.lowest = std::min(bounds.min.y, bounds.max.y);
    out.highest = std::max(bounds.min.y, bounds.max.y);
    const quat rotation = transform->GetWorldRotation();
    out.forward = quat::Rotate(rotation, vec3(0.0f, 0.0f, 1.0f));
    out.side = quat::Rotate(rotation, vec3(-1.0f, 0.0f, 0.0f));
    out.front = bounds.max.z;
    out.rear = bounds.min.z;
    out.halfWidth = (bounds.max.x - bounds.min.x) * 0.5f;
    return true;
}

void CoObstacleAvoidance::Gather()
{
    Entity* own = GetOwner();
    const CoPhysics* ownBody = CoPhysics::FindOnEntity(own);
    const CoLocomotion* locomotion = CoLocomotion::Find(own);
    // Worked out again at each gather, so a changed top speed or radius takes effect here.
    m_lookRadius = std::min(3.0f * (locomotion ? locomotion->GetMaxSpeed(1.0f) : 0.0f) +
                                (ownBody ? ownBody->GetHorizontalRadiusValue() : 0.0f),
                            30.0f);
    // Emptied before the early return, so an entity without a world or transform keeps no stale
    // neighbours.
    m_neighbours.Resize(0);
    m_obstructions.Resize(0);
    SimWorld* world = own ? own->GetWorld() : nullptr;
    if (!world || !own->GetTransform())
        return;
    const vec3 position = own->GetTransform()->GetWorldPosition();
    // Lowest x, lowest z, highest x, highest z.
    const float around[4] = {position.x - m_lookRadius, position.z - m_lookRadius, position.x + m_lookRadius,
                             position.z + m_lookRadius};
    ObstructionManager::Get().GatherHardHandles(m_obstructions, around);
    const CollisionMaskTable* table = Physics::GetMaskTable();
    const s32 ownSide = s_agentHooks.teamSide ? s_agentHooks.teamSide(own) : -1;
    auto relationOf = [&](const Entity* entity) {
        return s_agentHooks.teamSide ? Relation(ownSide, s_agentHooks.teamSide(entity)) : 0;
    };
    // The own body as the breakable test sees it; with avoidBreakables clear, what it can break
    // is walked through rather than round.
    ContactCollider collider;
    collider.entity = own;
    if (ownBody)
    {
        collider.collisionWord = ownBody->GetCollisionWord();
        collider.size = ownBody->GetHorizontalRadiusValue();
        collider.isVehicle = RTTIType::IsKindOf(ownBody->GetType(), CoPhysicsVehicleBase::StaticType());
        collider.velocity = ownBody->GetVelocity();
    }
    collider.isAIAgent = s_agentHooks.hasControllerAgent && s_agentHooks.hasControllerAgent(own);
    auto breakable = [&](Entity* entity) {
        const auto* damageable = static_cast<const CoDamageableBase*>(entity->GetCached(CachedComponent::Damageable));
        // True just for a mover whose flag is clear; such entities are then left out of the
        // neighbours.
        return !m_avoidBreakables && ownBody && CoDamageableBase::CanBreakOnContact(&collider, damageable);
    };
    // Remembers what the grid pass entered, so that a marked entity is not added a second time
    // below.
    Array<Entity*> added(MemoryTag::Container);
    auto addNeighbour = [&](Entity* entity, s32 kind) {
        AvoidanceNeighbour& n = m_neighbours[m_neighbours.AddDefault()];
        EntityRef::FromObject(entity, n.entity);
        n.kind = kind;
        n.friendAgent = relationOf(entity) == 1 && s_agentHooks.hasControllerAgent &&
                        s_agentHooks.hasControllerAgent(entity);
        AvoidanceBody body;
        // The size is taken once per gather, while position and velocity are read anew each tick.
        // Predict uses this radius and these heights.
        if (ReadBody(entity, body))
        {
            n.radius = body.radius;
            n.lowest = body.lowest;
            n.highest = body.highest;
        }
        added.Add(entity);
    };
    // With OnlyAvoidNonPhysical set, the grid pass is skipped and just the marked obstacles
    // remain.
    if (!OnlyAvoidNonPhysical && world->GetGrid())
    {
        const float sphere[4] = {position.x, position.y, position.z, m_lookRadius};
        Array<Entity*> found(MemoryTag::Container);
        world->GetGrid()->QuerySphere(sphere, 24, found);
        for (Entity* entity : found)
        {
            if (entity == own)
                continue;
            const CoPhysics* body = CoPhysics::FindOnEntity(entity);
            if (!body)
                continue;
            const u32 layer = CollisionWord::Layer(body->GetCollisionWord());
            if (layer == 13 || layer == 14 || !body->CollidesAtAll() || breakable(entity))
                continue;
            const s32 relation = relationOf(entity);
            // Hard unless a case below says otherwise; 0 leaves the entity out. In stop-only mode
            // hostile entities are left out and the rest stay hard. Otherwise a pair the masks
            // keep apart is soft, and for a vehicle a character is left out when hostile and soft
            // when not.
            s32 kind = 2;
            if (UseStopOnlyAvoidance)
                kind = relation == 2 ? 0 : 2;
            else if (table && ownBody &&
                     !Physics::ShouldCollide(ownBody->GetCollisionWord(), body->GetCollisionWord(), *table))
                kind = 1;
            else if (ownBody && RTTIType::IsKindOf(ownBody->GetType(), CoPhysicsVehicleBase::StaticType()) &&
                     RTTIType::IsKindOf(body->GetType(), CoPhysicsCharacter::StaticType()))
                kind = relation == 2 ? 0 : 1;
            if (kind != 0)
                addNeighbour(entity, kind);
        }
    }
    Array<Component*> obstacles(MemoryTag::Container);
    world->GetComponentsOfClass(CoObstacle::StaticType(), obstacles);
    for (Component* obstacle : obstacles)
    {
        Entity* entity = obstacle->GetOwner();
        if (!entity || entity == own || added.Find(entity) >= 0 || !entity->GetTransform() || breakable(entity))
            continue;
        const CoPhysics* physics = CoPhysics::FindOnEntity(entity);
        // A marked entity passes the mask test too: if its body and the own one do not collide,
        // this pass does not add it.
        if (table && ownBody && physics &&
            !Physics::ShouldCollide(ownBody->GetCollisionWord(), physics->GetCollisionWord(), *table))
            continue;
        AvoidanceBody body;
        if (!ReadBody(entity, body))
            continue;
        // The body's radius widens the range, so a large obstacle counts as soon as its edge comes
        // within the look radius.
        if (vec3::DistanceSquaredXZ(body.position, position) >= (m_lookRadius + body.radius) * (m_lookRadius + body.radius))
            continue;
        addNeighbour(entity, 2);
    }
}

void CoObstacleAvoidance::Tick(float dt)
{
    (void)dt;
    ++m_tick;
    if (!m_active)
    {
        // Without a wish the old correction must not linger, and this is the one place where the
        // count of blocked ticks starts over.
        m_blockedTicks = 0;
        m_avoidDirection = vec3();
        m_avoidMagnitude = 0.0f;
        return;
    }
    if (m_tick >= m_nextGatherTick)
    {
        Gather();
        m_nextGatherTick = m_tick + kGatherInterval;
    }
    // Bodies and hook answers are read here, on the simulation thread, so that Predict can work
    // from the stored values on a worker.
    for (AvoidanceNeighbour& n : m_neighbours)
    {
        Entity* entity = n.entity.Get();
        n.hasBody = entity && ReadBody(entity, n.body);
        n.makingWay = n.friendAgent && entity && s_agentHooks.isMakingWayFor && s_agentHooks.isMakingWayFor(entity, GetOwner());
    }
    AvoidanceBody own;
    // An entity without a body still predicts, as a default body standing at its transform, or at
    // the origin without one.
    if (!ReadBody(GetOwner(), own))
    {
        CoTransform* transform = GetOwner() ? GetOwner()->GetTransform() : nullptr;
        own.position = transform ? transform->GetWorldPosition() : vec3();
    }
    // The navigation's movement radius replaces the physical one for the mover's own clearance.
    if (const CoNavigation* navigation = CoNavigation::Find(GetOwner()))
        own.radius = navigation->GetMovementRadius();
    // Kept in the component because a batched prediction and its finish run after this call has
    // returned.
    m_ownBody = own;
    if (!s_batchDispatcher)
    {
        Predict(own);
        Finish(own);
        return;
    }
    // A full batch goes out when the next component arrives: the tenth submits the first nine and
    // opens a new one. The last batch is left to EndClassTick.
    if (s_batches.Count() == 0 || s_batches.Last()->GetObjects().Count() >= kBatchSize)
    {
        if (s_batches.Count() != 0)
            SubmitBatch(s_batches.Last());
        s_batches.Add(new Batch(&CoObstacleAvoidance::RunPrediction, &CoObstacleAvoidance::FlushPrediction));
    }
    s_batches.Last()->Add(this);
}

void CoObstacleAvoidance::RunPrediction(Batch* batch)
{
    (void)batch;
    Predict(m_ownBody);
}

void CoObstacleAvoidance::FlushPrediction(TaskDispatcher* dispatcher, Batch* batch)
{
    (void)dispatcher;
    (void)batch;
    Finish(m_ownBody);
}

void CoObstacleAvoidance::BeginClassTick(SimWorld& world)
{
    // Batches live on past their own tick and are freed here, when the flush at the end of that
    // tick is long done.
    for (Batch* batch : s_batches)
        delete batch;
    s_batches.Resize(0);
    s_batches.Reserve(64);
    TaskDispatcher* dispatcher = world.GetListDispatcher();
    const bool workers = dispatcher && dispatcher->GetPool() && dispatcher->GetPool()->GetWorkerCount() > 0;
    s_batchDispatcher = workers ? dispatcher : nullptr;
}

void CoObstacleAvoidance::EndClassTick(SimWorld& world)
{
    (void)world;
    if (s_batchDispatcher && s_batches.Count() != 0)
    {
        // The filling batch has not been submitted by any Tick, so without this its components
        // would get no prediction.
        SubmitBatch(s_batches.Last());
        // Every prediction and finish of the tick is done before the navigation pass reads them.
        s_batchDispatcher->Flush(true);
    }
    s_batchDispatcher = nullptr;
}

// Keeps m_threats in order of urgency: lower category first, then higher weight. Against an entry
// of equal category and weight the newcomer goes in front. The order matters because Predict
// spends its budget from the front.
void CoObstacleAvoidance::InsertThreat(AvoidanceNeighbour* threat)
{
    u32 at = 0;
    for (; at < m_threats.Count(); ++at)
    {
        const AvoidanceNeighbour& e = *m_threats[at];
        if (e.category > threat->category)
            break;
        if (e.category == threat->category &&
            (e.weight < threat->weight + 0.00001f ||
             (std::fabs(e.weight - threat->weight) <= 0.00001f && e.radius < threat->radius)))
            break;
    }
    m_threats.InsertAt(at, threat);
}

bool CoObstacleAvoidance::HardObstructionAhead(const vec3& position, float radius) const
{
    // Speed 4 looks 12 units ahead; from speed 5 on the reach stays at 15.
    const float reach = std::min(3.0f * m_desiredSpeed, 15.0f);
    const vec2 from(position.x, position.z);
    const vec2 to(position.x + m_desiredDirection.x * reach, position.z + m_desiredDirection.z * reach);
    for (const ObstructionHandle& handle : m_obstructions)
    {
        // An obstruction may have gone since the last gather; its handle then finds nothing and is
        // passed over.
        const PathObstruction* obstruction = handle.table ? handle.table->Find(handle) : nullptr;
        if (obstruction && obstruction->CircleTouches(from, to, radius, true))
            return true;
    }
    return false;
}

void CoObstacleAvoidance::Predict(const AvoidanceBody& own)
{
    const vec3 p = own.position;
    const vec3 v = m_desiredDirection * m_desiredSpeed;
    const float r0 = own.radius;
    const float goalDistance = std::sqrt(vec3::DistanceSquared(m_goal, p));
    // Caps the look-ahead at the arrival, so collisions beyond the goal are not counted. A mover
    // at zero speed has no such cap.
    const float tGoal = m_desiredSpeed > 0.0f ? goalDistance / m_desiredSpeed : 3.4028235e38f;

    m_active = 0;
    m_goalBlockers.Resize(0);
    m_threats.Resize(0);
    m_hasResult = 1;
    m_mustStop = m_blocked = m_blockerAdjacent = 0;
    // The last correction is saved before the reset, as the blend below starts from it. The early
    // returns leave the correction at zero.
    const vec3 d0 = m_avoidDirection;
    const float m0 = m_avoidMagnitude;
    m_avoidDirection = vec3();
    m_avoidMagnitude = 0.0f;
    m_computed = 1;
    const CoNavigation* navigation = CoNavigation::Find(GetOwner());
    if (!(navigation && navigation->IgnorePathObstructions) && HardObstructionAhead(p, r0))
    {
        m_mustStop = 1;
        return;
    }
    if (StopForFriends)
        CheckFriends(own);

    for (u32 i = 0; i < m_neighbours.Count(); ++i)
    {
        AvoidanceNeighbour& n = m_neighbours[i];
        n.category = 6;
        if (!n.hasBody)
            continue;
        const vec3 q = n.body.position;
        const vec3 w = n.body.velocity;
        const vec3 d = Flat(q - p);
        const vec3 relV = Flat(w - v);
        const float r = n.radius + r0;
        const float dy = q.y - p.y;
        // Compares the gap between the two height ranges. Ranges 0..2 and 15..17 are 13 apart,
        // more than 10, so the neighbour is ignored.
        if (std::max(dy + n.lowest, own.lowest) - std::min(dy + n.highest, own.highest) > 10.0f)
            continue;
        // Larger neighbours are seen earlier: radius 1 gives 1.2 seconds, and from radius 10 on
        // the cap of 3 holds.
        const float horizon = std::min({0.2f * n.radius + 1.0f, 3.0f, tGoal});
        const float dd = FlatLengthSquared(d);
        s32 category = 6;
        float weight = 0.0f;
        float tc = -1.0f;
        bool colliding = false;
        if (dd < r * r)
        {
            tc = 0.0f;
            weight = 1.0f;
            // Hard neighbours take categories 0 to 2 and soft ones 3 to 5, each running from
            // overlap through collision to near miss, so a hard near miss still ranks above a soft
            // overlap.
            category = n.kind == 2 ? 0 : 3;
            colliding = true;
        }
        else
        {
            tc = TimeToCollision(d, relV, r);
            if (tc >= -0.00001f && tc <= horizon)
            {
                category = n.kind == 2 ? 1 : 4;
                // Squared so that urgency climbs late: 0.6 seconds away with a horizon of 1.2
                // weighs 0.25.
                weight = std::clamp((1.0f - tc / horizon) * (1.0f - tc / horizon), 0.0f, 1.0f);
                if (tc < 0.00001f)
                {
                    category = n.kind == 2 ? 0 : 3;
                    weight = 1.0f;
                }
                colliding = true;
            }
            else
            {
                // No collision within the horizon: what follows looks for a near miss. At almost
                // equal velocities the gap hardly changes, so the neighbour is dropped.
                const float rv = FlatLengthSquared(relV);
                if (rv < 1.0f)
                    continue;
                const float closest = 2.0f * rv < 0.00001f ? 0.0f : -(d.x * relV.x + d.z * relV.z) / rv;
                const float tm = std::min(std::fabs(closest), horizon);
                const vec3 miss = Flat((q + w * tm) - (p + v * tm));
                const float m = std::sqrt(FlatLengthSquared(miss));
                if (m >= r + 3.0f)
                    continue;
                category = n.kind == 2 ? 2 : 5;
                const float fade = 1.0f - tm / horizon;
                // Falls with both the gap and the time: a gap of 1.5 at 0.3 seconds with a horizon
                // of 1.2 weighs 0.5 * 0.5625, about 0.28.
                weight = std::clamp((1.0f - (m - r) / 3.0f) * fade * fade, 0.0f, 1.0f);
            }
        }
        // Notes a nearly still neighbour whose circle covers a fixed goal and which would be hit
        // within a second. The movement's own target is exempt. This has to come before the test
        // below, which drops neighbours on the goal from the threats.
        if (colliding && !m_goalMoves && std::fabs(w.x) + std::fabs(w.y) + std::fabs(w.z) < 1.0f && tc <= 1.0f &&
            !(m_target.Index() != -1 && n.entity == m_target) && vec3::DistanceSquaredXZ(q, m_goal) + 0.00001f <= r * r)
            m_goalBlockers.Add(s32(i));
        // A neighbour on the goal, or beyond it, is no threat: the mover stops before it.
        const vec3 g = Flat(m_goal - q);
        const float gg = FlatLengthSquared(g);
        if (gg < 0.00002f)
            continue;
        const float gd = g.x * d.x + g.z * d.z;
        // With the mover at 0, the goal at 5 and a neighbour at 8 on one line, the two vectors
        // point in opposite directions, the cosine is -1 and the neighbour is skipped.
        if (gd < 0.0f && dd > 0.0f && gd / std::sqrt(gg * dd) < kCos150)
            continue;
        if (UseStopOnlyAvoidance)
        {
            // Just hard neighbours, touching or less than a second away, cause a stop; in this
            // mode nothing is steered round.
            if (category == 0 || (category == 1 && tc < 1.0f))
            {
                m_mustStop = 1;
                return;
            }
            continue;
        }
        if (category == 6 || weight < 0.05f)
            continue;
        // Unit vector from the neighbour towards the mover. With both at one spot there is no
        // direction, so a fixed one stands in.
        n.push = dd < 0.00001f ? vec3(0.0f, 0.0f, 1.0f) : d * (-1.0f / std::sqrt(dd));
        n.category = category;
        n.weight = weight;
        // The list holds pointers into m_neighbours, which must not be resized until Finish has
        // emptied it.
        InsertThreat(&n);
    }

    if (m_threats.Count() == 0)
    {
        // The strength fades by a tenth per tick and drops to zero below 0.1, so a threat that
        // soon returns resumes from what is left.
        const float faded = 0.9f * m0;
        m_avoidMagnitude = faded < 0.1f ? 0.0f : faded;
        return;
    }
    float budget = 2.0f;
    float m = 0.9f * m0;
    // Starting from the previous push damps sudden changes of direction between ticks.
    vec3 a = d0 * m;
    for (const AvoidanceNeighbour* threat : m_threats)
    {
        // Each threat takes up to half of what is left: with full weights the shares are 1, 0.5,
        // 0.25 and so on, so the most urgent dominate.
        const float w = budget * 0.5f * threat->weight;
        m = std::max(m, w);
        const vec3& push = threat->push;
        vec3 side;
        // 1 when the threat lies straight ahead, 0 when it is abeam.
        const float c = -Dot(m_desiredDirection, push);
        if (c > kCos40)
        {
            // Nearly head-on: step to one side as well as back.
            const float k = (c - kCos40) / (1.0f - kCos40);
            const vec3 n(push.z, 0.0f, -push.x);
            float s = Dot(n, m_desiredDirection);
            // Within about 15 degrees of straight on, the heading gives no clear side, so the push
            // gathered so far decides; this keeps the mover from switching sides from tick to
            // tick.
            if (std::fabs(s) < kCos75)
                s = Dot(n, a);
            side = n * ((s < 0.0f ? -1.0f : 1.0f) * k * 0.8f);
        }
        a = a + push * w + side;
        budget -= w;
        if (budget < 0.05f)
            break;
    }
    const float aa = a.x * a.x + a.z * a.z;
    // Pushes that nearly cancel out give no usable direction, and the correction stays zero.
    if (aa >= 0.1f)
    {
        m_avoidDirection = Flat(a) * FastInvSqrt(aa);
        // The strength nears 0.8 * m by at most 0.05 per tick: from 0.3 with m at 0.5 it goes to
        // 0.35, not 0.4.
        m_avoidMagnitude = m0 + std::clamp(0.8f * m - m0, -0.05f, 0.05f);
    }
}

// Looks for friend agents in the way along the body's facing, not the desired direction. It sets
// the blocked flags and queues requests; Predict carries on with its threats afterwards.
void CoObstacleAvoidance::CheckFriends(const AvoidanceBody& own)
{
    const vec3 f = Flat(own.forward);
    const vec3 side = Flat(own.side);
    const float front = own.front - 1.0f;
    const float halfWidth = own.halfWidth;
    const float slowed = 0.9f * m_desiredSpeed;
    const float t1 = slowed > 0.0f ? std::sqrt(vec3::DistanceSquared(m_goal, own.position)) / slowed : 3.4028235e38f;
    // Two horizons: contact within 0.8 seconds blocks, within 2 seconds may lead to a request.
    // Neither reaches past the arrival at the goal.
    const float tBlock = std::min(t1, 0.8f);
    const float tLook = std::min(t1, 2.0f);
    for (AvoidanceNeighbour& n : m_neighbours)
    {
        if (!n.friendAgent || !n.hasBody)
            continue;
        const vec3 q = n.body.position;
        const vec3 relV = Flat(n.body.velocity - f * slowed);
        const float rf = n.radius + halfWidth;
        const float ahead = Dot(f, q - (own.position + f * front));
        // The corridor widens with distance: 8 units ahead with rf 2, it reaches 2 + 2 + 2 = 6 to
        // either side. Whatever is behind the front point is passed over.
        if (ahead < 0.0f || std::fabs(Dot(side, q - own.position)) > rf + 2.0f + 0.25f * ahead)
            continue;
        float tc = 0.0f;
        // Closer to the front than rf, the friend counts as touching and the time stays 0.
        if (ahead - rf >= 0.0f)
        {
            tc = TimeToCollision(Flat(q - own.position), relV, rf);
            if (tc < 0.0f)
                continue;
        }
        if (tc <= tLook)
        {
            // Requests reach the controllers one after another: the predictions run on this thread.
            const bool still = FlatLengthSquared(n.body.velocity) < 0.0001f;
            // A friend already making way is asked again; one standing still is asked once the
            // mover has been blocked for more than 10 ticks.
            if (n.makingWay || (still && m_blockedTicks > 10))
                m_makeWayRequests.Add(n.entity);
        }
        if (tc <= tBlock)
            m_blocked = 1;
    }
    // The count of blocked ticks is left as it stands here, so it adds up over interruptions while
    // wishes keep coming.
    if (!m_blocked)
        return;
    ++m_blockedTicks;
    // From the 90th blocked tick on, an adjacent blocker is no longer reported.
    if (m_blockedTicks >= 90)
        return;
    for (const AvoidanceNeighbour& n : m_neighbours)
    {
        const float reach = n.radius + halfWidth + 2.0f;
        if (n.friendAgent && n.hasBody && vec3::DistanceSquaredXZ(n.body.position, own.position) <= reach * reach)
            m_blockerAdjacent = 1;
    }
}

bool CoObstacleAvoidance::FindMakeWayPosition(Entity* yielding, CoObstacleAvoidance& asker, vec3& out)
{
    AvoidanceBody b;
    AvoidanceBody y;
    if (!yielding || !asker.ReadBody(asker.GetOwner(), b) || !asker.ReadBody(yielding, y))
        return false;
    const vec3 f = Flat(b.forward);
    const vec3 s = Flat(b.side);
    const vec3 a = b.position + f * (b.front - 1.0f);
    const vec3 behind = b.position + f * (b.rear - 4.0f);
    // Someone more than 4 units behind the asker's rear is out of its way and need not move.
    if (Dot(f, y.position - behind) < 0.0f)
        return false;
    const float u = Dot(f, y.position - a);
    const float jitter = GetRandomGenerator(&asker).NextFloatRange(0.0f, 4.0f);
    // Distance from the asker's centre line, larger further ahead: half width 1, radius 0.5, u 4
    // and jitter 0 give 4.5. The random part varies the spot between requests.
    const float dist = b.halfWidth + y.radius + 2.0f + 0.25f * u + jitter;
    // The side the yielding entity already stands on is tried first, which spares it crossing the
    // asker's path.
    const float sigma = Dot(s, y.position - a) < 0.0f ? -1.0f : 1.0f;
    const vec3 first = a + f * u + s * (sigma * dist);
    if (Navigation::IsPositionNavigable(first, y.radius))
    {
        out = first;
        return true;
    }
    const vec3 mirrored = a + f * u - s * (sigma * dist);
    if (Navigation::IsPositionNavigable(mirrored, y.radius))
    {
        out = mirrored;
        return true;
    }
    return false;
}

// Runs after Predict, and relies on m_neighbours being unchanged since then because the goal
// blockers are indices into it.
void CoObstacleAvoidance::Finish(const AvoidanceBody& own)
{
    m_threats.Resize(0);
    if (s_agentHooks.makeWayFor && GetOwner())
        for (EntityRef& agent : m_makeWayRequests)
            if (Entity* entity = agent.Get())
                s_agentHooks.makeWayFor(entity, GetOwner());
    m_makeWayRequests.Resize(0);
    // A demand to stop already settles the answer, so the costlier overlap test is left out.
    if (m_goalBlockers.Count() == 0 || m_mustStop)
        return;
    (void)own;
    const CoPhysics* ownBody = CoPhysics::FindOnEntity(GetOwner());
    if (ownBody == nullptr)
        return;
    // The frame on the ground at the goal, made again once the goal has moved away from it.
    const vec3 framed(m_goalFrame.m[3][0], m_goalFrame.m[3][1], m_goalFrame.m[3][2]);
    // The ground query is repeated just when the goal has shifted by more than 0.5 on the ground
    // or 1 in height.
    if (vec3::DistanceSquaredXZ(framed, m_goal) > 0.25f || std::fabs(framed.y - m_goal.y) > 1.0f)
    {
        vec3 normal(0.0f, 1.0f, 0.0f);
        float height = 0.0f;
        if (PhysicsWorld* physics = ownBody->GetPhysicsWorld())
            (void)physics->GetGroundPoint(m_goal, normal, height);
        const mat4 aligned = mat4::FromDirectionAndUp(vec3(0.0f, 0.0f, 1.0f), normal);
        const vec3 x = aligned.Row(0);
        m_goalFrame = mat4();
        // Two axes are swapped and one is negated; the two changes of handedness cancel out, so
        // the frame remains a proper rotation.
        m_goalFrame.SetRow(0, vec3(-x.x, -x.y, -x.z), 0.0f);
        m_goalFrame.SetRow(1, aligned.Row(2), 0.0f);
        m_goalFrame.SetRow(2, aligned.Row(1), 0.0f);
        // The translation doubles as the record of which goal the frame was made for, and is
        // compared at the next call.
        m_goalFrame.SetRow(3, m_goal, 1.0f);
    }
    // The own body standing at the goal against each blocker's body.
    for (s32 index : m_goalBlockers)
    {
        Entity* blocker = m_neighbours[u32(index)].entity.Get();
        const CoPhysics* body = blocker ? CoPhysics::FindOnEntity(blocker) : nullptr;
        if (body && ownBody->OverlapsAt(m_goalFrame, *body))
        {
            // Predict set this to 1 earlier in the tick, so the wait lasts as long as a blocker is
            // found anew. One overlap is enough.
            m_hasResult = 0; // the mover waits
            m_computed = 1;
            return;
        }
    }
}
