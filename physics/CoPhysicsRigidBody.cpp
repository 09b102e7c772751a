/*
 * Gives an entity one Bullet rigid body and keeps it in step with the component's pose, resource
 * and overrides. A recipe of shape, mass, friction and restitution comes from the resource or,
 * when that has no usable shape, from a default box. Creation and rebuild both turn the recipe
 * into a body and then reapply overrides and motion kind, which a new body knows nothing about.
 * Positions are converted between world and physics space on the way in and out, while the motion
 * state holds the offset between the entity's origin and the centre of mass. Shapes made by the
 * component are tracked apart from the resource's shape, which is only borrowed.
 */
#include "physics/CoPhysicsRigidBody.h"

#include "physics/BulletMath.h"
#include "physics/CollisionFilter.h"
#include "physics/CollisionShape.h"
#include "physics/IPhysicsTileManager.h"
#include "physics/PhysicsAttributes.h"
#include "physics/PhysicsRigidBody.h"
#include "physics/PhysicsWorld.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/ObjectAttributeValue.h"
#include "resources/Rs_InstanceMgr.h"
#include "sim/Entity.h"
#include "sim/PrototypeScaling.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <LinearMath/btDefaultMotionState.h>

#include <cmath>

QUILL_RTTI_DEFINE(CoPhysicsRigidBody, CoPhysics, MemoryTag::Entity, RTTICreate<CoPhysicsRigidBody>,
                  &CoPhysicsRigidBody::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(CoPhysicsFixedRigidBody, CoPhysicsRigidBody, MemoryTag::Entity, RTTICreate<CoPhysicsFixedRigidBody>,
                  nullptr, nullptr)

namespace
{
// Serves two purposes: the smallest difference a setter treats as a change, and the level above
// which an override counts as set. An override of 0 therefore means none when a body is built.
constexpr float kValueTolerance = 0.00001f;
// Compared with squared lengths, so it stands for a distance of about 0.0045.
constexpr float kPoseTolerance = 1.99999e-5f;
// Used by UpdateMassProps when there is neither a mass override nor a loaded resource.
constexpr float kDefaultMass = 100.0f;
// The two bits that decide how a body moves. With neither set, Bullet treats the body as dynamic.
constexpr int kMotionFlags = btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT;

// The row counts an acquisition whether or not its load succeeds; `acquired` says whether one was
// taken, so that it is released exactly once.
PhysicsRigidBody* AcquireRigidBody(const RsRef<PhysicsRigidBody>& handle, bool& acquired)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    acquired = handle.IsValid() && rows != nullptr;
    if (!acquired)
        return nullptr;
    // The result can be null while `acquired` is true, so callers must keep the flag as well as
    // the pointer.
    return static_cast<PhysicsRigidBody*>(rows->AcquireBlocking(handle.GetRow(), PhysicsRigidBody::GetDescriptor()));
}

// The flag is cleared even when nothing was released, so a second call with the same flag does
// nothing.
void ReleaseRigidBody(const RsRef<PhysicsRigidBody>& handle, bool& acquired)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (acquired && handle.IsValid() && rows != nullptr)
        rows->Release(handle.GetRow(), PhysicsRigidBody::GetDescriptor());
    acquired = false;
}

// Layers whose bodies count as fixed whatever the Fixed attribute says. IsStatic lists the same
// four, so a change here has to be made there too.
bool IsStaticLayer(u32 layer)
{
    return layer == kLAYER_HRPlayerOnly || layer == kLAYER_Fixed || layer == kLAYER_FixedPhysicalOnly ||
           layer == kLAYER_Building;
}

float LengthSq(const btVector3& v)
{
    return v.x() * v.x() + v.y() * v.y() + v.z() * v.z();
}

// The smallest extent of the shape's box at the identity.
float SmallestExtent(const btCollisionShape* shape)
{
    // Extents of 2, 1 and 4 give 1.
    btVector3 low;
    btVector3 high;
    shape->getAabb(btTransform::getIdentity(), low, high);
    const btVector3 size = high - low;
    return std::fmin(size.x(), std::fmin(size.y(), size.z()));
}
} // namespace

#define QUILL_RIGID_MEMBER(Type, name, member, help)                                                                   \
    PhysicsAttributes::AddMember<Type>(list, name, QUILL_MEMBER_POSITION(CoPhysicsRigidBody, member), help)

