#pragma once

#include "core/Array.h"
#include "core/EntityRef.h"
#include "core/Name.h"
#include "reflection/RsRef.h"
#include "sim/CoInteraction.h"

struct AnimResource;
class Effect;

// The player's celebrations (getting an item, a level-up, a new costume's fanfare): the player
// turns to the camera, plays the animation and the effect, locked in an interaction with its own
// entity. Requests that come while one cannot start wait in a queue and play in order; each end
// is reported the tick after with a CelebrationDoneMessage to the player, carrying the done name,
// and gQuill:OnPlayerCelebrationDone.
// Simulation thread.
class CoPlayerCelebration final : public CoInteraction
{
    QUILL_RTTI(CoPlayerCelebration)
public:
    enum Kind : s32
    {
        kGettingItem = 0,
        kLevelUp = 1,
        kCostumeFanfare = 2,
        kNone = 3,
    };

    class BaseState : public CoInteraction::BaseState
    {
        QUILL_RTTI(BaseState)
    protected:
        CoPlayerCelebration* Celebration() const { return GetOwner<CoPlayerCelebration>(); }
    };

    class Idle final : public BaseState
    {
        QUILL_RTTI(Idle)
    };

    // Turns the player to the camera and plays the state's animation and effect; ends the
    // interaction once they are done.
    class PlaySequence : public BaseState
    {
        QUILL_RTTI(PlaySequence)
    public:
        void OnEnter() override;
        void Think(float dt) override;

    protected:
        RsRef<AnimResource> m_animation;
        RsRef<Effect> m_effect;
    };

    class GettingItem final : public PlaySequence
    {
        QUILL_RTTI(GettingItem)
    public:
        void OnEnter() override;
    };

    class LevelUp final : public PlaySequence
    {
        QUILL_RTTI(LevelUp)
    public:
        void OnEnter() override;
    };

    class CostumeFanfare final : public PlaySequence
    {
        QUILL_RTTI(CostumeFanfare)
    public:
        void OnEnter() override;
    };

    static constexpr float kTurnTime = 0.2f;
    static constexpr s32 kAnimLayer = 21; // kAP_Cinematic
    static constexpr float kMaxFadeLevel = 0.7f;

    CoPlayerCelebration();

    void OnAttached() override;
    void Tick(float dt) override;
    bool CanInteract(Entity* candidate, float distanceSquared, bool forBash) override;
    void OnInteractionRequested() override;
    void OnInteractionBegun() override;
    void OnInteractionEnded(bool flag) override;

    // Starts the celebration now when it can, else queues it.
    void Celebrate(s32 kind);
    // Getting an item with its own effect and done name. A request that has to wait keeps both
    // for its own turn, so it cannot rename or restyle the celebration that plays meanwhile.
    void CelebrateItem(const RsRef<Effect>& effect, const Name& doneName);
    // No interaction of the player's controller, no cutscene, no battle, a screen not faded past
    // 0.7, and no celebration already running.
    bool CanCelebrateNow();

    s32 GetKind() const { return m_kind; }
    u32 GetQueueCount() const { return m_queue.Count(); }
    s32 GetQueuedKind(u32 index) const { return m_queue[index].kind; }
    bool IsIdle() const;
    void SetGetItemAnimation(const RsRef<AnimResource>& anim) { m_getItemAnimation = anim; }

    // The "game" library's PlayerGetsItem and PlayerGetsCostume, and the inventory's and the
    // rules' celebration hooks.
    static void RegisterScriptFunctions();
    static void RegisterHooks();
    static void DeclareAttributes(AttributeArray& list);

private:
    struct Request
    {
        s32 kind = kNone;
        bool ownItem = false; // an item with its own effect and done name
        RsRef<Effect> effect;
        Name doneName;
    };

    void Start(const Request& request);
    void ChangeTo(const RTTIType* state);
    void TellGameScript();

    RsRef<AnimResource> m_getItemAnimation;
    RsRef<AnimResource> m_levelUpAnimation;
    RsRef<AnimResource> m_costumeFanfareAnimation;
    RsRef<Effect> m_getItemEffect;
    RsRef<Effect> m_levelUpEffect;
    RsRef<Effect> m_costumeFanfareEffect;
    s32 m_kind = kNone;
    Array<Request> m_queue{MemoryTag::Gameplay};
    bool m_done = false;
    Name m_doneName;
};
