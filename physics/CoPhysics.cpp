/*
 * Keeps an entity's transform, velocity and collision word in step with a Bullet collision object.
 * Setters store a value and raise a bit in m_pending; ApplyPendingChanges hands the marked values
 * to the body, and Tick reads the simulated state back without losing newer requests. OnAttached
 * files the entity in the spatial grid and puts the body into the physics world, and OnDetached
 * undoes both. CheckPhysicsBounds decides what happens to a body that leaves the world's bounds or
 * comes back. The contact, overlap and ray methods test the shapes directly, and the grid reads
 * radii and collision words through installed functions.
 */
#include "physics/CoPhysics.h"
#include "physics/CoPhysicsVehicleBase.h"

#include "app/script/LuaArgs.h"
#include "app/script/ScriptFunctionTable.h"
#include "core/Random.h"
#include "physics/BulletMath.h"
#include "physics/HitCollectors.h"
#include "physics/IPhysicsTileManager.h"
#include "physics/PhysicsAttributes.h"
#include "physics/PhysicsObjects.h"
#include "physics/PhysicsScriptFunctions.h"
#include "physics/PhysicsWorld.h"
#include "reflection/CoreAttributeValues.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/SpatialGrid.h"

#include <BulletCollision/BroadphaseCollision/btCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <BulletCollision/CollisionShapes/btCollisionShape.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>

#include <lua.hpp>

#include <cmath>

QUILL_RTTI_DEFINE(CoPhysics, CoTransform, MemoryTag::Entity, nullptr, &CoPhysics::DeclareAttributes, nullptr)

namespace
{
const vec3 kUp(0.0f, 1.0f, 0.0f);

// PhysicsIgnore(entity, entity or nil): the first entity's physics component ignores the second
// one's (none for nil or an entity without one). Any other number of arguments does nothing.
int ScriptPhysicsIgnore(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    auto* first = static_cast<Entity*>(Lua::GetRTTIObjectArg(state, 1, Entity::StaticType(), true));
    auto* second = static_cast<Entity*>(Lua::GetRTTIObjectArg(state, 2, Entity::StaticType(), false));
    CoPhysics* physics = CoPhysics::FindOnEntity(first);
    if (physics != nullptr)
        physics->SetIgnorePartner(CoPhysics::FindOnEntity(second));
    return 0;
}

} // namespace

#define QUILL_PHYSICS_MEMBER(Type, name, member, help)                                                                 \
    PhysicsAttributes::AddMember<Type>(list, name, QUILL_MEMBER_POSITION(CoPhysics, member), help)

void CoPhysics::DeclareAttributes(AttributeArray& list)
{
    PhysicsAttributes::AddAccessor<vec3, CoPhysics>(list, "Velocity", &CoPhysics::GetVelocityAttr,
                                                    &CoPhysics::SetVelocityAttr, nullptr);
    PhysicsAttributes::AddAccessor<vec3, CoPhysics>(list, "AngularVelocity", &CoPhysics::GetAngularVelocityAttr,
                                                    &CoPhysics::SetAngularVelocity, nullptr);
    PhysicsAttributes::AddAccessor<CollisionLayer, CoPhysics>(list, "CollisionLayer", &CoPhysics::GetLayerAttr,
                                                              &CoPhysics::SetLayerAttr, "Collision Layer");
    PhysicsAttributes::AddAccessor<TeamType, CoPhysics>(list, "CollisionTeam", &CoPhysics::GetTeamAttr,
                                                        &CoPhysics::SetTeamAttr,
                                                        "Team used for collision. Adding CoTeam will trump this value");
    PhysicsAttributes::AddAccessor<TeamCollisionMode, CoPhysics>(list, "CollisionTeamMode", &CoPhysics::GetModeAttr,
                                                                 &CoPhysics::SetModeAttr,
                                                                 "Controls collision behavior based on team");
    QUILL_PHYSICS_MEMBER(bool, "IsDOAObstacle", m_isDOAObstacle,
                         "Whether or not characters will consider this as an obstacle when using DOA.");
    QUILL_PHYSICS_MEMBER(float, "LookAtHeightExtentMultiplier", m_lookAtHeightExtentMultiplier,
                         "Percentage up the body that characters should look at");
    // Two attribute names reach the same field, so setting either changes what both report, and
    // the one applied last wins.
    QUILL_PHYSICS_MEMBER(PhysicalMaterialType, "Material", m_material, nullptr);
    QUILL_PHYSICS_MEMBER(PhysicalMaterialType, "PhysicalMaterial", m_material, "The type of material for this object.");
    QUILL_PHYSICS_MEMBER(RsRef<WaterEffectTable>, "WaterEffects", m_waterEffects,
                         "Resource describing what effects to use in different water types.");
    QUILL_PHYSICS_MEMBER(bool, "AllowOutsideBroadphase", m_allowOutsideBroadphase, nullptr);
    QUILL_PHYSICS_MEMBER(bool, "IncludePhantomsInCasts", m_includePhantomsInCasts,
                         "If true, include all extra phantoms in casts/overlap checks.");
    QUILL_PHYSICS_MEMBER(float, "DestructableIconVerticalOffset", m_destructableIconVerticalOffset,
                         "Sets a vertical offset for icons like the pailbash");
    QUILL_PHYSICS_MEMBER(float, "DestructableIconHorizontalOffset", m_destructableIconHorizontalOffset,
                         "Sets a horizontal offset for icons like the pailbash");
}
#undef QUILL_PHYSICS_MEMBER