void CoPhysicsRigidBody::DeclareAttributes(AttributeArray& list)
{
    // Writing this attribute loads the new resource and rebuilds a live body, whereas the directly
    // bound members further down are simply stored.
    PhysicsAttributes::AddAccessor<RsRef<PhysicsRigidBody>, CoPhysicsRigidBody>(
        list, "RigidBody", &CoPhysicsRigidBody::GetRigidBody, &CoPhysicsRigidBody::SetRigidBody);
    PhysicsAttributes::AddAccessor<bool, CoPhysicsRigidBody>(list, "Fixed", &CoPhysicsRigidBody::GetFixed,
                                                             &CoPhysicsRigidBody::SetFixed,
                                                             "Fixed objects cannot be moved by other objects");
    PhysicsAttributes::AddAccessor<bool, CoPhysicsRigidBody>(
        list, "Keyframed", &CoPhysicsRigidBody::GetKeyframed, &CoPhysicsRigidBody::SetKeyframed,
        "Objects moved through programmer keyframes instead of phsyics");
    PhysicsAttributes::AddAccessor<bool, CoPhysicsRigidBody>(list, "CenterOfMassAtOrigin",
                                                             &CoPhysicsRigidBody::GetCenterOfMassAtOrigin,
                                                             &CoPhysicsRigidBody::SetCenterOfMassAtOrigin);
    // The scale is the placement's, never written with the component.
    PhysicsAttributes::AddAccessor<float, CoPhysicsRigidBody>(list, "_UniformScale", &CoPhysicsRigidBody::GetScale,
                                                              &CoPhysicsRigidBody::SetScaleAttr)
        ->ClearFlags(kAttrWritten);
    QUILL_RIGID_MEMBER(bool, "ProscribePathNodes", m_proscribePathNodes, nullptr);
    QUILL_RIGID_MEMBER(bool, "HasNavMesh", m_hasNavMesh, nullptr);
    QUILL_RIGID_MEMBER(float, "RequiredPathClearance", m_requiredPathClearance,
                       "Determines how much path clearance this object needs before it will cease to affect "
                       "pathfinding.  -1 means 'use default'");
    PhysicsAttributes::AddAccessor<float, CoPhysicsRigidBody>(
        list, "Mass", &CoPhysicsRigidBody::GetMass, &CoPhysicsRigidBody::SetMassAttr,
        "Overrides the default density-derived mass from the PhysicsRigidBody Resource");
    PhysicsAttributes::AddAccessor<float, CoPhysicsRigidBody>(list, "Friction", &CoPhysicsRigidBody::GetFriction,
                                                              &CoPhysicsRigidBody::SetFriction,
                                                              "Overrides the PhysicsRigidBody resource friction");
    PhysicsAttributes::AddAccessor<float, CoPhysicsRigidBody>(list, "Restitution",
                                                              &CoPhysicsRigidBody::GetRestitution,
                                                              &CoPhysicsRigidBody::SetRestitution,
                                                              "Overrides the PhysicsRigidBody resource restitution");
    QUILL_RIGID_MEMBER(ImpactEffectsData, "ImpactEffects", m_impactEffects, "Set of data for playing impact SFX and VFX.");
    PhysicsAttributes::AddAccessor<float, CoPhysicsRigidBody>(list, "MaxLinearVelocity",
                                                              &CoPhysicsRigidBody::GetMaxLinearVelocity,
                                                              &CoPhysicsRigidBody::SetMaxLinearVelocity);
}
#undef QUILL_RIGID_MEMBER

CoPhysicsRigidBody::CoPhysicsRigidBody() : CoPhysics(kLAYER_Dressing)
{
    m_fallbackMaterial = kPMT_Dirt;
}

// Loads the resource at once, but builds no body; that waits for CreateBody.
CoPhysicsRigidBody::CoPhysicsRigidBody(u32 word, RsRef<PhysicsRigidBody> rigidBody) : CoPhysics(word)
{
    m_material = kPMT_Dirt;
    SetRigidBody(rigidBody);
}

// There is no body yet, so UpdateBodyType returns early and this only records the flag for
// CreateBody to use.
CoPhysicsFixedRigidBody::CoPhysicsFixedRigidBody()
{
    SetFixed(true);
}

CoPhysicsRigidBody::~CoPhysicsRigidBody()
{
    // The order of teardown matters. The body leaves the world first because the world still
    // refers to it, then it is deleted before the motion state and shape it points to. The
    // resource is released last, since its shape may be the one the body was using.
    if (m_physicsWorld != nullptr)
        RemoveFromWorld(nullptr);
    if (m_object == m_body)
        m_object = nullptr;
    delete m_body;
    delete m_motionState;
    ReleaseOwnedShape();
    ReleaseRigidBody(m_rigidBody, m_acquired);
}

