/*
 * Moves a character through the Bullet world as a ghost capsule with a kinematic controller, and
 * pushes what it runs into. In a step, MoveCharacter lets the current state in the entity's state
 * machine choose a velocity, FeedController adds impulses and root motion and steps the
 * controller, and AfterMove reads the ground, turns the character, pushes touched objects and
 * works out the velocity the next step starts from. ReadBack then copies the ghost's place into
 * the transform. The states' Transition code reads the ground state and time that the step left
 * behind. Extra phantoms are further ghost capsules that follow skeleton joints and are placed
 * again whenever the character moves.
 */
#include "physics/CoPhysicsCharacter.h"

#include "physics/BulletMath.h"
#include "physics/CollisionShape.h"
#include "physics/IPhysicsTileManager.h"
#include "physics/PhysicalMaterial.h"
#include "physics/PhysicsObjects.h"
#include "physics/PhysicsWorld.h"
#include "sim/Entity.h"
#include "sim/GameplayMessages.h"
#include "sim/SimWorld.h"
#include "sim/StateMachine.h"

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>

#include <algorithm>
#include <cmath>

// BaseState has no create function because it is never instantiated by itself. Each concrete state
// needs RTTICreate, since OnAttached builds the states through CreateInstance.
QUILL_RTTI_DEFINE(CoPhysicsCharacter, CoPhysics, MemoryTag::Entity, RTTICreate<CoPhysicsCharacter>,
                  &CoPhysicsCharacter::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(CoPhysicsCharacter::BaseState, ComponentState, MemoryTag::Entity, nullptr, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoPhysicsCharacter::PhysOnGround, CoPhysicsCharacter::BaseState, MemoryTag::Entity,
                  RTTICreate<CoPhysicsCharacter::PhysOnGround>, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoPhysicsCharacter::PhysSliding, CoPhysicsCharacter::BaseState, MemoryTag::Entity,
                  RTTICreate<CoPhysicsCharacter::PhysSliding>, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoPhysicsCharacter::PhysKnockedDown, CoPhysicsCharacter::BaseState, MemoryTag::Entity,
                  RTTICreate<CoPhysicsCharacter::PhysKnockedDown>, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoPhysicsCharacter::PhysInAir, CoPhysicsCharacter::BaseState, MemoryTag::Entity,
                  RTTICreate<CoPhysicsCharacter::PhysInAir>, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoPhysicsCharacter::PhysFalling, CoPhysicsCharacter::BaseState, MemoryTag::Entity,
                  RTTICreate<CoPhysicsCharacter::PhysFalling>, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoPhysicsCharacter::PhysStatic, CoPhysicsCharacter::BaseState, MemoryTag::Entity,
                  RTTICreate<CoPhysicsCharacter::PhysStatic>, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoPhysicsCharacter::PhysUnmoving, CoPhysicsCharacter::BaseState, MemoryTag::Entity,
                  RTTICreate<CoPhysicsCharacter::PhysUnmoving>, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoPhysicsCharacter::PhysRootOnly, CoPhysicsCharacter::BaseState, MemoryTag::Entity,
                  RTTICreate<CoPhysicsCharacter::PhysRootOnly>, nullptr, nullptr)

namespace
{
// Maps 0 to 7 onto the state classes for the loop in OnAttached; index 7 is the default case,
// PhysRootOnly. A new state needs an entry here and a higher loop bound there, or it is never
// added to the machine.
const RTTIType* StateType(u32 index)
{
    switch (index)
    {
    case 0: return CoPhysicsCharacter::PhysOnGround::StaticType();
    case 1: return CoPhysicsCharacter::PhysSliding::StaticType();
    case 2: return CoPhysicsCharacter::PhysKnockedDown::StaticType();
    case 3: return CoPhysicsCharacter::PhysInAir::StaticType();
    case 4: return CoPhysicsCharacter::PhysFalling::StaticType();
    case 5: return CoPhysicsCharacter::PhysStatic::StaticType();
    case 6: return CoPhysicsCharacter::PhysUnmoving::StaticType();
    default: return CoPhysicsCharacter::PhysRootOnly::StaticType();
    }
}

vec3 LimitSpeed(const vec3& v, float limit)
{
    // Comparing squares avoids a square root, and the strict test means a zero vector is never
    // normalised, even with a limit of zero.
    if (v.LengthSquared() > limit * limit)
        return vec3::GetNormalized(v) * (1.5f * limit);
    return v;
}

// Matches the exact type, so a state derived from the given one answers false, as does a missing
// machine or a machine without a current state.
bool IsState(const CoPhysicsCharacter* character, const RTTIType* type)
{
    StateMachine* machine = character->GetStateMachine();
    LW::State* current = machine != nullptr ? machine->GetCurrentState() : nullptr;
    return current != nullptr && current->GetType() == type;
}

// The kind check guards the cast: a current state that isn't a BaseState gives null, just as a
// missing machine does. Callers must handle null.
CoPhysicsCharacter::BaseState* CurrentState(const CoPhysicsCharacter* character)
{
    StateMachine* machine = character->GetStateMachine();
    LW::State* current = machine != nullptr ? machine->GetCurrentState() : nullptr;
    if (current == nullptr || !RTTIType::IsKindOf(current->GetType(), CoPhysicsCharacter::BaseState::StaticType()))
        return nullptr;
    return static_cast<CoPhysicsCharacter::BaseState*>(current);
}
} // namespace

CoPhysicsCharacter::CoPhysicsCharacter() : CoPhysics(kLAYER_Character)
{
    m_material = kPMT_Flesh;
    m_fallbackMaterial = kPMT_Flesh;
}

CoPhysicsCharacter::~CoPhysicsCharacter()
{
    // Covers a component destroyed while it still has its body. The body leaves the world before
    // it is destroyed, so the world keeps no pointer to a dead ghost or action. In a destructor
    // the call reaches this class's own RemoveFromWorld, not an override further down.
    if (m_body.controller != nullptr)
    {
        RemoveFromWorld(nullptr);
        Physics::DestroyCharacterBody(m_body);
    }
}

// m_rootMotion is in the character's own frame, so it is rotated before it joins
// m_characterVelocity, from which root motion has already been taken out. The local rotation is
// used here, GetRootMotionVelocity uses the world rotation; the two differ only under a parent.
vec3 CoPhysicsCharacter::GetVelocity() const
{
    return m_characterVelocity + quat::Rotate(GetLocalRotation(), m_rootMotion);
}

vec3 CoPhysicsCharacter::GetRootMotionVelocity()
{
    return quat::Rotate(GetWorldRotation(), m_rootMotion);
}

// Without a dynamics world the fallback is 16 units per second squared downwards.
// m_extraFallingGravity joins only while IsInAir holds. With a world gravity of -16, an extra of
// -2 and a falling extra of -4, the vertical part is -22 in PhysInAir and -18 elsewhere, before
// scaling.
vec3 CoPhysicsCharacter::GetGravity(float scale) const
{
    vec3 base(0.0f, -16.0f, 0.0f);
    if (m_physicsWorld != nullptr && m_physicsWorld->GetDynamicsWorld() != nullptr)
        base = FromBt(m_physicsWorld->GetDynamicsWorld()->getGravity());
    vec3 gravity = base + m_extraGravity;
    if (IsInAir())
        gravity += m_extraFallingGravity;
    return gravity * scale;
}

bool CoPhysicsCharacter::IsInAir() const
{
    // Only PhysInAir counts; PhysFalling is a state of its own and answers false.
    return IsState(this, PhysInAir::StaticType());
}

// The ghost's origin lies m_body.offset away from the feet, and the entity's transform sits at the
// feet, so the offset comes off before the change from physics to world space. Without a ghost the
// transform's own position is the answer.
vec3 CoPhysicsCharacter::GetFootPosition() const
{
    if (m_body.ghost == nullptr)
        return GetLocalPosition();
    const vec3 feet = FromBt(m_body.ghost->getWorldTransform().getOrigin() - m_body.offset);
    return m_physicsWorld != nullptr ? m_physicsWorld->ToWorldSpace(feet) : feet;
}

void CoPhysicsCharacter::OnAttached()
{
    // An immovable character left at zero mass gets 10, because the weight it puts on bodies in
    // PushRigidBody is multiplied by m_mass and would otherwise vanish.
    if (m_mass == 0.0f && m_immovable)
        m_mass = 10.0f;
    const vec3 position = GetWorldPosition();
    const quat rotation = GetWorldRotation();
    PhysicsWorld* world = FindPhysicsWorld();
    const vec3 physicsPosition = world != nullptr ? world->ToPhysicsSpace(position) : position;
    // The body is made in physics space, before the base class's OnAttached runs, so that m_object
    // already points at the ghost by then.
    Physics::CreateCharacterBody(m_body, m_capsuleRadius, ToBt(physicsPosition));
    m_object = m_body.ghost;
    m_body.controller->SetMode(m_movementStyle);
    // The material goes into bits 16 to 23 of the shape's flags: material 5 becomes 0x50000.
    // AfterMove takes the ground's material from the same bits of the value it gets back.
    CollisionShape::VisitShapes(m_body.ghost->getCollisionShape(), &CollisionShape::SetShapeFlags, nullptr,
                                uptr(m_material & 0xff) << 16);
    Physics::AddExtraFlags(m_body.ghost, PhysicsFlags::kQueryableGhost | PhysicsFlags::kCharacterGhost);
    SetBodyTransform(kPendingPosition | kPendingRotation, position, rotation);
    CoPhysics::OnAttached();

    StateMachine* machine = GetOrCreateStateMachine();
    for (u32 i = 0; i < 8; ++i)
    {
        // A state is added only when the machine has none of that name, so one that is already
        // there is kept.
        const RTTIType* type = StateType(i);
        if (machine->FindState(type->GetName()) == nullptr)
            machine->AddState(static_cast<LW::State*>(type->CreateInstance()));
    }
    // Without a configured state the character starts in PhysInAir and finds the ground by itself.
    // A configured name the machine doesn't know changes nothing.
    if (m_initialState.IsEmpty())
        ForceState(PhysInAir::StaticType());
    else if (LW::State* state = machine->FindState(m_initialState))
        machine->ChangeState(state);
}

// Undoes BuildExtraPhantoms and OnAttached once the base class has detached.
void CoPhysicsCharacter::OnDetached()
{
    CoPhysics::OnDetached();
    for (ExtraPhantom& phantom : m_extraPhantoms)
    {
        if (phantom.ghost == nullptr)
            continue;
        btCollisionShape* shape = phantom.ghost->getCollisionShape();
        // The flag is the one BuildExtraPhantoms puts on the capsules it allocates, so a shape
        // without it is left alone.
        if (shape != nullptr && (CollisionShape::GetFlags(shape) & CollisionShape::kBuiltAtRunTime) != 0)
            CollisionShape::DeleteChildShapes(shape);
        delete phantom.ghost;
        // The null matters: the loops over the phantoms skip such entries, and OnComponentAdded
        // builds the phantoms again when the first one has no ghost.
        phantom.ghost = nullptr;
    }
    if (m_body.controller != nullptr)
        Physics::DestroyCharacterBody(m_body);
}

// Switches at once: a pending switch is dropped, and neither a lock nor the state already being
// current holds it back, unlike EnterState below. False means there is no machine or it has no
// state of this type's name.
bool CoPhysicsCharacter::ForceState(const RTTIType* type)
{
    StateMachine* machine = GetStateMachine();
    if (machine == nullptr)
        return false;
    LW::State* state = machine->FindState(type->GetName());
    if (state == nullptr)
        return false;
    machine->SetSwitchPending(false);
    machine->ChangeState(state);
    return true;
}

namespace
{
// The milder switch behind the EnterPhys methods: it does nothing when the state is missing, is
// already current, or the machine is locked. Re-entering would reset the time in state and send
// another PhysicsStateChanged.
void EnterState(StateMachine* machine, const RTTIType* type)
{
    LW::State* state = machine != nullptr ? machine->FindState(type->GetName()) : nullptr;
    if (state == nullptr || state == machine->GetCurrentState() || machine->IsLocked())
        return;
    machine->SetSwitchPending(false);
    // The timer starts from a full period, so time left from the previous state doesn't carry
    // over.
    machine->SetTimer(machine->GetPeriod());
    machine->ChangeState(state);
}
} // namespace

void CoPhysicsCharacter::EnterPhysStatic() { EnterState(GetStateMachine(), PhysStatic::StaticType()); }

void CoPhysicsCharacter::EnterPhysOnGround() { EnterState(GetStateMachine(), PhysOnGround::StaticType()); }

// Takes the movement of one simulation step and keeps it as a velocity: 0.1 units with a period of
// 1/30 s becomes 3 units per second. FeedController multiplies by its dt again. The rotation isn't
// converted; AfterMove applies it whole. A second call replaces the first rather than adding to
// it. Without a world, 30 steps per second are assumed.
void CoPhysicsCharacter::MoveBy(const vec3& translation, const quat& rotation, u32 flags)
{
    (void)flags;
    Entity* entity = GetOwner();
    SimWorld* world = entity != nullptr ? entity->GetWorld() : nullptr;
    const float rate = world != nullptr ? 1.0f / world->GetPeriod() : 30.0f;
    m_rootMotion = translation * rate;
    m_rootRotation = rotation;
}

// Called when the state doesn't move the character, so that root motion handed over meanwhile
// isn't played out once movement resumes.
void CoPhysicsCharacter::ResetMotion()
{
    m_rootMotion = vec3();
    m_rootRotation = quat();
}

void CoPhysicsCharacter::OnParentChanged(CoTransform* parent, const Transform* local)
{
    CoTransform::OnParentChanged(parent, local);
    // Gaining a parent stops the character's own movement by forcing PhysStatic. PhysRootOnly is
    // spared because it is made to move under a parent. Losing the parent changes no state here;
    // whoever detaches the character must choose the next one.
    if (parent != nullptr && !IsState(this, PhysStatic::StaticType()) && !IsState(this, PhysRootOnly::StaticType()))
        ForceState(PhysStatic::StaticType());
}

// Only noted here; AfterMove applies it after the controller's step. Of several calls before that,
// the last one wins.
void CoPhysicsCharacter::SetDesiredRotation(const quat& rotation)
{
    m_desiredRotation = rotation;
    m_desiredRotationPending = true;
}

// A new team or mode changes the collision word that the teammate setting was built from, so the
// setting is applied again on top of it.
void CoPhysicsCharacter::SetCollisionTeam(u32 team)
{
    CoPhysics::SetCollisionTeam(team);
    ReapplyTeammateSetting();
}

void CoPhysicsCharacter::SetTeamCollisionMode(u32 mode)
{
    CoPhysics::SetTeamCollisionMode(mode);
    ReapplyTeammateSetting();
}

void CoPhysicsCharacter::ReapplyTeammateSetting()
{
    const bool on = m_teammateCollisionDisabled;
    // The flag is flipped first because SetTeammateCollisionDisabled returns early when nothing
    // changes; with the opposite value stored, the call rebuilds the word and puts the flag back.
    m_teammateCollisionDisabled = !on;
    SetTeammateCollisionDisabled(on);
}

// Writes the team into the word's group field to disable collision with teammates, and drops
// everything outside kKeepMask to enable it again.
void CoPhysicsCharacter::SetTeammateCollisionDisabled(bool disabled)
{
    if (disabled == m_teammateCollisionDisabled)
        return;
    m_teammateCollisionDisabled = disabled;
    if (!disabled)
    {
        SetCollisionWord(m_word & CollisionWord::kKeepMask);
        return;
    }
    const u32 team = CollisionWord::Team(m_word);
    // Team 0 leaves the word untouched, but the flag stays set, so a later SetCollisionTeam with a
    // real team brings the setting into effect.
    if (team != 0)
        SetCollisionWord((m_word & CollisionWord::kKeepMask) | (team << CollisionWord::kGroupShift) | 0x420);
}

void CoPhysicsCharacter::AddToWorld(PhysicsWorld* world, Array<btCollisionObject*>* bodies,
                                    Array<btCollisionObject*>* ghosts)
{
    (void)bodies;
    // Set even when there is no controller yet, so that phantoms built later find the world.
    m_physicsWorld = world;
    if (m_body.controller == nullptr)
        return;
    btDiscreteDynamicsWorld* dynamics = world->GetDynamicsWorld();
    if (ghosts != nullptr)
        ghosts->Add(m_body.ghost);
    else
        world->AddCollisionObject(m_body.ghost, kLAYER_Character);
    // The ghost enters with the plain character layer; the pending bit has the next pre-step bring
    // in the real word with its team and group bits.
    m_pending |= kPendingWord;
    if (dynamics != nullptr)
        dynamics->addAction(m_body.controller);
    // FeedController steps the controller only while this is set. It stays null for a world
    // without a dynamics world.
    m_body.world = dynamics;
    if (!m_extraPhantoms.IsEmpty())
    {
        // The phantoms are moved to their joints before they are handed over, so they don't enter
        // at an old place. The position passed is the feet in physics space.
        UpdateExtraPhantoms(GetWorldRotation(), FromBt(m_body.ghost->getWorldTransform().getOrigin() - m_body.offset));
        if (ghosts != nullptr)
            for (ExtraPhantom& phantom : m_extraPhantoms)
                if (phantom.ghost != nullptr)
                    ghosts->Add(phantom.ghost);
    }
}

// Takes the controller and all ghosts out of the world, then lists the ghosts for a caller that
// wants them. The list is filled even when the character was in no world. The objects stay alive;
// only OnDetached and the destructor destroy them.
void CoPhysicsCharacter::RemoveFromWorld(Array<btCollisionObject*>* list)
{
    if (m_physicsWorld != nullptr)
    {
        if (m_body.controller != nullptr)
        {
            if (btDiscreteDynamicsWorld* dynamics = m_physicsWorld->GetDynamicsWorld())
                dynamics->removeAction(m_body.controller);
            m_physicsWorld->RemoveCollisionObject(m_body.ghost);
            // Cleared together with the action, so that nothing steps the controller against a
            // world it has left.
            m_body.world = nullptr;
        }
        for (ExtraPhantom& phantom : m_extraPhantoms)
            if (phantom.ghost != nullptr)
                m_physicsWorld->RemoveCollisionObject(phantom.ghost);
    }
    if (list != nullptr)
    {
        if (m_body.ghost != nullptr)
            list->Add(m_body.ghost);
        for (ExtraPhantom& phantom : m_extraPhantoms)
            if (phantom.ghost != nullptr)
                list->Add(phantom.ghost);
    }
    m_physicsWorld = nullptr;
}

// Only the position reaches Bullet. The ghost never takes the character's rotation; the transform
// holds it, and the movement code and the phantoms read it from there. A call with the rotation
// bit alone does nothing.
void CoPhysicsCharacter::SetBodyTransform(u32 which, const vec3& position, const quat& rotation)
{
    (void)rotation;
    if ((which & kPendingPosition) == 0 || m_body.ghost == nullptr)
        return;
    const vec3 physics = m_physicsWorld != nullptr ? m_physicsWorld->ToPhysicsSpace(position) : position;
    Physics::WarpCharacterBody(m_body, ToBt(physics));
}

// The impulse becomes a change of velocity that waits for the next FeedController, and several add
// up. Mass counts as at least 1, so light or massless characters aren't flung away: an impulse of
// 20 gives 2 at mass 10 and 20 at mass 0.5.
void CoPhysicsCharacter::ApplyBodyImpulse(const vec3& impulse)
{
    const float mass = GetMass();
    m_impulseVelocity += impulse / (mass > 1.0f ? mass : 1.0f);
}

void CoPhysicsCharacter::RefreshCollisionFilter()
{
    if (m_body.ghost != nullptr && m_physicsWorld != nullptr)
        m_physicsWorld->RefreshBroadphaseEntry(m_body.ghost);
}

Box3 CoPhysicsCharacter::GetLocalBounds() const
{
    return Box3(vec3(-m_capsuleRadius, 0.0f, -m_capsuleRadius), vec3(m_capsuleRadius, m_capsuleHeight, m_capsuleRadius));
}

// Phantoms come first and the character's ghost last, null ghosts included. The count covers the
// whole array, with whatever the caller already had in it.
u32 CoPhysicsCharacter::CollectCollisionObjects(Array<btCollisionObject*>& objects) const
{
    for (const ExtraPhantom& phantom : m_extraPhantoms)
        objects.Add(phantom.ghost);
    objects.Add(m_body.ghost);
    return objects.Count();
}

bool CoPhysicsCharacter::StateMovesCharacter()
{
    BaseState* state = CurrentState(this);
    // Without a usable state the character still moves, with impulses, root motion and gravity
    // alone.
    return state == nullptr || state->MovesCharacter();
}

// One movement step; true when the controller was run. dt must be above zero, because AfterMove
// divides the step's displacement by it.
bool CoPhysicsCharacter::MoveCharacter(float dt)
{
    // The time counts on even when the character can't move, since the transitions measure their
    // delays with it.
    m_timeInState += dt;
    // A ghost without a broadphase handle isn't in the world, so there is nothing to step against.
    if (m_body.controller == nullptr || m_body.ghost->getBroadphaseHandle() == nullptr)
        return false;
    if (!StateMovesCharacter())
    {
        ResetMotion();
        return false;
    }
    m_movingStep = true;
    FeedController(dt);
    AfterMove(dt);
    return true;
}

// Adds up the step's velocity. With a state velocity of 2, an impulse of 1 and root motion of 3
// along the same axis the total is 6, which at dt = 1/30 asks the controller for 0.2 units. The
// walk and root motion parts are kept apart in members because AfterMove needs both to take the
// root motion out again.
void CoPhysicsCharacter::FeedController(float dt)
{
    vec3 out;
    if (BaseState* state = CurrentState(this))
        state->ComputePhysicsVelocity(out, dt);
    m_walkVelocity = out + m_impulseVelocity;
    m_worldRootMotion = quat::Rotate(GetWorldRotation(), m_rootMotion);
    m_totalVelocity = m_worldRootMotion + m_walkVelocity;
    lwKinematicCharacter* controller = m_body.controller;
    controller->walkDisplacement = ToBt(m_totalVelocity * dt);
    // Used up by this step. The impulse lives on only through m_walkVelocity and the velocity
    // AfterMove derives from the result.
    m_impulseVelocity = vec3();
    // The controller takes gravity as a positive strength: -16 becomes 16. Horizontal parts of the
    // extra gravity don't get here.
    controller->gravity = std::fabs(GetGravity(1.0f).y);
    if (m_body.world != nullptr)
    {
        // Overlaps are resolved first, so that the step starts from a free place.
        controller->RecoverFromPenetration(m_body.world);
        controller->PlayerStep(m_body.world, dt);
    }
}

void CoPhysicsCharacter::AfterMove(float dt)
{
    CharacterGround ground;
    Physics::GetCharacterGround(m_body, ground);
    // 0 is walkable ground, 1 too steep, 2 none. Steep wins when the controller reports both. The
    // transitions depend on these values.
    m_groundState = ground.steep ? 1u : (ground.onGround ? 0u : 2u);
    // In the air the normal, point and material of the last ground contact are kept.
    if (m_groundState != 2)
    {
        m_groundNormal = vec3::GetNormalized(FromBt(ground.normal));
        const vec3 point = FromBt(ground.point);
        m_groundPoint = m_physicsWorld != nullptr ? m_physicsWorld->ToWorldSpace(point) : point;
        m_groundMaterial = (ground.value >> 16) & 0xff;
    }
    if (m_desiredRotationPending)
    {
        // The pending bit is cleared because this turn is part of the step itself; left set, it
        // would stand as a fresh request for the next pre-step.
        SetLocalRotation(m_desiredRotation);
        m_pending &= ~u32(kPendingRotation);
        m_desiredRotationPending = false;
    }
    vec3 base(0.0f, -16.0f, 0.0f);
    if (m_physicsWorld != nullptr && m_physicsWorld->GetDynamicsWorld() != nullptr)
        base = FromBt(m_physicsWorld->GetDynamicsWorld()->getGravity());
    // Despite the parameter's name, what goes in is gravity plus m_extraGravity, an acceleration.
    // PushRigidBody multiplies it by dt. The falling extra is left out.
    PushTouchedObjects(base + m_extraGravity, dt);
    // The controller has just moved the ghost, so the phantoms have to catch up.
    if (!m_extraPhantoms.IsEmpty())
        UpdateExtraPhantoms(GetWorldRotation(), FromBt(m_body.ghost->getWorldTransform().getOrigin() - m_body.offset));
    // Measures how far the rotation is from identity (0, 0, 0, 1). A turn of one degree gives
    // about 0.0087 and is applied; anything up to 0.001 is treated as no turn.
    const quat& r = m_rootRotation;
    if (std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z + (r.w - 1.0f) * (r.w - 1.0f)) > 0.001f)
    {
        // The root rotation goes on top of a desired rotation set just above, so both count in the
        // same step. Normalising keeps rounding errors from building up over many steps.
        quat rotated = quat::Multiply(GetLocalRotation(), m_rootRotation);
        const float length = std::sqrt(quat::Dot(rotated, rotated));
        rotated = quat(rotated.x / length, rotated.y / length, rotated.z / length, rotated.w / length);
        SetLocalRotation(rotated);
        m_pending &= ~u32(kPendingRotation);
    }
    // Root motion never turns into momentum that carries the character on once it stops.
    const vec3 velocity =
        RemoveRootMotion(FromBt(m_body.controller->stepDisplacement) / dt, m_worldRootMotion, m_walkVelocity);
    // Next step's velocity rules start from this value, so whatever is left in it carries on as
    // momentum.
    m_characterVelocity = velocity;
}

