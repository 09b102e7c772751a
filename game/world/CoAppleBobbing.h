#pragma once

#include "audio/Audio.h"
#include "core/Array.h"
#include "core/EntityRef.h"
#include "core/Name.h"
#include "core/Quat.h"
#include "core/Vector.h"
#include "reflection/RTTIObject.h"
#include "reflection/RsRef.h"
#include "sim/CoInteraction.h"

struct AnimResource;
struct CameraSettings;
class Domain;
class DUIMovieInstance;
class RTTIPrototype;
class Stance;

// Told of every apple that left the bucket: caught (bobbed) or sunk. Owned by whoever adds it.
class AppleBobbedListener
{
public:
    virtual ~AppleBobbedListener() = default;
    virtual void OnAppleBobbed(Entity* apple, bool bobbed) = 0;
};

// Sent by a bucket to its own entity when the script's countdown has ended and the game starts.
class BobbingStartMessage final : public Message
{
    QUILL_RTTI(BobbingStartMessage)
};

// One place of a bucket, in the bucket's frame: where an apple comes up and where the player
// kneels in front of it, with the apple in it now.
struct AppleBobbingSlotInfo : Object
{
    QUILL_RECORD(AppleBobbingSlotInfo)

    vec3 AppleSlotPos;
    vec3 AppleSlotRotOffset; // kept with the data; apples come up with the slot's rotation
    vec3 PlayerSlotPos;
    // Euler angles in degrees that turn the player's facing at this slot.
    vec3 PlayerSlotRotOffset;
    quat appleRotation;
    EntityRef apple;

    static void DeclareAttributes(AttributeArray& list);
};

// An apple of a bucket: spawned into a free slot, it rises, bobs for FloatingTime and sinks, and
// can be caught from the start of its rise until it starts to sink. Simulation thread.
class CoBobbingApple final : public Component
{
    QUILL_RTTI(CoBobbingApple)
public:
    class BaseState;
    class Idle;
    class Rising;
    class Bobbing;
    class Sinking;

    static constexpr s32 kAnimLayer = 7; // kAP_AIAnim

    void OnAttached() override;

    // Comes up into its bucket's slot.
    void Rise(Entity* bucket, float floatingTime);
    bool IsCatchable() const { return m_catchable; }
    bool IsGoodApple() const { return m_isGoodApple; }
    float GetFloatingTime() const { return m_floatingTime; }
    const vec3& GetAttachPosOffset() const { return m_attachPosOffset; }
    const vec3& GetAttachOriOffset() const { return m_attachOriOffset; }
    bool IsIdle() const;

    static void DeclareAttributes(AttributeArray& list);

private:
    friend class Rising;
    friend class Bobbing;
    friend class Sinking;

    void ChangeTo(const RTTIType* state);

    RsRef<AnimResource> m_riseAnim;
    RsRef<AnimResource> m_floatAnim;
    RsRef<AnimResource> m_sinkAnim;
    float m_floatingTime = 5.0f;
    bool m_isGoodApple = false;
    s32 m_score = 0; // for the level script
    vec3 m_attachPosOffset;
    vec3 m_attachOriOffset;
    EntityRef m_bucket;
    bool m_catchable = false;
};

// The apple-bobbing station: an interaction that kneels the player at its slots in front of the
// bucket, with the bobbing camera, no costume and the bobbing HUD, lets the player slide between
// the slots and bob for the apple in front, and undoes it all when the interaction ends. The
// rules (time, scores, winning) are the level script's: the bucket keeps the numbers the script
// gives it, shows them, runs the clock and its sounds, and reports every apple caught or sunk.
// Simulation thread.
class CoAppleBobbingBucket final : public CoInteraction
{
    QUILL_RTTI(CoAppleBobbingBucket)
public:
    class BaseState;
    class Idle;
    class PlayerBobbing;

    static constexpr s32 kCameraSlot = 11;
    static constexpr s32 kPlayerAnimLayer = 21; // kAP_Cinematic
    static constexpr s32 kHudPriority = 32768;
    static constexpr float kCatchDelay = 0.2f;
    static constexpr float kReleaseDelay = 0.5f;
    static constexpr float kStickDeadZone = 0.2f;

    ~CoAppleBobbingBucket() override;

    void OnAttached() override;
    void OnInteractionRequested() override;
    void OnInteractionBegun() override;
    void OnInteractionEnded(bool flag) override;

    // Spawns an apple into a free slot picked by the world's generator; false when every slot
    // is taken or the entity cannot be made. A floating time above 0 replaces the apple's own.
    bool AddApple(RTTIPrototype* prototype, Domain* domain, float floatingTime);
    // Takes the apple out of its slot, tells the listeners and destroys it; nothing for an apple
    // in no slot.
    void RemoveApple(Entity* apple, bool bobbed);
    void DestroyApples();
    void StopTimerSounds();
    void OpenHud();
    void UpdateHud();

    void AddListener(AppleBobbedListener* listener) { m_listeners.Add(listener); }
    void RemoveListener(AppleBobbedListener* listener) { (void)m_listeners.Remove(listener); }