// A team lives in four bits of the word, so the default team (-2) reads back from 14.
TeamType CoPhysics::GetTeamAttr() const
{
    // Sign-extends the four bits: 14 ^ 8 = 6 and 6 - 8 = -2, while team 3 gives 11 - 8 = 3. The
    // range that survives the trip is -8 to 7.
    return TeamType(s32(CollisionWord::Team(m_word) ^ 8u) - 8);
}

void CoPhysics::SetTeamAttr(const TeamType& team)
{
    SetCollisionTeam(u32(team));
}

CoPhysics::CoPhysics(u32 word) : m_word(word)
{
}

CoPhysics::~CoPhysics()
{
    // The partner is cleared only when it still points back here, so a link it has since made with
    // another component stays. Without this the partner would keep a pointer to freed memory.
    if (m_ignorePartner != nullptr && m_ignorePartner->m_ignorePartner == this)
        m_ignorePartner->m_ignorePartner = nullptr;
}

CoPhysics* CoPhysics::FromObject(const btCollisionObject* object)
{
    Component* owner = Physics::GetOwnerComponent(object);
    // The user pointer can name another kind of component, CoDummyPhysics for one, so the type is
    // checked before the cast.
    if (owner == nullptr || !RTTIType::IsKindOf(owner->GetType(), CoPhysics::StaticType()))
        return nullptr;
    return static_cast<CoPhysics*>(owner);
}

CoPhysics* CoPhysics::FindOnEntity(const Entity* entity)
{
    if (entity == nullptr)
        return nullptr;
    // The cached slot first; an entity whose slot was filed before the class was known still
    // holds the component among its components.
    Component* physics = entity->GetCached(CachedComponent::Physics);
    if (physics == nullptr || !RTTIType::IsKindOf(physics->GetType(), CoPhysics::StaticType()))
        physics = entity->GetComponent(CoPhysics::StaticType());
    return static_cast<CoPhysics*>(physics);
}

const vec3& CoPhysics::GetGroundNormal() const
{
    return kUp;
}

float CoPhysics::GetHorizontalRadius(const Box3& box)
{
    // Half the diagonal of the box's footprint: a box 6 wide and 8 deep gives sqrt(9 + 16) = 5.
    // Only the size counts; where the box lies relative to the origin does not enter.
    const float hx = (box.max.x - box.min.x) * 0.5f;
    const float hz = (box.max.z - box.min.z) * 0.5f;
    return std::sqrt(hx * hx + hz * hz);
}

float CoPhysics::GetBoundingRadius(const Box3& box)
{
    // The same half diagonal in three dimensions: a box of 2 x 4 x 4 has the half extents 1, 2, 2
    // and the radius 3.
    const vec3 half = (box.max - box.min) * 0.5f;
    return half.Length();
}

u32 CoPhysics::CollectCollisionObjects(Array<btCollisionObject*>& objects) const
{
    // Added without a null test, so callers must skip null entries, as ContactTest does. The
    // result is the whole array's count, including what it held before the call.
    objects.Add(m_object);
    return objects.Count();
}