// Takes the root motion's share out of the velocity the step achieved. With root motion 3 and walk
// 2 along x and a fall of -1, an unhindered step achieves (5, -1, 0) and leaves (2, -1, 0). Held
// back to (3.5, -1, 0), it leaves (0.5, -1, 0); held back to (2, -1, 0), only the fall remains.
vec3 CoPhysicsCharacter::RemoveRootMotion(const vec3& achieved, const vec3& worldRootMotion, const vec3& walkVelocity)
{
    const vec3 total = worldRootMotion + walkVelocity;
    // Covers missing root motion and root motion the walk overpowers: root 1 against walk -3 gives
    // a total of -2, so the achieved velocity is returned as it is.
    if (Dot(worldRootMotion, total) <= 0.00001f)
        return achieved;
    // The controller's step holds its fall (gravity and the step down to the ground) besides the
    // walk it was handed: the share is judged on the step's level part, and the fall is kept. Taken
    // out along a direction tilted by the fall, part of the root motion would stay behind as
    // momentum, grow step by step and carry the character on after the animation stops.
    const vec3 level(achieved.x, 0.0f, achieved.z);
    const vec3 fall(0.0f, achieved.y, 0.0f);
    const float requested = vec3(total.x, 0.0f, total.z).Length();
    const float speed = level.Length();
    // The level speed came out as requested, so nothing held the step back and the root motion can
    // be subtracted whole.
    if (std::fabs(requested - speed) <= 0.0001f)
        return achieved - worldRootMotion;
    // A step held back (by a wall, a slope) keeps what it achieved beyond the root motion's share
    // along the direction it went.
    const vec3 direction = speed < 0.00001f ? vec3(0.0f, 0.0f, -1.0f) : level / speed;
    // The share stays between zero and the achieved speed, so removing it can stop the level
    // motion but never reverse it. That also makes the stand-still direction harmless, as hardly
    // any speed is left to remove along it.
    const float share = std::min(speed, std::max(Dot(worldRootMotion, direction), 0.0f));
    return level - direction * share + fall;
}