void CoPhysicsRigidBody::ReleaseOwnedShape()
{
    // m_ownedShape is null while the body uses the resource's shape directly, so that shape is
    // left to the resource.
    if (m_ownedShape != nullptr)
        CollisionShape::DeleteChildShapes(m_ownedShape);
    m_ownedShape = nullptr;
}

void CoPhysicsRigidBody::OnAttached()
{
    // Built before the base attaches, so m_object is already set when the base code runs.
    CreateBody();
    CoPhysics::OnAttached();
}

void CoPhysicsRigidBody::OnDetached()
{
    if (m_body != nullptr)
        CoPhysics::OnDetached();
}

void CoPhysicsRigidBody::Tick(float dt)
{
    // IsFixed covers m_fixed as well; testing the flag first merely spares the layer lookup.
    if (m_fixed || IsFixed())
        return;
    CoPhysics::Tick(dt);
}

void CoPhysicsRigidBody::SetRigidBody(const RsRef<PhysicsRigidBody>& rigidBody)
{
    // Validity is compared too, so handles that compare equal but differ in validity still count
    // as a change.
    if (rigidBody == m_rigidBody && rigidBody.IsValid() == m_rigidBody.IsValid())
        return;
    // The old handle and its flag are copied because the release at the end needs that pair after
    // the members have been overwritten.
    const RsRef<PhysicsRigidBody> old = m_rigidBody;
    bool oldAcquired = m_acquired;
    m_rigidBody = rigidBody;
    m_resource = AcquireRigidBody(rigidBody, m_acquired);
    // The old resource's shape stays in use until the body is rebuilt, with the default box when
    // no resource is left.
    if (m_body != nullptr)
        RebuildBody();
    ReleaseRigidBody(old, oldAcquired);
}

void CoPhysicsRigidBody::SetScale(float scale)
{
    // An exact comparison: going from 1.0 to 1.005 does rebuild the body, although MakeShape then
    // picks the same unscaled shape.
    if (scale == m_uniformScale)
        return;
    m_uniformScale = scale;
    if (m_body != nullptr)
        RebuildBody();
}

// Returns null when the resource offers no shape, which sends MakeRecipe to its default box.
// Otherwise the result is either the borrowed resource shape or a scaled copy owned by this
// component.
btCollisionShape* CoPhysicsRigidBody::MakeShape(const PhysicsRigidBody* resource)
{
    if (resource == nullptr || resource->m_pBtShape == nullptr)
        return nullptr;
    // A scale of 1.005 shares the resource's shape; a scale of 1.5 gets its own copy.
    if (std::fabs(m_uniformScale - 1.0f) <= 0.01f)
        return resource->m_pBtShape;
    btCollisionShape* scaled = CollisionShape::CreateScaledCopy(resource->m_pBtShape, m_uniformScale);
    // If no copy can be made, the unscaled shape is used. It stays unowned, so it will not be
    // freed here.
    if (scaled == nullptr)
        return resource->m_pBtShape;
    CollisionShape::SetShapeFlags(scaled, CollisionShape::kBuiltAtRunTime);
    // Overwrites the previous pointer, so the caller must have set an older owned shape aside
    // first, as RebuildBody does.
    m_ownedShape = scaled;
    return scaled;
}

void CoPhysicsRigidBody::ApplyMotionKind(bool withConcave)
{
    const btCollisionShape* shape = m_body->getCollisionShape();
    // Zero mass and inertia make a body immovable in Bullet. The early return also skips the
    // continuous collision settings, which matter only to bodies that move.
    if (IsFixed() || (withConcave && !shape->isConvex()))
    {
        m_body->setCollisionFlags(m_body->getCollisionFlags() | btCollisionObject::CF_STATIC_OBJECT);
        m_body->setMassProps(0.0f, btVector3(0.0f, 0.0f, 0.0f));
        return;
    }
    const float extent = SmallestExtent(shape);
    // Bullet sweeps a sphere along the path of a body that moves further than the threshold in one
    // step, so a fast, thin object does not pass through others. A smallest extent of 0.4 gives a
    // threshold of 0.2 and a sphere radius of 0.05.
    m_body->setCcdMotionThreshold(0.5f * extent);
    m_body->setCcdSweptSphereRadius(0.125f * extent);
}

