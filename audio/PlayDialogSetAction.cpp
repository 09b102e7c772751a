/*
 * Runs one dialogue set on an entity's voice and keeps the outcome in m_result, which Think
 * reports. OnActivated switches the voice and starts listening; completion or release of the set's
 * state then settles the result.
 */
#include "audio/PlayDialogSetAction.h"

#include "audio/CoVoice.h"
#include "sim/Entity.h"

QUILL_RTTI_DEFINE(PlayDialogSetAction, Action, MemoryTag::Voice, RTTICreate<PlayDialogSetAction>, nullptr, nullptr)

PlayDialogSetAction::PlayDialogSetAction(Entity* speaker, RsRef<DialogSets> resource, const Name& set)
    : m_resource(resource), m_set(set)
{
    EntityRef::FromObject(speaker, m_speaker);
}

// The state holds a pointer to this listener, so it must be taken out before the action goes away.
PlayDialogSetAction::~PlayDialogSetAction() { StopListening(); }

DialogSetState* PlayDialogSetAction::FindState()
{
    CoVoice* voice = CoVoice::Find(m_speaker.Get());
    return voice != nullptr ? voice->GetSetTable().Find(m_set) : nullptr;
}

void PlayDialogSetAction::OnActivated()
{
    // Failure is assumed first, so both early returns below report it.
    m_result = kActionFailed;
    CoVoice* voice = CoVoice::Find(m_speaker.Get());
    if (voice == nullptr)
        return;
    DialogSetState* state = voice->GetSetTable().Find(m_set);
    if (state == nullptr)
        state = voice->GetSetTable().Add(m_resource, m_set);
    if (!voice->TrySwitchToSet(state, m_set, false))
        return;
    state->AddCompletedListener(this);
    m_listening = true;
    m_result = kActionInProgress;
}

void PlayDialogSetAction::OnDeactivated() { StopListening(); }

s32 PlayDialogSetAction::Think(float dt)
{
    (void)dt;
    return m_result;
}

void PlayDialogSetAction::OnDialogSetCompleted(const Name& set)
{
    (void)set;
    StopListening();
    m_result = kActionSucceeded;
}

void PlayDialogSetAction::OnDialogSetReleased(const Name& set)
{
    (void)set;
    m_listening = false; // the state is going: nothing to take this out of
    if (m_result == kActionInProgress)
        m_result = kActionFailed;
}

void PlayDialogSetAction::StopListening()
{
    if (!m_listening)
        return;
    m_listening = false;
    // Looked up again by name and not kept as a pointer, since the voice or the state may be gone
    // by now.
    if (DialogSetState* state = FindState())
        state->RemoveCompletedListener(this);
}