// Brings the ghost's feet back into the transform after the step. The ghost's place is in physics
// space and is converted first.
void CoPhysicsCharacter::ReadBack()
{
    vec3 physics = GetLocalPosition();
    if (m_body.ghost != nullptr)
        physics = FromBt(m_body.ghost->getWorldTransform().getOrigin() - m_body.offset);
    else if (m_physicsWorld != nullptr)
        physics = m_physicsWorld->ToPhysicsSpace(GetWorldPosition());
    const vec3 world = m_physicsWorld != nullptr ? m_physicsWorld->ToWorldSpace(physics) : physics;
    if (GetParent() != nullptr)
    {
        BaseState* state = CurrentState(this);
        // Under a parent the transform is written only for a state whose FollowsParent is true,
        // which is PhysRootOnly. In the others, such as PhysStatic, the local transform stays as
        // it is and the parent carries the character along.
        if (state != nullptr && state->FollowsParent())
        {
            // Writing the transform can raise pending bits as if game code had asked for a move.
            // They are put back, so the place just read from Bullet isn't pushed into it again.
            const u32 pending = m_pending;
            SetWorldPositionRotation(world, GetWorldRotation());
            m_pending = pending;
        }
    }
    else if (vec3::NotEqual(world, GetLocalPosition()))
    {
        const u32 pending = m_pending;
        SetLocalPosition(world);
        // Requests made before the write survive, and so do the suspend and readmit bits raised by
        // the write itself; other bits it raises are dropped.
        m_pending = pending | (m_pending & (kPendingSuspend | kPendingReadmit));
    }
    m_velocity = m_characterVelocity;
    // The ghost doesn't spin; the character turns only by having its rotation set.
    m_angularVelocity = vec3();
}

