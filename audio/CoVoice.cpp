/*
 * Gives an entity a voice that holds at most one active line. SayLine and SpeakLine check a
 * request, StartVoiceLine plays the cue and records it in m_activeLine, and Tick ages that record
 * until StopActiveLine removes it and tells its listeners. An equal or higher priority replaces
 * the current line, a lower one is refused. Lines of all voices also stand in one shared list,
 * through which an important line can take the sound of a quieter one. The talk bubble is handled
 * apart from the sound.
 */
#include "audio/CoVoice.h"

#include "audio/AudioState.h"
#include "audio/DialogSets.h"
#include "audio/VoiceGame.h"
#include "core/MathUtil.h"
#include "core/Quat.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "audio/ReflectedMember.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/StateMachine.h"
#include "ui/localization/LineCodeData.h"
#include "ui/localization/LineCodeManager.h"

#include <cstring>

QUILL_RTTI_DEFINE(CoVoiceBase, Component, MemoryTag::Voice, nullptr, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoVoice, CoVoiceBase, MemoryTag::Voice, RTTICreate<CoVoice>, &CoVoice::DeclareAttributes,
                  &CoVoice::LuaMethods)

namespace
{
// Does not own its lines: each belongs to the voice whose m_activeLine points at it.
// DropActiveLine takes a line out before freeing it, so no dead pointer stays behind.
Array<VoiceLine*> s_activeLines(MemoryTag::Voice);
bool s_ambientBubbles = true;

const LineCodeData* FindLineRecord(LineCode line)
{
    const LineCodeManager* manager = LineCodeManager::Get();
    return manager != nullptr && line.IsValid() ? manager->GetLine(line) : nullptr;
}

bool ResolveCue(const SoundCue& cue)
{
    s32 systemId = -1;
    return Audio::ResolveCue(cue, systemId);
}

bool IsHeadRelative(const SoundCue& cue)
{
    const SoundProperties* properties = Audio::FindCueEntry(cue);
    return properties != nullptr && properties->HeadRelative;
}

// The speaker name shown with a bubble: the playable siblings are named after the player.
const char* BubbleSpeakerName(const char* character)
{
    // A sibling is whichever of the two the player is not. "Mirrow Actor" is tested before
    // "Mirrow" because it contains it: when the player is not Mirrow, "Mirrow Actor" gives
    // "Mirrow" but plain "Mirrow" gives "Dastro".
    const bool mirrow = VoiceGame::Get().IsPlayerMirrow();
    const char* name = character;
    if (std::strstr(character, "Sibling") != nullptr)
        name = mirrow ? "Dastro" : "Mirrow";
    else if (std::strstr(character, "Mirrow Actor") != nullptr)
        name = "Mirrow";
    else if (std::strstr(character, "Mirrow") != nullptr && !mirrow)
        name = "Dastro";
    if (const LineCodeManager* manager = LineCodeManager::Get())
    {
        const LineCode mapped = manager->FindCharacterName(name);
        if (mapped.IsValid())
            return LineCode::GetText(mapped);
    }
    return name;
}

} // namespace

CoVoice::CoVoice() : TextBubbleSound(Name::Intern("UI/TextBubble/GUI_TextBubble_Friendly", Name::KeepText)) {}

CoVoice::~CoVoice()
{
    // Queued lines listen to this voice: they go first.
    if (StateMachine* machine = GetOwnStateMachine())
        machine->GetRootAction().ClearSubActions();
    // Unlike StopActiveLine this calls no listeners, so none of them runs while the voice is being
    // destroyed.
    DropActiveLine();
    m_sets.Unload();
    if (Entity* volume = m_watchingVolume ? ChatterTriggerVolume.Get() : nullptr)
        VoiceGame::Get().UnwatchTriggerVolume(volume, this);
}

CoVoice* CoVoice::Find(const Entity* entity) { return entity != nullptr ? entity->GetComponent<CoVoice>() : nullptr; }

