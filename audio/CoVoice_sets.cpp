/*
 * Runs the dialogue sets of a voice: it decides whether a requested set may take over, picks the
 * set's lines and queues each with its pauses as actions of the PlaySequence state. Requests come
 * through PlayDialogType, PlayDialogSet or the chatter calls, which write m_currentSet and then
 * switch the state machine. PlaySequence keeps its own copy in setName, so a difference between
 * the two tells Tick that another set has taken over. Think then chooses between a further line, a
 * return to chatter and going idle. CompleteSet closes a set by telling its listeners and applying
 * the accomplishments gathered by StartLine.
 */
#include "audio/CoVoice.h"

#include "anim/blend/BlendStack.h"
#include "anim/component/CoSkeleton.h"
#include "audio/Audio.h"
#include "audio/DialogSets.h"
#include "audio/SayLineAction.h"
#include "audio/VoiceGame.h"
#include "audio/VoiceSettings.h"
#include "core/Quat.h"
#include "core/Random.h"
#include "reflection/RTTIPrototype.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/GameplayMessages.h"
#include "sim/SimWorld.h"
#include "sim/SleepAction.h"
#include "sim/StateMachine.h"
#include "ui/localization/LineCodeManager.h"

#include <cfloat>
#include <cmath>
#include <utility>

QUILL_RTTI_DEFINE(CoVoice::BaseState, LW::State, MemoryTag::Voice, nullptr, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoVoice::Idle, CoVoice::BaseState, MemoryTag::Voice, RTTICreate<CoVoice::Idle>, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoVoice::PlaySequence, CoVoice::BaseState, MemoryTag::Voice, RTTICreate<CoVoice::PlaySequence>,
                  nullptr, nullptr)

namespace
{
// Pauses up to this length add no SleepAction. It is also the width of the range built from a
// line's own PreLinePause, so a PreLinePause of 0 gives 0 to 0.00001 and never sleeps.
constexpr float kNoPause = 0.00001f;
// The blend layer of the body animations that lines leave playing.
constexpr u32 kLeftAnimationLayer = 21;
HashTable<Name, float> s_lastStarted(MemoryTag::Voice);
bool s_pauseNonScripted = false;

// A missing key yields -FLT_MAX, which makes the sum in TrySwitchToSet hugely negative. A key that
// was never started, or has no interval, therefore passes that check.
float LookupTime(const HashTable<Name, float>& table, const Name& key)
{
    const float* value = table.Find(key);
    return value != nullptr ? *value : -FLT_MAX;
}

// True for an empty list, so a line without ShowLineWhen names is not held back by it.
bool AllHeld(const Array<Name>& names)
{
    for (const Name& name : names)
        if (!VoiceGame::Get().HasQuestAccomplishment(name))
            return false;
    return true;
}

// False for an empty list, so callers must test the count first when an empty list means no
// condition.
bool AnyHeld(const Array<Name>& names)
{
    for (const Name& name : names)
        if (VoiceGame::Get().HasQuestAccomplishment(name))
            return true;
    return false;
}

// Matches the exact type, not derived ones, and accepts a null machine, so callers need not check
// that one exists.
template <class S>
S* FindState(StateMachine* machine)
{
    if (machine == nullptr)
        return nullptr;
    for (LW::State* state : machine->GetStates())
        if (state->GetType() == S::StaticType())
            return static_cast<S*>(state);
    return nullptr;
}
} // namespace

void CoVoice::Idle::OnEnter() { GetOwner<CoVoice>()->m_currentSet = Name(); }

// Takes over m_currentSet, so whoever switches to this state must write that field first. The
// first line is queued here rather than in Think.
void CoVoice::PlaySequence::OnEnter()
{
    CoVoice* voice = GetOwner<CoVoice>();
    setName = voice->m_currentSet;
    finished = false;
    postSetPauseStarted = false;
    if (DialogSetState* state = voice->m_sets.Find(setName))
    {
        ResetForPlay(*state);
        (void)voice->PlayNextLine(*state);
    }
}

void CoVoice::PlaySequence::OnExit()
{
    setName = Name();
    for (EntityRef& speaker : leftAnimation)
    {
        Entity* entity = speaker.Get();
        CoSkeleton* skeleton = entity ? entity->GetComponent<CoSkeleton>() : nullptr;
        BlendStack* layers = skeleton ? skeleton->GetBlendStack() : nullptr;
        // Layer 21 exists only when the stack holds at least 22 layers.
        if (layers && layers->GetLayerCount() >= kLeftAnimationLayer + 1)
            layers->FadeOutLayer(kLeftAnimationLayer, 0.1f);
    }
    leftAnimation.Resize(0);
}