    bool IsIdle() const;
    bool IsBobbing() const;
    u32 GetCurrentSlot() const { return m_currentSlot; }
    const Array<AppleBobbingSlotInfo>& GetSlots() const { return m_slotInfo; }
    void SetSlots(const Array<AppleBobbingSlotInfo>& slots) { m_slotInfo = slots; }
    // The live apple of the slot, or null.
    Entity* GetAppleInSlot(u32 slot) { return slot < m_slotInfo.Count() ? m_slotInfo[slot].apple.Get() : nullptr; }
    s32 GetCurrentScore() const { return m_currentScore; }
    s32 GetTargetScore() const { return m_targetScore; }
    void SetScores(s32 current, s32 target)
    {
        m_currentScore = current;
        m_targetScore = target;
    }
    float GetCurrentTime() const { return m_currentTime; }
    void SetTime(float seconds)
    {
        m_currentTime = seconds;
        m_maxTime = seconds;
    }
    void SetCountdownEnded(bool ended) { m_countdownEnded = ended; }
    bool IsGameWon() const { return m_gameWon; }
    void SetGameWon(bool won) { m_gameWon = won; }
    bool IsGameCompleted() const { return m_gameCompleted; }
    void SetGameCompleted(bool completed) { m_gameCompleted = completed; }
    bool HasEndNearPlayed() const { return m_endNearPlayed; }
    const SoundHandle& GetTimerLoopSound() const { return m_timerLoop; }
    s32 GetCameraOverride() const { return m_cameraOverride; }

    // The "game" functions of the buckets; once.
    static void RegisterScriptFunctions();
    static void DeclareAttributes(AttributeArray& list);

private:
    friend class PlayerBobbing;

    void ChangeTo(const RTTIType* state);
    // The bucket's world placement, or false without a transform.
    bool GetPlacement(vec3& position, quat& rotation) const;
    // The player onto the current slot; with facing also turned by the slot's offset.
    void PlacePlayer(Entity* player, bool facing);
    // A one-time play of the animation on the player, on the current state of its controller.
    void PlayOnPlayer(Entity* player, const RsRef<AnimResource>& anim);
    void ReleaseHud();

    Array<AppleBobbingSlotInfo> m_slotInfo{MemoryTag::Container};
    RsRef<Stance> m_bobbingStance;
    RsRef<AnimResource> m_gotAppleAnim;
    RsRef<AnimResource> m_gotBadAppleAnim;
    RsRef<AnimResource> m_gotNoAppleAnim;
    RsRef<AnimResource> m_toLeftAnim;
    RsRef<AnimResource> m_toRightAnim;
    Name m_exitLocName;
    RsRef<CameraSettings> m_bobbingCamSettings;

    Array<AppleBobbedListener*> m_listeners{MemoryTag::Container};
    s32 m_cameraOverride = -1;
    s32 m_currentScore = 0;
    s32 m_targetScore = 0;
    float m_currentTime = 0.0f;
    float m_maxTime = 0.0f;
    bool m_countdownEnded = false;
    bool m_gameCompleted = false;
    bool m_gameWon = false;
    bool m_endNearPlayed = false;
    Name m_savedCostume;
    SoundHandle m_timerLoop;
    SoundHandle m_endNear;
    DUIMovieInstance* m_hud = nullptr;
    u8 m_currentSlot = 0;
};

class CoAppleBobbingBucket::BaseState : public CoInteraction::BaseState
{
    QUILL_RTTI(BaseState)
protected:
    CoAppleBobbingBucket* Bucket() const { return GetOwner<CoAppleBobbingBucket>(); }
};

class CoAppleBobbingBucket::Idle final : public CoAppleBobbingBucket::BaseState
{
    QUILL_RTTI(Idle)
};

class CoAppleBobbingBucket::PlayerBobbing final : public CoAppleBobbingBucket::BaseState
{
    QUILL_RTTI(PlayerBobbing)
public:
    void OnEnter() override;
    void Tick(float dt) override;
    void Think(float dt) override;
    void HandleInput(const PlayerInput& input) override;
    void OnExit() override;

    bool IsStarted() const { return m_started; }
    bool IsInputReady() const { return m_inputReady; }

private:
    bool m_started = false;
    bool m_inputReady = false;
    float m_catchTimer = 0.0f;
    bool m_attachPending = false;
    bool m_releasePending = false;
    float m_releaseTimer = 0.0f;
};

class CoBobbingApple::BaseState : public ComponentState
{
    QUILL_RTTI(BaseState)
protected:
    CoBobbingApple* Apple() const { return GetOwner<CoBobbingApple>(); }
    void PlayOnce(const RsRef<AnimResource>& anim);
};

class CoBobbingApple::Idle final : public CoBobbingApple::BaseState
{
    QUILL_RTTI(Idle)
};

class CoBobbingApple::Rising final : public CoBobbingApple::BaseState
{
    QUILL_RTTI(Rising)
public:
    void OnEnter() override;
    void Think(float dt) override;
};

class CoBobbingApple::Bobbing final : public CoBobbingApple::BaseState
{
    QUILL_RTTI(Bobbing)
public:
    void OnEnter() override;
    void Think(float dt) override;
};

class CoBobbingApple::Sinking final : public CoBobbingApple::BaseState
{
    QUILL_RTTI(Sinking)
public:
    void OnEnter() override;
    void Think(float dt) override;
};