// Walks the contacts the controller gathered: dynamic bodies go to PushRigidBody, other characters
// to PushCharacter. Static and kinematic bodies aren't pushed.
void CoPhysicsCharacter::PushTouchedObjects(const vec3& moveVelocity, float dt)
{
    lwKinematicCharacter* controller = m_body.controller;
    for (int i = 0; i < controller->touchedManifolds.size(); ++i)
    {
        const btPersistentManifold& manifold = controller->touchedManifolds[i];
        // Either object can come first in a manifold. The push code needs to know which, because
        // normals and contact points are stored relative to the second body.
        const bool ghostFirst = manifold.getBody0() == m_body.ghost;
        const btCollisionObject* other = ghostFirst ? manifold.getBody1() : manifold.getBody0();
        btRigidBody* body = const_cast<btRigidBody*>(btRigidBody::upcast(other));
        if (body != nullptr && !body->isStaticOrKinematicObject())
        {
            PushRigidBody(body, manifold, ghostFirst, moveVelocity, dt);
            continue;
        }
        // Ghosts that fail the flag test aren't solid for the character and are passed over, while
        // character ghosts carry the flags from OnAttached and BuildExtraPhantoms.
        if (Physics::IsGhost(other) &&
            !Physics::HasExtraFlag(other, PhysicsFlags::kQueryableGhost | PhysicsFlags::kCharacterGhost))
            continue;
        Entity* entity = Physics::GetOwnerEntity(other);
        CoPhysics* physics = CoPhysics::FindOnEntity(entity);
        // An exact type match, which also makes the cast below valid.
        if (physics != nullptr && physics->GetType() == CoPhysicsCharacter::StaticType())
            PushCharacter(static_cast<CoPhysicsCharacter*>(physics), manifold, ghostFirst, moveVelocity);
    }
}

