#include "audio/SayLineAction.h"

#include "sim/Entity.h"

QUILL_RTTI_DEFINE(SayLineAction, Action, MemoryTag::Voice, RTTICreate<SayLineAction>, nullptr, nullptr)

SayLineAction::SayLineAction(Entity* speaker, LineCode line, const SoundCue& cue, s32 priority, s32 placement,
                             const SoundCue& bubbleCue, bool button, const Animations& animations)
    : m_line(line), m_cue(cue), m_bubbleCue(bubbleCue), m_priority(priority), m_placement(placement),
      m_animations(animations), m_button(button)
{
    EntityRef::FromObject(speaker, m_speaker);
}

SayLineAction::~SayLineAction() { StopListening(); }

void SayLineAction::OnActivated()
{
    m_done = true;
    CoVoice* voice = CoVoice::Find(m_speaker.Get());
    if (voice == nullptr)
        return;
    const s32 pair[2] = {0, 0};
    const bool spoken = m_line.IsValid()
                            ? voice->SpeakLine(m_line, m_priority, m_placement, Name(), pair, nullptr, m_bubbleCue, m_button)
                            : voice->StartVoiceLine(m_cue, LineCode(), m_priority, 1.0f, nullptr);
    const VoiceLine* active = voice->GetActiveLine();
    if (!spoken || active == nullptr || !(active->line == m_line) || !(active->cue == m_cue || m_line.IsValid()))
        return;
    // Listening by line code: a cue-only line has none, so any end of the active line ends it.
    voice->AddLineCompletedListener(active->line, this);
    m_listening = true;
    m_done = false;
}

void SayLineAction::OnDeactivated() { StopListening(); }

s32 SayLineAction::Think(float dt)
{
    (void)dt;
    return m_done ? kActionSucceeded : kActionInProgress;
}

void SayLineAction::OnVoiceLineCompleted(LineCode line, const SoundCue& cue, Entity* speaker)
{
    (void)line, (void)cue, (void)speaker;
    m_listening = false;
    m_done = true;
}

void SayLineAction::StopListening()
{
    if (!m_listening)
        return;
    m_listening = false;
    if (CoVoice* voice = CoVoice::Find(m_speaker.Get()))
        voice->RemoveLineCompletedListener(this);
}
