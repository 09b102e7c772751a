/*
 * Holds the cutscene commands that drive audio: playing a cue, lowering a category's volume,
 * switching the music set and making an actor speak from a dialog set. Start triggers the effect,
 * and the first three undo theirs in the destructor, subject to their flags, so the lifetime of
 * the command decides how long the effect is held. The cue command can also prepare its sound
 * ahead of time as a paused instance, which Start then resumes.
 */
#include "cutscene/commands/CcPlaySound.h"

#include "audio/CoVoice.h"
#include "cutscene/CutsceneHelpers.h"
#include "reflection/CoreAttributeValues.h"
#include "sim/Entity.h"
#include "reflection/TypedAttribute.h"

#include <cstring>

namespace
{
// The length of one frame at 30 frames per second, used to turn an authored frame count into
// seconds.
constexpr float kFrameSeconds = 0.033333335f;
constexpr float kPreloadLead = 3.0f;

template <class T>
void AddSoundAttribute(AttributeArray& list, const char* name, u32 position, const char* hint, const char* help)
{
    auto* attribute = new ReferenceAttribute<T>(name, false, position);
    attribute->AppendMetadata(hint);
    // The help text is optional; the music set attribute passes null and gets no description.
    if (help)
        attribute->SetDescription(help);
    list.Add(attribute);
}
} // namespace

CcPlaySound::~CcPlaySound()
{
    // A sound that was prepared but not started is still sitting paused, so it is stopped whatever
    // StopAtEnd says. Start empties this handle when it hands the sound over, which keeps a
    // playing one out of this branch.
    if (SoundInstance* preloaded = m_preloaded.Resolve())
        preloaded->Stop(false);
    if (IsStarted() && StopAtEnd)
        if (SoundInstance* playing = m_playing.Resolve())
            playing->Stop(false);
}

bool CcPlaySound::IsCutsceneSound() const
{
    // Matches the folder anywhere in the cue's name, with upper and lower case kept distinct. The
    // empty test comes first so that strstr is not given the text of an empty name.
    return !CueName.IsEmpty() && std::strstr(CueName.Text(), "Cutscenes/") != nullptr;
}

// Returns true when there is nothing more to wait for, be it a cue that cannot be resolved, one
// outside the cutscene folder or a sound that has loaded. With the lead of 3, a non-blocking call
// at 4 returns false without creating an instance.
bool CcPlaySound::Preload(float timeUntilStart, bool blocking)
{
    s32 systemId = -1;
    if (!Audio::ResolveCue(SoundCue(CueName), systemId))
        return true; // nothing can be prepared
    if (timeUntilStart >= kPreloadLead && !blocking)
        return false;
    if (!IsCutsceneSound())
        return true;
    // Resolving the handle first lets repeated calls find the instance made earlier instead of
    // starting a second one.
    SoundInstance* instance = m_preloaded.Resolve();
    if (!instance)
    {
        m_preloaded = Audio::PlaySound(SoundCue(CueName), -1, false, nullptr);
        instance = m_preloaded.Resolve();
        if (!instance)
            return true;
        instance->flags |= SoundInstance::kUnloadOnSilence;
        // Playing the cue is what creates the instance, so it is paused right away and held until
        // Start.
        instance->SetPaused(true);
    }
    return !instance->IsLoading();
}

void CcPlaySound::Start()
{
    SoundInstance* preloaded = m_preloaded.Resolve();
    // A skipped command must drop its prepared sound, which would otherwise stay paused until the
    // destructor runs.
    if (IsSkipped())
    {
        if (preloaded)
            preloaded->Stop(false);
        return;
    }
    if (preloaded)
    {
        preloaded->SetPaused(false);
        m_playing = m_preloaded;
        // Ownership moves to m_playing. If the old handle were kept, the destructor would stop the
        // sound even with StopAtEnd off.
        m_preloaded = SoundHandle();
        return;
    }
    // Reached when nothing was prepared or the prepared instance is gone. A cutscene cue gets the
    // same unload flag that Preload would have set.
    m_playing = Audio::PlaySound(SoundCue(CueName), -1, false, nullptr);
    if (SoundInstance* playing = m_playing.Resolve(); playing && IsCutsceneSound())
        playing->flags |= SoundInstance::kUnloadOnSilence;
}

void CcPlaySound::DeclareAttributes(AttributeArray& list)
{
    DeclareMeta(list, "Play Sound", "Plays a sound at the specified position.", "Global");
    AddSoundAttribute<Name>(list, "CueName", QUILL_MEMBER_POSITION(CcPlaySound, CueName),
                                         "SoundCue:Name", "The name of the sound cue to be played.");
    AddSoundAttribute<bool>(list, "StopAtEnd", QUILL_MEMBER_POSITION(CcPlaySound, StopAtEnd),
                                         "Boolean:bool", "Stop this sound if the cutscene is skipped or over.");
    AddSoundAttribute<vec3>(list, "Position", QUILL_MEMBER_POSITION(CcPlaySound, Position),
                                         "Vector3:vec3", "The position the cue is played at.");
}

QUILL_RTTI_DEFINE(CcPlaySound, CutsceneCommand, MemoryTag::Object, RTTICreate<CcPlaySound>,
                  &CcPlaySound::DeclareAttributes, nullptr)

CcSetCategoryVolume::~CcSetCategoryVolume()
{
    // The duck id is assigned in Start, so there is nothing to release before that.
    if (IsStarted())
        Audio::ReleaseDuck(m_duckId);
}

