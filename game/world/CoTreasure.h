#pragma once

#include "core/Name.h"
#include "reflection/RsRef.h"
#include "reflection/SoundCue.h"
#include "sim/CoInteraction.h"
#include "world/EffectManager.h"

struct AnimResource;
class Effect;
class InventoryItemResource;

// Sent by a chest to its own entity one tick after its interaction ended.
class TreasureDoneMessage final : public Message
{
    QUILL_RTTI(TreasureDoneMessage)
public:
    TreasureDoneMessage() = default;
    explicit TreasureDoneMessage(Entity* chest) { EntityRef::FromObject(chest, Chest); }

    EntityRef Chest;
};

// A treasure chest: the player opens it once, the chest plays its opening animation, sound,
// rumble and effect, the player plays the receiving animation, the prize goes into the player's
// inventory and its line shows in the dialog bar. The opening is a quest accomplishment of the
// rules under the chest entity's name, so a chest of that name stays open for good (also after a
// reload). Simulation thread.
class CoTreasure final : public CoInteraction
{
    QUILL_RTTI(CoTreasure)
public:
    class BaseState;
    class Closed;
    class Opening;
    class Opened;

    static constexpr float kReuseDelay = 1.0f;
    static constexpr float kTextDelay = 2.0f;
    static constexpr float kTextSeconds = 3.0f;
    static constexpr s32 kAnimLayer = 7; // kAP_AIAnim

    CoTreasure();

    void OnAttached() override;
    void Tick(float dt) override;
    bool CanInteract(Entity* candidate, float distanceSquared, bool flag) override;
    void OnInteractionRequested() override;
    void OnInteractionBegun() override;
    void OnInteractionEnded(bool flag) override;

    bool IsClosed() const;
    bool IsOpening() const;
    bool IsOpened() const;
    // Whether the rules hold the chest entity's name among their quest accomplishments.
    bool IsRecordedOpened() const;

    void SetPrize(const RsRef<InventoryItemResource>& prize) { m_prize = prize; }
    // The prize when it is loaded (asked for otherwise), else null.
    const InventoryItemResource* ResolvePrize() const;
    void SetOpeningAnim(const RsRef<AnimResource>& anim) { m_openingAnim = anim; }
    void SetPlayerGotItemAnim(const RsRef<AnimResource>& anim) { m_playerGotItemAnim = anim; }
    void SetOpeningEffect(const RsRef<Effect>& effect) { m_openingEffect = effect; }
    void SetPlayerGotItemEffect(const RsRef<Effect>& effect) { m_playerGotItemEffect = effect; }

    // Where the prize line goes: the game's heads-up display of the interactor registers it.
    using DialogBarFunction = void (*)(Entity* interactor, const char* text, float seconds);
    static void SetDialogBarFunction(DialogBarFunction function);
    static void DeclareAttributes(AttributeArray& list);

private:
    friend class Closed;
    friend class Opening;
    friend class Opened;

    void ChangeTo(const char* stateName);
    bool CurrentStateIs(const RTTIType* type) const;
    void RecordOpened();
    // A play of the animation on the chest, queued on its state machine.
    void PlayOnChest(const RsRef<AnimResource>& anim, s32 loops);
    EffectHandle SpawnOn(const RsRef<Effect>& effect, Entity* entity);

    RsRef<InventoryItemResource> m_prize;
    RsRef<AnimResource> m_openedAnim;
    RsRef<AnimResource> m_closedAnim;
    RsRef<AnimResource> m_openingAnim;
    RsRef<Effect> m_openingEffect;
    RsRef<AnimResource> m_playerGotItemAnim;
    RsRef<Effect> m_playerGotItemEffect;
    SoundCue m_openSound2D;
    float m_reuseTimer = 0.0f;
    float m_reuseDelay = kReuseDelay;
    bool m_done = false;
};

class CoTreasure::BaseState : public CoInteraction::BaseState
{
    QUILL_RTTI(BaseState)
protected:
    CoTreasure* Chest() const { return GetOwner<CoTreasure>(); }
};

class CoTreasure::Closed final : public CoTreasure::BaseState
{
    QUILL_RTTI(Closed)
public:
    void OnEnter() override;
};

class CoTreasure::Opening final : public CoTreasure::BaseState
{
    QUILL_RTTI(Opening)
public:
    void OnEnter() override;
    void Tick(float dt) override;
    void Think(float dt) override;
    void OnExit() override;

private:
    // Once per opening, even when nothing could be shown.
    void ShowPrizeText();
    void GivePrizeAndOpen();

    EffectHandle m_effect;
    bool m_waitedForPlayer = false;
    bool m_textShown = false;
    float m_countdown = 0.0f;
};

class CoTreasure::Opened final : public CoTreasure::BaseState
{
    QUILL_RTTI(Opened)
public:
    void OnEnter() override;
};
