/*
 * Runs a spoken line from voice preload to release. Preload is polled until the voice is ready,
 * Start chooses between a line code, a dialog set and silence, and a line that waits for a button
 * pauses the cutscene timeline. From then on Update watches for the local player's interact
 * release and IsDone reports false until it comes. The remembered speaker links Start to the later
 * stops, and the suppressed flag turns the remaining steps into no-ops.
 */
#include "cutscene/commands/CcPlayLineCode.h"

#include "audio/Audio.h"
#include "audio/CoVoice.h"
#include "audio/DialogSets.h"
#include "audio/VoiceGame.h"
#include "core/Log.h"
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneHelpers.h"
#include "cutscene/CutsceneManager.h"
#include "cutscene/CutsceneServices.h"
#include "cutscene/CutsceneTimeline.h"
#include "cutscene/commands/CommandMeta.h"
#include "input/InputIds.h"
#include "input/control/CoController.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "sim/Entity.h"
#include "ui/localization/LineCodeData.h"
#include "ui/localization/LineCodeManager.h"

#include <cstring>

namespace
{
// Gives null for an invalid line as well as for an absent manager; the test order keeps GetLine
// from being called in either case.
const LineCodeData* FindLineRecord(LineCode line)
{
    const LineCodeManager* manager = LineCodeManager::Get();
    return manager != nullptr && line.IsValid() ? manager->GetLine(line) : nullptr;
}

// Zero stands for "no override", which matches the member's initial value, so an exact comparison
// is enough.
bool IsZero(const vec2& v) { return v.x == 0.0f && v.y == 0.0f; }

// The local player's controller saw interact go up in its latest input frame.
bool InteractReleased()
{
    Entity* player = CutsceneServices::Get().GetLocalPlayer();
    const CoControllerPlayer* controller = player != nullptr ? player->GetComponent<CoControllerPlayer>() : nullptr;
    // With no local player or no controller the answer is false, so a held line stays held.
    return controller != nullptr && controller->GetInput().Released[kBI_Interact] != 0;
}
} // namespace

// Covers a command that is destroyed without its shot having ended.
CcPlayLineCode::~CcPlayLineCode() { StopSpeaker(); }

// True means there is nothing left to wait for, which includes a line without a record. With the
// horizon of 5, a non-blocking call at 7 returns false and leaves the work to a later pass, while
// a blocking call at 7 goes ahead.
bool CcPlayLineCode::Preload(float timeUntilStart, bool blocking)
{
    const LineCodeData* record = FindLineRecord(Line);
    if (record == nullptr)
        return true;
    if (timeUntilStart >= kPreloadHorizon && !blocking)
        return false;
    if (Audio::GetVoiceLineCount() == 0)
        return true;
    // The voice cache opens the line in the background: it is ready once the kit has opened it.
    const Audio::VoiceLineEntry* entry = Audio::FindVoiceLine(Line);
    // Preload can be called repeatedly while the voice opens, so the flag limits the request to
    // one. Lines that have no entry or no voice bank are not requested at all.
    if (!m_voicePreloaded && entry != nullptr && entry->bank != Audio::kNoVoiceBank)
    {
        Audio::PreloadVoice(record->GetSoundCue(), Line);
        m_voicePreloaded = true;
    }
    return !Audio::IsVoiceLineOpening(Line);
}

void CcPlayLineCode::Start()
{
    if (IsSkipped())
        return;
    // An empty name sets no requirement. Once suppressed, the command reports itself done, ignores
    // updates and does not silence anyone at the end of the shot.
    if (!ReqQuestAccomplishment.IsEmpty() && !VoiceGame::Get().HasQuestAccomplishment(ReqQuestAccomplishment))
    {
        m_suppressed = true;
        return;
    }
    Entity* actor = CutsceneHelpers::FindActor(ActorToSpeak);
    // The lookup also receives a null actor when the name is not found; the warning below then
    // tells the two causes apart.
    CoVoice* voice = CoVoice::Find(actor);
    if (voice == nullptr)
    {
        Log::Get().Printf(kLogGame, kLogWarning, "CcPlayLineCode: the actor \"%s\" %s; the line is not spoken",
                          ActorToSpeak.Text() != nullptr ? ActorToSpeak.Text() : "",
                          actor == nullptr ? "is not in the cutscene" : "has no voice");
        return;
    }
    if (Line.IsValid())
    {
        // The talk bubble takes the screen offset as its two words, as they lie in memory.
        s32 offsetWords[2];
        static_assert(sizeof(offsetWords) == sizeof(ScreenOffset));
        // The bits are copied without conversion: an offset of 1.0f arrives as 0x3F800000, not as
        // the integer 1. The assert stops the build if the vector no longer has the size of two
        // words.
        std::memcpy(offsetWords, static_cast<const void*>(&ScreenOffset), sizeof(offsetWords));
        (void)voice->SayLine(Line, kLinePriority, PlacementHint, AttachJoint, offsetWords, nullptr,
                             WaitForButtonPress, &ScreenPosOverride);
        // Without a current cutscene or a timeline the line is still spoken, but nothing is held
        // and the command counts as done at once. The pointer and the flag are set together, so
        // IsHolding implies that a timeline was there to pause.
        if (Waits())
            if (Cutscene* cutscene = CutsceneHelpers::GetCurrentCutscene(); cutscene != nullptr && cutscene->Timeline)
            {
                cutscene->Timeline->SetPaused(true);
                m_cutscene = cutscene;
                m_paused = true;
                Log::Get().Printf(kLogAlways, kLogTrace, "cutscene paused for line");
            }
        // Recorded just for a line code. The dialog set and silence branches leave the reference
        // empty, so the later stops have no speaker from them.
        EntityRef::FromObject(actor, m_speaker);
        return;
    }
    // Reached when the line code is invalid; a valid one takes precedence. Both the name and the
    // set are required, and if either is absent the actor is silenced instead.
    if (!DialogSetName.IsEmpty() && DialogSet.IsValid())
    {
        if (!IsZero(ScreenPosOverride))
            voice->SetNextBubbleOffset(ScreenPosOverride);
        (void)voice->PlayDialogSet(DialogSet, DialogSetName);
    }
    else
        voice->StopSpeaking(true);
}