PhysicsWorld* CoPhysics::FindPhysicsWorld() const
{
    Entity* entity = GetOwner();
    SimWorld* world = entity != nullptr ? entity->GetWorld() : nullptr;
    return world != nullptr ? dynamic_cast<PhysicsWorld*>(world->GetPhysicsWorld()) : nullptr;
}

void CoPhysics::SetCollisionWord(u32 word)
{
    // The layer, team and mode setters and SetIgnorePartner all end here. An unchanged word raises
    // no bit and so costs no filter refresh later.
    if (word != m_word)
    {
        m_word = word;
        m_pending |= kPendingWord;
    }
}

void CoPhysics::SetCollisionLayer(u32 layer)
{
    SetCollisionWord((m_word & ~CollisionWord::kLayerMask) | (layer & CollisionWord::kLayerMask));
}

void CoPhysics::SetCollisionTeam(u32 team)
{
    // Cuts the team to its four bits so that a negative one cannot spill into neighbouring fields:
    // -2 arrives as 0xFFFFFFFE and is stored as 14.
    SetCollisionWord((m_word & ~(0xfu << CollisionWord::kTeamShift)) | ((team & 0xf) << CollisionWord::kTeamShift));
}

void CoPhysics::SetTeamCollisionMode(u32 mode)
{
    SetCollisionWord((m_word & ~(3u << CollisionWord::kModeShift)) | ((mode & 3) << CollisionWord::kModeShift));
}

void CoPhysics::SetVelocity(const vec3& velocity)
{
    // The last velocity set before the next ApplyPendingChanges wins, unlike impulses, which add
    // up.
    m_velocity = velocity;
    m_pending |= kPendingVelocity;
}

void CoPhysics::SetAngularVelocity(const vec3& velocity)
{
    m_angularVelocity = velocity;
    m_pending |= kPendingAngularVelocity;
}

void CoPhysics::ApplyImpulse(const vec3& impulse)
{
    // Summed, so that several impulses given between two applications all reach the body through
    // one call.
    m_pendingImpulse += impulse;
    m_pending |= kPendingImpulse;
}

void CoPhysics::ApplyAngularImpulse(const vec3& impulse)
{
    m_pendingAngularImpulse += impulse;
    m_pending |= kPendingAngularImpulse;
}

void CoPhysics::ApplyPointImpulse(const vec3& impulse, const vec3& point)
{
    ApplyImpulse(impulse);
    // The centre of mass is kept in the body's own axes, so it is turned by the world rotation
    // before it is added to the position.
    const vec3 centre = GetWorldPosition() + quat::Rotate(GetWorldRotation(), m_centreOfMassOffset);
    const vec3 offset = point - centre;
    // The lever arm crossed with the impulse is the angular part: an arm of (1, 0, 0) and an
    // impulse of (0, 2, 0) give (0, 0, 2). A point within 1e-5 of the centre on each axis adds no
    // spin.
    if (std::fabs(offset.x) > 1e-5f || std::fabs(offset.y) > 1e-5f || std::fabs(offset.z) > 1e-5f)
        ApplyAngularImpulse(vec3::Cross(offset, impulse));
}

void CoPhysics::StoreBodyTransform(const vec3& position, const quat& rotation)
{
    // For poses that come from the body. Setting the local transform can raise the position and
    // rotation bits through OnTransformChanged, which would send the body's own pose back to it.
    const u32 pending = m_pending;
    SetLocalTransform(position, rotation);
    // Restores the earlier bits and lets through only what the bounds check raised. With velocity
    // pending before, and velocity, position and suspend after, the result is velocity and
    // suspend.
    m_pending = pending | (m_pending & (kPendingSuspend | kPendingReadmit));
}

bool CoPhysics::IsMovingHorizontally() const
{
    const vec3 velocity = GetVelocity();
    const float speed = velocity.x * velocity.x + velocity.z * velocity.z;
    // The value compared is the squared speed, so a resting body must exceed 1 unit per second to
    // count as moving, and a moving one stays so down to 0.1. At 0.5 the square is 0.25: enough to
    // go on, not to start. The gap keeps the flag from flickering.
    return speed > (m_moving ? 0.01f : 1.0f);
}