// Needs a live body. A value at or below the tolerance leaves what the recipe gave.
void CoPhysicsRigidBody::ApplyOverrides()
{
    if (m_massOverride > kValueTolerance)
        UpdateMassProps();
    if (m_frictionOverride > kValueTolerance)
        m_body->setFriction(m_frictionOverride);
    if (m_restitutionOverride > kValueTolerance)
        m_body->setRestitution(m_restitutionOverride);
    if (m_centerOfMassAtOrigin)
        ApplyCenterOfMassSetting();
}

// Has a side effect: when a shape is made for the recipe, m_ownedShape is set to it.
CoPhysicsRigidBody::BodyRecipe CoPhysicsRigidBody::MakeRecipe()
{
    BodyRecipe recipe;
    const PhysicsRigidBody* resource = m_resource;
    recipe.shape = MakeShape(resource);
    if (recipe.shape != nullptr)
    {
        // The resource cannot be null here, because MakeShape returns a shape only when it has
        // one.
        const RigidBodyParams& params = resource->m_params;
        recipe.centre = btVector3(params.vCenterOfMass[0], params.vCenterOfMass[1], params.vCenterOfMass[2]);
        // A centre closer to the origin than about 0.0045, or a resource with no mass, is treated
        // as centred on the origin.
        recipe.offsetCentre = params.fMass > kValueTolerance && LengthSq(recipe.centre) > kPoseTolerance;
        recipe.mass = params.fMass;
        recipe.inertia = btVector3(params.vInertiaTensor[0], params.vInertiaTensor[1], params.vInertiaTensor[2]);
        recipe.friction = params.fFriction;
        recipe.restitution = params.fRestitution;
        return recipe;
    }
    // Bullet takes half extents, so this box is 2 units along each side.
    recipe.shape = CollisionShape::New<btBoxShape>(btVector3(1.0f, 1.0f, 1.0f));
    recipe.shape->calculateLocalInertia(recipe.mass, recipe.inertia);
    m_ownedShape = recipe.shape;
    return recipe;
}

btRigidBody* CoPhysicsRigidBody::BuildBody(const BodyRecipe& recipe)
{
    // Bullet's constructor reads the starting pose from the motion state, so m_motionState must
    // exist and hold the wanted pose before this runs.
    btRigidBody::btRigidBodyConstructionInfo info(recipe.mass, m_motionState, recipe.shape, recipe.inertia);
    info.m_friction = recipe.friction;
    info.m_restitution = recipe.restitution;
    return new btRigidBody(info);
}

void CoPhysicsRigidBody::CreateBody()
{
    if (m_body != nullptr)
        return;
    // A load that failed is tried once more, in place of the acquisition already held.
    if (m_resource == nullptr && m_rigidBody.IsValid())
    {
        // Releasing before acquiring again keeps the row's count at one for this component.
        ReleaseRigidBody(m_rigidBody, m_acquired);
        m_resource = AcquireRigidBody(m_rigidBody, m_acquired);
    }
    const BodyRecipe recipe = MakeRecipe();
    btTransform offset = btTransform::getIdentity();
    // The offset leads from the centre of mass back to the entity's origin, hence the minus sign.
    if (recipe.offsetCentre)
        offset.setOrigin(-recipe.centre);
    m_motionState = new btDefaultMotionState(btTransform::getIdentity(), offset);
    m_body = BuildBody(recipe);
    const PhysicsRigidBody* resource = m_resource;
    // A shape Bullet cannot simulate as a moving body makes it static here as in a rebuild.
    if (resource != nullptr)
        ApplyMotionKind(true);
    const Transform world = GetWorldTransform();
    SetBodyTransform(kPendingPosition | kPendingRotation, world.position, world.rotation);
    ApplyOverrides();
    UpdateBodyType();
    m_object = m_body;
    // The pointer is stored as void*, so the cast to Component fixes the type that a reader must
    // cast it back to.
    m_body->setUserPointer(static_cast<Component*>(this));
    // AddToWorld remembers the world even when there is no body yet; this is where the late body
    // joins it.
    if (m_physicsWorld != nullptr)
        AddToWorld(m_physicsWorld, nullptr, nullptr);
}

