#pragma once

#include "core/EntityRef.h"
#include "core/Name.h"
#include "game/world/TriggerVolumes.h"
#include "reflection/RsRef.h"
#include "sim/State.h"

class Cutscene;

// A player trigger that moves a player who walks in to a locator entity elsewhere in the world,
// optionally through an enter cutscene and an emerge cutscene, a waypoint walk before and after
// the move, or a camera glide to the destination while the party is hidden. Without any of them
// the player is moved at once with a short fade. Simulation thread.
class CoTeleportVolume final : public CoPlayerTrigger
{
    QUILL_RTTI(CoTeleportVolume)
public:
    class BaseState;
    class Idle;
    class PlayIntro;
    class PlayOuttro;
    class DoCamTransition;
    class WaypointWalkEnter;
    class WaypointWalkExit;

    static constexpr float kFadeTime = 0.3f;

    CoTeleportVolume();

    void OnAttached() override;
    void NotifyListeners(const Array<OverlapHit>& entered, const Array<OverlapHit>& left) override;
    // The cutscene at the traveller's place, on the current state's actions; its think step runs
    // once the cutscene has ended.
    virtual void PlayCutscene(const RsRef<Cutscene>& cutscene);

    Entity* GetTraveller() { return m_traveller.Get(); }
    bool IsIdle() const;
    bool IsIn(const RTTIType* stateType) const;

    void SetLocatorName(const Name& name) { m_locatorName = name; }
    void SetEnterCutscene(const RsRef<Cutscene>& cutscene) { m_enterCutscene = cutscene; }
    void SetEmergeCutscene(const RsRef<Cutscene>& cutscene) { m_emergeCutscene = cutscene; }
    void SetCamTransition(bool glide, float seconds)
    {
        m_doCamTransition = glide;
        m_camTransitionDuration = seconds;
    }
    void SetWaypointBases(const Name& entry, const Name& exit)
    {
        m_entryWaypointBase = entry;
        m_exitWaypointBase = exit;
    }

    static void DeclareAttributes(AttributeArray& list);

private:
    friend class PlayIntro;
    friend class PlayOuttro;
    friend class DoCamTransition;
    friend class WaypointWalkEnter;
    friend class WaypointWalkExit;

    void ChangeTo(const char* stateName);
    Entity* FindLocator() const;
    // After a move with a fade: the exit walk when there is one; ending the entry walk without
    // one goes back to Idle.
    void MoveTraveller(bool fade, bool endsEntryWalk = false);
    void HoldTraveller();
    void ReleaseTraveller();
    // Gives the traveller's walker the waypoints of the base name; whether any was found.
    bool StartWalk(const Name& baseName);
    // The traveller's walk is over: no walker yet keeps waiting.
    bool IsWalkDone(bool found);

    Name m_locatorName;
    RsRef<Cutscene> m_enterCutscene;
    RsRef<Cutscene> m_emergeCutscene;
    bool m_doCamTransition = false;
    float m_camTransitionDuration = 1.0f;
    Name m_entryWaypointBase;
    Name m_exitWaypointBase;
    EntityRef m_traveller;
};

class CoTeleportVolume::BaseState : public ComponentState
{
    QUILL_RTTI(BaseState)
protected:
    CoTeleportVolume* Volume() const { return GetOwner<CoTeleportVolume>(); }
};

class CoTeleportVolume::Idle final : public CoTeleportVolume::BaseState
{
    QUILL_RTTI(Idle)
};

class CoTeleportVolume::PlayIntro final : public CoTeleportVolume::BaseState
{
    QUILL_RTTI(PlayIntro)
public:
    void OnEnter() override;
    void Think(float dt) override;
};

class CoTeleportVolume::PlayOuttro final : public CoTeleportVolume::BaseState
{
    QUILL_RTTI(PlayOuttro)
public:
    void OnEnter() override;
    void Think(float dt) override;
};

class CoTeleportVolume::DoCamTransition final : public CoTeleportVolume::BaseState
{
    QUILL_RTTI(DoCamTransition)
public:
    void OnEnter() override;
    void Think(float dt) override;
    void OnExit() override;

private:
    EntityRef m_cameraTarget;
};

class CoTeleportVolume::WaypointWalkEnter final : public CoTeleportVolume::BaseState
{
    QUILL_RTTI(WaypointWalkEnter)
public:
    void OnEnter() override;
    void Think(float dt) override;
    void OnExit() override;

private:
    bool m_found = false;
};

class CoTeleportVolume::WaypointWalkExit final : public CoTeleportVolume::BaseState
{
    QUILL_RTTI(WaypointWalkExit)
public:
    void OnEnter() override;
    void Think(float dt) override;
    void OnExit() override;

private:
    bool m_found = false;
};
