#pragma once

#include "anim/verlet/SimulationData.h"
#include "audio/Audio.h"
#include "core/EntityRef.h"
#include "core/Name.h"
#include "core/Vector.h"
#include "cutscene/CutsceneCommand.h"
#include "reflection/RsRef.h"

// Commands that take part of an actor's own behaviour out of play for the cutscene, or hand it
// to the game's systems, and give it back when the cutscene instance goes.

// The actor's physics held still (collision layer, root-only state, body out of the world) until
// the cutscene instance goes.
class CcActorDisablePhysics final : public CutsceneCommand
{
    QUILL_RTTI(CcActorDisablePhysics)
public:
    static constexpr u32 kOrderKey = 0x5020;

    Name ActorName;

    void Start() override;
    void Update(float dt) override { (void)dt; }
    bool IsDone() override { return false; }
    u32 GetOrderKey() const override { return kOrderKey; }
    CutsceneCommand* Clone() const override { return CloneByAttributes(*this); }

    static void DeclareAttributes(AttributeArray& list);
};

// The actor's player interaction ended and its controller held in its cutscene state until the
// cutscene instance goes; with StayInInteractions nothing changes.
class CcActorDisableController final : public CutsceneCommand
{
    QUILL_RTTI(CcActorDisableController)
public:
    static constexpr u32 kOrderKey = 0x5030;

    Name ActorName;
    bool StayInInteractions = false;

    void Start() override;
    void Update(float dt) override { (void)dt; }
    bool IsDone() override { return false; }
    u32 GetOrderKey() const override { return kOrderKey; }
    CutsceneCommand* Clone() const override { return CloneByAttributes(*this); }

    static void DeclareAttributes(AttributeArray& list);
};

// Switches the actor's secondary-motion simulation on or off; one it switched is switched back
// when the cutscene instance goes.
class CcActorToggleSimulation final : public InstantCutsceneCommand<CcActorToggleSimulation, 0x5050>
{
    QUILL_RTTI(CcActorToggleSimulation)
public:
    Name ActorName;
    bool SimulationEnabled = false;

    ~CcActorToggleSimulation() override;
    void Start() override;

    static void DeclareAttributes(AttributeArray& list);

private:
    EntityRef m_actor;
};

// Sets the blend weight of every simulated chain based at BaseJoint; the first chain's old
// weight is given back to all of them at the end of the shot (CurrentShotOnly) or of the
// cutscene instance. A skipped cutscene changes nothing.
class CcActorSetSimulationWeight final : public InstantCutsceneCommand<CcActorSetSimulationWeight, 0x5060>
{
    QUILL_RTTI(CcActorSetSimulationWeight)
public:
    Name ActorName;
    Name BaseJoint;
    float Weight = 1.0f;
    bool CurrentShotOnly = false;

    ~CcActorSetSimulationWeight() override;
    void Start() override;
    void OnShotEnd() override;

    static void DeclareAttributes(AttributeArray& list);

private:
    // Gives every matching chain `weight`; answers the first one's old weight in `first`. False
    // when no chain matches.
    bool SetChainWeights(Entity* actor, float weight, float* first) const;
    void Restore();

    EntityRef m_actor;
    float m_savedWeight = 1.0f;
};

// Swaps the actor's simulation set-up data; the old data comes back at the end of the shot
// (CurrentShotOnly) or of the cutscene instance. A skipped cutscene changes nothing.
class CcActorSetSimulationData final : public InstantCutsceneCommand<CcActorSetSimulationData, 0x5070>
{
    QUILL_RTTI(CcActorSetSimulationData)
public:
    Name ActorName;
    RsRef<SimulationData> SimData;
    bool CurrentShotOnly = false;

    ~CcActorSetSimulationData() override;
    void Start() override;
    void OnShotEnd() override;

    static void DeclareAttributes(AttributeArray& list);

private:
    void Restore();

    EntityRef m_actor;
    RsRef<SimulationData> m_savedData;
};

// Gives the actor's locomotion a look-at focus (priority 9) on another actor until the end of the
// shot (CurrentShotOnly) or of the cutscene instance.
class CcActorLookAt final : public CutsceneCommand
{
    QUILL_RTTI(CcActorLookAt)
public:
    static constexpr u32 kOrderKey = 0x9610;
    static constexpr s32 kPriority = 9;
    static constexpr s32 kLookAtChannel = 1;

    Name ActorName;
    Name LookAtActor;
    vec3 Offset{0.0f, 0.0f, 0.0f};
    bool CurrentShotOnly = false;

    ~CcActorLookAt() override;
    void Start() override;
    void Update(float dt) override { (void)dt; }
    bool IsDone() override { return false; }
    void OnShotEnd() override;
    u32 GetOrderKey() const override { return kOrderKey; }
    CutsceneCommand* Clone() const override { return CloneByAttributes(*this); }

    static void DeclareAttributes(AttributeArray& list);

private:
    void Release();

    EntityRef m_actor;
    s32 m_focus = -1;
};

// Walks the actor to Position (through the origin) with the game's path finding and waits until
// every action queued on the actor has ended. An actor without a controller agent and without
// navigation is given navigation for the cutscene instance; an agent's machine idles meanwhile.
class CcActorTraverse final : public CutsceneCommand
{
    QUILL_RTTI(CcActorTraverse)
public:
    static constexpr u32 kOrderKey = 0x9000;
    static constexpr float kArrivalTolerance = 0.02f;
    static constexpr float kInnerTolerance = 0.0f;

    Name ActorName;
    vec3 Position{0.0f, 0.0f, 0.0f};

    void Start() override;
    void Update(float dt) override;
    bool IsDone() override { return m_done; }
    u32 GetOrderKey() const override { return kOrderKey; }
    CutsceneCommand* Clone() const override { return CloneByAttributes(*this); }

    static void DeclareAttributes(AttributeArray& list);

private:
    EntityRef m_actor;
    bool m_done = false;
};

// Plays a cue at the actor and keeps the sound on it while it plays; with StopAtEnd the sound
// stops when the cutscene instance goes. A skipped cutscene plays nothing.
class CcActorPlaySound final : public CutsceneCommand
{
    QUILL_RTTI(CcActorPlaySound)
public:
    static constexpr u32 kOrderKey = 0x9020;

    Name ActorName;
    Name CueName;
    bool StopAtEnd = false;

    ~CcActorPlaySound() override;
    void Start() override;
    void Update(float dt) override;
    bool IsDone() override;
    u32 GetOrderKey() const override { return kOrderKey; }
    CutsceneCommand* Clone() const override { return CloneByAttributes(*this); }

    static void DeclareAttributes(AttributeArray& list);

private:
    EntityRef m_actor;
    SoundHandle m_sound;
};