bool CoPhysics::UpdateMovingFlag()
{
    // The old flag picks the threshold, so the answer depends on the previous update as well as on
    // the speed.
    m_moving = IsMovingHorizontally();
    return m_moving;
}

Box3 CoPhysics::ComputeWorldBounds()
{
    const Transform world = GetWorldTransform();
    mat4 matrix = quat::ToMatrix(world.rotation);
    // Row vectors put the translation in the fourth row. The box transformed is the one cached by
    // the last RefreshBounds, so a changed shape shows here only after that call.
    matrix.SetRow(3, world.position, 1.0f);
    return Box3::Transform(m_localBounds, matrix);
}

void CoPhysics::RefreshBounds()
{
    m_localBounds = GetLocalBounds();
    m_horizontalRadius = GetHorizontalRadius(m_localBounds);
    m_boundingRadius = GetBoundingRadius(m_localBounds);
    m_halfHeight = GetHalfHeight();
    // Comes last because the grid's access functions return the cached radii and half height;
    // updating the extents earlier would offer it the old values.
    if (SpatialGrid* grid = FindGrid())
        grid->UpdateExtents(GetOwner());
}

SpatialGrid* CoPhysics::FindGrid() const
{
    Entity* entity = GetOwner();
    SimWorld* world = entity != nullptr ? entity->GetWorld() : nullptr;
    return world != nullptr ? world->GetGrid() : nullptr;
}

namespace
{
// The grid reads the entity's cached physics slot, which holds a physics component whenever one
// filed the entity; anything else reads as a point.
const CoPhysics* GridPhysics(const Component* physics)
{
    return physics != nullptr && RTTIType::IsKindOf(physics->GetType(), CoPhysics::StaticType())
               ? static_cast<const CoPhysics*>(physics)
               : nullptr;
}

void GridBoundsOfPhysics(const Component* physics, float out[3])
{
    const CoPhysics* body = GridPhysics(physics);
    // Leaves the three numbers untouched, so the caller must have set them to what a point should
    // have.
    if (body == nullptr)
        return;
    out[0] = body->GetHorizontalRadiusValue();
    out[1] = body->GetBoundingRadiusValue();
    out[2] = body->GetHalfHeightValue();
}

u32 GridWordOfPhysics(const Component* physics)
{
    const CoPhysics* body = GridPhysics(physics);
    return body != nullptr ? body->GetCollisionWord() : 0;
}

bool GridPairCollides(u32 queryWord, u32 bodyWord)
{
    const CollisionMaskTable* table = Physics::GetMaskTable();
    // Without a mask table every pair is taken to collide, so a query then filters nothing out.
    // CollidesAtAll follows the same rule.
    return table == nullptr || Physics::ShouldCollide(bodyWord, queryWord, *table);
}
} // namespace

void CoPhysics::InstallGridAccess()
{
    SpatialGrid::SetPhysicsAccess({&GridBoundsOfPhysics, &GridWordOfPhysics, &GridPairCollides});
}

void CoPhysics::OnTransformChanged(bool moved, bool rotated)
{
    // Only marks the change; the body itself is moved by the next ApplyPendingChanges. The bounds
    // are checked at once, against the new transform.
    if (moved)
        m_pending |= kPendingPosition;
    if (rotated)
        m_pending |= kPendingRotation;
    CheckPhysicsBounds();
}

