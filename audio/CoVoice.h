#pragma once

#include "anim/data/AnimResource.h"
#include "audio/Audio.h"
#include "audio/DialogSet.h"
#include "audio/VoiceDialogSetTable.h"
#include "audio/VoiceGame.h"
#include "core/Array.h"
#include "core/EntityRef.h"
#include "core/LineCode.h"
#include "core/Name.h"
#include "core/Vector.h"
#include "reflection/RsRef.h"
#include "reflection/SoundCue.h"
#include "sim/Component.h"
#include "sim/State.h"

class DialogSets;
class DialogReactionSets;
class Entity;

// Told when a voice line ends (also when a higher line replaces it). The listener is not owned.
class VoiceLineCompletedListener
{
public:
    virtual ~VoiceLineCompletedListener() = default;
    virtual void OnVoiceLineCompleted(LineCode line, const SoundCue& cue, Entity* speaker) = 0;
};

// One spoken line of a voice: the sound at the speaker and how long the line lasts.
struct VoiceLine
{
    LineCode line = LineCode(-1); // none for a line that is only a cue
    SoundCue cue;
    SoundHandle sound;
    s32 priority = 0;
    float duration = 0.0f; // the cue's length plus 0.1 s
    float remaining = 0.0f;
    float volume = 1.0f;
    Array<VoiceLineCompletedListener*> listeners{MemoryTag::Voice};
    EntityRef speaker;
    bool silent = false;
    bool started = false;
};

// The four voice operations that dialogue, cutscenes and scripts call.
class CoVoiceBase : public Component
{
    QUILL_RTTI(CoVoiceBase)
public:
    // Speaks one line; true when it is now the active line (or when the voice plays no audio).
    // `pair` points to two 32-bit values handed to the talk bubble; playedSilent may be null.
    virtual bool SayLine(LineCode line, s32 priority, s32 placement, const Name& anchor, const s32* pair,
                         bool* playedSilent, bool button, const vec2* offset) = 0;
    // Ends the active line, the set being played and the speaker's talk bubble.
    virtual void StopSpeaking(bool stopSound) = 0;
    virtual bool PlayDialogType(const Name& type) = 0;
    virtual bool PlayDialogSet(RsRef<DialogSets> resource, const Name& set) = 0;
};

// The voice of an entity: at most one active line at a time, ordered by priority, with its
// sound at the speaker and its talk bubble on the local player's display.
class CoVoice final : public CoVoiceBase, public IVolumeWatcher
{
    QUILL_RTTI(CoVoice)
public:
    class BaseState : public ComponentState
    {
        QUILL_RTTI(BaseState)
    };
    // Plays nothing; the current set is empty.
    class Idle final : public BaseState
    {
        QUILL_RTTI(Idle)
    public:
        void OnEnter() override;
    };
    // Plays the current set line by line with its pauses.
    class PlaySequence final : public BaseState
    {
        QUILL_RTTI(PlaySequence)
    public:
        void OnEnter() override;
        void OnExit() override;
        void Tick(float dt) override;
        void Think(float dt) override;

        Name setName;
        bool finished = false;
        bool postSetPauseStarted = false;
        // Speakers whose body animation a line left playing: their layer 21 fades out when the
        // sequence ends.
        Array<EntityRef> leftAnimation{MemoryTag::Voice};
    };

    CoVoice();
    ~CoVoice() override;

    static CoVoice* Find(const Entity* entity);

    bool SayLine(LineCode line, s32 priority, s32 placement, const Name& anchor, const s32* pair, bool* playedSilent,
                 bool button, const vec2* offset) override;
    void StopSpeaking(bool stopSound) override;
    bool PlayDialogType(const Name& type) override;
    bool PlayDialogSet(RsRef<DialogSets> resource, const Name& set) override;

    // SayLine, then the talk bubble unless the line is a cutscene's (which SayLine shows).
    bool SpeakLine(LineCode line, s32 priority, s32 placement, const Name& anchor, const s32* pair,
                   bool* playedSilent, const SoundCue& bubbleCue, bool button);
    // Starts the voice sound and makes the active line.
    bool StartVoiceLine(const SoundCue& cue, LineCode line, s32 priority, float volume, bool* playedSilent);
    void ShowTalkBubble(LineCode line, bool button, s32 priority, s32 placement, const Name& anchor, const s32* pair,
                        const SoundCue& bubbleCue, const vec2* offset);
    // Ends the active line and tells its listeners (after the line is gone).
    void StopActiveLine(bool stopSound);
    void AddLineCompletedListener(LineCode line, VoiceLineCompletedListener* listener);
    void RemoveLineCompletedListener(VoiceLineCompletedListener* listener);

