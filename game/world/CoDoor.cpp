/*
 * Runs a door as a four-state machine that swaps two child collision entities between solid and
 * ghost layers. Script calls, messages, trigger volume changes and costume checks lead to
 * GotoState, which forces one of the states; the states then do the visible work in OnEnter, Tick
 * and Think. A normal move passes through Opening or Closing, which play the animation and sound,
 * and ends in Opened or Closed, which settle the collision layers. The collision entities have to
 * exist before the first state is entered, so both happen in that order once the door gets its
 * transform.
 */
#include "game/world/CoDoor.h"

#include "app/script/LuaArgs.h"
#include "anim/component/CoSkeleton.h"
#include "app/script/ScriptFunctionTable.h"
#include "game/characters/CharacterHooks.h"
#include "game/characters/CoControllerQuillPlayer.h"
#include "game/characters/CoInventory.h"
#include "game/rules/QuillRules.h"
#include "game/world/WorldObjectStates.h"
#include "physics/CoPhysicsRigidBody.h"
#include "physics/PhysicsAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "render/CoRenderMesh.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/PlayAnimAction.h"
#include "sim/SimWorld.h"
#include "sim/StateMachine.h"

#include <lua.hpp>

// CoDoor::BaseState is registered without a create function, so it serves only as a base, while
// the concrete states can be made from their type.
QUILL_RTTI_DEFINE(OpenDoorMessage, Message, MemoryTag::Object, RTTICreate<OpenDoorMessage>, nullptr, nullptr)
QUILL_RTTI_DEFINE(CloseDoorMessage, Message, MemoryTag::Object, RTTICreate<CloseDoorMessage>, nullptr, nullptr)
QUILL_RTTI_DEFINE(LockDoorMessage, Message, MemoryTag::Object, RTTICreate<LockDoorMessage>, nullptr, nullptr)
QUILL_RTTI_DEFINE(DoorOpenedMessage, Message, MemoryTag::Object, RTTICreate<DoorOpenedMessage>, nullptr, nullptr)
QUILL_RTTI_DEFINE(DoorClosedMessage, Message, MemoryTag::Object, RTTICreate<DoorClosedMessage>, nullptr, nullptr)
QUILL_RTTI_DEFINE(DoorLockedMessage, Message, MemoryTag::Object, RTTICreate<DoorLockedMessage>, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoDoor, Component, MemoryTag::Object, RTTICreate<CoDoor>, &CoDoor::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(CoDoor::BaseState, LW::State, MemoryTag::Entity, nullptr, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoDoor::StaticState, CoDoor::BaseState, MemoryTag::Entity, RTTICreate<CoDoor::StaticState>, nullptr,
                  nullptr)
QUILL_RTTI_DEFINE(CoDoor::Opened, CoDoor::StaticState, MemoryTag::Entity, RTTICreate<CoDoor::Opened>, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoDoor::Closed, CoDoor::StaticState, MemoryTag::Entity, RTTICreate<CoDoor::Closed>, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoDoor::Opening, CoDoor::BaseState, MemoryTag::Entity, RTTICreate<CoDoor::Opening>, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoDoor::Closing, CoDoor::BaseState, MemoryTag::Entity, RTTICreate<CoDoor::Closing>, nullptr, nullptr)

namespace
{
// GotoState asks for a state by its type's name, and the four types passed to it in this code are
// the ones listed here. A new state needs an entry as well as its RTTI definition.
const char* const kDoorStates[] = {"CoDoor::Opened", "CoDoor::Opening", "CoDoor::Closed", "CoDoor::Closing"};

// The door of a script's entity argument (an entity object or an entity name); null otherwise.
CoDoor* DoorArg(lua_State* state, int index)
{
    Entity* entity = nullptr;
    // Tests the exact Lua type because lua_isstring also accepts numbers, which would then be
    // looked up as entity names.
    if (lua_type(state, index) == LUA_TSTRING)
        entity = DynamicCast<Entity>(Lua::FindEntityByName(lua_tostring(state, index)));
    else
        entity = static_cast<Entity*>(Lua::GetRTTIObjectArg(state, index, Entity::StaticType(), false));
    return entity != nullptr ? entity->GetComponent<CoDoor>() : nullptr;
}

// Unlike DoorArg, accepts nil and turns it into null, which lets a script pass nil to
// SetDoorTriggerVolume to detach the door from its volume.
Entity* EntityArg(lua_State* state, int index)
{
    if (lua_type(state, index) == LUA_TSTRING)
        return DynamicCast<Entity>(Lua::FindEntityByName(lua_tostring(state, index)));
    if (lua_isnil(state, index))
        return nullptr;
    return static_cast<Entity*>(Lua::GetRTTIObjectArg(state, index, Entity::StaticType(), false));
}

// OpenDoor(door [, instant]). Any other argument count is ignored without a Lua error. The lock is
// not consulted, and a door that is still closing is turned round. An instant open goes straight
// to Opened, so the opening animation, the open sound and DoorOpenedMessage, which all belong to
// Opening, are skipped.
int ScriptOpenDoor(lua_State* state)
{
    const int count = lua_gettop(state);
    if (count < 1 || count > 2)
        return 0;
    const bool instant = count == 2 && lua_toboolean(state, 2) != 0;
    if (CoDoor* door = DoorArg(state, 1); door != nullptr && door->IsClosedOrClosing())
        door->GotoState(instant ? CoDoor::Opened::StaticType() : CoDoor::Opening::StaticType());
    return 0;
}

// CloseDoor(door [, instant]), the mirror of OpenDoor. An instant close skips Closing and with it
// the close sound and DoorClosedMessage.
int ScriptCloseDoor(lua_State* state)
{
    const int count = lua_gettop(state);
    if (count < 1 || count > 2)
        return 0;
    const bool instant = count == 2 && lua_toboolean(state, 2) != 0;
    if (CoDoor* door = DoorArg(state, 1); door != nullptr && !door->IsClosedOrClosing())
        door->GotoState(instant ? CoDoor::Closed::StaticType() : CoDoor::Closing::StaticType());
    return 0;
}

// IsDoorClosed(entity). A door in the middle of closing already counts as closed. An entity
// without a door gives false, but an entity that can't be found returns no value at all, which a
// script assigning the result sees as nil.
int ScriptIsDoorClosed(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    Entity* entity = EntityArg(state, 1);
    if (entity == nullptr)
        return 0;
    const CoDoor* door = entity->GetComponent<CoDoor>();
    lua_pushboolean(state, door != nullptr && door->IsClosedOrClosing());
    return 1;
}

int ScriptLockDoor(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    // By Lua's rules only nil and false are false, so LockDoor(door, 0) locks the door.
    const bool lock = lua_toboolean(state, 2) != 0;
    if (CoDoor* door = DoorArg(state, 1))
        door->SetLocked(lock);
    return 0;
}

int ScriptSetDoorTriggerVolume(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    // A null volume is passed on deliberately: it removes the current one.
    Entity* volume = EntityArg(state, 2);
    if (CoDoor* door = DoorArg(state, 1))
        door->SetTriggerVolume(volume);
    return 0;
}
} // namespace

CoDoor::CoDoor() = default;

// The volume was given a raw pointer to this door as listener, so the door must withdraw it before
// it goes, or the next volume change would call a dead object.
CoDoor::~CoDoor()
{
    if (CoTriggerVolume* volume = ResolveVolume())
        volume->RemoveListener(this);
}

void CoDoor::DeclareAttributes(AttributeArray& list)
{
#define DOOR_AT(member) QUILL_MEMBER_POSITION(CoDoor, member)
    using PhysicsAttributes::AddMember;
    AddMember<RsRef<PhysicsRigidBody>>(list, "OpenCollision", DOOR_AT(m_openCollision));
    AddMember<RsRef<PhysicsRigidBody>>(list, "ClosedCollision", DOOR_AT(m_closedCollision));
    AddMember<Name>(list, "OpenCollisionPlacementJoint", DOOR_AT(m_openPlacementJoint));
    AddMember<Name>(list, "ClosedCollisionPlacementJoint", DOOR_AT(m_closedPlacementJoint));
    AddMember<CollisionLayer>(list, "ActiveCollisionLayer", DOOR_AT(m_activeLayer), "CollisionLayer to use when Closed");
    AddMember<CollisionLayer>(list, "InactiveCollisionLayer", DOOR_AT(m_inactiveLayer), "CollisionLayer to use when Open");
    AddMember<float>(list, "ClosedCollisionDisableTime", DOOR_AT(m_closedCollisionDisableTime));
    AddMember<float>(list, "OpenCollisionDisableTime", DOOR_AT(m_openCollisionDisableTime));
    AddMember<EntityRef>(list, "TriggerVolume", DOOR_AT(m_triggerVolume));
    AddMember<bool>(list, "StartOpen", DOOR_AT(m_startOpen));
    // Bound to the same field that SetLocked changes at run time, so it holds the current lock
    // state and not just the initial one.
    AddMember<bool>(list, "StartLocked", DOOR_AT(m_startLocked));
    AddMember<RsRef<AnimResource>>(list, "OpeningAnim", DOOR_AT(m_openingAnim), "The anim to play when the door is opening.");
    AddMember<RsRef<AnimResource>>(list, "OpenedAnim", DOOR_AT(m_openedAnim),
                                   "The anim to play on the door when it starts open or after it opens (the last "
                                   "frame of the Opening anim).");
    AddMember<RsRef<AnimResource>>(list, "ClosingAnim", DOOR_AT(m_closingAnim), "The anim to play when the door is closing");
    AddMember<RsRef<AnimResource>>(list, "ClosedAnim", DOOR_AT(m_closedAnim),
                                   "The anim to play on the door when it starts closed or after it closes (the last "
                                   "frame of the Closing anim).");
    AddMember<SoundCue>(list, "BreatheSound", DOOR_AT(m_breatheSound),
                        "The looping breathe sound for the door to play while closed.");
    AddMember<SoundCue>(list, "OpenSound", DOOR_AT(m_openSound), "The sound to play when the door opens.");
    AddMember<SoundCue>(list, "CloseSound", DOOR_AT(m_closeSound), "The sound to play when the door closes.");
    // Left empty, the door needs no costume, and the costume checks in the Tick methods of Opened
    // and Closed are skipped.
    AddMember<Name>(list, "OpenOnCostumePower", DOOR_AT(m_openOnCostumePower));
#undef DOOR_AT
}

void CoDoor::RegisterScriptFunctions()
{
    // Guards against a second call adding the five functions to the script table again.
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    AppendScriptFunction(ScriptLibrary::Game, "OpenDoor", &ScriptOpenDoor);
    AppendScriptFunction(ScriptLibrary::Game, "CloseDoor", &ScriptCloseDoor);
    AppendScriptFunction(ScriptLibrary::Game, "IsDoorClosed", &ScriptIsDoorClosed);
    AppendScriptFunction(ScriptLibrary::Game, "LockDoor", &ScriptLockDoor);
    AppendScriptFunction(ScriptLibrary::Game, "SetDoorTriggerVolume", &ScriptSetDoorTriggerVolume);
}

// Looks the volume up afresh at each use instead of caching a pointer. The result is null when no
// volume is set or its entity has no CoTriggerVolume, and callers must allow for that.
CoTriggerVolume* CoDoor::ResolveVolume()
{
    Entity* volume = m_triggerVolume.Get();
    return volume != nullptr ? volume->GetComponent<CoTriggerVolume>() : nullptr;
}

void CoDoor::OnAttached()
{
    if (CoTriggerVolume* volume = ResolveVolume())
        volume->AddListener(this);
    WorldObjectStates::Ensure(*this, kDoorStates);
}

// Setup waits for the components it depends on. The collision bodies are parented to the door's
// transform, and joint placement needs the skeleton.
void CoDoor::OnComponentAdded(Component* other)
{
    if (other->GetType() == CoTransform::StaticType())
    {
        // Must come before GotoState: the OnEnter of Opened and Closed sets the layers of these
        // entities and would find none to set.
        CreateCollisionEntities();
        GotoState(m_startOpen ? Opened::StaticType() : Closed::StaticType());
    }
    else if (other->GetType() == CoSkeleton::StaticType())
    {
        // Covers a skeleton added after the transform, when CreateCollisionEntity had no joints to
        // place by. If the skeleton comes first, the collision entities don't exist yet, these
        // calls do nothing, and the placement happens at creation.
        PlaceAtJoint(m_openCollisionEntity.Get(), m_openPlacementJoint);
        PlaceAtJoint(m_closedCollisionEntity.Get(), m_closedPlacementJoint);
    }
}

void CoDoor::GotoState(const RTTIType* stateType)
{
    WorldObjectStates::Force(*this, stateType->GetName());
}

bool CoDoor::IsIn(const RTTIType* stateType) const
{
    return WorldObjectStates::IsIn(*this, stateType);
}

// Not the exact opposite of IsOpenedOrOpening: a door in none of the four states answers false to
// both. That is why some callers test both.
bool CoDoor::IsClosedOrClosing() const
{
    return IsIn(Closed::StaticType()) || IsIn(Closing::StaticType());
}

bool CoDoor::IsOpenedOrOpening() const
{
    return IsIn(Opened::StaticType()) || IsIn(Opening::StaticType());
}

// True when no costume is named. Otherwise the local player must wear exactly that costume and
// have its power active; a missing rules object, controller or inventory gives false.
bool CoDoor::HasRequiredCostumePower() const
{
    if (m_openOnCostumePower.IsEmpty())
        return true;
    QuillRules* rules = QuillRules::GetCurrentQuill();
    Entity* player = rules != nullptr ? rules->GetLocalPlayer() : nullptr;
    const CoControllerQuillPlayer* controller = CoControllerQuillPlayer::Find(player);
    const CoInventory* inventory = CoInventory::Find(player);
    return controller != nullptr && controller->IsCostumePowerActive() && inventory != nullptr &&
           inventory->GetEquippedCostume() == m_openOnCostumePower;
}

// Locking leaves the door where it is, so an open door stays open. The DoorLockedMessage goes out
// on every call, even when the value doesn't change.
void CoDoor::SetLocked(bool locked)
{
    m_startLocked = locked;
    // Entries made while locked were ignored by OnTriggerVolumeChanged, so unlocking has to look
    // at the volume again. For example, a player who walked in before the unlock is still counted,
    // and the door opens now without a new entry.
    if (!locked)
        if (CoTriggerVolume* volume = ResolveVolume())
            if (volume->IsOccupied() && !IsOpenedOrOpening() && HasRequiredCostumePower() && IsClosedOrClosing())
                GotoState(Opening::StaticType());
    SendToSelf(new DoorLockedMessage(GetOwner(), m_startLocked));
}

// The old listener is removed while m_triggerVolume still refers to the old entity; after Release
// it could no longer be found. Null, or an entity without a CoTriggerVolume, leaves the door with
// no volume.
void CoDoor::SetTriggerVolume(Entity* volume)
{
    if (CoTriggerVolume* old = ResolveVolume())
        old->RemoveListener(this);
    m_triggerVolume.Release();
    if (CoTriggerVolume* trigger = volume != nullptr ? volume->GetComponent<CoTriggerVolume>() : nullptr)
    {
        EntityRef::FromObject(volume, m_triggerVolume);
        trigger->AddListener(this);
    }
}

void CoDoor::OnMessageReceived(Message& message)
{
    const RTTIType* type = message.GetType();
    if (type == OpenDoorMessage::StaticType())
    {
        if (IsClosedOrClosing())
            GotoState(Opening::StaticType());
    }
    else if (type == CloseDoorMessage::StaticType())
    {
        if (!IsClosedOrClosing())
            GotoState(Closing::StaticType());
    }
    else if (type == LockDoorMessage::StaticType())
        SetLocked(static_cast<LockDoorMessage&>(message).Lock);
}

void CoDoor::OnTriggerVolumeChanged(CoTriggerVolume* volume, const Array<OverlapHit>& entered,
                                    const Array<OverlapHit>& left)
{
    if (m_startLocked)
        return;
    if (!entered.IsEmpty() && !IsOpenedOrOpening() && HasRequiredCostumePower() && IsClosedOrClosing())
        GotoState(Opening::StaticType());
    // Somebody leaving is not enough; the volume must be empty. With two entities inside, the
    // first to leave changes nothing and the second closes the door.
    if (!left.IsEmpty() && IsOpenedOrOpening() && volume != nullptr && !volume->IsOccupied() && !IsClosedOrClosing())
        GotoState(Closing::StaticType());
}

// Takes over a newly allocated message, so callers don't keep or delete it.
void CoDoor::SendToSelf(Message* message)
{
    if (Entity* owner = GetOwner())
        Message::Deliver(message, *owner);
    else
    {
        // With no owner to deliver to, taking and dropping a reference frees the message instead
        // of leaking it.
        message->AddRef();
        message->Release();
    }
}

// Each body is optional. Without one its reference stays empty, which SetCollisionLayer and
// PlaceAtJoint accept as null.
void CoDoor::CreateCollisionEntities()
{
    if (m_openCollision.IsValid())
        EntityRef::FromObject(CreateCollisionEntity(m_openCollision, true), m_openCollisionEntity);
    if (m_closedCollision.IsValid())
        EntityRef::FromObject(CreateCollisionEntity(m_closedCollision, false), m_closedCollisionEntity);
}

Entity* CoDoor::CreateCollisionEntity(const RsRef<PhysicsRigidBody>& body, bool open)
{
    Entity* door = GetOwner();
    String name(door->GetName().Text());
    // A door named Gate gets Gate_OpenCollision and Gate_ClosedCollision.
    name.Append(open ? "_OpenCollision" : "_ClosedCollision");
    Entity* collision = Entity::Create(Name::Intern(name.CStr()), door->GetWorld(), door->GetDomain());
    // The body that matches the starting pose begins on the active layer. With m_startOpen false,
    // the open body gives true == false and is inactive, and the closed body gives false == false
    // and is active.
    const bool solid = open == m_startOpen;
    auto* rigid = new CoPhysicsRigidBody(CollisionWord::Make(solid ? m_activeLayer : m_inactiveLayer), body);
    const Transform identity;
    // The identity offset puts the body at the door's own origin, where it stays if no joint
    // placement follows.
    rigid->SetParent(door->GetTransform(), &identity);
    collision->AddComponent(rigid);
    PlaceAtJoint(collision, open ? m_openPlacementJoint : m_closedPlacementJoint);
    return collision;
}

// Moves only the position to the joint; rotation is not touched. If the joint is unnamed or can't
// be resolved, the body stays where it was.
void CoDoor::PlaceAtJoint(Entity* collision, const Name& joint)
{
    Entity* door = GetOwner();
    if (collision == nullptr || joint.IsEmpty() || door == nullptr || door->GetComponent<CoSkeleton>() == nullptr ||
        collision->GetTransform() == nullptr)
        return;
    CharacterActionBody body;
    Transform at;
    if (body.GetJointWorldTransform(door, joint, at))
        collision->GetTransform()->SetWorldPosition(at.position);
}

void CoDoor::SetCollisionLayer(Entity* collision, u32 layer)
{
    if (CoPhysicsRigidBody* rigid = collision != nullptr ? collision->GetComponent<CoPhysicsRigidBody>() : nullptr)
        if (rigid->GetCollisionLayer() != layer)
            rigid->SetCollisionLayer(layer);
}

// The animation is queued as an action on the machine's current state, so without a current state
// there is nothing to carry it and the call does nothing.
void CoDoor::PlayAnim(const RsRef<AnimResource>& anim, s32 loops, s32 layer)
{
    StateMachine* machine = GetStateMachine();
    if (!anim.IsValid() || machine == nullptr || machine->GetCurrentState() == nullptr)
        return;
    PlayAnimAction* play = new PlayAnimAction(anim, loops, layer);
    play->SetBlendTimes(0.0f, 0.1f);
    play->SetEvaluateAtOnce(true);
    static_cast<ComponentState*>(machine->GetCurrentState())->AddAction(play);
}

// Returns an empty handle when the cue is unnamed or the door has no transform. The position is
// read once, at the call.
SoundHandle CoDoor::PlaySound(const SoundCue& cue, bool loop)
{
    CoTransform* transform = GetOwner() != nullptr ? GetOwner()->GetTransform() : nullptr;
    if (cue.GetName().IsEmpty() || transform == nullptr)
        return SoundHandle();
    return Audio::PlaySound3D(cue, -1, transform->GetWorldPosition(), loop, nullptr);
}

// A door with none of its four animations shows its state by hiding the mesh when open and showing
// it when closed. Setting even one animation turns that off.
bool CoDoor::HasNoAnims() const
{
    return !m_openingAnim.IsValid() && !m_openedAnim.IsValid() && !m_closingAnim.IsValid() && !m_closedAnim.IsValid();
}

void CoDoor::ShowMesh(bool shown)
{
    if (CoRenderMesh* mesh = GetOwner() != nullptr ? GetOwner()->GetComponent<CoRenderMesh>() : nullptr)
        mesh->SetActive(shown);
}

// Sets both layers whatever came before, because an instant open or a door that starts open never
// ran Opening.
void CoDoor::Opened::OnEnter()
{
    CoDoor* door = Door();
    SetCollisionLayer(door->m_closedCollisionEntity.Get(), kLAYER_Ghost);
    SetCollisionLayer(door->m_openCollisionEntity.Get(), kLAYER_Building);
    door->PlayAnim(door->m_openedAnim, -1, kRestAnimLayer);
    if (door->HasNoAnims())
        door->ShowMesh(false);
}

// A costume door checks its condition every tick, so it starts to close when the power ends or the
// costume changes, even with the player still in its volume.
void CoDoor::Opened::Tick(float dt)
{
    (void)dt;
    CoDoor* door = Door();
    if (!door->m_openOnCostumePower.IsEmpty() && !door->HasRequiredCostumePower() && !door->IsClosedOrClosing())
        door->GotoState(Closing::StaticType());
}

void CoDoor::Closed::OnEnter()
{
    CoDoor* door = Door();
    SetCollisionLayer(door->m_closedCollisionEntity.Get(), kLAYER_Building);
    SetCollisionLayer(door->m_openCollisionEntity.Get(), kLAYER_Ghost);
    door->PlayAnim(door->m_closedAnim, -1, kRestAnimLayer);
    // The handle is kept so that OnExit can stop the looping sound.
    m_breathe = door->PlaySound(door->m_breatheSound, true);
    if (door->HasNoAnims())
        door->ShowMesh(true);
}

// The counterpart of Opened::Tick: a costume door starts to open as soon as the power is on,
// without anyone entering a volume.
void CoDoor::Closed::Tick(float dt)
{
    (void)dt;
    CoDoor* door = Door();
    if (!door->m_openOnCostumePower.IsEmpty() && door->HasRequiredCostumePower() && door->IsClosedOrClosing())
        door->GotoState(Opening::StaticType());
}

void CoDoor::Closed::OnExit()
{
    // The handle resolves to null when there is no sound to stop, for instance when no breathe cue
    // is set.
    if (SoundInstance* sound = m_breathe.Resolve())
        (void)sound->Stop(true);
    m_breathe = SoundHandle();
}

void CoDoor::Opening::OnEnter()
{
    CoDoor* door = Door();
    // Restarts the timer and the one-time flag, so each opening counts from zero.
    m_time = 0.0f;
    m_done = false;
    door->PlayAnim(door->m_openingAnim, 0, kMoveAnimLayer);
    (void)door->PlaySound(door->m_openSound, false);
}

void CoDoor::Opening::Tick(float dt)
{
    m_time += dt;
    // Lets the player through before the animation is over. With a disable time of 0.5 and ticks
    // of 0.2, the sums are 0.2, 0.4 and 0.6, so the closed body turns ghost on the third tick. The
    // default of 0 does it on the first. The open body becomes solid only in Opened::OnEnter.
    if (!m_done && m_time >= Door()->m_closedCollisionDisableTime)
    {
        SetCollisionLayer(Door()->m_closedCollisionEntity.Get(), kLAYER_Ghost);
        m_done = true;
    }
}

void CoDoor::Opening::Think(float dt)
{
    (void)dt;
    CoDoor* door = Door();
    // The switch is requested before the message is sent, so that handlers of DoorOpenedMessage
    // deal with a door that has finished opening.
    door->GotoState(Opened::StaticType());
    door->SendToSelf(new DoorOpenedMessage(door->GetOwner()));
}

void CoDoor::Closing::OnEnter()
{
    CoDoor* door = Door();
    m_time = 0.0f;
    m_done = false;
    door->PlayAnim(door->m_closingAnim, 0, kMoveAnimLayer);
    (void)door->PlaySound(door->m_closeSound, false);
}

void CoDoor::Closing::Tick(float dt)
{
    m_time += dt;
    // With the default of 9999 seconds, nearly three hours, this doesn't trigger during a normal
    // close, and the open body turns ghost in Closed::OnEnter instead. A shorter time set in the
    // data clears it earlier. The closed body stays as it is until Closed is entered.
    if (!m_done && m_time >= Door()->m_openCollisionDisableTime)
    {
        SetCollisionLayer(Door()->m_openCollisionEntity.Get(), kLAYER_Ghost);
        m_done = true;
    }
}

// Ends the move as Opening::Think does, with the state switch ahead of the message.
void CoDoor::Closing::Think(float dt)
{
    (void)dt;
    CoDoor* door = Door();
    door->GotoState(Closed::StaticType());
    door->SendToSelf(new DoorClosedMessage(door->GetOwner()));
}