void CcSetCategoryVolume::Start()
{
    // A Duration of 90 frames gives about 3 seconds. Zero and negative durations both become -1,
    // which leaves the duck to be released by the destructor.
    const float sustain = Duration > 0.0f ? Duration * kFrameSeconds : -1.0f;
    // Categories and volumes are passed as two lists of one entry, with the volume belonging to
    // the category at the same index.
    Array<Name> categories(MemoryTag::Cutscene);
    categories.Add(Category);
    Array<float> volumes(MemoryTag::Cutscene);
    volumes.Add(Volume);
    m_duckId = Audio::Duck(categories, volumes, sustain, -1.0f);
}

void CcSetCategoryVolume::DeclareAttributes(AttributeArray& list)
{
    DeclareMeta(list, "Set Category Volume", "Sets the volume of the speficied sound category.", "Global");
    AddSoundAttribute<Name>(list, "Category", QUILL_MEMBER_POSITION(CcSetCategoryVolume, Category),
                                                 "String:Name", "The name of the sound category to be modified.");
    AddSoundAttribute<float>(list, "Volume", QUILL_MEMBER_POSITION(CcSetCategoryVolume, Volume),
                                                  "Numeric:float", "The new volume of the category.");
    AddSoundAttribute<float>(
        list, "Duration", QUILL_MEMBER_POSITION(CcSetCategoryVolume, Duration), "Numeric:float:-1.0f",
        "The duration of the volume change, in frames. -1 means until the end of the cutscene.");
}

QUILL_RTTI_DEFINE(CcSetCategoryVolume, CutsceneCommand, MemoryTag::Object, RTTICreate<CcSetCategoryVolume>,
                  &CcSetCategoryVolume::DeclareAttributes, nullptr)

CcPlayMusic::~CcPlayMusic()
{
    // The set is cleared only if it is still the current one, so music that something else
    // switched to in the meantime is left playing. Either flag is enough to ask for this. The
    // leading :: is needed because the member MusicSet hides the type of the same name.
    if (IsStarted() && (Skippable || StopAtEnd) && Music::GetCurrentSet() == MusicSet)
        Music::SetCurrent(RsRef<::MusicSet>(), false, false);
}

void CcPlayMusic::Start()
{
    // Music that is not marked skippable is started even when the cutscene is skipped.
    if (Skippable && IsSkipped())
        return;
    // Clearing first restarts a set that is already current from its "Normal" state.
    Music::SetCurrent(RsRef<::MusicSet>(), false, false);
    Music::SetCurrent(MusicSet, false, false);
    // The state belongs to the set, so it can be chosen only after the set is current. An empty
    // name keeps the state the set starts in.
    if (!MusicState.IsEmpty())
        Music::GotoState(MusicState, false); // a state the set lacks, or the playing one, changes nothing
}

void CcPlayMusic::DeclareAttributes(AttributeArray& list)
{
    DeclareMeta(list, "Play Music", "Plays a piece of music.", "Global");
    AddSoundAttribute<Name>(list, "MusicState", QUILL_MEMBER_POSITION(CcPlayMusic, MusicState), "String:Name",
                            "The name of the sound cue to be played.");
    AddSoundAttribute<bool>(list, "Skippable", QUILL_MEMBER_POSITION(CcPlayMusic, Skippable), "Boolean:bool",
                            "If true, this music will not be started if the cutscene is skipped.");
    AddSoundAttribute<bool>(list, "StopAtEnd", QUILL_MEMBER_POSITION(CcPlayMusic, StopAtEnd), "Boolean:bool",
                            "Stop this sound if the cutscene is skipped or over.");
    AddSoundAttribute<RsRef<::MusicSet>>(list, "MusicSet", QUILL_MEMBER_POSITION(CcPlayMusic, MusicSet),
                                         "MusicFilename:RsRef<MusicSet>", nullptr);
}

QUILL_RTTI_DEFINE(CcPlayMusic, CutsceneCommand, MemoryTag::Object, RTTICreate<CcPlayMusic>,
                  &CcPlayMusic::DeclareAttributes, nullptr)

void CcPlayLineFromDialogSet::Start()
{
    // Leaves quietly when skipped or when the actor cannot be found. An actor without a voice
    // component is still recorded, but says nothing.
    if (IsSkipped())
        return;
    Entity* actor = CutsceneHelpers::FindActor(ActorToSpeak);
    if (!actor)
        return;
    EntityRef::FromObject(actor, m_actor);
    if (CoVoiceBase* voice = actor->GetComponent<CoVoiceBase>())
        (void)voice->PlayDialogSet(DialogSet, DialogSetName);
}

void CcPlayLineFromDialogSet::DeclareAttributes(AttributeArray& list)
{
    DeclareMeta(list, "Play Line From Dialog Set", "Plays the specified LineCode.", "Actor");
    AddSoundAttribute<Name>(list, "DialogSetName", QUILL_MEMBER_POSITION(CcPlayLineFromDialogSet, DialogSetName),
                            "String:Name", "The name of the dialog set to play a line from.");
    AddSoundAttribute<Name>(list, "ActorToSpeak", QUILL_MEMBER_POSITION(CcPlayLineFromDialogSet, ActorToSpeak),
                            "ControllingActor:Name", "The name of the actor speaking the line.");
    AddSoundAttribute<RsRef<DialogSets>>(list, "DialogSet", QUILL_MEMBER_POSITION(CcPlayLineFromDialogSet, DialogSet),
                                         "DialogSetsFilename:RsRef<DialogSets>", "The dialog set to play a line from");
}

QUILL_RTTI_DEFINE(CcPlayLineFromDialogSet, CutsceneCommand, MemoryTag::Object, RTTICreate<CcPlayLineFromDialogSet>,
                  &CcPlayLineFromDialogSet::DeclareAttributes, nullptr)
