#include "game/profile/ProfileSaves.h"

#include "game/profile/GameLeaderboard.h"
#include "game/profile/GameOptionsTarget.h"
#include "game/profile/ModalDialog.h"
#include "game/profile/SaveGameImpl.h"
#include "net/game/GameProfile.h"
#include "reflection/DataStream.h"
#include "reflection/TextOutputDataStream.h"
#include "ui/localization/SystemLineCodes.h"

namespace
{
ProfileSaves* s_activeSaves = nullptr;
// Saves that live: a dialog answered after its saves went finds them gone here and does nothing.
Array<ProfileSaves*> s_liveSaves;

bool IsLive(const ProfileSaves* saves)
{
    for (ProfileSaves* live : s_liveSaves)
        if (live == saves)
            return true;
    return false;
}
} // namespace

ProfileSaves::ProfileSaves() : ProfileSaves(new SaveGameImpl())
{
}

ProfileSaves::ProfileSaves(SaveGameIFace* storage) : m_frontEnd(storage), m_target(&GameOptionsTarget::Engine())
{
    s_liveSaves.Add(this);
    GameProfile::SetSignInHook(
        [](bool signedOut)
        {
            if (ProfileSaves* saves = ProfileSaves::GetActive())
                saves->OnSignInChanged(signedOut);
        });
    // A match that ended with a result joins the history with the running game's statistics.
    GameProfile::SetRecentMatchHook(
        []
        {
            if (ProfileSaves* saves = ProfileSaves::GetActive())
                saves->GetHistory().Append(GameStatistics::GetRunning());
        });
    GameOptions::RegisterTypes();
    const s32 language = GameOptions::GetConfiguredLanguage();
    GameOptions::SetDefaults(m_options, language);
    GameOptions::SetDefaults(m_applied, language);
}

ProfileSaves::~ProfileSaves()
{
    Drain();
    if (GameLeaderboard::GetActive() == m_leaderboard)
        GameLeaderboard::SetActive(nullptr);
    delete m_leaderboard;
    if (s_activeSaves == this)
        s_activeSaves = nullptr;
    for (u32 i = 0; i < s_liveSaves.Count(); ++i)
        if (s_liveSaves[i] == this)
        {
            s_liveSaves.RemoveAt(i);
            break;
        }
}

ProfileSaves* ProfileSaves::GetActive()
{
    return s_activeSaves;
}

void ProfileSaves::SetActive(ProfileSaves* saves)
{
    s_activeSaves = saves;
}

void ProfileSaves::Update(float dt)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_antiAliasingChanged)
    {
        m_antiAliasingChanged = false;
        ApplyAntiAliasing();
    }
    if (m_deviceCheckRequested)
    {
        m_deviceCheckPending = true;
        m_deviceCheckRequested = false;
    }
    m_frontEnd.Update(dt);
    if (m_deviceCheckPending)
        CheckSaveDevice();
    if (m_leaderboard != nullptr)
        m_leaderboard->Update(dt);
}

GameLeaderboard& ProfileSaves::GetOrCreateLeaderboard(NetProfile* profile)
{
    if (m_leaderboard == nullptr)
    {
        m_leaderboard = new GameLeaderboard(profile);
        GameLeaderboard::SetActive(m_leaderboard);
    }
    return *m_leaderboard;
}

void ProfileSaves::RefreshSaveState()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_hasAutoSave = m_frontEnd.AutoSaveExists();
    (void)LoadOptions(); // sets whether preferences exist
    m_deviceReady = m_frontEnd.GetStorage().IsDeviceSelected();
}

void ProfileSaves::SelectSaveDevice()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_frontEnd.GetStorage().IsDeviceSelected())
        return;
    ModalDialogs::Queue(SystemLineCodes::GetText(kLC_TitleWarning),
                        SystemLineCodes::GetText(kLC_WarningNoSaveDeviceSelected), 1, &NoDeviceAnswer, this, -1.0f);
}

void ProfileSaves::CheckSaveDevice()
{
    m_deviceCheckPending = m_frontEnd.GetStorage().IsBusy();
    if (m_deviceCheckPending)
        return;
    if (!m_frontEnd.GetStorage().IsDeviceSelected())
    {
        ModalDialogs::Queue(SystemLineCodes::GetText(kLC_TitleWarning),
                            SystemLineCodes::GetText(kLC_WarningNoSaveDeviceSelected), 3, &NoDeviceAnswer, this,
                            -1.0f);
        return;
    }
    if (!m_deviceReady)
        RefreshSaveState();
}

// Button 2 looks for a device again; any other answer goes on without saves.
void ProfileSaves::NoDeviceAnswer(s32 button, void* user)
{
    ProfileSaves* saves = static_cast<ProfileSaves*>(user);
    if (!IsLive(saves))
        return;
    std::lock_guard<std::recursive_mutex> guard(saves->m_lock);
    if (button == 2)
    {
        saves->m_deviceCheckRequested = true;
        return;
    }
    saves->m_hasAutoSave = false;
    saves->m_hasPreferences = false;
    saves->m_chapters.Free();
}

bool ProfileSaves::HasSave(bool refresh)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_frontEnd.GetStorage().IsDeviceSelected())
        return false;
    if (!m_hasAutoSave && refresh)
        m_hasAutoSave = m_frontEnd.AutoSaveExists();
    return m_hasAutoSave;
}