#define VOICE_AT(member) QUILL_MEMBER_POSITION(CoVoice, member)
void CoVoice::DeclareAttributes(AttributeArray& list)
{
    AddReflectedMember<RsRef<DialogReactionSets>>(list, "ReactionsResource", VOICE_AT(ReactionsResource),
                                      "Dialog reaction set");
    AddReflectedMember<Array<RsRef<DialogReactionSets>>>(list, "PickAReactionsResource", VOICE_AT(PickAReactionsResource),
                                             "Pick from one of these reaction sets at random");
    AddReflectedMember<bool>(list, "AllowDelayedReactionLoad", VOICE_AT(AllowDelayedReactionLoad),
                 "If set to false will always load in SayUhs right away, use if you want to pre-cache lines");
    AddReflectedMember<Name>(list, "DefaultSet", VOICE_AT(DefaultSet), "Default dialog set (for chattering)");
    AddReflectedMember<RsRef<DialogSets>>(list, "DefaultSetResource", VOICE_AT(DefaultSetResource), nullptr);
    list.Add(new AccessorAttribute<bool, CoVoice>("HasActiveVoiceLine", true, &CoVoice::HasActiveVoiceLine, nullptr));
    AddReflectedMember<RsRef<AnimResource>>(list, "GenericLipsyncAnim", VOICE_AT(GenericLipsyncAnim), "Default lipflap anim.");
    AddReflectedMember<Array<Name>>(list, "DisabledDialogTypes", VOICE_AT(DisabledDialogTypes),
                        "All the DT_ that should be disabled for this CoVoice");
    AddReflectedMember<bool>(list, "CompleteLineOnNoSoundInstance", VOICE_AT(CompleteLineOnNoSoundInstance),
                 "Complete line when active voice line has no sound instance.");
    AddReflectedMember<SoundCue>(list, "TextBubbleSound", VOICE_AT(TextBubbleSound), nullptr);
    AddReflectedMember<SoundCue>(list, "ChatterTextBubbleSound", VOICE_AT(ChatterTextBubbleSound), nullptr);
    AddReflectedMember<bool>(list, "PlayAudioCue", VOICE_AT(PlayAudioCue), "Whether the audio associated with a line should be played");
    AddReflectedMember<Name>(list, "PailBashSet", VOICE_AT(PailBashSet),
                 "To avoid making a SayUh file just for pailbash line, this is a hack just for HR to make setup "
                 "easier.  Make sure to set up DefaultSetResource -- that's where the code will look for the set.");
    AddReflectedMember<Name>(list, "ClownHonkSet", VOICE_AT(ClownHonkSet), nullptr);
    AddReflectedMember<EntityRef>(list, "ChatterTriggerVolume", VOICE_AT(ChatterTriggerVolume), nullptr);
}
#undef VOICE_AT

// The voice sits 1.5 units along the entity's own up axis, so an entity lying on its side speaks
// from beside its origin. Without a transform, position is left untouched.
bool CoVoice::GetVoicePosition(Entity* entity, vec3& position)
{
    CoTransform* transform = CoTransform::Find(entity);
    if (transform == nullptr)
        return false;
    position = transform->GetWorldPosition() + quat::Rotate(transform->GetWorldRotation(), vec3{0.0f, 1.5f, 0.0f});
    return true;
}