void CoPhysics::CheckPhysicsBounds()
{
    PhysicsWorld* world = FindPhysicsWorld();
    if (world == nullptr || m_object == nullptr)
        return;
    IPhysicsTileManager* tiles = world->GetTileManager();
    // A null m_physicsWorld means the body is out of the simulation; the one question then is
    // whether it may come back in.
    if (m_physicsWorld == nullptr)
    {
        if (tiles == nullptr || tiles->IsInsideWorldBounds(ComputeWorldBounds()))
        {
            // The bit must be set before the call: ApplyPendingChanges calls this method for a
            // parented body outside the world unless readmission is already pending, so without
            // the bit the two would call each other without end.
            m_pending |= kPendingReadmit;
            ApplyPendingChanges();
        }
        return;
    }
    if (tiles == nullptr || tiles->IsInsideWorldBounds(ComputeWorldBounds()))
        return;
    // Only rigid bodies and ghosts marked as characters are acted on when outside; other collision
    // objects may lie beyond the bounds and stay in the world.
    const bool reacts = btRigidBody::upcast(m_object) != nullptr ||
                        (Physics::IsGhost(m_object) && Physics::HasExtraFlag(m_object, PhysicsFlags::kCharacterGhost));
    if (!reacts)
        return;
    Entity* entity = GetOwner();
    if (entity == nullptr)
        return;
    if (!entity->IsPersistent())
    {
        // Nothing of this component is touched after the call, since destroying the entity may
        // take the component with it.
        entity->Destroy();
        return;
    }
    // A persistent entity is kept and only marked; ApplyPendingChanges does the suspension. Either
    // the component's own setting or the object's flag exempts it. Neither exempts an entity that
    // is not persistent, which was destroyed above.
    if (!m_allowOutsideBroadphase && !Physics::HasExtraFlag(m_object, PhysicsFlags::kAllowOutsideBroadphase))
        m_pending |= kPendingSuspend;
}

// Carries out the pending work in a fixed order: suspension, transform, velocities, impulses,
// collision word, readmission. Each bit is cleared before its action runs, so a request raised by
// the action itself is kept and not wiped afterwards.
void CoPhysics::ApplyPendingChanges()
{
    BeforeApplyPending();
    if (GetParent() != nullptr)
    {
        // A parented body that is out of the world gets its bounds tried again on each call. The
        // readmit test ends the recursion that starts when CheckPhysicsBounds calls back into this
        // method.
        if (m_physicsWorld == nullptr && (m_pending & kPendingReadmit) == 0)
            CheckPhysicsBounds();
        FollowParent();
    }
    // Tested only after the parent has been followed, so bits raised by that step are handled in
    // this same call.
    if (m_pending == 0)
        return;
    if ((m_pending & kPendingSuspend) != 0)
    {
        m_pending &= ~u32(kPendingSuspend);
        PhysicsWorld* world = m_physicsWorld != nullptr ? m_physicsWorld : FindPhysicsWorld();
        if (world != nullptr && world->GetTileManager() != nullptr)
        {
            world->GetTileManager()->DeactivateEntityPhysics(GetOwner(), m_object, ComputeWorldBounds(), world);
            if (GetOwner() != nullptr)
                GetOwner()->SetSimulationSuspended(true);
        }
    }
    if ((m_pending & (kPendingPosition | kPendingRotation)) != 0)
    {
        // Both parts of the world transform are passed, and the mask tells the body which of them
        // changed.
        const u32 which = m_pending & (kPendingPosition | kPendingRotation);
        m_pending &= ~which;
        const Transform world = GetWorldTransform();
        SetBodyTransform(which, world.position, world.rotation);
    }
    // Velocities go before impulses: an impulse changes the velocity the body has, and setting the
    // velocity afterwards would throw that change away. A set speed of 5 and an impulse worth 2
    // more should end at 7, not 5.
    if ((m_pending & kPendingVelocity) != 0)
    {
        m_pending &= ~u32(kPendingVelocity);
        SetBodyVelocity(m_velocity);
        m_velocity = vec3();
    }
    if ((m_pending & kPendingAngularVelocity) != 0)
    {
        m_pending &= ~u32(kPendingAngularVelocity);
        SetBodyAngularVelocity(m_angularVelocity);
        m_angularVelocity = vec3();
    }
    if ((m_pending & kPendingImpulse) != 0)
    {
        m_pending &= ~u32(kPendingImpulse);
        ApplyBodyImpulse(m_pendingImpulse);
        // Back to zero because the setter adds to it; a leftover would be applied again with the
        // next impulse.
        m_pendingImpulse = vec3();
    }
    if ((m_pending & kPendingAngularImpulse) != 0)
    {
        m_pending &= ~u32(kPendingAngularImpulse);
        ApplyBodyAngularImpulse(m_pendingAngularImpulse);
        m_pendingAngularImpulse = vec3();
    }
    if ((m_pending & kPendingWord) != 0)
    {
        m_pending &= ~u32(kPendingWord);
        if (m_object != nullptr)
        {
            // The broadphase tests pairs with the group and mask held in the proxy, so a new word
            // has no effect there until it is copied. An object outside the broadphase has no
            // proxy, and its word waits in m_word.
            if (btBroadphaseProxy* proxy = m_object->getBroadphaseHandle())
            {
                proxy->m_collisionFilterGroup = CollisionWord::FilterGroup(m_word);
                proxy->m_collisionFilterMask = CollisionWord::FilterMask(m_word);
            }
            RefreshCollisionFilter();
        }
    }
    // Last, so that the body enters the world with its transform, velocity and collision word
    // already up to date.
    if ((m_pending & kPendingReadmit) != 0)
    {
        m_pending &= ~u32(kPendingReadmit);
        PhysicsWorld* world = FindPhysicsWorld();
        // The tile manager is asked first; the body is added here only when the manager reports
        // that it did not reactivate it.
        if (world != nullptr && world->GetTileManager() != nullptr &&
            !world->GetTileManager()->ReactivatePhysicsInBounds(m_object))
            AddToWorld(world, nullptr, nullptr);
    }
}