void CoVoice::PlaySequence::Tick(float dt)
{
    (void)dt;
    CoVoice* voice = GetOwner<CoVoice>();
    if (voice->m_currentSet != setName)
    {
        // The old set's queued pauses and lines must go before the new set queues its own.
        // CompleteSet comes before setName is refreshed, so a listener that picks yet another set
        // in its callback has that choice adopted here.
        GetStateMachine()->GetRootAction().ClearSubActions();
        if (DialogSetState* old = voice->m_sets.Find(setName))
            voice->CompleteSet(old);
        setName = voice->m_currentSet;
        finished = false;
        if (DialogSetState* next = voice->m_sets.Find(setName))
        {
            ResetForPlay(*next);
            // A chatter set gets no immediate first line here; Think queues it.
            if (setName != voice->m_chatterSet)
                (void)voice->PlayNextLine(*next);
        }
    }
    if (finished)
        voice->GoIdle();
}

void CoVoice::PlaySequence::Think(float dt)
{
    (void)dt;
    CoVoice* voice = GetOwner<CoVoice>();
    DialogSetState* state = voice->m_sets.Find(setName);
    if (state == nullptr || state->set == nullptr)
    {
        finished = true;
        return;
    }
    const DialogSet& set = *state->set;
    const bool sayAll = set.HasFlag(DialogSet::kReadSequentially) && set.HasFlag(DialogSet::kSayAllLinesInSet);
    // Only a say-all sequence with lines left, or the chatter set, goes on past this test. Any
    // other set has already queued its single line from OnEnter or Tick, so it ends here: back to
    // chatter if that is running, otherwise a closing pause on the first pass and idle on the
    // next.
    if (!(sayAll && !state->exhausted) && setName != voice->m_chatterSet)
    {
        if (!voice->m_chatterStopped && !voice->m_chatterSet.IsEmpty())
        {
            voice->CompleteSet(state);
            if (voice->m_currentSet != setName)
            {
                finished = true; // a listener chose another set
                return;
            }
            // Both names change together, so Tick sees no difference and does not complete the old
            // set a second time.
            voice->m_currentSet = setName = voice->m_chatterSet;
            state = voice->m_sets.Find(setName);
            if (state == nullptr || state->set == nullptr)
            {
                finished = true;
                return;
            }
            ResetForPlay(*state);
            voice->QueuePause(1.0f);
        }
        else if (!postSetPauseStarted)
        {
            postSetPauseStarted = true;
            voice->QueuePause(voice->RandomIn(set.PostSetPauseRange));
            return;
        }
        else
        {
            finished = true;
            // Idle is requested before the listeners run, so a set that a listener starts is not
            // overridden by this switch. The state pointer was looked up earlier and does not
            // depend on setName, which OnExit empties.
            voice->GoIdle();
            voice->CompleteSet(state);
            return;
        }
    }
    // nextAllowedTime comes from a separate random draw, so it may still lie ahead after the
    // queued pause has run out; another pause is then put before the line.
    if (voice->WorldTime() < state->nextAllowedTime)
        voice->QueuePause(voice->RandomIn(state->set->PostLinePauseRange));
    (void)voice->PlayNextLine(*state);
}

// Adds only the states that are missing, so it can be called repeatedly, as SwitchTo does before
// every change.
void CoVoice::EnsureStates()
{
    StateMachine* machine = GetOrCreateStateMachine();
    if (FindState<Idle>(machine) == nullptr)
        machine->AddState(new Idle());
    if (FindState<PlaySequence>(machine) == nullptr)
        machine->AddState(new PlaySequence());
}

// Any type other than Idle leads to PlaySequence.
void CoVoice::SwitchTo(const RTTIType* type)
{
    EnsureStates();
    StateMachine* machine = GetOwnStateMachine();
    LW::State* target = type == Idle::StaticType() ? static_cast<LW::State*>(FindState<Idle>(machine))
                                                   : static_cast<LW::State*>(FindState<PlaySequence>(machine));
    machine->ChangeState(target);
}