// Turns each contact with a dynamic body into an impulse made of a collision part and a part from
// the character's weight, and hands it to the body's component.
void CoPhysicsCharacter::PushRigidBody(btRigidBody* body, const btPersistentManifold& manifold, bool ghostFirst,
                                       const vec3& moveVelocity, float dt)
{
    const vec3 v = GetRootMotionVelocity();
    // Tests the smaller of squared speed and strength, so a character without root motion or
    // without strength pushes nothing. Walking velocity doesn't count.
    if ((v.LengthSquared() < m_strength ? v.LengthSquared() : m_strength) < 0.00001f)
        return;
    Entity* owner = Physics::GetOwnerEntity(body);
    if (owner == nullptr)
        return;
    CoPhysics* ownerPhysics = CoPhysics::FindOnEntity(owner);
    const float bodyMass = body->getInvMass() > 0.00001f ? 1.0f / body->getInvMass() : 0.0f;
    for (int c = 0; c < manifold.getNumContacts(); ++c)
    {
        const btManifoldPoint& point = manifold.getContactPoint(c);
        // Bullet's normal points from body B towards body A. The sign is chosen so that n always
        // points from the pushed body towards the character, and p lies on the pushed body's
        // surface; impulses along -n therefore drive the body away.
        const btVector3 n = ghostFirst ? point.m_normalWorldOnB : -point.m_normalWorldOnB;
        const btVector3 p = ghostFirst ? point.getPositionWorldOnB() : point.getPositionWorldOnA();
        // A negative m_resistStrength means that m_strength serves for both.
        float resistance = m_resistStrength < 0.0f ? m_strength : m_resistStrength;
        // Against lighter bodies an immovable character resists with a practically unlimited
        // impulse, so they can't get past it.
        if (m_immovable && bodyMass < m_immovableThreshold)
            resistance = 10000000.0f;
        const btVector3 offset = p - body->getCenterOfMassPosition();
        // Speed of the body at the contact point along n, spin included: above zero it approaches
        // the character. In vc, below zero, the character moves towards the body.
        const float vb = n.dot(body->getLinearVelocity() + body->getAngularVelocity().cross(offset));
        const float vc = n.dot(ToBt(v));
        btVector3 collision(0.0f, 0.0f, 0.0f);
        float relative = 0.0f;
        if ((0.9f * vc < -0.9f * vb ? 0.9f * vc : -0.9f * vb) < 0.0f)
        {
            const btVector3 rn = offset.cross(n);
            // The body's inverse effective mass at the contact, from its mass and its inertia
            // about the contact point. A hit in line with the centre leaves just the inverse mass:
            // 0.1 for a body of mass 10.
            const float k = rn.dot(body->getInvInertiaTensorWorld() * rn) + body->getInvMass();
            // j1 answers the body's approach and j2 the character's; both may only push away, so
            // positive values become zero. With k = 0.1 and vc = -2, j2 is -18, and an m_strength
            // of 12 cuts it to -12. j1 is capped by the resistance instead.
            float j1 = -0.9f * vb / k;
            float j2 = 0.9f * vc / k;
            j1 = j1 > 0.0f ? 0.0f : j1;
            j2 = j2 > 0.0f ? 0.0f : j2;
            j1 = j1 < -resistance ? -resistance : j1;
            j2 = j2 < -m_strength ? -m_strength : j2;
            collision = n * (j1 + j2);
            relative = vc + vb;
        }
        relative = relative > 0.0f ? 0.0f : relative;
        const float q = n.dot(ToBt(moveVelocity)) * dt - relative;
        // Presses the character's weight on what it stands on. With n straight up, gravity -16, dt
        // = 1/30 and nothing approaching, q is about -0.53, so a mass of 10 pushes down with about
        // 5.3 each step.
        const btVector3 push = q + 0.00001f < 0.0f ? n * (q * m_mass) : btVector3(0.0f, 0.0f, 0.0f);
        const btVector3 total = collision + push;
        if (total.length2() > 1.99999e-5f && ownerPhysics != nullptr)
        {
            // Contact points are in physics space, while the component is given world space. The
            // impulse goes through the owner's component, so tiny ones and bodies without such a
            // component are dropped here.
            const vec3 at = m_physicsWorld != nullptr ? m_physicsWorld->ToWorldSpace(FromBt(p)) : FromBt(p);
            ownerPhysics->ApplyPointImpulse(FromBt(total), at);
        }
    }
}