// True means the cue passed the checks, not that a sound exists, so callers must still resolve the
// handle. False covers an unresolved cue, a speaker without a position, no active players and a
// distance beyond the cutoff, such as 25 units against 20, compared as 625 > 400.
bool CoVoice::PlayVoiceCue(Entity* speaker, LineCode line, const SoundCue& cue, SoundHandle& handle)
{
    handle = SoundHandle();
    if (!ResolveCue(cue))
        return false;
    IVoiceGame& game = VoiceGame::Get();
    const bool local = speaker != nullptr && speaker == game.GetLocalPlayer();
    const SoundProperties* properties = Audio::FindCueEntry(cue);
    const LineCode* voiceLine = line.IsValid() ? &line : nullptr;
    if (properties == nullptr || !properties->Is3D)
    {
        if (local)
            handle = Audio::PlaySound(cue, -1, false, voiceLine);
        return true;
    }
    if (properties->HeadRelative)
    {
        if (local)
            handle = Audio::PlaySound3D(cue, -1, vec3{0.0f, 0.0f, 0.0f}, false, voiceLine);
        return true;
    }
    vec3 position;
    if (!GetVoicePosition(speaker, position))
        return false;
    const vec3 offset = position - Audio::GetListenerPosition();
    const float distanceSq = offset.x * offset.x + offset.y * offset.y + offset.z * offset.z;
    if (game.GetActivePlayerCount() == 0 || distanceSq > properties->CutoffRadius * properties->CutoffRadius)
        return false;
    if (local)
        handle = Audio::PlaySound3D(cue, -1, position, false, voiceLine);
    return true;
}

bool CoVoice::SayLine(LineCode line, s32 priority, s32 placement, const Name& anchor, const s32* pair,
                      bool* playedSilent, bool button, const vec2* offset)
{
    if (!line.IsValid())
        return false;
    if (VoiceGame::Get().IsCutscenePlaying() && priority <= kSLP_Death)
        return false;
    if (m_activeLine != nullptr)
    {
        if (priority < m_activeLine->priority)
            return false;
        StopActiveLine(true);
    }
    const LineCodeData* record = FindLineRecord(line);
    if (record == nullptr)
        return false;
    bool silent = false;
    const bool started = StartVoiceLine(record->GetSoundCue(), line, priority, HalfToFloat(record->volume), &silent);
    if (playedSilent != nullptr)
        *playedSilent = silent;
    // Cutscene lines show their bubble here even if no sound could be started. SpeakLine leaves
    // them out and shows the others after success, so a line does not get two bubbles.
    if (priority == kSLP_Cutscene)
        ShowTalkBubble(line, button, priority, placement, anchor, pair, SoundCue(), offset);
    return started;
}

bool CoVoice::SpeakLine(LineCode line, s32 priority, s32 placement, const Name& anchor, const s32* pair,
                        bool* playedSilent, const SoundCue& bubbleCue, bool button)
{
    const vec2 zero;
    if (!SayLine(line, priority, placement, anchor, pair, playedSilent, button, &zero))
        return false;
    if (priority != kSLP_Cutscene)
        ShowTalkBubble(line, button, priority, placement, anchor, pair, bubbleCue, &zero);
    return true;
}