void CoVoice::GoIdle() { SwitchTo(Idle::StaticType()); }

void CoVoice::OnAttached()
{
    EnsureStates();
    // The reaction resource is set before any Load. A fixed ReactionsResource wins over the random
    // pick, and the count test keeps the modulo from dividing by zero.
    if (ReactionsResource.IsValid())
        m_sets.SetReactionResource(ReactionsResource);
    else if (PickAReactionsResource.Count() != 0)
        m_sets.SetReactionResource(
            PickAReactionsResource[GetRandomGenerator(this).NextUInt32() % PickAReactionsResource.Count()]);
    // When delayed loading is allowed, the table is loaded by the first PlayDialogType request
    // that needs it.
    if (!AllowDelayedReactionLoad)
        m_sets.Load();
    if (Entity* volume = ChatterTriggerVolume.Get(); volume != nullptr && !m_watchingVolume)
        m_watchingVolume = VoiceGame::Get().WatchTriggerVolume(volume, this);
    // The default set only becomes the chatter set here; it starts to play through StartChatter,
    // for instance when somebody enters the watched volume.
    if (!DefaultSet.IsEmpty() && DefaultSetResource.IsValid() && m_sets.Add(DefaultSetResource, DefaultSet) != nullptr)
        SetChatterSet(DefaultSet);
    GoIdle();
}

void CoVoice::OnDetached()
{
    // The active line ends first, so its listeners are told while the sets are still loaded.
    // Queued actions are cleared before the unload as well.
    if (m_activeLine != nullptr)
        StopActiveLine(true);
    if (StateMachine* machine = GetOwnStateMachine())
        machine->GetRootAction().ClearSubActions();
    m_sets.Unload();
}

void CoVoice::OnMessageReceived(Message& message)
{
    if (RTTIType::IsKindOf(message.GetType(), KilledMessage::StaticType()))
        StopChatter();
}

// Without an owner or a world the time is 0, so the interval and pause checks still have a number
// to compare.
float CoVoice::WorldTime() const
{
    const Entity* owner = GetOwner();
    return owner != nullptr && owner->GetWorld() != nullptr ? float(owner->GetWorld()->GetTime()) : 0.0f;
}

// Scales a 32-bit value to the range 0 to 1. The very highest values round up to exactly 1 when
// narrowed to float.
float CoVoice::RandomUnit() const
{
    return float(double(GetRandomGenerator(this).NextUInt32()) / 4294967296.0);
}

// Linear between the two ends: a unit value of 0.25 in the range 2 to 4 gives 2.5.
float CoVoice::RandomIn(const Range<float>& range) const { return range.min + (range.max - range.min) * RandomUnit(); }

void CoVoice::QueuePause(float seconds)
{
    // Written as a negated comparison so that NaN is refused too.
    if (!(seconds > kNoPause))
        return;
    if (auto* state = static_cast<BaseState*>(FindState<PlaySequence>(GetOwnStateMachine())))
        state->AddAction(new SleepAction(seconds));
}

// Clears the exhausted mark and, for an ordered set, rewinds the index. With kPreserveIndex and
// more than one line the index stays, so the next run continues after the last line spoken. Plays
// already used up are not given back.
void CoVoice::ResetForPlay(DialogSetState& state)
{
    state.exhausted = false;
    const DialogSet* set = state.set;
    if (set != nullptr && set->HasFlag(DialogSet::kReadSequentially) &&
        (!set->HasFlag(DialogSet::kPreserveIndex) || set->Lines.Count() <= 1))
        state.currentIndex = DialogSetState::kNoIndex;
}

bool CoVoice::LineAvailable(const DialogLine& line) const
{
    if (!AllHeld(line.ShowLineWhen) || (line.ShowLineWhenAny.Count() != 0 && !AnyHeld(line.ShowLineWhenAny)))
        return false;
    // Every hide list that has names must match. With HideLineWhen {A, B} and HideLineWhenAny {C},
    // holding A and B alone leaves the line visible; holding C as well hides it. Two empty lists
    // never hide a line.
    const bool hidden = (line.HideLineWhen.Count() != 0 || line.HideLineWhenAny.Count() != 0) &&
                        (line.HideLineWhen.Count() == 0 || AllHeld(line.HideLineWhen)) &&
                        (line.HideLineWhenAny.Count() == 0 || AnyHeld(line.HideLineWhenAny));
    return !hidden;
}