void CoPhysics::Tick(float dt)
{
    (void)dt;
    if (m_pending == 0)
    {
        ReadBack();
        return;
    }
    // Copies are taken before ReadBack, which may replace these values with the simulated ones.
    // For a request still pending, the copy is then put back, so the next ApplyPendingChanges
    // sends what was asked for and not the old state.
    const vec3 position = GetLocalPosition();
    const quat rotation = GetLocalRotation();
    const vec3 velocity = m_velocity;
    const vec3 angular = m_angularVelocity;
    ReadBack();
    // What game code asked for since the pre-step outlives the read-back; the bits stay set.
    if ((m_pending & kPendingPosition) != 0)
        SetLocalPosition(position);
    if ((m_pending & kPendingRotation) != 0)
        SetLocalRotation(rotation);
    if ((m_pending & kPendingVelocity) != 0)
        m_velocity = velocity;
    if ((m_pending & kPendingAngularVelocity) != 0)
        m_angularVelocity = angular;
}

void CoPhysics::OnAttached()
{
    if (m_object != nullptr)
    {
        m_object->setUserPointer(static_cast<Component*>(this));
        if (m_allowOutsideBroadphase)
            Physics::AddExtraFlags(m_object, PhysicsFlags::kAllowOutsideBroadphase);
    }
    // Reset before the bounds are refreshed and the body is added, so an offset from an earlier
    // attachment does not shift point impulses.
    m_centreOfMassOffset = vec3();
    RefreshBounds();
    // The main world files the entity in its grid with the radii just computed.
    Entity* entity = GetOwner();
    // The lookup keeps an entity that is already filed from being inserted a second time.
    if (SpatialGrid* grid = FindGrid(); grid != nullptr && grid->FindEntry(entity) == nullptr)
        grid->Insert(entity);
    SimWorld* simWorld = entity != nullptr ? entity->GetWorld() : nullptr;
    // An entity in the world with index 3 keeps its grid entry, but its body is not put into a
    // physics world here.
    if (simWorld == nullptr || simWorld->GetIndex() == 3)
        return;
    PhysicsWorld* world = FindPhysicsWorld();
    if (world == nullptr)
        return;
    IPhysicsTileManager* tiles = world->GetTileManager();
    // A body that starts outside the bounds is never added: a passing entity is destroyed, a
    // persistent one goes to the tile manager and is suspended. The object's own flag was set from
    // m_allowOutsideBroadphase above, so testing the member is enough here.
    if (!m_allowOutsideBroadphase && tiles != nullptr && !tiles->IsInsideWorldBounds(ComputeWorldBounds()))
    {
        if (!entity->IsPersistent())
        {
            entity->Destroy();
            return;
        }
        tiles->DeactivateEntityPhysics(entity, m_object, ComputeWorldBounds(), world);
        entity->SetSimulationSuspended(true);
        return;
    }
    AddToWorld(world, nullptr, nullptr);
}