// Swaps in a new body while keeping the pose, velocities, user pointer and place in the world of
// the old one. Does nothing before CreateBody has run, since that will pick up the current
// settings anyway.
void CoPhysicsRigidBody::RebuildBody()
{
    if (m_body == nullptr)
        return;
    const btTransform kept = m_body->getWorldTransform();
    const btVector3 linear = m_body->getLinearVelocity();
    const btVector3 angular = m_body->getAngularVelocity();
    void* user = m_body->getUserPointer();
    // Saved now because RemoveFromWorld clears m_physicsWorld.
    PhysicsWorld* world = m_physicsWorld;
    Entity* entity = GetOwner();
    // A body the tile manager holds outside the world leaves its table: the new body takes its place.
    const bool suspended = m_body->getBroadphaseHandle() == nullptr && entity != nullptr &&
                           entity->IsSimulationSuspended();
    RemoveFromWorld(nullptr);
    // A body that was in a world returns to it, and a suspended one looks its world up. In the
    // remaining case this is null and the new body stays outside.
    PhysicsWorld* physics = world != nullptr ? world : (suspended ? FindPhysicsWorld() : nullptr);
    IPhysicsTileManager* tiles = physics != nullptr ? physics->GetTileManager() : nullptr;
    if (suspended && tiles != nullptr)
        tiles->ResumeSuspendedObject(entity);
    if (m_object == m_body)
        m_object = nullptr;
    delete m_body;
    m_body = nullptr;
    btCollisionShape* previousOwned = m_ownedShape;
    // Cleared because MakeShape writes it only when it makes a copy; the old pointer would
    // otherwise remain after its shape had been deleted below.
    m_ownedShape = nullptr;

    const BodyRecipe recipe = MakeRecipe();
    if (recipe.offsetCentre)
    {
        m_motionState->m_centerOfMassOffset.setIdentity();
        m_motionState->m_centerOfMassOffset.setOrigin(-recipe.centre);
    }
    // Must come before BuildBody, which takes its starting pose from here, and after the offset is
    // set, since the motion state applies that offset to the pose it stores.
    m_motionState->setWorldTransform(kept);
    m_body = BuildBody(recipe);
    ApplyMotionKind(true);
    m_body->setUserPointer(user);
    m_object = m_body;
    UpdateBodyType();
    ApplyOverrides();
    // The old body is gone, so a shape it alone used can go now.
    if (previousOwned != nullptr)
        CollisionShape::DeleteChildShapes(previousOwned);

    m_localBounds = GetLocalBounds();
    const Box3 bounds = ComputeWorldBounds();
    if (physics != nullptr)
    {
        // The new body joins directly if it was in a world and may lie outside the broadphase, if
        // there is no tile manager, or if its bounds fit. Otherwise the tile manager takes charge
        // of it, outside the world.
        if ((world != nullptr && m_allowOutsideBroadphase) || tiles == nullptr || tiles->IsInsideWorldBounds(bounds))
            AddToWorld(physics, nullptr, nullptr);
        else if (entity != nullptr)
            tiles->DeactivateEntityPhysics(entity, m_body, bounds, physics);
    }
    // The new body starts at rest, so its motion is restored here. A keyframed body gets it back
    // too, because only the static flag is tested.
    if (!IsStaticBody())
    {
        m_body->setLinearVelocity(linear);
        m_body->setAngularVelocity(angular);
    }
    RefreshBounds();
}

// A keyframed body passes this test, since kinematic is a separate flag from static.
bool CoPhysicsRigidBody::AcceptsRequests() const
{
    return m_body != nullptr && !IsStaticBody();
}

bool CoPhysicsRigidBody::IsStatic() const
{
    const u32 layer = GetCollisionLayer();
    return m_fixed || layer == kLAYER_HRPlayerOnly || layer == kLAYER_Fixed || layer == kLAYER_FixedPhysicalOnly ||
           layer == kLAYER_Building;
}

// Asks the Bullet body, whereas IsStatic asks the component's settings. They can differ: a shape
// that is not convex on a moving layer is static here but not there.
bool CoPhysicsRigidBody::IsStaticBody() const
{
    return m_body != nullptr && m_body->isStaticObject();
}

void CoPhysicsRigidBody::UpdateBodyType()
{
    if (m_body == nullptr)
        return;
    // Both bits are cleared first so that an earlier choice does not linger. Fixed wins over
    // keyframed, and a body that is neither ends up dynamic.
    int flags = m_body->getCollisionFlags() & ~kMotionFlags;
    // A shape that is not convex cannot move in Bullet: such a body stays static whatever is asked.
    if (IsFixed() || !m_body->getCollisionShape()->isConvex())
        flags |= btCollisionObject::CF_STATIC_OBJECT;
    else if (m_keyframed)
        flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
    if (m_physicsWorld != nullptr && m_physicsWorld->GetDynamicsWorld() != nullptr)
        m_physicsWorld->GetDynamicsWorld()->setCollisionObjectFlags(m_body, flags);
    else
        m_body->setCollisionFlags(flags);
    Wake();
}