// Returns the next playable line after currentIndex, or -1, and uses up one of its plays. It skips
// spent lines and lines whose conditions fail.
s32 CoVoice::NextLineInOrder(DialogSetState& state)
{
    Array<DialogSetState::LineState>& lines = state.GetLineStates();
    const u32 count = lines.Count();
    const u32 from = state.currentIndex == DialogSetState::kNoIndex ? 0u : u32(state.currentIndex) + 1;
    if (state.set->HasFlag(DialogSet::kSayAllLinesInSet))
    {
        bool any = false;
        for (u32 i = from; i < count && !any; ++i)
            any = lines[i].playsLeft != 0;
        if (!any)
            return -1;
    }
    // Indices are stored in a u8 and kNoIndex is reserved for none, so the search stops before
    // that value.
    for (u32 i = from; i < count && i < DialogSetState::kNoIndex; ++i)
    {
        if (lines[i].playsLeft == 0 || !LineAvailable(*lines[i].line))
            continue;
        state.lastChosenIndex = u8(i);
        // A negative count means unlimited plays and is left alone; zero means spent.
        if (lines[i].playsLeft > 0)
            --lines[i].playsLeft;
        state.currentIndex = u8(i);
        // Picking the last line marks the set exhausted although that line is still to be spoken.
        // With three lines and currentIndex 1, the search starts at 2, returns 2 and resets the
        // index, so Think ends the set on its next pass.
        if (i + 1 == count)
        {
            state.currentIndex = DialogSetState::kNoIndex;
            state.exhausted = true;
        }
        return s32(i);
    }
    state.exhausted = true;
    state.currentIndex = state.lastChosenIndex = DialogSetState::kNoIndex;
    return -1;
}

s32 CoVoice::ChooseLineByWeight(DialogSetState& state)
{
    Array<DialogSetState::LineState>& lines = state.GetLineStates();
    const u32 count = lines.Count() < DialogSetState::kNoIndex ? lines.Count() : DialogSetState::kNoIndex;
    // The line chosen last time is left out to avoid a repeat, unless it is the only line in the
    // set.
    auto available = [&](u32 i)
    {
        return lines[i].playsLeft != 0 && (count == 1 || i != state.lastChosenIndex) && LineAvailable(*lines[i].line);
    };
    u32 sum = 0;
    for (u32 i = 0; i < count; ++i)
        if (available(i))
            sum += lines[i].line->Weight;
    if (sum == 0)
        return -1;
    // Walks the weights until the random value drops below zero. With weights 1 and 3 the sum is
    // 4; a unit value of 0.5 gives r = 2, which becomes 1 after the first line and -2 after the
    // second, so the second is chosen. A weight of 0 is never chosen.
    s64 r = s64(std::floor(double(RandomUnit()) * double(sum)));
    for (u32 i = 0; i < count; ++i)
    {
        if (!available(i))
            continue;
        r -= lines[i].line->Weight;
        if (r < 0)
        {
            state.lastChosenIndex = u8(i);
            return s32(i);
        }
    }
    return -1;
}

// Queues one line with its pauses; false means no line was chosen and nothing was queued.
bool CoVoice::PlayNextLine(DialogSetState& state)
{
    if (state.set == nullptr)
        return false;
    s32 chosen = -1;
    if (state.set->HasFlag(DialogSet::kReadSequentially))
    {
        chosen = NextLineInOrder(state);
        // After the last line the index is back to kNoIndex, so there is nothing further to
        // preload.
        if (chosen >= 0 && state.currentIndex != DialogSetState::kNoIndex &&
            state.set->HasFlag(DialogSet::kSayAllLinesInSet))
            PreloadNextLine(state);
    }
    else
    {
        chosen = ChooseLineByWeight(state);
        if (chosen >= 0)
        {
            // ChooseLineByWeight does not use up a play, unlike NextLineInOrder, so it is done
            // here.
            state.currentIndex = u8(chosen);
            DialogSetState::LineState& entry = state.GetLineStates()[u32(chosen)];
            if (entry.playsLeft > 0)
                --entry.playsLeft;
        }
    }
    if (chosen < 0)
        return false;
    StartLine(state, state.set->Lines[u32(chosen)]);
    // Must follow StartLine, which queues the pause before the line and the line itself; actions
    // are added in the order they should run.
    QueuePause(RandomIn(state.set->PostLinePauseRange));
    return true;
}

