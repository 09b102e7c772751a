/*
 * Runs the single music player kept in the shared audio state: a current set and state, a
 * requested state, and the playing and fading pieces. SetCurrent and GotoState leave a request;
 * Update, called with the elapsed seconds, decides when it may take effect, makes it the current
 * state and calls StartState, which fades the old piece and plays the new cue. Once a piece has
 * ended and its interval has run out, Update repeats a looping state or lets ChooseSuccessor
 * request the next.
 */
#include "audio/Audio.h"
#include "audio/AudioState.h"
#include "audio/MusicSet.h"
#include "audio/SoundProperties.h"
#include "core/Random.h"

#include <cfloat>
#include <cmath>

namespace
{
MusicPlayerState& Player() { return Audio::State().music; }

// Looked up afresh on each call; null when there is no set, no current state or no such name in
// the set. The pointer leads into the set's storage, so it should not be kept.
const MusicState* CurrentState()
{
    const MusicPlayerState& m = Player();
    return MusicSet::FindState(m.set, m.state);
}

// Uniform in [a, b) for a < b; a itself otherwise.
float DrawInRange(const Range<float>& range)
{
    // Drawn before the range is checked, so each call uses up exactly one random number even for
    // an empty range.
    const u32 draw = Audio::State().random.NextUInt32();
    if (!(range.max > range.min))
        return range.min;
    // For a range of 2 to 6, a draw of 2147483648 is half of the span and gives 4. Rounding to
    // float can land on max, which the next line steps back below.
    const float value = float(double(range.min) + double(range.max - range.min) * (double(draw) / 4294967296.0));
    return value < range.max ? value : std::nextafter(range.max, range.min);
}

// The state after `from` in the table's slot order, wrapping: the first eligible state for a
// sequence, the n-th for a random set. None when no state is eligible.
Name ChooseSuccessor(const MusicSet& set, const Name& from)
{
    const HashTable<Name, MusicState>& states = set.MusicStates;
    const u32 size = states.Size();
    u32 eligible = 0;
    s32 start = -1;
    for (auto it = states.begin(); it != states.end(); ++it)
    {
        if (!it->value.ExcludeFromRandom)
            ++eligible;
        if (it->key == from)
            start = it.Index();
    }
    // Without this return the walk below would never find a state to stop at.
    if (eligible == 0 || size == 0)
        return Name();
    u32 wanted = 1;
    if (set.RandomMusicStates)
        wanted = Audio::State().random.NextUInt32() % states.Count() + 1;
    // An unknown or empty `from` starts at the last slot, so the first step wraps to slot 0: with
    // 8 slots, (7 + 1) % 8 is 0.
    u32 slot = start < 0 ? size - 1 : u32(start);
    // Ends because at least one eligible state exists and each lap passes it, counting `wanted`
    // down. When `from` is the only eligible state, it is its own successor.
    while (true)
    {
        slot = (slot + 1) % size;
        const auto& entry = states.Slot(slot);
        if ((entry.link & HashTable<Name, MusicState>::kUsed) == 0 || entry.value.ExcludeFromRandom)
            continue;
        if (--wanted == 0)
            return entry.key;
    }
}

// The phase of t within the first marker gap (m[i], m[i + stride]) that encloses it, or 0.
float MarkerPhase(const Array<float>& markers, float t, u32 stride)
{
    // With markers at 0, 0.5 and 1 and a stride of 1, t = 0.6 lies in the second gap and gives
    // 0.2. A time exactly on a marker, or past the last gap, gives 0. A stride of 4 needs at least
    // five markers.
    for (u32 i = 0; i + stride < markers.Count(); i += stride)
        if (markers[i] < t && t < markers[i + stride])
            return (t - markers[i]) / (markers[i + stride] - markers[i]);
    return 0.0f;
}

// The tempo fallback: Tempo is in beats per minute, a measure is four beats.
float TempoPhase(float t, float beatsPerLength)
{
    const MusicState* state = CurrentState();
    if (state == nullptr || state->Tempo == 0)
        return 0.0f;
    // At a Tempo of 120 a beat lasts 0.5 seconds and a measure 2. With a LeadInTime of 1, t = 2.25
    // is 1.25 seconds in: half way through a beat, and 0.625 of a measure.
    const float length = beatsPerLength * 60.0f / float(state->Tempo);
    if (!(length > 0.0f))
        return 0.0f;
    return std::fmod(t - state->LeadInTime, length) / length;
}

float Phase(bool measure)
{
    const SoundInstance* instance = Player().handle.Resolve();
    if (instance == nullptr)
        return 0.0f;
    const float t = instance->GetPositionSeconds();
    Array<float> markers(MemoryTag::Sound);
    instance->GetMarkerTimes(markers);
    // Markers in the sound take precedence over the tempo, but only from three upwards.
    if (markers.Count() >= 3)
        return measure ? MarkerPhase(markers, t, 4) : MarkerPhase(markers, t, 1);
    return TempoPhase(t, measure ? 4.0f : 1.0f);
}

bool TransitionPointReached(const MusicPlayerState& m)
{
    const MusicState* state = CurrentState();
    const SoundInstance* instance = m.handle.Resolve();
    if (state == nullptr || state->TransitionRule == kMTR_Anytime || state->Tempo == 0 || instance == nullptr)
        return m.transitionCountdown <= 0.0f;
    const MusicSet* set = MusicSet::Get(m.set);
    // Both the lead-in and the minimum time must have passed. A forced GotoState lifts timeInState
    // above any minimum, yet still waits for the lead-in and for the beat or measure.
    if (instance->GetPositionSeconds() <= state->LeadInTime ||
        (set != nullptr && set->MinTimeBetweenStates >= m.timeInState))
        return false;
    // A phase below 0.1 is the short window after a boundary: at 120 beats per minute, 0.05
    // seconds of a beat or 0.2 of a measure. An update outside the window waits for a later one.
    switch (state->TransitionRule)
    {
    case kMTR_OnBeat:
        return Music::GetBeatPhase() < 0.1f;
    case kMTR_OnMeasure:
        return Music::GetMeasurePhase() < 0.1f;
    default:
        return m.transitionCountdown <= 0.0f;
    }
}
// Stops the playing piece; one let fade becomes the fading piece.
void FadeOut(MusicPlayerState& m, bool immediate)
{
    // Only the latest fading piece is remembered, so StopFade can no longer reach one that was
    // fading before it.
    if (SoundInstance* playing = m.handle.Resolve())
    {
        (void)playing->Stop(immediate);
        if (!immediate)
            m.fading = m.handle;
    }
    m.handle = SoundHandle();
}
} // namespace

