#pragma once

#include "anim/blend/BlendNode.h"
#include "anim/data/AnimResource.h"
#include "core/EntityRef.h"
#include "core/LineCode.h"
#include "core/Name.h"
#include "core/Vector.h"
#include "input/control/PlayerInputListener.h"
#include "reflection/RsRef.h"
#include "reflection/SoundCue.h"
#include "sim/Action.h"

class BlendStack;

// Speaks one line through the speaker's voice: the voice and its talk bubble, then up to three
// animations on the speaker (a talk animation played once and followed by the looping body
// animation, or the body animation alone, and a head animation beside either). The line lasts its
// reading time, or, waiting for input, until the player presses interact anew. A line the voice
// refuses, or a speaker without a voice, fails at the next tick.
class SayLineAction final : public Action,
                            public BlendNode::DeleteListener,
                            public BlendNode::CompleteListener,
                            public PlayerInputListener
{
    QUILL_RTTI(SayLineAction)
public:
    using AnimRef = RsRef<AnimResource>;

    // Reading time: so much per byte of the subtitle, never below the least; a line with no record
    // in the line-code table (always so for a line sound) reads for the fixed time.
    static constexpr float kReadingSecondsPerByte = 0.075f;
    static constexpr float kLeastReadingSeconds = 1.5f;
    static constexpr float kUnknownLineSeconds = 3.5f;

    SayLineAction() = default;
    // A line code; `screenOffset` passes to the talk bubble as its two words.
    SayLineAction(Entity* speaker, LineCode line, s32 priority, s32 placement, const Name& attachJoint,
                  const vec2& screenOffset, bool waitForInput, AnimRef talk, AnimRef body, AnimRef head,
                  bool headLooping, bool holdBody, const SoundCue& bubbleSound, s32 bodyLayer, s32 headLayer);
    // A voice sound without a line code (a dialog-set line that has none); it never waits for input.
    SayLineAction(Entity* speaker, const SoundCue& lineSound, s32 priority, s32 placement, const Name& attachJoint,
                  const vec2& screenOffset, AnimRef talk, AnimRef body, AnimRef head, bool headLooping,
                  bool holdBody, s32 headLayer, s32 bodyLayer);
    // Leaves no node or controller pointing at the action.
    ~SayLineAction() override;

    void OnActivated() override;
    void OnDeactivated() override;
    s32 Tick(float dt) override;
    s32 Think(float dt) override;

    bool OnNodeDeleted(BlendNode* node) override;
    // The talk animation's end starts the body animation, looping.
    void OnNodeComplete(BlendNode* node) override;
    void OnPlayerInput(const PlayerInput& input) override;

    // The seconds a line is given without waiting for input.
    static float GetReadingTime(LineCode line);

    LineCode GetLine() const { return m_line; }
    const SoundCue& GetLineSound() const { return m_lineSound; }
    s32 GetPriority() const { return m_priority; }
    bool IsWaitingForInput() const { return m_waitForInput; }
    bool IsHeadLooping() const { return m_headLooping; }
    bool IsHoldingBodyAnimation() const { return m_holdBody; }
    AnimRef GetTalkAnimation() const { return m_talkAnim; }
    AnimRef GetBodyAnimation() const { return m_bodyAnim; }
    AnimRef GetHeadAnimation() const { return m_headAnim; }
    s32 GetBodyLayer() const { return m_bodyLayer; }
    s32 GetHeadLayer() const { return m_headLayer; }
    BlendNode* GetTalkNode() const { return m_talkNode; }
    BlendNode* GetBodyNode() const { return m_bodyNode; }
    BlendNode* GetHeadNode() const { return m_headNode; }

private:
    // The speaker's root blend stack; null without a speaker or skeleton.
    BlendStack* SpeakerStack();
    // A node of the animation on the layer, from "Head" for the face (driving the skeleton's face
    // joints when it names them) or else from "Root"; null when the clip cannot be had.
    BlendNode* Play(BlendStack& stack, AnimRef animation, bool loop, bool face, s32 layer);
    void StartAnimations(BlendStack& stack);
    // Drops this action from the node's listeners.
    void Detach(BlendNode* node);
    void StopListeningToInput();

    EntityRef m_speaker;
    LineCode m_line = LineCode(-1);
    SoundCue m_lineSound;
    s32 m_priority = 0;
    s32 m_placement = 0;
    Name m_attachJoint;
    vec2 m_screenOffset{0.0f, 0.0f};
    bool m_done = false;
    bool m_started = false;
    bool m_headLooping = false;
    bool m_holdBody = false;
    bool m_waitForInput = false;
    SoundCue m_bubbleSound;
    AnimRef m_bodyAnim;
    AnimRef m_headAnim;
    AnimRef m_talkAnim;
    s32 m_bodyLayer = 0;
    s32 m_headLayer = 0;
    BlendNode* m_headNode = nullptr;
    BlendNode* m_bodyNode = nullptr;
    BlendNode* m_talkNode = nullptr;
    EntityRef m_playerEntity;
};
