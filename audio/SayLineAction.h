#pragma once

#include "audio/CoVoice.h"
#include "core/EntityRef.h"
#include "core/LineCode.h"
#include "reflection/SoundCue.h"
#include "sim/Action.h"

// Speaks one line of a dialogue set through the speaker's voice and lasts until that line has
// ended (at once when the voice made no line). A line without a line code plays its cue.
class SayLineAction final : public Action, public VoiceLineCompletedListener
{
    QUILL_RTTI(SayLineAction)
public:
    SayLineAction() = default;
    // `button`: the bubble shows (with its sound) even while ambient bubbles are held back.
    SayLineAction(Entity* speaker, LineCode line, const SoundCue& cue, s32 priority, s32 placement,
                  const SoundCue& bubbleCue, bool button);
    ~SayLineAction() override;

    void OnActivated() override;
    void OnDeactivated() override;
    s32 Think(float dt) override;
    void OnVoiceLineCompleted(LineCode line, const SoundCue& cue, Entity* speaker) override;

private:
    void StopListening();

    EntityRef m_speaker;
    LineCode m_line = LineCode(-1);
    SoundCue m_cue;
    SoundCue m_bubbleCue;
    s32 m_priority = 0;
    s32 m_placement = 0;
    bool m_button = false;
    bool m_listening = false; // the speaker's voice is looked up again: it may be gone
    bool m_done = false;
};