void CoPhysicsCharacter::PushCharacter(CoPhysicsCharacter* other, const btPersistentManifold& manifold,
                                       bool ghostFirst, const vec3& moveVelocity)
{
    // Immovable and large characters are never pushed by others.
    if (other == this || other->m_immovable || other->GetCollisionLayer() == kLAYER_LargeCharacter)
        return;
    const vec3 v = GetRootMotionVelocity();
    // As with rigid bodies, it takes both root motion and strength to push.
    if ((v.LengthSquared() < m_pushStrength ? v.LengthSquared() : m_pushStrength) < 0.00001f)
        return;
    for (int c = 0; c < manifold.getNumContacts(); ++c)
    {
        const btCollisionObject* otherObject = ghostFirst ? manifold.getBody1() : manifold.getBody0();
        // Extra phantoms carry kNotPushed, so a character is pushed through its main capsule and
        // not once more through each limb.
        if (Physics::HasExtraFlag(otherObject, PhysicsFlags::kNotPushed))
            continue;
        const btManifoldPoint& point = manifold.getContactPoint(c);
        const vec3 n = FromBt(ghostFirst ? point.m_normalWorldOnB : -point.m_normalWorldOnB);
        // The push is level, from this character's origin towards the other's, whatever the
        // contact normal says.
        vec3 d = other->GetWorldPosition() - GetWorldPosition();
        d.y = 0.0f;
        d = vec3::GetNormalized(d);
        // The base class's GetVelocity gives the velocity of the last ReadBack, without the root
        // motion that the character's override adds.
        const vec3 vo = d * Dot(d, other->CoPhysics::GetVelocity());
        float g = (v - vo).Length();
        // The closing speed is held between 0.5 and 20 and scaled to 0.025 to 1: 4 units per
        // second give 0.2.
        g = (g < 0.5f ? 0.5f : (g > 20.0f ? 20.0f : g)) * 0.05f;
        // The ratio of strengths; adding 1 avoids a division by zero for a character without
        // strength. Strength 3 against 1 gives 2, which with a g of 0.2 makes an impulse of 200 *
        // 2 * 0.2 = 80.
        float s = (m_pushStrength + 1.0f) / (other->m_pushStrength + 1.0f);
        s = s < m_minPushStrength ? m_minPushStrength : (s > 15.0f ? 15.0f : s);
        const float a = Dot(moveVelocity, n) > 0.0f ? Dot(moveVelocity, n) : 0.0f;
        vec3 impulse = d * (200.0f * s * g);
        impulse.y = 0.0f;
        // The last term acts only where gravity points along n, towards this character, and bears
        // the other one up. Each contact adds to the sum, and the other character takes it as a
        // pending impulse rather than being moved in the middle of this step.
        other->m_pendingImpulse += impulse - n * (a * (m_mass + 1.0f));
        other->m_pending |= kPendingImpulse;
    }
}

namespace
{
// Shared by all characters. While it is null, OnComponentAdded finds no joints and builds no
// phantoms.
CoPhysicsCharacter::JointSourceFactory s_jointSources = nullptr;
} // namespace

void CoPhysicsCharacter::SetJointSource(IJointPoseSource* source)
{
    m_joints = source;
}

void CoPhysicsCharacter::SetJointSourceFactory(JointSourceFactory factory)
{
    s_jointSources = factory;
}

// Offers every added component to the factory, which answers null when the component gives no
// joints.
void CoPhysicsCharacter::OnComponentAdded(Component* other)
{
    CoPhysics::OnComponentAdded(other);
    IJointPoseSource* made = other != nullptr && s_jointSources != nullptr ? s_jointSources(*other) : nullptr;
    if (made == nullptr)
        return;
    // The reset destroys the previous source, which m_joints may still point at, so the new one is
    // set right after it.
    m_ownedJoints.reset(made);
    SetJointSource(made);
    // Phantoms are built once; a later skeleton only changes where they read their joints.
    if (m_extraPhantoms.IsEmpty() || m_extraPhantoms[0].ghost == nullptr)
        BuildExtraPhantoms();
}