void CoVoice::PreloadNextLine(DialogSetState& state)
{
    const Array<DialogSetState::LineState>& lines = state.GetLineStates();
    // Show and hide conditions are not tested here, so NextLineInOrder may still skip the
    // preloaded line when its turn comes.
    for (u32 i = u32(state.currentIndex) + 1; i < lines.Count(); ++i)
    {
        if (lines[i].playsLeft <= 0)
            continue; // spent, or without limit (not worth holding in the cache)
        const DialogLine& line = *lines[i].line;
        // A line-code line without a cue of its own speaks its record's voice cue.
        SoundCue cue = line.SoundCueName;
        if (cue.GetName().IsEmpty() && line.Line.IsValid())
            if (const LineCodeData* record =
                    LineCodeManager::Get() ? LineCodeManager::Get()->GetLine(line.Line) : nullptr)
                cue = record->GetSoundCue();
        Audio::PreloadVoice(cue, line.Line);
        return;
    }
}

void CoVoice::StartLine(DialogSetState& state, const DialogLine& line)
{
    const DialogSet& set = *state.set;
    // Counted from the moment of queueing, not from the end of the line: at time 10 with a drawn
    // pause of 3, the set may not be started again before 13. TrySwitchToSet and Think both read
    // it.
    state.nextAllowedTime = WorldTime() + RandomIn(set.PostLinePauseRange);
    Entity* speaker = GetOwner();
    IVoiceGame& game = VoiceGame::Get();
    // A line may belong to another character. The voice's owner speaks it only if its prototype
    // derives from the named one; otherwise an entity of that prototype is looked up.
    if (!line.OwnerProtoName.IsEmpty() &&
        !RTTIPrototype::DerivesFrom(speaker->GetPrototypeName(), line.OwnerProtoName))
        speaker = game.FindEntityOfPrototype(line.OwnerProtoName);
    // A speaker without a voice ends the line here: nothing is queued and its accomplishments are
    // not collected.
    if (CoVoice::Find(speaker) == nullptr)
        return;
    // A PreLinePause of zero or more replaces the set's range; a negative one means the set's
    // range applies.
    Range<float> before = line.PreLinePause >= 0.0f ? Range<float>{line.PreLinePause, line.PreLinePause + kNoPause}
                                                     : set.PreLinePauseRange;
    if (before.max < before.min)
        std::swap(before.min, before.max);
    QueuePause(RandomIn(before));
    s32 placement = line.PlacementHint;
    // When the first player answers in someone else's set and the line gives no hint, the side
    // follows the sign of the player's y rotation. Without a transform the placement stays
    // kSLPH_NONE.
    if (placement == kSLPH_NONE && speaker != GetOwner() && speaker == game.GetFirstPlayer())
        if (CoTransform* transform = CoTransform::Find(speaker))
            placement = quat::ToEuler(transform->GetWorldRotation()).y > 0.0f ? kSLPH_LEFT : kSLPH_RIGHT;
    SoundCue bubble;
    if (line.Line.IsValid() && !m_chatterStopped)
    {
        s32 systemId = -1;
        if (Audio::ResolveCue(ChatterTextBubbleSound, systemId))
            bubble = ChatterTextBubbleSound;
    }
    // A line without its own lip-flap takes the voice's generic one, which loops for as long as
    // the line lasts.
    RsRef<AnimResource> head = line.LipsyncAnim;
    const bool headFromVoice = !head.IsValid();
    if (headFromVoice)
        head = CoVoice::Find(speaker)->GenericLipsyncAnim;
    const s32 bodyLayer = s32(line.BodyAnimPriorityByte);
    const s32 headLayer = s32(line.FaceAnimPriorityByte);
    // The action goes into this voice's sequence even when another entity speaks, so one queue
    // paces the whole exchange.
    if (PlaySequence* playing = FindState<PlaySequence>(GetOwnStateMachine()))
    {
        EntityRef ref;
        EntityRef::FromObject(speaker, ref);
        // Each speaker is recorded once; OnExit uses the list to fade the layer out.
        if (line.BodyAnim.IsValid() && line.LeaveBodyAnim && playing->leftAnimation.Find(ref) < 0)
            playing->leftAnimation.Add(ref);
        const vec2 noOffset{0.0f, 0.0f};
        if (line.Line.IsValid())
            playing->AddAction(new SayLineAction(speaker, line.Line, s32(set.GetLinePriority()), placement, Name(),
                                                 noOffset, !set.HasFlag(DialogSet::kFinishLine),
                                                 line.TransitionBodyAnim, line.BodyAnim, head, headFromVoice,
                                                 line.LeaveBodyAnim, bubble, bodyLayer, headLayer));
        else
            playing->AddAction(new SayLineAction(speaker, line.SoundCueName, s32(set.GetLinePriority()), placement,
                                                 Name(), noOffset, line.TransitionBodyAnim, line.BodyAnim, head,
                                                 headFromVoice, line.LeaveBodyAnim, headLayer, bodyLayer));
    }
    // Collected when the line is queued and applied only by CompleteSet, which also runs when
    // another set takes over.
    for (const Name& name : line.AddQuestAccomplishments)
        state.accomplishmentsToAdd.Add(name);
    for (const Name& name : line.RemoveQuestAccomplishments)
        state.accomplishmentsToRemove.Add(name);
}