    bool HasActiveVoiceLine() const { return m_activeLine != nullptr; }
    const VoiceLine* GetActiveLine() const { return m_activeLine; }
    float GetActiveVoiceLineRemainingTime() const { return m_activeLine != nullptr ? m_activeLine->remaining : 0.0f; }
    void SetNextBubbleOffset(const vec2& offset) { m_nextBubbleOffset = offset; }
    const vec2& GetNextBubbleOffset() const { return m_nextBubbleOffset; }

    void OnAttached() override;
    void OnDetached() override;
    void Tick(float dt) override;
    // A killed speaker stops chattering.
    void OnMessageReceived(Message& message) override;

    // Dialogue sets.
    VoiceDialogSetTable& GetSetTable() { return m_sets; }
    // Makes the set current when the interval of its key, the priorities and the set's own
    // rules allow it.
    bool TrySwitchToSet(DialogSetState* state, const Name& key, bool byType);
    // Tells the set's listeners and applies the accomplishments its started lines collected.
    void CompleteSet(DialogSetState* state);
    DialogSetState* GetPlayingSet();
    void SetChatterSet(const Name& set);
    void StartChatter();
    void StopChatter();
    // From the chatter trigger volume: somebody entered, somebody left, and whether it is empty.
    void OnChatterVolumeChanged(bool entered, bool left, bool volumeEmpty);
    void OnVolumeChanged(const Array<Entity*>& entered, bool someoneLeft, bool nowEmpty) override;
    const Name& GetCurrentSet() const { return m_currentSet; }
    const Name& GetChatterSet() const { return m_chatterSet; }
    bool IsChatterStopped() const { return m_chatterStopped; }
    // Switches the state machine to Idle.
    void GoIdle();
    // While set, PlayDialogType refuses every request.
    static void SetPauseNonScriptedDialog(bool paused);
    static bool IsNonScriptedDialogPaused();
    // World time at which a set was last made current under each key, shared by all voices.
    static HashTable<Name, float>& GetLastStarted();

    // The speaker's head: its transform's position plus (0, 1.5, 0) turned by its rotation.
    static bool GetVoicePosition(Entity* entity, vec3& position);
    // Starts the cue for the speaker (only the local player's voice is heard); false when it
    // cannot be played there. The handle stays none when no sound started.
    static bool PlayVoiceCue(Entity* speaker, LineCode line, const SoundCue& cue, SoundHandle& handle);
    // Every active line of every voice, in the order the lines started.
    static const Array<VoiceLine*>& GetActiveLines();
    // False while a talk interaction holds ambient bubbles back.
    static void SetAmbientBubbles(bool on);
    static bool GetAmbientBubbles();

    static void DeclareAttributes(AttributeArray& list);
    // GetActiveVoiceLineRemainingTime.
    static void LuaMethods(Array<LuaMethod>& methods);

    RsRef<DialogReactionSets> ReactionsResource;
    Array<RsRef<DialogReactionSets>> PickAReactionsResource;
    bool AllowDelayedReactionLoad = true;
    Name DefaultSet;
    RsRef<DialogSets> DefaultSetResource;
    RsRef<AnimResource> GenericLipsyncAnim;
    Array<Name> DisabledDialogTypes;
    bool CompleteLineOnNoSoundInstance = false;
    SoundCue TextBubbleSound;
    SoundCue ChatterTextBubbleSound;
    bool PlayAudioCue = false;
    Name PailBashSet;
    Name ClownHonkSet;
    EntityRef ChatterTriggerVolume;

private:
    friend class PlaySequence;

    // Ticks the line; true when it is done.
    bool UpdateLine(VoiceLine& line, float dt);
    void DropActiveLine();
    void EnsureStates();
    void SwitchTo(const RTTIType* state);
    void ApplyPendingChatterSet();
    float WorldTime() const;
    float RandomUnit() const;
    float RandomIn(const Range<float>& range) const;
    void QueuePause(float seconds);
    // A sequence's index starts over unless it keeps its place.
    static void ResetForPlay(DialogSetState& state);
    bool LineAvailable(const DialogLine& line) const;
    s32 NextLineInOrder(DialogSetState& state);
    s32 ChooseLineByWeight(DialogSetState& state);
    bool PlayNextLine(DialogSetState& state);
    // Opens the voice of the next line a say-all sequence will speak that has plays left.
    void PreloadNextLine(DialogSetState& state);
    void StartLine(DialogSetState& state, const DialogLine& line);

    VoiceLine* m_activeLine = nullptr;
    vec2 m_nextBubbleOffset;
    VoiceDialogSetTable m_sets;
    Name m_chatterSet;
    Name m_currentSet;
    Name m_pendingChatterSet;
    bool m_chatterStopped = true;
    bool m_watchingVolume = false;
};
