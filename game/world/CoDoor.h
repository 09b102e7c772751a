#pragma once

#include "audio/Audio.h"
#include "core/EntityRef.h"
#include "core/Name.h"
#include "game/world/TriggerVolumes.h"
#include "physics/CollisionFilter.h"
#include "reflection/RsRef.h"
#include "reflection/SoundCue.h"
#include "sim/Component.h"
#include "sim/State.h"

struct AnimResource;
struct PhysicsRigidBody;

// Asks a door to open.
class OpenDoorMessage final : public Message
{
    QUILL_RTTI(OpenDoorMessage)
};

// Asks a door to close.
class CloseDoorMessage final : public Message
{
    QUILL_RTTI(CloseDoorMessage)
};

// Locks or unlocks a door; made by class name it locks.
class LockDoorMessage final : public Message
{
    QUILL_RTTI(LockDoorMessage)
public:
    LockDoorMessage() = default;
    explicit LockDoorMessage(bool lock) : Lock(lock) {}

    bool Lock = true;
};

// Sent by a door to its own entity once it has opened.
class DoorOpenedMessage final : public Message
{
    QUILL_RTTI(DoorOpenedMessage)
public:
    DoorOpenedMessage() = default;
    explicit DoorOpenedMessage(Entity* door) { EntityRef::FromObject(door, Door); }

    EntityRef Door;
};

// Sent by a door to its own entity once it has closed.
class DoorClosedMessage final : public Message
{
    QUILL_RTTI(DoorClosedMessage)
public:
    DoorClosedMessage() = default;
    explicit DoorClosedMessage(Entity* door) { EntityRef::FromObject(door, Door); }

    EntityRef Door;
};

// Sent by a door to its own entity whenever it is locked or unlocked.
class DoorLockedMessage final : public Message
{
    QUILL_RTTI(DoorLockedMessage)
public:
    DoorLockedMessage() = default;
    DoorLockedMessage(Entity* door, bool locked) : Locked(locked) { EntityRef::FromObject(door, Door); }

    EntityRef Door;
    bool Locked = true;
};

// A door of the world: open or closed, animating between the two, swapping two collision bodies
// between a solid and a non-solid layer, opened by the entities its trigger volume counts and
// closed again when the volume is empty. A costume door opens only while the local player's power
// of its costume is on. A locked door ignores its volume; messages and scripts still move it.
// Simulation thread.
class CoDoor final : public Component, public ITriggerVolumeListener
{
    QUILL_RTTI(CoDoor)
public:
    class BaseState;
    class StaticState;
    class Opened;
    class Closed;
    class Opening;
    class Closing;

    static constexpr s32 kMoveAnimLayer = 21;
    static constexpr s32 kRestAnimLayer = 6;

    CoDoor();
    ~CoDoor() override;

    void OnAttached() override;
    void OnComponentAdded(Component* other) override;
    void OnMessageReceived(Message& message) override;
    void OnTriggerVolumeChanged(CoTriggerVolume* volume, const Array<OverlapHit>& entered,
                                const Array<OverlapHit>& left) override;

    bool IsClosedOrClosing() const;
    bool IsOpenedOrOpening() const;
    bool HasRequiredCostumePower() const;
    void SetLocked(bool locked);
    bool IsLocked() const { return m_startLocked; }
    void SetTriggerVolume(Entity* volume);
    Entity* GetTriggerVolume() { return m_triggerVolume.Get(); }
    // A forced switch of the state machine.
    void GotoState(const RTTIType* stateType);
    bool IsIn(const RTTIType* stateType) const;

    Entity* GetOpenCollisionEntity() { return m_openCollisionEntity.Get(); }
    Entity* GetClosedCollisionEntity() { return m_closedCollisionEntity.Get(); }

    static void RegisterScriptFunctions();
    static void DeclareAttributes(AttributeArray& list);

private:
    friend class Opened;
    friend class Closed;
    friend class Opening;
    friend class Closing;

    CoTriggerVolume* ResolveVolume();
    void CreateCollisionEntities();
    Entity* CreateCollisionEntity(const RsRef<PhysicsRigidBody>& body, bool open);
    void PlaceAtJoint(Entity* collision, const Name& joint);
    static void SetCollisionLayer(Entity* collision, u32 layer);
    void PlayAnim(const RsRef<AnimResource>& anim, s32 loops, s32 layer);
    SoundHandle PlaySound(const SoundCue& cue, bool loop);
    bool HasNoAnims() const;
    void ShowMesh(bool shown);
    void SendToSelf(Message* message);

    RsRef<PhysicsRigidBody> m_openCollision;
    RsRef<PhysicsRigidBody> m_closedCollision;
    Name m_openPlacementJoint;
    Name m_closedPlacementJoint;
    CollisionLayer m_activeLayer = kLAYER_Building;
    CollisionLayer m_inactiveLayer = kLAYER_Ghost;
    float m_closedCollisionDisableTime = 0.0f;
    float m_openCollisionDisableTime = 9999.0f;
    EntityRef m_triggerVolume;
    bool m_startOpen = false;
    bool m_startLocked = false;
    RsRef<AnimResource> m_openingAnim;
    RsRef<AnimResource> m_openedAnim;
    RsRef<AnimResource> m_closingAnim;
    RsRef<AnimResource> m_closedAnim;
    SoundCue m_breatheSound;
    SoundCue m_openSound;
    SoundCue m_closeSound;
    Name m_openOnCostumePower;
    EntityRef m_openCollisionEntity;
    EntityRef m_closedCollisionEntity;
};

class CoDoor::BaseState : public ComponentState
{
    QUILL_RTTI(BaseState)
protected:
    CoDoor* Door() const { return GetOwner<CoDoor>(); }
};

// The resting states; the door never adds this one itself.
class CoDoor::StaticState : public CoDoor::BaseState
{
    QUILL_RTTI(StaticState)
};

class CoDoor::Opened final : public CoDoor::StaticState
{
    QUILL_RTTI(Opened)
public:
    void OnEnter() override;
    void Tick(float dt) override;
};

class CoDoor::Closed final : public CoDoor::StaticState
{
    QUILL_RTTI(Closed)
public:
    void OnEnter() override;
    void Tick(float dt) override;
    void OnExit() override;

private:
    SoundHandle m_breathe;
};

class CoDoor::Opening final : public CoDoor::BaseState
{
    QUILL_RTTI(Opening)
public:
    void OnEnter() override;
    void Tick(float dt) override;
    void Think(float dt) override;

private:
    float m_time = 0.0f;
    bool m_done = false;
};

class CoDoor::Closing final : public CoDoor::BaseState
{
    QUILL_RTTI(Closing)
public:
    void OnEnter() override;
    void Tick(float dt) override;
    void Think(float dt) override;

private:
    float m_time = 0.0f;
    bool m_done = false;
};