void CoVoice::CompleteSet(DialogSetState* state)
{
    if (state == nullptr)
        return;
    const Name name = state->name;
    // Works on a copy of the list, so a listener can add or remove listeners during its callback
    // without disturbing the loop.
    Array<DialogSetCompletedListener*> listeners(state->GetListeners());
    for (DialogSetCompletedListener* listener : listeners)
        listener->OnDialogSetCompleted(name);
    IVoiceGame& game = VoiceGame::Get();
    for (const Name& accomplishment : state->accomplishmentsToAdd)
        if (!game.HasQuestAccomplishment(accomplishment))
            game.AddQuestAccomplishment(accomplishment);
    // Removals follow additions, so a name in both lists ends up removed. Both lists are then
    // emptied, or the next run would apply them again.
    for (const Name& accomplishment : state->accomplishmentsToRemove)
        game.RemoveQuestAccomplishment(accomplishment);
    state->accomplishmentsToAdd.Resize(0);
    state->accomplishmentsToRemove.Resize(0);
}

DialogSetState* CoVoice::GetPlayingSet()
{
    StateMachine* machine = GetOwnStateMachine();
    PlaySequence* playing = FindState<PlaySequence>(machine);
    if (machine == nullptr || playing == nullptr || machine->GetCurrentState() != playing)
        return nullptr;
    // Uses setName, the set the state has adopted, because m_currentSet can already name the next
    // one.
    return m_sets.Find(playing->setName);
}

bool CoVoice::TrySwitchToSet(DialogSetState* state, const Name& key, bool byType)
{
    if (state == nullptr || state->set == nullptr)
        return false;
    const float now = WorldTime();
    // The bound is inclusive: started at 100 with an interval of 30, the key is refused up to and
    // including 130.
    if (now <= LookupTime(s_lastStarted, key) + LookupTime(VoiceSettings::GetIntervals(), key))
        return false;
    const s32 priority = s32(state->set->GetLinePriority());
    DialogSetState* current = m_currentSet.IsEmpty() ? nullptr : m_sets.Find(m_currentSet);
    if (state == current)
        return false;
    if (current != nullptr && current->set != nullptr && priority < s32(current->set->GetLinePriority()))
        return false;
    // With no set current, a line spoken directly through the voice can still block a set of lower
    // priority.
    if (current == nullptr && m_activeLine != nullptr && priority < m_activeLine->priority)
        return false;
    // At equal priority, a current set with kFinishLine, or a request by type, must wait until no
    // line is active and the closing pause has not begun. Otherwise an equal set takes over at
    // once, as a higher one does.
    if (current != nullptr && current->set != nullptr && priority == s32(current->set->GetLinePriority()) &&
        (current->set->HasFlag(DialogSet::kFinishLine) || byType))
    {
        const PlaySequence* playing = FindState<PlaySequence>(GetOwnStateMachine());
        if (m_activeLine != nullptr || (playing != nullptr && playing->postSetPauseStarted))
            return false;
    }
    if (now < state->nextAllowedTime)
        return false;
    // Written only once every check has passed, so refused requests do not extend the interval.
    // m_currentSet must be set before SwitchTo because OnEnter copies it.
    s_lastStarted.Set(key, now);
    m_currentSet = state->name;
    SwitchTo(PlaySequence::StaticType());
    return true;
}

