#pragma once

#include "anim/blend/BlendNode.h"
#include "core/EntityRef.h"
#include "core/Name.h"
#include "core/Quat.h"
#include "core/Vector.h"
#include "cutscene/CutsceneCommand.h"
#include "reflection/RsRef.h"

struct AnimResource;
class BlendNode_Control;

// Plays one skeletal animation on an actor for the animation's length (or a loop count, or
// forever) on one of the skeleton's four cinematic layers, with optional ease-in and ease-out;
// when it ends or is cut short the actor is put where the animation's root motion would have
// taken it, in a skipped cutscene too. The blend layers tell it when they delete its node.
class CcActorPlayAnim final : public CutsceneCommand, public BlendNode::DeleteListener
{
    QUILL_RTTI(CcActorPlayAnim)
public:
    static constexpr u32 kOrderKey = 0x9010;
    static constexpr float kFadeOutTime = 0.1f;

    Name ActorName;
    RsRef<AnimResource> Animation;
    bool ShouldLoop = false;
    bool HoldLastFrame = false;
    float LoopingPlaybackDuration = 0.0f; // frames
    float EaseInTime = 0.0f;              // frames
    float EaseOutTime = 0.0f;             // frames
    float PlaybackSpeed = 1.0f;
    Name PriorityAnimStartJoint;
    bool FacialAnimation = false;
    s32 PriorityIndex = 0;
    // Derived by OnLoaded and stored with the cutscene data.
    float TotalDuration = 0.0f; // seconds
    vec3 TotalRootTranslation{0.0f, 0.0f, 0.0f};
    quat TotalRootRotation{0.0f, 0.0f, 0.0f, 1.0f};

    ~CcActorPlayAnim() override;

    // Computes TotalDuration and the root totals (the Part's Initialize).
    void OnLoaded() override;
    bool Preload(float timeUntilStart, bool blocking) override;
    void OnShotBegin() override;
    void OnShotEnd() override;
    void Start() override;
    void Update(float dt) override;
    bool IsDone() override { return TotalDuration < m_elapsed + 0.001f; }
    void Finish() override;
    u32 GetOrderKey() const override { return kOrderKey; }
    CutsceneCommand* Clone() const override { return CloneByAttributes(*this); }

    bool OnNodeDeleted(BlendNode* node) override;

    static void DeclareAttributes(AttributeArray& list);

    // The node on the skeleton (the body node, or the overlap around a facial node), or null.
    BlendNode* GetTopNode() const { return m_topNode; }
    BlendNode_Control* GetBodyNode() const { return m_bodyNode; }
    // The skeleton layer the command's settings choose (21 to 24).
    s32 GetLayer() const;

private:
    bool IsLoopForever() const { return ShouldLoop && LoopingPlaybackDuration == 0.0f; }
    bool IsTimedLoop() const { return ShouldLoop && LoopingPlaybackDuration > 0.0f; }
    float Speed() const { return PlaybackSpeed < 0.00001f ? 1.0f : PlaybackSpeed; }
    void CaptureRemainingRootMotion();
    void RemoveNode();
    void DropPreloadReference();

    BlendNode_Control* m_bodyNode = nullptr;
    BlendNode* m_topNode = nullptr;
    EntityRef m_actor;
    Transform m_remaining{vec3(0.0f, 0.0f, 0.0f), quat(0.0f, 0.0f, 0.0f, 1.0f)};
    float m_elapsed = 0.0f;
    bool m_preloadHeld = false;
};