void CcPlayLineCode::Update(float dt)
{
    (void)dt;
    if (m_suppressed || !Waits() || !IsHolding())
        return;
    CutsceneServices& services = CutsceneServices::Get();
    const CutsceneManager* manager = CutsceneManager::Get();
    // Letting go of interact while the session is paused or an overlay shows does not count, so
    // the line stays held until a release seen outside them.
    if (services.IsSessionPaused() || (manager != nullptr && manager->IsOverlayShowing()) || !InteractReleased())
        return;
    m_cutscene->Timeline->RequestResume();
    m_cutscene->Timeline->RequestSkipAhead();
    if (CoVoice* voice = CoVoice::Find(m_speaker.Get()))
        voice->StopSpeaking(true);
    // Ends the hold: IsDone now returns true and the next Update leaves at its first test, so one
    // release requests one resume and one skip.
    m_paused = false;
    Log::Get().Printf(kLogAlways, kLogTrace, "cutscene line released");
}

// A line that does not wait is done immediately, even though its voice may still be speaking.
bool CcPlayLineCode::IsDone() { return m_suppressed || !(Waits() && IsHolding()); }

void CcPlayLineCode::OnShotEnd() { StopSpeaker(); }

// The no-wait rule is read on every call rather than stored at the start.
bool CcPlayLineCode::Waits() const { return WaitForButtonPress && !CutsceneServices::Get().IsNoWait(); }

void CcPlayLineCode::StopSpeaker()
{
    // A command that never started, or was suppressed, made nobody speak and must not cut off a
    // voice that something else started.
    if (!IsStarted() || m_suppressed)
        return;
    if (CoVoice* voice = CoVoice::Find(m_speaker.Get()))
        voice->StopSpeaking(true);
    // Forgetting the speaker keeps the destructor from stopping the same actor again after the
    // shot's end has done so.
    m_speaker = EntityRef();
}

// The speaker, the held cutscene and the state flags have no attribute, so they are not part of
// what is copied. A new authored member needs an entry in DeclareAttributes to be carried over.
CutsceneCommand* CcPlayLineCode::Clone() const { return CloneByAttributes(*this); }

void CcPlayLineCode::DeclareAttributes(AttributeArray& list)
{
    DeclareMeta(list, "Play Linecode", "Plays the specified LineCode.", "Actor");
    // The attribute is called "LineCode" although the member is Line; data refers to the
    // attribute's name.
    DeclareCommandAttribute<LineCode>(list, "LineCode", QUILL_MEMBER_POSITION(CcPlayLineCode, Line),
                                      "The name of the LineCode to be played.", "String:LineCode");
    DeclareCommandAttribute<Name>(list, "ActorToSpeak", QUILL_MEMBER_POSITION(CcPlayLineCode, ActorToSpeak),
                                  "The name of the actor speaking the line.", "ControllingActor:Name");
    DeclareCommandAttribute<SayLinePlacementHint>(list, "PlacementHint",
                                                  QUILL_MEMBER_POSITION(CcPlayLineCode, PlacementHint),
                                                  "Give a hint to where the subtitle line should be shown.",
                                                  "Enum:SayLinePlacementHint:kSLPH_NONE");
    DeclareCommandAttribute<Name>(list, "AttachJoint", QUILL_MEMBER_POSITION(CcPlayLineCode, AttachJoint),
                                  "A joint to attach the subtitle to (if appropriate).", "String:Name");
    DeclareCommandAttribute<vec2>(list, "ScreenOffset", QUILL_MEMBER_POSITION(CcPlayLineCode, ScreenOffset),
                                  "Screen space offset.", "Vector2:vec2:vec2(0,0)");
    DeclareCommandAttribute<vec2>(list, "ScreenPosOverride", QUILL_MEMBER_POSITION(CcPlayLineCode, ScreenPosOverride),
                                  "Absolute Screen space pos override.", "Vector2:vec2:vec2(0,0)");
    DeclareCommandAttribute<bool>(list, "WaitForButtonPress", QUILL_MEMBER_POSITION(CcPlayLineCode, WaitForButtonPress),
                                  "Whether the line should pause the cutscene until a button is pressed",
                                  "Boolean:bool:true");
    DeclareCommandAttribute<Name>(list, "ReqQuestAccomplishment",
                                  QUILL_MEMBER_POSITION(CcPlayLineCode, ReqQuestAccomplishment),
                                  "Only play this line if the quest accomplishment is set .", "String:Name");
    DeclareCommandAttribute<Name>(list, "DialogSetName", QUILL_MEMBER_POSITION(CcPlayLineCode, DialogSetName),
                                  "The name of the dialog set to play a line from.", "String:Name");
    DeclareCommandAttribute<RsRef<DialogSets>>(list, "DialogSet", QUILL_MEMBER_POSITION(CcPlayLineCode, DialogSet),
                                               "The dialog set to play a line from",
                                               "DialogSetsFilename:RsRef<DialogSets>");
}

QUILL_RTTI_DEFINE(CcPlayLineCode, CutsceneCommand, MemoryTag::Object, RTTICreate<CcPlayLineCode>,
                  &CcPlayLineCode::DeclareAttributes, nullptr)
