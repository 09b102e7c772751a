/*
 * Connects the audio code to the application frame, to scripts and to the Flash movies.
 * RegisterAudioLayer is the entry point: it publishes one static layer object through AppLayers,
 * whose overrides forward to the Audio functions, and it installs callbacks for muting emitters,
 * flushing voice data and speaking movie lines. The two movie hooks share s_lastSpokenLine, so a
 * stop request reaches just the line that was played most recently.
 */
#include "app/AppLayers.h"
#include "audio/Audio.h"
#include "audio/CoQuestContact.h"
#include "audio/CoSoundData.h"
#include "audio/CoSoundEmitter.h"
#include "audio/CoTalking.h"
#include "audio/CoVoice.h"
#include "audio/PlayDialogSetAction.h"
#include "audio/SayLineAction.h"
#include "audio/TalkingMessages.h"
#include "audio/DialogScriptFunctions.h"
#include "audio/DialogSets.h"
#include "audio/VoiceBankResources.h"
#include "audio/VoiceSettings.h"
#include "audio/MusicNameTable.h"
#include "audio/MusicSet.h"
#include "audio/SoundDSP.h"
#include "audio/SoundCueTable.h"
#include "audio/SoundProperties.h"
#include "audio/SoundScriptFunctions.h"
#include "sim/Entity.h"
#include "ui/flash/FlashScriptFunctions.h"
#include "ui/localization/LineCodeManager.h"

namespace
{
// The audio manager as the application frame reaches it.
class AudioLayer final : public AppAudioLayer
{
public:
    void SetSettings(const AudioSettings& settings) override { Audio::SetSettings(settings); }
    void Init() override { Audio::Init(); }
    void ApplySettings(const AppSettings& settings) override { Audio::ApplyStartupSettings(settings); }
    void Update(float dt) override { Audio::Update(dt); }
    void Shutdown() override { Audio::Shutdown(); }
    void SetCategoryVolume(const Name& category, float volume) override { Audio::SetCategoryVolume(category, volume); }
};
} // namespace

// The callback captures nothing, so it depends on no object that could go away first. FlushVoice's
// result is dropped because the hook has no use for it.
void Audio::RegisterVoiceFlush()
{
    // The line table comes earlier in the build order: a change of the voice language reaches the
    // voice data through this registration.
    LineCodeManager::SetVoiceFlush([] { (void)Audio::FlushVoice(); });
}

namespace
{
// The line the movies' scripts spoke last; a weak handle, so it stops nothing once it ended.
SoundHandle s_lastSpokenLine;
} // namespace

namespace
{
// The reflected classes that data and scripts create by name.
void RegisterVoiceClasses()
{
    // The returned types are ignored; the calls are made for the registration they trigger. State
    // classes nested in a component are types of their own, so each needs its own line beside its
    // owner.
    CoVoiceBase::StaticType();
    CoVoice::StaticType();
    CoVoice::Idle::StaticType();
    CoVoice::PlaySequence::StaticType();
    SayLineAction::StaticType();
    PlayDialogSetAction::StaticType();
    CoTalkingBase::StaticType();
    CoTalking::StaticType();
    CoTalkingBase::Idle::StaticType();
    CoTalkingBase::SayStuffBase::StaticType();
    CoTalkingBase::PailBash::StaticType();
    CoTalkingBase::CostumePowerResponse::StaticType();
    CoTalking::BaseState::StaticType();
    CoTalking::SayStuff::StaticType();
    CoQuestContact::StaticType();
    CoQuestContact::BaseState::StaticType();
    CoQuestContact::SayStuff::StaticType();
    AboutToTalkMessage::StaticType();
    DoneTalkingMessage::StaticType();
    PailBashEndedMessage::StaticType();
    SoundDSP::StaticType();
    LowpassDSP::StaticType();
    HighpassDSP::StaticType();
    NormalizeDSP::StaticType();
    CompressorDSP::StaticType();
    PitchShiftDSP::StaticType();
    CoSoundData::StaticType();
    CoSoundEmitter::StaticType();
}
} // namespace

void RegisterAudioLayer()
{
    // Static because AppLayers keeps a bare pointer to it, which must stay valid after this
    // function returns.
    static AudioLayer s_layer;
    RegisterDialogScriptFunctions();
    RegisterSoundScriptFunctions();
    RegisterVoiceClasses();
    SoundScriptHooks scriptHooks;
    // An entity without an emitter is passed over silently, but the entity pointer itself must not
    // be null.
    scriptHooks.muteEmitter = [](Entity* entity, bool muted)
    {
        if (CoSoundEmitter* emitter = entity->GetComponent<CoSoundEmitter>())
            emitter->SetMute(muted);
    };
    SetSoundScriptHooks(scriptHooks);
    Audio::RegisterVoiceFlush();
    FlashScript::VoiceHooks voice;
    // Each new line overwrites the handle without stopping the line before it, which then plays on
    // out of stopLastLine's reach.
    voice.playLine = [](const SoundCue& cue, LineCode line) { s_lastSpokenLine = Audio::PlaySound(cue, -1, false, &line); };
    voice.stopLastLine = []
    {
        // Resolve gives null once the line has ended, so a late or repeated stop does nothing.
        if (SoundInstance* instance = s_lastSpokenLine.Resolve())
            (void)instance->Stop(true);
    };
    FlashScript::SetVoiceHooks(voice);
    AppLayers::Get().audio = &s_layer;
    // These registrations are passed as function pointers and are not called here.
    AppLayers::Get().AddTypeRegistration(&AudioProgrammerReport::RegisterResourceType);
    AppLayers::Get().AddTypeRegistration(&SoundCueTable::RegisterResourceType);
    AppLayers::Get().AddTypeRegistration(&RegisterVoiceBankResourceTypes);
    AppLayers::Get().AddTypeRegistration(&MusicSet::RegisterResourceType);
    AppLayers::Get().AddTypeRegistration(&MusicNameTable::RegisterResourceType);
    AppLayers::Get().AddTypeRegistration(&DialogSets::RegisterResourceTypes);
    AppLayers::Get().AddTypeRegistration(&VoiceSettings::RegisterResourceType);
}
