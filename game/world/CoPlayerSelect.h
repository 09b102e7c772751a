#pragma once

#include "core/EntityRef.h"
#include "core/Name.h"
#include "cutscene/CutsceneManager.h"
#include "reflection/RsRef.h"
#include "sim/CoInteraction.h"

class ClumpRef;
class Cutscene;

// Sent by the player select to its own entity on the tick after the choice was played out.
class SetPlayerMessage final : public Message
{
    QUILL_RTTI(SetPlayerMessage)
public:
    SetPlayerMessage() = default;
};

// The interaction at which the player chooses which child to play: looping cutscenes show the
// left child (Dastro) or the right one (Mirrow), the move stick switches between them through a
// transition cutscene, and a confirm press records the choice in the rules, replaces the player
// and plays the chosen child's cutscene. Started only from outside (scripts). Simulation thread.
class CoPlayerSelect final : public CoInteraction, public CutsceneManager::CutsceneListener
{
    QUILL_RTTI(CoPlayerSelect)
public:
    class BaseState;
    class Idle;
    class Select;
    class PlayOne;
    class Intro;
    class Outtro;

    static constexpr u32 kLoopLeft = 0;
    static constexpr u32 kLoopRight = 1;

    CoPlayerSelect();
    ~CoPlayerSelect() override;
    CoPlayerSelect(const CoPlayerSelect&) = delete;
    CoPlayerSelect& operator=(const CoPlayerSelect&) = delete;

    void OnAttached() override;
    void OnDetached() override;
    void Tick(float dt) override;
    bool CanInteract(Entity*, float, bool) override { return false; }
    void OnInteractionRequested() override { BeginInteraction(); }
    void OnInteractionBegun() override;
    void OnInteractionEnded(bool flag) override;
    void OnCutsceneFinished() override;

    bool IsIn(const RTTIType* stateType) const;
    void ChangeTo(const char* stateName);

    enum Scene : u32
    {
        kIntro,
        kMirrowChosen,
        kDastroChosen,
        kLeftLoop,
        kRightLoop,
        kLeftToRight,
        kRightToLeft,
        kSceneCount
    };
    void SetCutscene(Scene scene, const RsRef<Cutscene>& cutscene) { m_scenes[scene] = cutscene; }
    ClumpRef* GetPreloadedClump() const { return m_clump; }
    Entity* GetChild(u32 index) { return index < 3 ? m_children[index].Get() : nullptr; }

    static void DeclareAttributes(AttributeArray& list);

private:
    friend class Select;
    friend class PlayOne;

    // A new playing reference of the scene, unskippable, the children bound to their roles;
    // null when the scene is not set or cannot be made.
    CutsceneRef* MakeScene(Scene scene);
    // Starts the scene as the watched cutscene; false when there is none.
    bool PlayWatched(Scene scene);
    void FindChildren();

    RsRef<Cutscene> m_scenes[kSceneCount];
    EntityRef m_children[3];
    Array<u32> m_clumpMeshes;
    ClumpRef* m_clump = nullptr;
    bool m_done = false;
};

class CoPlayerSelect::BaseState : public CoInteraction::BaseState
{
    QUILL_RTTI(BaseState)
protected:
    CoPlayerSelect* Selector() const { return GetOwner<CoPlayerSelect>(); }
};

class CoPlayerSelect::Idle final : public CoPlayerSelect::BaseState
{
    QUILL_RTTI(Idle)
};

class CoPlayerSelect::Select final : public CoPlayerSelect::BaseState
{
    QUILL_RTTI(Select)
public:
    void OnEnter() override;
    void Tick(float dt) override;
    void OnExit() override;
    void HandleInput(const PlayerInput& input) override;

    bool IsSwitching() const { return m_switching; }
    // kLoopLeft or kLoopRight.
    u32 GetLastLoop() const { return m_lastLoop; }

private:
    // The loop is watched only so that the manager clears the reference when it goes.
    struct LoopWatch final : CutsceneManager::CutsceneListener
    {
        void OnCutsceneFinished() override {}
    };

    void StartLoop(u32 loop);
    void StopLoop();

    bool m_switching = false;
    u32 m_lastLoop = kLoopLeft;
    LoopWatch m_loop;
};

class CoPlayerSelect::PlayOne : public CoPlayerSelect::BaseState
{
    QUILL_RTTI(PlayOne)
public:
    void OnEnter() override;
    void Tick(float dt) override;
    virtual void OnCutsceneDone() {}

protected:
    virtual Scene ChooseScene() = 0;
};

class CoPlayerSelect::Intro final : public CoPlayerSelect::PlayOne
{
    QUILL_RTTI(Intro)
public:
    void OnCutsceneDone() override;

protected:
    Scene ChooseScene() override { return kIntro; }
};

class CoPlayerSelect::Outtro final : public CoPlayerSelect::PlayOne
{
    QUILL_RTTI(Outtro)
public:
    void OnCutsceneDone() override;

protected:
    Scene ChooseScene() override;
};