void CoPhysics::OnDetached()
{
    Entity* entity = GetOwner();
    // Takes the entity out of the grid while the owner and its world can still be reached.
    if (SpatialGrid* grid = FindGrid())
        grid->Remove(entity);
    if (entity != nullptr && entity->IsSimulationSuspended())
    {
        PhysicsWorld* world = FindPhysicsWorld();
        if (world != nullptr && world->GetTileManager() != nullptr)
            world->GetTileManager()->ResumeSuspendedObject(entity);
    }
    if (m_object != nullptr)
        m_object->setUserPointer(nullptr);
    // The object's pointer is dropped only after the removal, which still needs it. Nothing is
    // deleted here, so the object's memory is not this method's concern.
    RemoveFromWorld(nullptr);
    m_object = nullptr;
}

void CoPhysics::SetIgnorePartner(CoPhysics* other)
{
    if (other == m_ignorePartner)
        return;
    // The old partner cannot be null here, as two nulls were equal and returned above. Both words
    // lose their pairing bits and both links are cleared, so the parting holds for either side.
    if (other == nullptr)
    {
        CoPhysics* old = m_ignorePartner;
        SetCollisionWord(m_word & CollisionWord::kKeepMask);
        old->SetCollisionWord(old->m_word & CollisionWord::kKeepMask);
        old->m_ignorePartner = nullptr;
        m_ignorePartner = nullptr;
        return;
    }
    m_ignorePartner = other;
    other->m_ignorePartner = this;
    // Each pairing gets its own system group, so the part numbers drawn below are compared only
    // within this pair.
    const u32 group = Physics::AllocateSystemGroup();
    Entity* entity = GetOwner();
    SimWorld* world = entity != nullptr ? entity->GetWorld() : nullptr;
    RandomGenerator& random = world != nullptr ? world->GetRandomGenerator() : GetGlobalRandomGenerator(0);
    // Two draws of 0 to 31, which also advance the world's generator: pairing changes the random
    // numbers that later code in that world receives.
    const u32 b = random.NextUInt32() & 0x1f;
    const u32 c = random.NextUInt32() & 0x1f;
    // The two numbers are crossed over. With b = 5 and c = 9 this component is part 5 and excludes
    // part 9, while the partner is part 9 and excludes part 5, so each names the other.
    SetCollisionWord((m_word & CollisionWord::kKeepMask) | (group << CollisionWord::kGroupShift) |
                     (c << CollisionWord::kExcludedShift) | (b << CollisionWord::kSubPartShift));
    other->SetCollisionWord((other->m_word & CollisionWord::kKeepMask) | (group << CollisionWord::kGroupShift) |
                            (b << CollisionWord::kExcludedShift) | (c << CollisionWord::kSubPartShift));
}

u32 CoPhysics::GatherTestObjects(Array<btCollisionObject*>& objects) const
{
    if (m_includePhantomsInCasts)
        CollectCollisionObjects(objects);
    else
        objects.Add(m_object);
    return objects.Count();
}

bool CoPhysics::ContactTest(btCollisionObject* other)
{
    // Without a broadphase proxy the body is not in the world, and the answer is that nothing
    // touches.
    if (m_object == nullptr || m_object->getBroadphaseHandle() == nullptr || m_physicsWorld == nullptr ||
        m_physicsWorld->GetDynamicsWorld() == nullptr)
        return false;
    btDiscreteDynamicsWorld* dynamics = m_physicsWorld->GetDynamicsWorld();
    // Room for eight pointers on the stack, so the usual short list needs no allocation.
    btCollisionObject* inlineObjects[8];
    Array<btCollisionObject*> objects(inlineObjects, 8, MemoryTag::PhysicsRuntime);
    GatherTestObjects(objects);
    // Held across the whole loop, so the objects and their transforms stay put between one pair
    // test and the next for code that takes the same lock.
    ScopedLock lock(m_physicsWorld->GetLock());
    for (btCollisionObject* object : objects)
    {
        if (object == nullptr || object->getCollisionShape() == nullptr)
            continue;
        if (Physics::ObjectsTouch(dynamics, other, object))
            return true;
    }
    return false;
}