void CoPhysicsRigidBody::Wake()
{
    if (m_body == nullptr || m_body->isStaticOrKinematicObject())
        return;
    const int state = m_body->getActivationState();
    // The two excluded states pin a body awake or out of the simulation on purpose, so waking must
    // not replace them.
    if (state != DISABLE_DEACTIVATION && state != DISABLE_SIMULATION)
        m_body->setActivationState(ACTIVE_TAG);
    // Restarts the sleep timer, so a body that was about to fall asleep gets the full waiting time
    // again.
    m_body->setDeactivationTime(0.0f);
}

// Takes the mass from the override, then the resource, then the default. The inertia is scaled by
// the same ratio as the mass, which keeps the way the shape resists turning in proportion.
void CoPhysicsRigidBody::UpdateMassProps()
{
    if (m_body == nullptr || m_keyframed)
        return;
    float mass = kDefaultMass;
    if (m_massOverride > kValueTolerance)
        mass = m_massOverride;
    else if (m_rigidBody.IsValid() && m_resource != nullptr)
        mass = m_resource->m_params.fMass;
    const float inverseMass = m_body->getInvMass();
    const btVector3 inverseInertia = m_body->getInvInertiaDiagLocal();
    btVector3 inertia(0.0f, 0.0f, 0.0f);
    // Going from mass 10 to 20 with an inertia of 4 gives (20 * 0.1) / 0.25 = 8. An axis with an
    // inverse near zero is skipped to avoid the division and stays at 0, which Bullet reads as no
    // rotation about that axis.
    for (int axis = 0; axis < 3; ++axis)
        if (inverseInertia[axis] >= kValueTolerance)
            inertia[axis] = (mass * inverseMass) / inverseInertia[axis];
    m_body->setMassProps(mass, inertia);
}

void CoPhysicsRigidBody::ApplyCenterOfMassSetting()
{
    if (m_motionState == nullptr)
        return;
    btTransform& offset = m_motionState->m_centerOfMassOffset;
    if (m_centerOfMassAtOrigin)
    {
        // Saved only once: on a second pass the offset is already the identity, and saving that
        // would lose the real centre.
        if (!m_offsetSaved)
        {
            m_savedCentreOfMassOffset = FromBt(-offset.getOrigin());
            m_offsetSaved = true;
        }
        offset.setIdentity();
    }
    else
        offset.setOrigin(-ToBt(m_savedCentreOfMassOffset));
}

void CoPhysicsRigidBody::SetFixed(const bool& fixed)
{
    m_fixed = fixed;
    UpdateBodyType();
}

void CoPhysicsRigidBody::SetKeyframed(const bool& keyframed)
{
    m_keyframed = keyframed;
    UpdateBodyType();
}

void CoPhysicsRigidBody::SetCenterOfMassAtOrigin(const bool& atOrigin)
{
    m_centerOfMassAtOrigin = atOrigin;
    if (m_body != nullptr)
        ApplyCenterOfMassSetting();
}

void CoPhysicsRigidBody::SetFriction(const float& friction)
{
    // Compares with the friction in use, not the stored override. Asking for the value the body
    // already has records no override, so a later change of resource brings in that resource's own
    // friction.
    const float current = m_body != nullptr ? m_body->getFriction() : m_frictionOverride;
    if (std::fabs(current - friction) <= kValueTolerance)
        return;
    m_frictionOverride = friction;
    if (m_body != nullptr)
    {
        m_body->setFriction(friction);
        Wake();
    }
}

void CoPhysicsRigidBody::SetRestitution(const float& restitution)
{
    // Follows the same rule as SetFriction: a value the body already has does not become an
    // override.
    const float current = m_body != nullptr ? m_body->getRestitution() : m_restitutionOverride;
    if (std::fabs(current - restitution) <= kValueTolerance)
        return;
    m_restitutionOverride = restitution;
    if (m_body != nullptr)
    {
        m_body->setRestitution(restitution);
        Wake();
    }
}

void CoPhysicsRigidBody::SetMaxLinearVelocity(const float& velocity)
{
    if (std::fabs(m_maxLinearVelocity - velocity) > kValueTolerance)
        m_maxLinearVelocity = velocity;
}

// The comparison uses the body's current mass when there is one, so asking for the mass it already
// has leaves the override untouched.
void CoPhysicsRigidBody::SetMass(float mass)
{
    if (std::fabs(GetMass() - mass) <= kValueTolerance)
        return;
    m_massOverride = mass;
    UpdateMassProps();
}