// Needs an owner, a joint source and configured phantoms. Creates the ghosts, and puts them into
// the world if the character is already there; otherwise AddToWorld takes them along later.
void CoPhysicsCharacter::BuildExtraPhantoms()
{
    if (m_extraPhantoms.IsEmpty() || GetOwner() == nullptr || m_joints == nullptr)
        return;
    // The character and all its phantoms share one newly allocated group, which is written into
    // each of their words.
    const u32 group = Physics::AllocateSystemGroup();
    SetCollisionWord((m_word & CollisionWord::kKeepMask) | (group << CollisionWord::kGroupShift) | 0x340);
    for (ExtraPhantom& phantom : m_extraPhantoms)
    {
        // The index is cut to 8 bits, so -1 would become 255, the value UpdateExtraPhantoms reads
        // as having no joint.
        phantom.jointIndex = u16(m_joints->FindJoint(phantom.attachJoint) & 0xff);
        // Bullet's capsule height is the length between the centres of the caps: points 0.4 apart
        // with a radius of 0.1 make a capsule 0.6 long.
        const float height = vec3::Distance(phantom.capsule.a, phantom.capsule.b);
        btCapsuleShape* shape = CollisionShape::New<btCapsuleShape>(phantom.capsule.radius, height);
        CollisionShape::SetShapeFlags(shape, CollisionShape::kBuiltAtRunTime);
        phantom.ghost = LWGhostObject::Create();
        phantom.ghost->setCollisionShape(shape);
        phantom.ghost->setCollisionFlags(phantom.ghost->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
        Physics::AddExtraFlags(phantom.ghost,
                               PhysicsFlags::kQueryableGhost | PhysicsFlags::kCharacterGhost | PhysicsFlags::kNotPushed);
        // A user pointer is a plain void pointer, so it has to be stored as exactly the type it is
        // cast back to, here Component.
        phantom.ghost->setUserPointer(static_cast<Component*>(this));
    }
    if (m_physicsWorld != nullptr)
    {
        // With a position change pending, the ghost is still at the old place, so the phantoms are
        // placed from the transform instead.
        if ((m_pending & kPendingPosition) == 0 && m_body.ghost != nullptr)
            UpdateExtraPhantoms(GetWorldRotation(),
                                FromBt(m_body.ghost->getWorldTransform().getOrigin() - m_body.offset));
        else
            UpdateExtraPhantoms(GetWorldRotation(), m_physicsWorld->ToPhysicsSpace(GetWorldPosition()));
        for (ExtraPhantom& phantom : m_extraPhantoms)
        {
            // Each phantom has its own layer but takes over some bits of the character's word as
            // well as the shared group.
            const u32 word = (m_word & 0x1F8000) | phantom.collisionLayer | (group << CollisionWord::kGroupShift) | 0x6B60;
            m_physicsWorld->AddCollisionObject(phantom.ghost, word);
        }
    }
    else if (GetOwner()->IsSimulationSuspended())
    {
        // Held by the tile manager outside the world: it files the entity again, so that the new
        // phantoms go back with it.
        PhysicsWorld* world = FindPhysicsWorld();
        IPhysicsTileManager* tiles = world != nullptr ? world->GetTileManager() : nullptr;
        if (tiles != nullptr)
        {
            const Box3 bounds = ComputeWorldBounds();
            tiles->ResumeSuspendedObject(GetOwner());
            tiles->DeactivateEntityPhysics(GetOwner(), m_object, bounds, world);
        }
    }
}

// Places the phantoms from the character's rotation and its feet in physics space; callers must
// not pass a world-space position.
void CoPhysicsCharacter::UpdateExtraPhantoms(const quat& rotation, const vec3& position)
{
    if (m_extraPhantoms.IsEmpty() || m_joints == nullptr)
        return;
    for (ExtraPhantom& phantom : m_extraPhantoms)
    {
        if (phantom.ghost == nullptr)
            continue;
        vec3 jointPosition;
        quat jointRotation;
        // Without its joint a phantom stays at the character's origin.
        if (phantom.jointIndex == 255 || !m_joints->GetJointModelPose(phantom.jointIndex, jointPosition, jointRotation))
        {
            jointPosition = vec3();
            jointRotation = quat();
        }
        // The joint's pose is first taken through the attach rotation and offset, then through the
        // character's transform. Without rotations, a joint at (0, 1.5, 0), an offset of (0, 0.1,
        // 0) and feet at (10, 0, 5) put the phantom at (10, 1.6, 5).
        const vec3 modelPosition = quat::Rotate(phantom.attachRotation, jointPosition) + phantom.attachOffset;
        const quat modelRotation = quat::Multiply(phantom.attachRotation, jointRotation);
        const Transform placed = Transform::Multiply(Transform::Set(position, rotation),
                                                     Transform::Set(modelPosition, modelRotation));
        phantom.ghost->setWorldTransform(btTransform(ToBt(placed.rotation), ToBt(placed.position)));
        // Setting the transform doesn't tell the broadphase, so the box is refreshed at once;
        // otherwise queries before the next update would look at the old place. A phantom outside
        // the world has no box to refresh.
        if (phantom.ghost->getBroadphaseHandle() != nullptr && m_physicsWorld != nullptr &&
            m_physicsWorld->GetDynamicsWorld() != nullptr)
            m_physicsWorld->GetDynamicsWorld()->updateSingleAabb(phantom.ghost);
    }
}

void CoPhysicsCharacter::BaseState::OnEnter()
{
    CoPhysicsCharacter* character = Character();
    // The time restarts before the message goes out, and the transitions' minimum stays count from
    // here. Every state's own OnEnter calls this one.
    character->TimeInState() = 0.0f;
    if (Entity* entity = character->GetOwner())
    {
        PhysicsStateChanged* message = new PhysicsStateChanged();
        message->SetSender(entity);
        Message::Deliver(message, *entity);
    }
    m_maxFallSpeed = 0.0f;
}

void CoPhysicsCharacter::BaseState::Tick(float dt)
{
    // The moving flag is brought up to date before the transition, which may already switch to
    // another state.
    Character()->UpdateMovingFlag();
    Transition(dt);
}

namespace
{
void GroundRule(CoPhysicsCharacter* character, vec3& out)
{
    vec3& requested = character->RequestedVelocity();
    const float length = requested.Length();
    const float limit = character->GetMaxGroundSpeed();
    // Scales the stored request itself, leaving its y alone: (6, 0, 8) with a limit of 5 has
    // length 10 and becomes (3, 0, 4). The velocity handed out comes from the last step's result,
    // not from this request.
    if (length > limit)
    {
        requested.x *= limit / length;
        requested.z *= limit / length;
    }
    out = LimitSpeed(character->GetCharacterVelocity(), limit);
}

// Splits the velocity along the character's up axis and limits only the level part, so a fall can
// go on gaining speed.
void AirRule(CoPhysicsCharacter* character, vec3& out)
{
    const vec3 up = quat::Rotate(character->GetWorldRotation(), vec3(0.0f, 1.0f, 0.0f));
    const vec3 velocity = character->GetCharacterVelocity();
    const vec3 vertical = up * Dot(velocity, up);
    vec3 horizontal = LimitSpeed(velocity - vertical, character->GetMaxAirSpeed());
    // Removes any vertical remainder that rounding left in the level part, so that it isn't added
    // twice.
    horizontal -= up * Dot(horizontal, up);
    out = horizontal + vertical;
}

void Force(CoPhysicsCharacter* character, const RTTIType* type)
{
    character->ForceState(type);
}
} // namespace

// Stamps out the overrides of one state. The arguments are pasted as code and may use character,
// out, scale, dt and the state's members. Braces don't protect commas from the preprocessor, so an
// argument with a comma outside round brackets would be split; hence the bracketed enter lists.
// The follows and moves expressions are evaluated at every call, which is how PhysUnmoving moves
// for its first second only.
#define QUILL_STATE_BODY(Name_, enter, speed, velocity, follows, moves, transition) \
    void CoPhysicsCharacter::Name_::OnEnter() \
    { \
        CoPhysicsCharacter* character = Character(); \
        (void)character; \
        enter; \
    } \
    float CoPhysicsCharacter::Name_::GetMaxSpeed(float scale) const \
    { \
        (void)scale; \
        return speed; \
    } \
    void CoPhysicsCharacter::Name_::ComputePhysicsVelocity(vec3& out, float period) \
    { \
        (void)period; \
        CoPhysicsCharacter* character = Character(); \
        out = vec3(); \
        velocity; \
    } \
    bool CoPhysicsCharacter::Name_::FollowsParent() const { return follows; } \
    bool CoPhysicsCharacter::Name_::MovesCharacter() const { return moves; } \
    void CoPhysicsCharacter::Name_::Transition(float dt) \
    { \
        (void)dt; \
        CoPhysicsCharacter* character = Character(); \
        (void)character; \
        transition; \
    }

// Leaves for PhysInAir on the first tick without ground; there is no delay, as PhysInAir returns
// just as quickly on landing.
QUILL_STATE_BODY(PhysOnGround, BaseState::OnEnter(), scale * Character()->GetMaxGroundSpeed(),
                 GroundRule(character, out), false, true,
                 if (!character->IsOnGround()) Force(character, PhysInAir::StaticType()))

QUILL_STATE_BODY(PhysSliding, BaseState::OnEnter(), scale * Character()->GetMaxGroundSpeed(), AirRule(character, out),
                 false, true, {
                     // Keeps the highest downward speed of this stay: a vertical velocity of -7
                     // counts as 7. OnEnter sets it back to zero.
                     const float fall = -character->GetCharacterVelocity().y;
                     m_maxFallSpeed = m_maxFallSpeed > fall ? m_maxFallSpeed : fall;
                     if (character->GetGroundState() == 1)
                         return;
                     // A slide lasts at least a quarter of a second, so that uneven ground doesn't
                     // make the state flicker.
                     if (character->IsOnGround() && character->TimeInState() > 0.25f)
                         Force(character, PhysOnGround::StaticType());
                     else if (!character->IsOnGround() && character->TimeInState() > 0.25f)
                         Force(character, PhysInAir::StaticType());
                 })

QUILL_STATE_BODY(PhysKnockedDown, BaseState::OnEnter(), 0.0f,
                 out = LimitSpeed(character->GetCharacterVelocity(), character->GetMaxGroundSpeed()), false, true,
                 if (character->GetGroundState() == 2) Force(character, PhysFalling::StaticType()))

QUILL_STATE_BODY(PhysInAir, BaseState::OnEnter(), scale * Character()->GetMaxAirSpeed(), AirRule(character, out),
                 false, true, {
                     // Landing on walkable ground counts at once, while steep ground has to wait a
                     // quarter of a second below.
                     if (character->IsOnGround())
                     {
                         Force(character, PhysOnGround::StaticType());
                         return;
                     }
                     if (character->GetGroundState() == 1 && character->TimeInState() > 0.25f)
                     {
                         Force(character, PhysSliding::StaticType());
                         return;
                     }
                     if (character->TimeInState() <= 0.35f)
                         return;
                     const vec3 v = character->GetVelocity();
                     // Looks ahead by adding one second of gravity to the vertical speed: rising
                     // at 2 under -16 gives -14. A sum that isn't negative means the character is
                     // still going up strongly.
                     const float vy = v.y + character->GetGravity(1.0f).y;
                     PhysicsWorld* world = character->GetPhysicsWorld();
                     if (vy >= 0.0f || world == nullptr)
                         return;
                     const vec3 position = character->GetWorldPosition();
                     PhysicsHitResult hit;
                     // Probes the way down for about five steps at that speed: -14 at dt = 1/30
                     // reaches some 2.3 units below the feet. Starting 0.15 above them keeps the
                     // start off the floor. A hit means ground is near and the state stays; only a
                     // clear ray turns this into PhysFalling.
                     if (!world->RayCast(position + vec3(0.0f, 0.15f, 0.0f), position + vec3(0.0f, vy * dt * 5.0f, 0.0f),
                                         hit, kQUERY_Obstruction, character->GetOwner()))
                         Force(character, PhysFalling::StaticType());
                 })

QUILL_STATE_BODY(PhysFalling, (BaseState::OnEnter(), counter = 0), scale * Character()->GetMaxAirSpeed(),
                 AirRule(character, out), false, true, {
                     const float fall = -character->GetCharacterVelocity().y;
                     m_maxFallSpeed = m_maxFallSpeed > fall ? m_maxFallSpeed : fall;
                     // Slower than 0.1 units per second, as the comparison is of squares. Such a
                     // character has come to rest and needn't wait for the contact count.
                     const bool slow = character->GetCharacterVelocity().LengthSquared() < 0.01f;
                     if (character->GetGroundState() == 1)
                     {
                         // Takes three ticks of contact in a row, so brushing a ledge doesn't end
                         // the fall. Steep and walkable ground share the counter, and the last
                         // contact decides the next state; a tick without contact starts it again.
                         if (++counter >= 3 || slow)
                             Force(character, PhysSliding::StaticType());
                     }
                     else if (character->IsOnGround())
                     {
                         if (++counter >= 3 || slow)
                             Force(character, PhysOnGround::StaticType());
                     }
                     else
                         counter = 0;
                 })

QUILL_STATE_BODY(PhysStatic,
                 (BaseState::OnEnter(), character->SetCharacterVelocity(vec3()), character->ResetMotion()), 0.0f,
                 (void)character, false, false,
                 if (character->GetParent() != nullptr)
                     character->RaisePending(kPendingPosition | kPendingRotation))

QUILL_STATE_BODY(PhysUnmoving,
                 (timer = 0.0f, BaseState::OnEnter(), character->SetCharacterVelocity(vec3()), character->ResetMotion()),
                 0.0f, (void)character, false, timer < 1.0f, timer += dt)

QUILL_STATE_BODY(PhysRootOnly, BaseState::OnEnter(), 0.0f, {
    // Moves along with a physics parent at the velocity of its last ReadBack; the qualified call
    // bypasses overrides, so a parent character's root motion isn't included. With any other
    // parent, or none, the velocity stays zero.
    CoTransform* parent = character->GetParent();
    if (parent != nullptr && RTTIType::IsKindOf(parent->GetType(), CoPhysics::StaticType()))
        out = static_cast<CoPhysics*>(parent)->CoPhysics::GetVelocity();
}, true, true, (void)character)
#undef QUILL_STATE_BODY