bool ProfileSaves::IsSaveDeviceReady()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_frontEnd.GetStorage().IsDeviceSelected();
}

void ProfileSaves::Drain()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    (void)m_frontEnd.Drain();
}

bool ProfileSaves::LoadSaveGame(const char* fileName, String& text)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_frontEnd.ReadSlotFile(m_slot, text, fileName);
}

bool ProfileSaves::WriteSaveGame(const char* fileName, const String& text)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_frontEnd.WriteSlotFile(m_slot, text, fileName);
}

bool ProfileSaves::DeleteSaveGame(const char* fileName)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_frontEnd.DeleteFile(fileName);
}

void ProfileSaves::DeleteAllSaves()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_frontEnd.DeleteAllFiles();
    m_hasAutoSave = false;
}

bool ProfileSaves::WriteAutoSave(const String& text)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const bool queued = m_frontEnd.WriteAutoSave(m_slot, text);
    if (queued)
        m_hasAutoSave = true;
    return queued;
}

bool ProfileSaves::SaveOptions(const String& body)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_frontEnd.WritePrefs(body);
}

void ProfileSaves::SetOptionsTarget(GameOptionsTarget* target)
{
    m_target = target != nullptr ? target : &GameOptionsTarget::Engine();
}

bool ProfileSaves::LoadOptions()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    GameOptions::SetDefaults(m_options, GameOptions::GetConfiguredLanguage());
    String body;
    bool read = false;
    if (m_frontEnd.PrefsExist())
    {
        read = m_frontEnd.ReadPrefs(body) && m_options.FromText(body, "prefs.sav");
        if (!read)
            GameOptions::SetDefaults(m_options, GameOptions::GetConfiguredLanguage()); // drop a partial read
    }
    m_hasPreferences = read;
    if (!read && m_frontEnd.GetStorage().IsDeviceSelected())
        m_hasPreferences = m_frontEnd.WritePrefs(m_options.ToText());
    ApplyOptions(false);
    return read;
}

bool ProfileSaves::SaveOptions()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const bool queued = m_frontEnd.WritePrefs(m_options.ToText());
    if (queued)
        m_hasPreferences = true;
    ApplyOptions(false);
    return queued;
}

void ProfileSaves::ApplyOptions(bool)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    ApplyOptionChanges();
    m_applied = m_options;
}

void ProfileSaves::ApplyOptionChanges()
{
    const GameOptions& now = m_options;
    const GameOptions& was = m_applied;
    if (now.Brightness != was.Brightness)
        m_target->SetBrightness(now.Brightness);
    if (now.m_eAAQuality != was.m_eAAQuality)
        ApplyAntiAliasing();
    if (now.FXVolume != was.FXVolume)
        for (const char* category : {"FX", "UI", "Voice", "Ambience"})
            m_target->SetCategoryVolume(Name::Intern(category), now.FXVolume);
    if (now.MusicVolume != was.MusicVolume)
        m_target->SetCategoryVolume(Name::Intern("music"), now.MusicVolume);

    // The control sets are installed at least once, whatever the applied copy holds. A set that
    // was never loaded (version -1: no resource and nothing in "prefs.sav") would unbind every
    // input, so the input layer keeps its own until one is known.
    const bool gamepad = m_target->IsGamepadActive();
    const bool keyboardKnown = now.CustomKeyboardControls.Version != -1;
    const bool gamepadKnown = now.CustomGamepadControls.Version != -1;
    if (keyboardKnown &&
        (!m_keyboardInstalled || !ControllerConfig::Equals(now.CustomKeyboardControls, was.CustomKeyboardControls)))
    {
        m_target->SetKeyboardControls(now.CustomKeyboardControls, !gamepad);
        m_keyboardInstalled = true;
    }
    if (gamepadKnown &&
        (!m_gamepadInstalled || !ControllerConfig::Equals(now.CustomGamepadControls, was.CustomGamepadControls)))
    {
        m_target->SetGamepadControls(now.CustomGamepadControls, gamepad);
        m_gamepadInstalled = true;
    }
}

void ProfileSaves::ApplyLanguage()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const s32 language = m_options.SelectedLanguage;
    (void)m_target->SetVoiceLanguage(m_options.ForceEnglishVoice ? s32(Languages::kLANG_enUS) : language);
    (void)m_target->SetTextLanguage(language);
    m_target->SelectLanguagePacks(language);
}

void ProfileSaves::ApplyAntiAliasing()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_target->SetAntiAliasing(m_options.m_eAAQuality);
}

void ProfileSaves::ResetOptions()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    GameOptions::SetDefaults(m_options, GameOptions::GetConfiguredLanguage());
}

bool ProfileSaves::SaveUnlocks()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    GameUnlocks::RegisterTypes();
    TextOutputDataStream out;
    out.Reset();
    DataStream::WriteObject(out, m_unlocks.progress);
    return m_frontEnd.WriteUnlocks(out.Finish());
}

void ProfileSaves::OnSignInChanged(bool signedOut)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_leaderboard != nullptr)
    {
        m_leaderboard->CancelAll();
        m_leaderboard->SetIdle();
    }
    if (signedOut)
        m_history.Clear();
}