float CoPhysicsRigidBody::GetMass() const
{
    if (m_body == nullptr)
        return m_massOverride;
    const float inverse = m_body->getInvMass();
    // An inverse of 0.02 gives 50. Static bodies have an inverse of 0 and report 0, as does a mass
    // above 100000, whose inverse falls below the tolerance.
    return inverse >= kValueTolerance ? 1.0f / inverse : 0.0f;
}

bool CoPhysicsRigidBody::IsFixed() const
{
    return m_fixed || IsStaticLayer(GetCollisionLayer());
}

void CoPhysicsRigidBody::AddToWorld(PhysicsWorld* world, Array<btCollisionObject*>* bodies,
                                    Array<btCollisionObject*>* ghosts)
{
    (void)ghosts;
    // Recorded before the checks, so that a body created later knows which world to join.
    m_physicsWorld = world;
    if (m_body == nullptr || world == nullptr)
        return;
    // With a list, the body is handed to the caller to add. Without one it is added here, unless a
    // broadphase handle shows that it is already in a world.
    if (bodies != nullptr)
        bodies->Add(m_body);
    else if (m_body->getBroadphaseHandle() == nullptr)
        world->AddRigidBody(m_body, m_word);
}

void CoPhysicsRigidBody::RemoveFromWorld(Array<btCollisionObject*>* list)
{
    if (m_physicsWorld != nullptr && m_body != nullptr)
    {
        m_physicsWorld->RemoveCollisionObject(m_body);
        if (list != nullptr)
            list->Add(m_body);
    }
    // Cleared whether or not there was a body, so code that needs the world afterwards must save
    // it first.
    m_physicsWorld = nullptr;
}

// Needs a live body and motion state, and a position already in physics space. With a centre of
// mass of (0, 1, 0), an unrotated entity at (5, 0, 0) puts the body at (5, 1, 0).
void CoPhysicsRigidBody::SetBodyPose(const quat& rotation, const vec3& physicsPosition)
{
    const btTransform pose(ToBt(rotation), ToBt(physicsPosition));
    m_motionState->m_graphicsWorldTrans = pose;
    m_body->setCenterOfMassTransform(pose * m_motionState->m_centerOfMassOffset.inverse());
}

void CoPhysicsRigidBody::ReadBack()
{
    if (m_body == nullptr)
        return;
    PhysicsWorld* world = m_physicsWorld != nullptr ? m_physicsWorld : FindPhysicsWorld();
    // Without a parent, the simulated pose becomes the component's pose. With one, the pose is
    // left alone and only the velocities below are copied back.
    if (GetParent() == nullptr)
    {
        // This is the pose of the entity's origin, with the centre of mass offset already taken
        // out.
        const btTransform& pose = m_motionState->m_graphicsWorldTrans;
        const vec3 position = FromBt(pose.getOrigin());
        StoreBodyTransform(world != nullptr ? world->ToWorldSpace(position) : position, FromBt(pose.getRotation()));
    }
    else if (GetCollisionLayer() == kLAYER_Ghost)
    {
        // The component places the body, so what the step integrated is dropped with the pose it
        // gave: kept, a dynamic ghost's fall speed would grow every step until one step threw the
        // body out of the broadphase bounds, and its tile manager would suspend it.
        const Transform pose = GetWorldTransform();
        SetBodyPose(pose.rotation, world != nullptr ? world->ToPhysicsSpace(pose.position) : pose.position);
        m_body->setLinearVelocity(btVector3(0.0f, 0.0f, 0.0f));
        m_body->setAngularVelocity(btVector3(0.0f, 0.0f, 0.0f));
        if (m_body->isStaticOrKinematicObject() && m_body->getBroadphaseHandle() != nullptr && world != nullptr &&
            world->GetDynamicsWorld() != nullptr)
            world->GetDynamicsWorld()->updateSingleAabb(m_body);
    }
    m_velocity = FromBt(m_body->getLinearVelocity());
    m_angularVelocity = FromBt(m_body->getAngularVelocity());
}

