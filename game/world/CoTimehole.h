#pragma once

#include "core/Array.h"
#include "core/EntityRef.h"
#include "core/Name.h"
#include "cutscene/CutsceneManager.h"
#include "game/world/HrAlignToPosAction.h"
#include "reflection/RsRef.h"
#include "sim/CoInteraction.h"

struct AnimResource;
class Cutscene;

// The messages a time hole sends to its own entity, with the entity as their sender.
class AboutToJumpInTimeholeMessage final : public Message
{
    QUILL_RTTI(AboutToJumpInTimeholeMessage)
};

class TimeholeEnteredMessage final : public Message
{
    QUILL_RTTI(TimeholeEnteredMessage)
};

class TimeholeExitedMessage final : public Message
{
    QUILL_RTTI(TimeholeExitedMessage)
};

// The portal the party travels through. Interacting sends the party in, either by a cutscene
// (the walkers go to their slots first) or by a jump (player and party turn to the hole and jump
// in); a script can also make the party jump out of it. Each step is reported to the hole's own
// entity by a message; the mission scripts that catch them do the travel. Only an idle hole
// takes a new interaction. Simulation thread.
class CoTimehole final : public CoInteraction, public CutsceneManager::CutsceneListener
{
    QUILL_RTTI(CoTimehole)
public:
    class BaseState;
    class Idle;
    class AlignToSlots;
    class PlayCutscene;
    class TurnToTimehole;
    class JumpInTimehole;
    class JumpOutOfTimehole;

    static constexpr s32 kJumpInLayer = 21;  // kAP_Cinematic
    static constexpr s32 kJumpOutLayer = 7;  // kAP_AIAnim
    static constexpr s32 kLandLayer = 21;    // kAP_Cinematic

    CoTimehole();
    ~CoTimehole() override;

    void OnAttached() override;
    void OnComponentAdded(Component* other) override;
    bool CanInteract(Entity* candidate, float distanceSquared, bool forBash) override;
    void OnInteractionRequested() override;
    void OnInteractionBegun() override;
    void OnInteractionEnded(bool flag) override;
    void OnCutsceneFinished() override;

    bool IsIdle() const;
    // The first player and every party member; with addQueues each live one gets an action queue
    // when it has none, without it their queues are ended and removed.
    void CollectJumpers(bool addQueues);
    // No live jumper's action queue holds an action that is still running.
    bool AllJumpersDone();
    // Makes the first player the interactor, ending the player's other interaction first, and
    // sends the party out of the hole.
    void ForceJumpOut();

    void BindEntity(Entity* entity, const Name& actorName);
    void AddWalkingEntity(Entity* entity);
    void SetTravelDisabled(bool disabled) { m_travelDisabled = disabled; }
    bool IsJumpingOut() const { return m_jumpOut; }
    const Array<EntityRef>& GetJumpers() const { return m_jumpers; }
    const Array<AlignSlotInfo>& GetAlignSlots() const { return m_alignSlots; }
    void SetAlignSlots(const Array<AlignSlotInfo>& slots) { m_alignSlots = slots; }
    void SetJumpOutSlots(const Array<AlignSlotInfo>& slots) { m_jumpOutSlots = slots; }
    void SetJumpInAnim(const RsRef<AnimResource>& anim) { m_jumpInAnim = anim; }
    void SetCutsceneToPlay(const RsRef<Cutscene>& cutscene) { m_cutsceneToPlay = cutscene; }
    void SetSkipEnterSequence(bool skip) { m_skipEnterSequence = skip; }
    void SetPreJumpOutSleep(float seconds) { m_preJumpOutSleep = seconds; }

    // The "game" functions of time holes; once.
    static void RegisterScriptFunctions();
    static void DeclareAttributes(AttributeArray& list);

private:
    friend class AlignToSlots;
    friend class PlayCutscene;
    friend class TurnToTimehole;
    friend class JumpInTimehole;
    friend class JumpOutOfTimehole;

    void ChangeTo(const Name& stateName);
    template <class M>
    void Send();
    void SetPartyDoNothing(bool doNothing);
    void QueueJumpIn(Entity* jumper);
    void QueueJumpOut(Entity* jumper, u32 slot);

    RsRef<AnimResource> m_walkAnim;
    Array<AlignSlotInfo> m_alignSlots{MemoryTag::Container};
    RsRef<Cutscene> m_cutsceneToPlay;
    RsRef<AnimResource> m_jumpInAnim;
    RsRef<AnimResource> m_jumpOutAnim;
    RsRef<AnimResource> m_jumpLandAnim;
    bool m_skipEnterSequence = false;
    float m_turnDuration = 0.25f;
    float m_preJumpSleepDuration = 0.1f;
    float m_postJumpInSleepDuration = 1.0f;
    Array<AlignSlotInfo> m_jumpOutSlots{MemoryTag::Container};
    float m_jumpOutDuration = 1.0f;
    float m_preJumpOutSleep = 5.0f;
    float m_preJumpOutAlignSleep = 0.3f;
    bool m_disableAmbientMusicInCutscene = true;

    Array<Name> m_actorNames{MemoryTag::Container};
    Array<EntityRef> m_boundEntities{MemoryTag::Container};
    Array<EntityRef> m_walkingEntities{MemoryTag::Container};
    Array<EntityRef> m_jumpers{MemoryTag::Container};
    bool m_travelDisabled = false;
    bool m_jumpOut = false;
    bool m_partyHeld = false; // the party's controllers were put in their do-nothing state
};

class CoTimehole::BaseState : public CoInteraction::BaseState
{
    QUILL_RTTI(BaseState)
protected:
    CoTimehole* Hole() const { return GetOwner<CoTimehole>(); }
};

class CoTimehole::Idle final : public CoTimehole::BaseState
{
    QUILL_RTTI(Idle)
};

class CoTimehole::AlignToSlots final : public CoTimehole::BaseState
{
    QUILL_RTTI(AlignToSlots)
public:
    void OnEnter() override;
    void Think(float dt) override;
};

class CoTimehole::PlayCutscene final : public CoTimehole::BaseState
{
    QUILL_RTTI(PlayCutscene)
public:
    void OnEnter() override;
};

class CoTimehole::TurnToTimehole final : public CoTimehole::BaseState
{
    QUILL_RTTI(TurnToTimehole)
public:
    void OnEnter() override;
    void Tick(float dt) override;
};

class CoTimehole::JumpInTimehole final : public CoTimehole::BaseState
{
    QUILL_RTTI(JumpInTimehole)
public:
    void OnEnter() override;
    void Tick(float dt) override;
    void OnExit() override;

private:
    float m_time = 0.0f;
    bool m_landed = false;
};

class CoTimehole::JumpOutOfTimehole final : public CoTimehole::BaseState
{
    QUILL_RTTI(JumpOutOfTimehole)
public:
    void OnEnter() override;
    void Tick(float dt) override;
    void OnExit() override;

private:
    float m_time = 0.0f;
    bool m_out = false;
};