bool CoVoice::StartVoiceLine(const SoundCue& cue, LineCode line, s32 priority, float volume, bool* playedSilent)
{
    // With audio off the call succeeds without making a VoiceLine, so there is no new active line
    // for a completion listener to attach to.
    if (!PlayAudioCue)
    {
        if (playedSilent != nullptr)
            *playedSilent = true;
        return true;
    }
    if (VoiceGame::Get().IsCutscenePlaying() && line.IsValid() && priority < kSLP_Cutscene)
        return false;
    if (!ResolveCue(cue) && line.IsValid())
        return false;
    // The old line must be gone before m_activeLine is overwritten below, or it would never be
    // freed and would stay in the shared list.
    if (m_activeLine != nullptr)
    {
        if (priority < m_activeLine->priority)
            return false;
        StopActiveLine(true);
    }
    SoundHandle handle;
    bool silent = true;
    if (PlayVoiceCue(GetOwner(), line, cue, handle))
    {
        if (SoundInstance* instance = handle.Resolve())
            instance->SetVolume(volume);
        else if (priority == kSLP_DamageHigh || priority == kSLP_ScriptHigh || priority == kSLP_Cutscene)
        {
            // A line that must be heard takes the sound of the first quieter line in start order;
            // that line itself stays active.
            const s32 below = priority == kSLP_DamageHigh ? kSLP_DamageLow + 1 : priority;
            // Stopping the quieter sound makes room, but the new cue is not retried here. The line
            // counts as neither silent nor started, so UpdateLine tries it again on the next
            // ticks. For kSLP_DamageHigh the other line may be at most kSLP_DamageLow; otherwise
            // any lower priority will do.
            for (VoiceLine* other : s_activeLines)
            {
                SoundInstance* playing = other->sound.Resolve();
                if (playing != nullptr && other->priority < below)
                {
                    (void)playing->Stop(false);
                    break;
                }
            }
        }
        silent = false;
    }
    if (playedSilent != nullptr)
        *playedSilent = silent;
    float length = Audio::GetCueLength(cue, line.IsValid() ? &line : nullptr);
    // A negative length or one above 90 seconds is replaced by 0. With the 0.1 added below, a 2
    // second cue lasts 2.1 and a rejected length 0.1.
    if (length < 0.0f || length > 90.0f)
        length = 0.0f;
    void* block = Memory::Alloc(sizeof(VoiceLine), MemoryTag::Voice);
    if (block == nullptr)
        return true; // the out-of-memory callback ran; the sound plays without a line
    // Built in place in a raw block, so DropActiveLine has to call the destructor by hand and
    // return the block through Memory::Free.
    VoiceLine* made = new (block) VoiceLine();
    made->line = line;
    made->cue = cue;
    made->sound = handle;
    made->priority = priority;
    made->duration = made->remaining = length + 0.1f;
    made->volume = volume;
    EntityRef::FromObject(GetOwner(), made->speaker);
    made->silent = silent;
    made->started = handle.Resolve() != nullptr;
    m_activeLine = made;
    s_activeLines.Add(made);
    return true;
}

void CoVoice::ShowTalkBubble(LineCode line, bool button, s32 priority, s32 placement, const Name& anchor,
                             const s32* pair, const SoundCue& bubbleCue, const vec2* offset)
{
    const LineCodeData* record = FindLineRecord(line);
    IVoiceGame& game = VoiceGame::Get();
    if (record == nullptr || !game.HasTalkBubbleDisplay())
        return;
    const SoundCue& sound = ResolveCue(bubbleCue) ? bubbleCue : TextBubbleSound;
    if (!game.IsInBattle() || button)
        (void)Audio::PlaySound(sound, -1, false, nullptr);
    const char* speaker = BubbleSpeakerName(record->GetCharacterOrEmpty());
    if (!s_ambientBubbles && !button && priority != kSLP_Cutscene)
        return;
    const vec2 given = offset != nullptr ? *offset : vec2();
    vec2 chosen = given;
    const bool givenZero = given.x == 0.0f && given.y == 0.0f;
    // The stored offset serves one bubble, and only when the caller gave none or zero. With (0,
    // 40) stored, a zero offset becomes (0, 40) and the store is cleared; a caller's own offset
    // leaves it for later.
    if (givenZero && (m_nextBubbleOffset.x != 0.0f || m_nextBubbleOffset.y != 0.0f))
    {
        chosen = m_nextBubbleOffset;
        m_nextBubbleOffset = vec2();
    }
    game.SetTalkBubble(record->GetTextOrEmpty(), speaker, GetOwner(), button, placement, anchor, pair, chosen);
}

// What the listeners need is copied first, because DropActiveLine frees the line. They are called
// last, with m_activeLine already null, so a listener can start a new line at once. With stopSound
// false a playing sound is left to run.
void CoVoice::StopActiveLine(bool stopSound)
{
    VoiceLine* line = m_activeLine;
    if (line == nullptr)
        return;
    if (SoundInstance* instance = line->sound.Resolve(); stopSound && instance != nullptr)
        (void)instance->Stop(true);
    Array<VoiceLineCompletedListener*> listeners(line->listeners);
    const LineCode code = line->line;
    const SoundCue cue = line->cue;
    DropActiveLine();
    Entity* speaker = GetOwner();
    for (VoiceLineCompletedListener* listener : listeners)
        listener->OnVoiceLineCompleted(code, cue, speaker);
}