bool CoVoice::PlayDialogType(const Name& type)
{
    if (!type.IsEmpty() && DisabledDialogTypes.Find(type) >= 0)
        return false;
    if (s_pauseNonScripted)
        return false;
    static const Name s_pailBash = Name::Intern("DT_PailBash", Name::KeepText);
    static const Name s_clownHonk = Name::Intern("DT_ClownHonk", Name::KeepText);
    // These two types go to the voice's own sets when those are named. The set's name then serves
    // as the interval key, and the request does not count as one by type.
    const Name* special = type == s_pailBash && !PailBashSet.IsEmpty()     ? &PailBashSet
                          : type == s_clownHonk && !ClownHonkSet.IsEmpty() ? &ClownHonkSet
                                                                           : nullptr;
    if (special != nullptr)
    {
        DialogSetState* state = m_sets.Find(*special);
        if (state == nullptr)
            state = m_sets.Add(DefaultSetResource, *special);
        return TrySwitchToSet(state, *special, false);
    }
    if (!m_sets.IsLoaded())
        m_sets.Load();
    const Name set = m_sets.GetSetForType(type);
    if (set.IsEmpty())
        return false;
    return TrySwitchToSet(m_sets.Find(set), type, true);
}

// The resource is used only when the set is not in the table yet. Disabled types and the
// non-scripted pause do not apply on this path.
bool CoVoice::PlayDialogSet(RsRef<DialogSets> resource, const Name& set)
{
    DialogSetState* state = m_sets.Find(set);
    if (state == nullptr)
        state = m_sets.Add(resource, set);
    if (state == nullptr)
        return false;
    return TrySwitchToSet(state, set, false);
}

// A chatter set with kFinishLine keeps its active line, so the new name waits in
// m_pendingChatterSet. Otherwise the name changes at once, and Think moves running chatter over to
// it.
void CoVoice::SetChatterSet(const Name& set)
{
    const DialogSetState* current = m_currentSet.IsEmpty() ? nullptr : m_sets.Find(m_currentSet);
    if (m_currentSet == m_chatterSet && current != nullptr && current->set != nullptr &&
        current->set->HasFlag(DialogSet::kFinishLine) && m_activeLine != nullptr)
        m_pendingChatterSet = set;
    else
        m_chatterSet = set;
}

void CoVoice::ApplyPendingChatterSet()
{
    if (m_pendingChatterSet.IsEmpty())
        return;
    if ((m_currentSet.IsEmpty() || m_currentSet == m_chatterSet) && m_activeLine != nullptr)
        return;
    // The comparison needs the old m_chatterSet, so the current set moves first; Tick then notices
    // the difference and swaps sets.
    if (m_currentSet == m_chatterSet)
        m_currentSet = m_pendingChatterSet;
    m_chatterSet = m_pendingChatterSet;
    m_pendingChatterSet = Name();
}

void CoVoice::StartChatter()
{
    if (m_chatterSet.IsEmpty() || m_sets.Find(m_chatterSet) == nullptr)
        return;
    // Chatter is made current directly, without the interval and priority checks of
    // TrySwitchToSet.
    m_currentSet = m_chatterSet;
    m_chatterStopped = false;
    SwitchTo(PlaySequence::StaticType());
}

void CoVoice::StopChatter()
{
    m_chatterStopped = true;
    // Another set that is playing carries on; with the stopped flag set, Think will not return to
    // chatter after it.
    if (!m_chatterSet.IsEmpty() && m_chatterSet == m_currentSet)
        GoIdle();
}

void CoVoice::OnChatterVolumeChanged(bool entered, bool left, bool volumeEmpty)
{
    if (entered)
        StartChatter();
    // One departure is not enough; chatter runs until the last occupant has left.
    if (left && volumeEmpty)
        StopChatter();
}

void CoVoice::OnVolumeChanged(const Array<Entity*>& entered, bool someoneLeft, bool nowEmpty)
{
    OnChatterVolumeChanged(entered.Count() != 0, someoneLeft, nowEmpty);
}

// Static, so one call affects the typed requests of all voices. Sets requested by name and chatter
// still play.
void CoVoice::SetPauseNonScriptedDialog(bool paused) { s_pauseNonScripted = paused; }
bool CoVoice::IsNonScriptedDialogPaused() { return s_pauseNonScripted; }
HashTable<Name, float>& CoVoice::GetLastStarted() { return s_lastStarted; }