namespace Music
{
void StopFade()
{
    MusicPlayerState& m = Player();
    if (SoundInstance* fading = m.fading.Resolve())
        (void)fading->Stop(true);
    m.fading = SoundHandle();
}

void SetCurrent(RsRef<MusicSet> set, bool ambient, bool immediate)
{
    MusicPlayerState& m = Player();
    // Any invalid reference becomes the default one, so clearing the music twice counts as no
    // change.
    if (!set.IsValid())
        set = RsRef<MusicSet>();
    // Setting the same set again leaves everything alone, the ambient flag included.
    if (set == m.set)
        return;
    m.ambient = ambient;
    FadeOut(m, immediate);
    m.state = Name();
    m.requested = Name();
    m.timeInState = m.transitionCountdown = m.nextStateCountdown = 0.0f;
    m.set = set;
    static const Name s_normal = Name::Intern("Normal", Name::KeepText);
    // Only requested here; Update starts it. A set without this state stays silent until
    // GotoState, or until Update picks a successor for a sequence or random set.
    if (MusicSet::FindState(set, s_normal) != nullptr)
        m.requested = s_normal;
}

void SetCurrent(u32 musicSet, bool ambient, bool immediate)
{
    SetCurrent(RsRef<MusicSet>(RsHandle(musicSet)), ambient, immediate);
}

u32 GetCurrent()
{
    const RsRef<MusicSet>& set = Player().set;
    return set.IsValid() ? set.GetWord() : 0u;
}

RsRef<MusicSet> GetCurrentSet() { return Player().set; }
bool IsAmbient() { return Player().ambient; }
const Name& GetCurrentState() { return Player().state; }
const Name& GetRequestedState() { return Player().requested; }

void GotoState(const Name& state, bool force)
{
    MusicPlayerState& m = Player();
    // An earlier request survives when the new one names the current state or an unknown one.
    if (state == m.state || MusicSet::FindState(m.set, state) == nullptr)
        return;
    if (force)
        m.timeInState = FLT_MAX;
    m.requested = state;
    m.transitionCountdown = 0.0f;
}

void Update(float step)
{
    MusicPlayerState& m = Player();
    m.timeInState += step;
    m.nextStateCountdown -= step;
    if (m.handle.Resolve() == nullptr && m.nextStateCountdown <= 0.0f)
    {
        const MusicState* state = CurrentState();
        // A repeat does not reset timeInState, so the minimum time keeps counting across loops.
        if (state != nullptr && state->Loops)
            StartState();
        else if (m.requested.IsEmpty())
        {
            const MusicSet* set = MusicSet::Get(m.set);
            if (set != nullptr && (set->SequenceMusicStates || set->RandomMusicStates))
                m.requested = ChooseSuccessor(*set, m.state);
        }
    }
    if (m.requested.IsEmpty())
        return;
    m.transitionCountdown -= step;
    if (!TransitionPointReached(m))
        return;
    m.state = m.requested;
    m.requested = Name();
    m.timeInState = m.transitionCountdown = 0.0f;
    StartState();
}

void StartState()
{
    MusicPlayerState& m = Player();
    if (!m.set.IsValid() || m.state.IsEmpty())
        return;
    FadeOut(m, false);
    const MusicState* state = CurrentState();
    if (state == nullptr)
    {
        // Leaves the countdown at zero, so the next Update may already choose another state.
        m.nextStateCountdown = 0.0f;
        return;
    }
    // Copied before anything else may touch the set's storage.
    const Range<float> loopPoints = state->LoopPoints;
    const Range<float> loopInterval = state->LoopInterval;
    m.cue = state->MusicCue;
    m.handle = Audio::PlaySound3D(m.cue, -1, vec3{0.0f, 0.0f, 0.0f}, false, nullptr);
    if (SoundInstance* started = m.handle.Resolve())
    {
        started->flags |= SoundInstance::kUnloadOnSilence;
        if (loopPoints.max > loopPoints.min)
            started->SetLoopPoints(loopPoints.min, loopPoints.max);
    }
    // A cue of 60 seconds with a LoopInterval of 5 to 10 gives 65 to just under 70 seconds, so the
    // interval is the silence between two pieces.
    m.nextStateCountdown = Audio::GetCueLength(m.cue, nullptr) + DrawInRange(loopInterval);
}

float GetBeatPhase() { return Phase(false); }
float GetMeasurePhase() { return Phase(true); }

void SetParameter(const Name& parameter, float value)
{
    SoundInstance* instance = Player().handle.Resolve();
    const SoundProperties* properties = instance != nullptr ? Audio::FindCueEntry(instance->cue) : nullptr;
    if (properties == nullptr)
        return;
    const s32 index = properties->Params.FindIndex(parameter);
    if (index != -1)
        instance->SetParameter(&index, value);
}

// Zero also means that nothing plays; IsPlaying tells the two apart.
float GetTime()
{
    const SoundInstance* instance = Player().handle.Resolve();
    return instance != nullptr ? instance->GetPositionSeconds() : 0.0f;
}

bool IsPlaying() { return Player().handle.Resolve() != nullptr; }

void SetLoopPoints(float start, float end)
{
    if (SoundInstance* instance = Player().handle.Resolve())
        instance->SetLoopPoints(start, end);
}
} // namespace Music