bool CoPhysics::OverlapsAt(const mat4& frame, const CoPhysics& other) const
{
    if (m_object == nullptr || m_object->getCollisionShape() == nullptr || m_physicsWorld == nullptr ||
        m_physicsWorld->GetDynamicsWorld() == nullptr || GetOwner() == nullptr || GetOwner()->GetTransform() == nullptr)
        return false;
    btDiscreteDynamicsWorld* dynamics = m_physicsWorld->GetDynamicsWorld();
    btCollisionObject placed;
    placed.setCollisionShape(m_object->getCollisionShape());
    btCollisionObject* otherInline[8];
    Array<btCollisionObject*> objects(otherInline, 8, MemoryTag::PhysicsRuntime);
    other.GatherTestObjects(objects);
    ScopedLock lock(m_physicsWorld->GetLock());
    // The object's origin need not be the entity's. If it lies 1 above the entity, a frame at (10,
    // 0, 0) is tested with the object at (10, 1, 0).
    const vec3 offset = FromBt(m_object->getWorldTransform().getOrigin()) -
                        m_physicsWorld->ToPhysicsSpace(GetOwner()->GetTransform()->GetWorldPosition());
    // Passed transposed, because the frame keeps its axes in rows and Bullet wants them in
    // columns.
    const btMatrix3x3 basis(frame.m[0][0], frame.m[1][0], frame.m[2][0], frame.m[0][1], frame.m[1][1], frame.m[2][1],
                            frame.m[0][2], frame.m[1][2], frame.m[2][2]);
    const vec3 at(frame.m[3][0], frame.m[3][1], frame.m[3][2]);
    placed.setWorldTransform(btTransform(basis, ToBt(m_physicsWorld->ToPhysicsSpace(at) + offset)));
    for (btCollisionObject* object : objects)
        if (object != nullptr && object->getCollisionShape() != nullptr && Physics::ObjectsTouch(dynamics, &placed, object))
            return true;
    return false;
}

bool CoPhysics::CollidesAtAll() const
{
    // A layer whose mask is zero can meet no other layer, whatever the team and mode say.
    const CollisionMaskTable* table = Physics::GetMaskTable();
    return table == nullptr || table->masks[CollisionWord::Layer(m_word)] != 0;
}

bool CoPhysics::RayTestSelf(const vec3& from, const vec3& to, PhysicsHitResult& result)
{
    if (m_physicsWorld == nullptr)
        return false;
    const btVector3 start = ToBt(m_physicsWorld->ToPhysicsSpace(from));
    const btVector3 end = ToBt(m_physicsWorld->ToPhysicsSpace(to));
    btTransform fromTransform(btQuaternion::getIdentity(), start);
    btTransform toTransform(btQuaternion::getIdentity(), end);
    btCollisionObject* inlineObjects[8];
    Array<btCollisionObject*> objects(inlineObjects, 8, MemoryTag::PhysicsRuntime);
    GatherTestObjects(objects);
    for (btCollisionObject* object : objects)
    {
        if (object == nullptr || object->getCollisionShape() == nullptr)
            continue;
        // A fresh collector per object, and the first object hit ends the search, so the result is
        // the nearest hit on that object. The ray goes straight to the shape without the
        // broadphase; the physics world is needed only to convert coordinates.
        ClosestRayHitCollector collector(start, end);
        btCollisionWorld::rayTestSingle(fromTransform, toTransform, object, object->getCollisionShape(),
                                        object->getWorldTransform(), collector);
        if (collector.hasHit())
        {
            collector.FillResult(*m_physicsWorld, from, to, result);
            return true;
        }
    }
    return false;
}

void CoPhysics::SnapToGround()
{
    PhysicsWorld* world = m_physicsWorld != nullptr ? m_physicsWorld : FindPhysicsWorld();
    if (world == nullptr)
        return;
    const vec3 position = GetWorldPosition();
    // Starts at the present height, which stands when the query finds no ground and writes
    // nothing.
    float height = position.y;
    world->GetGroundHeight(position, height, false, kQUERY_Static);
    SetWorldPosition(vec3(position.x, height, position.z));
}

void CoPhysics::RegisterTypes()
{
    (void)CoPhysics::StaticType();
    (void)CoPhysicsVehicleBase::StaticType();
    // The script functions are appended to a table, so repeated calls must not add them again; the
    // flag lets only the first call do so.
    static bool s_scriptsAdded = false;
    if (!s_scriptsAdded)
    {
        AppendScriptFunction(ScriptLibrary::Game, "PhysicsIgnore", &ScriptPhysicsIgnore);
        PhysicsScriptFunctions::Register();
    }
    s_scriptsAdded = true;
}