// Neither tells listeners nor stops the sound. RemoveAt keeps the list in start order, which the
// search in StartVoiceLine depends on.
void CoVoice::DropActiveLine()
{
    VoiceLine* line = m_activeLine;
    if (line == nullptr)
        return;
    const s32 at = s_activeLines.Find(line);
    if (at >= 0)
        s_activeLines.RemoveAt(u32(at));
    m_activeLine = nullptr;
    line->~VoiceLine();
    Memory::Free(line);
}

// If the given line is not the active one, nothing is added and no callback will come, so call
// this after the line has started. A listener added twice is called twice.
void CoVoice::AddLineCompletedListener(LineCode line, VoiceLineCompletedListener* listener)
{
    if (m_activeLine != nullptr && m_activeLine->line == line && listener != nullptr)
        m_activeLine->listeners.Add(listener);
}

// The line holds bare pointers, so a listener must be removed before it is destroyed while the
// line is active. One entry goes per call, and the swap can change the calling order of the rest.
void CoVoice::RemoveLineCompletedListener(VoiceLineCompletedListener* listener)
{
    if (m_activeLine == nullptr)
        return;
    const s32 at = m_activeLine->listeners.Find(listener);
    if (at >= 0)
        m_activeLine->listeners.RemoveAtSwap(u32(at));
}

bool CoVoice::UpdateLine(VoiceLine& line, float dt)
{
    // A line without a sound gets further tries in its first 0.2 seconds, for example after
    // StartVoiceLine stopped a quieter one. With a duration of 2.1 and 1.95 remaining, 0.15 has
    // passed and it may still start.
    if (!line.started && !line.silent && line.sound.Resolve() == nullptr && line.duration - line.remaining < 0.2f)
    {
        SoundHandle handle;
        if (PlayVoiceCue(line.speaker.Get(), line.line, line.cue, handle))
            if (SoundInstance* instance = handle.Resolve())
            {
                line.sound = handle;
                line.started = true;
                instance->SetVolume(line.volume);
            }
    }
    line.remaining -= dt;
    // Both the time and the sound must be over. A sound that outlasts its estimate keeps the line
    // active, while a silent line ends with its timer.
    if (line.remaining > 0.0f)
        return false;
    return line.sound.Resolve() == nullptr;
}

void CoVoice::Tick(float dt)
{
    if (m_activeLine != nullptr)
    {
        SoundInstance* instance = m_activeLine->sound.Resolve();
        vec3 position;
        // Lets the sound follow a moving speaker. Head-relative cues are skipped, as they were
        // started at zero relative to the listener and a world position would misplace them.
        if (instance != nullptr && !IsHeadRelative(m_activeLine->cue) && GetVoicePosition(GetOwner(), position))
            instance->SetPosition(position);
        const bool done = UpdateLine(*m_activeLine, dt);
        if (done || (CompleteLineOnNoSoundInstance && instance == nullptr))
            StopActiveLine(false);
    }
    ApplyPendingChatterSet();
}

void CoVoice::StopSpeaking(bool stopSound)
{
    if (m_activeLine != nullptr)
        StopActiveLine(stopSound);
    if (DialogSetState* playing = GetPlayingSet())
        CompleteSet(playing);
    IVoiceGame& game = VoiceGame::Get();
    Entity* owner = GetOwner();
    // Clears the bubble only if it belongs to this entity, so silencing one character does not
    // wipe another's text.
    if (owner != nullptr && game.GetTalkBubbleEntity() == owner)
    {
        const s32 pair[2] = {0, 0};
        game.SetTalkBubble(nullptr, nullptr, owner, true, 0, Name(), pair, vec2());
    }
    GoIdle();
}


const Array<VoiceLine*>& CoVoice::GetActiveLines() { return s_activeLines; }
// One switch for all voices: CoTalkingBase turns it off for a talk and on when the interaction
// ends. Button and cutscene bubbles ignore it.
void CoVoice::SetAmbientBubbles(bool on) { s_ambientBubbles = on; }
bool CoVoice::GetAmbientBubbles() { return s_ambientBubbles; }
