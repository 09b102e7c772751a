#pragma once

#include "anim/data/AnimResource.h"
#include "audio/CoVoice.h"
#include "core/EntityRef.h"
#include "core/LineCode.h"
#include "reflection/RsRef.h"
#include "reflection/SoundCue.h"
#include "sim/Action.h"

// The animations that go with a spoken line: the body's transition and main animation, the
// lip-flap (`lipsyncFromVoice`: the speaker voice's generic one), whether the body animation stays
// on when the line ends, and the face and body animation priorities.
struct SayLineAnimations
{
    RsRef<AnimResource> transitionBody;
    RsRef<AnimResource> body;
    RsRef<AnimResource> lipsync;
    bool lipsyncFromVoice = false;
    bool leaveBody = true;
    s32 facePriority = 0;
    s32 bodyPriority = 0;
};

// Speaks one line of a dialogue set through the speaker's voice and lasts until that line has
// ended (at once when the voice made no line). A line without a line code plays its cue.
class SayLineAction final : public Action, public VoiceLineCompletedListener
{
    QUILL_RTTI(SayLineAction)
public:
    using Animations = SayLineAnimations;

    SayLineAction() = default;
    // `button`: the bubble shows (with its sound) even while ambient bubbles are held back.
    SayLineAction(Entity* speaker, LineCode line, const SoundCue& cue, s32 priority, s32 placement,
                  const SoundCue& bubbleCue, bool button, const Animations& animations = Animations());
    ~SayLineAction() override;

    void OnActivated() override;
    void OnDeactivated() override;
    s32 Think(float dt) override;
    void OnVoiceLineCompleted(LineCode line, const SoundCue& cue, Entity* speaker) override;

    const Animations& GetAnimations() const { return m_animations; }
    LineCode GetLine() const { return m_line; }

private:
    void StopListening();

    EntityRef m_speaker;
    LineCode m_line = LineCode(-1);
    SoundCue m_cue;
    SoundCue m_bubbleCue;
    s32 m_priority = 0;
    s32 m_placement = 0;
    Animations m_animations;
    bool m_button = false;
    bool m_listening = false; // the speaker's voice is looked up again: it may be gone
    bool m_done = false;
};