// `which` is ignored and both parts are written, so a caller that wants to change one must pass
// the current value of the other. The position is in world space.
void CoPhysicsRigidBody::SetBodyTransform(u32 which, const vec3& position, const quat& rotation)
{
    (void)which;
    if (m_body == nullptr)
        return;
    PhysicsWorld* world = m_physicsWorld != nullptr ? m_physicsWorld : FindPhysicsWorld();
    SetBodyPose(rotation, world != nullptr ? world->ToPhysicsSpace(position) : position);
    Wake();
    // Refreshes the broadphase box at once; until then, queries would look for the body in its old
    // place.
    if (m_body->isStaticOrKinematicObject() && m_body->getBroadphaseHandle() != nullptr && m_physicsWorld != nullptr &&
        m_physicsWorld->GetDynamicsWorld() != nullptr)
        m_physicsWorld->GetDynamicsWorld()->updateSingleAabb(m_body);
}

// Setting a velocity does not wake a sleeping Bullet body, so it would stay put without the Wake
// call. Only positions are converted to physics space; velocities pass through as they are.
void CoPhysicsRigidBody::SetBodyVelocity(const vec3& velocity)
{
    if (AcceptsRequests())
    {
        m_body->setLinearVelocity(ToBt(velocity));
        Wake();
    }
}

void CoPhysicsRigidBody::SetBodyAngularVelocity(const vec3& velocity)
{
    if (AcceptsRequests())
    {
        m_body->setAngularVelocity(ToBt(velocity));
        Wake();
    }
}

void CoPhysicsRigidBody::ApplyBodyImpulse(const vec3& impulse)
{
    if (AcceptsRequests())
    {
        // The change in speed is the impulse divided by the mass: 10 on a dynamic body of mass 50
        // adds 0.2.
        m_body->applyCentralImpulse(ToBt(impulse));
        Wake();
    }
}

void CoPhysicsRigidBody::ApplyBodyAngularImpulse(const vec3& impulse)
{
    if (AcceptsRequests())
    {
        m_body->applyTorqueImpulse(ToBt(impulse));
        Wake();
    }
}

void CoPhysicsRigidBody::RefreshCollisionFilter()
{
    if (m_body == nullptr)
        return;
    if (m_physicsWorld != nullptr)
        m_physicsWorld->RefreshBroadphaseEntry(m_body);
    // A new layer can turn the body fixed or free, so the motion flags are worked out again as
    // well.
    UpdateBodyType();
}

// The simulation does not move a fixed body, so it has to be carried along when the entity's pose
// changes.
void CoPhysicsRigidBody::FollowParent()
{
    if (!IsFixed() || m_body == nullptr)
        return;
    PhysicsWorld* world = m_physicsWorld != nullptr ? m_physicsWorld : FindPhysicsWorld();
    const Transform pose = GetWorldTransform();
    const vec3 position = world != nullptr ? world->ToPhysicsSpace(pose.position) : pose.position;
    const btTransform& graphics = m_motionState->m_graphicsWorldTrans;
    // Measured from the last pose given to the body, so small moves add up until they count. A
    // move of 0.001 squares to 0.000001 and is ignored; 0.01 squares to 0.0001 and is followed.
    const float moved = LengthSq(ToBt(position) - graphics.getOrigin());
    const btQuaternion now = ToBt(pose.rotation);
    const btQuaternion was = graphics.getRotation();
    // Compares the raw components. A quaternion and its negative are the same rotation but look
    // different here, which costs no more than an extra update.
    const float dx = now.x() - was.x();
    const float dy = now.y() - was.y();
    const float dz = now.z() - was.z();
    const float dw = now.w() - was.w();
    // Passes the world-space position, because SetBodyTransform converts it; passing `position`
    // would convert it twice.
    if (moved > kPoseTolerance || dx * dx + dy * dy + dz * dz + dw * dw > kPoseTolerance)
        SetBodyTransform(kPendingPosition | kPendingRotation, pose.position, pose.rotation);
}

Box3 CoPhysicsRigidBody::GetLocalBounds() const
{
    if (m_body == nullptr)
        return Box3();
    btVector3 low;
    btVector3 high;
    // Taken at the identity, so the box is in the shape's own frame and ignores where the body is.
    m_body->getCollisionShape()->getAabb(btTransform::getIdentity(), low, high);
    return Box3(FromBt(low), FromBt(high));
}

void CoPhysicsRigidBody::RegisterPrototypeScaling()
{
    PrototypeScaling::Hooks hooks;
    hooks.rigidBodyType = &CoPhysicsRigidBody::StaticType;
    // The cast is unchecked, so the component passed in must be a CoPhysicsRigidBody or derive
    // from it.
    hooks.scaleRigidBody = [](Component* component, float scale)
    { static_cast<CoPhysicsRigidBody*>(component)->SetScale(scale); };
    PrototypeScaling::SetHooks(hooks);
}
