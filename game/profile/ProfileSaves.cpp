/*
 * Joins a profile's save storage, options, unlocks, match history and leaderboard, and carries
 * option changes to the engine. Register installs the hooks through which profiles get their
 * saves, and after that Update drives the work on each call. Slow or thread-bound steps are not
 * done where they are asked for: they raise a flag, and Update acts on it later. Options exist
 * twice, as the working copy and as the copy last applied, and only their differences are sent to
 * the target. One recursive lock guards most of the state, because locked methods call one
 * another.
 */
#include "game/profile/ProfileSaves.h"

#include "game/profile/GameLeaderboard.h"
#include "game/profile/GameOptionsTarget.h"
#include "game/profile/ModalDialog.h"
#include "game/profile/SaveGameImpl.h"
#include "reflection/DataStream.h"
#include "reflection/TextOutputDataStream.h"
#include "ui/localization/LineCodeManager.h"
#include "ui/localization/SystemLineCodes.h"

namespace
{
// Not an owning pointer; the destructor clears it when the active saves go.
ProfileSaves* s_activeSaves = nullptr;
// Saves that live: a dialog answered after its saves went finds them gone here and does nothing.
Array<ProfileSaves*> s_liveSaves;

// Compares addresses only and never reads through `saves`, so it may be asked about an object that
// is already deleted.
bool IsLive(const ProfileSaves* saves)
{
    for (ProfileSaves* live : s_liveSaves)
        if (live == saves)
            return true;
    return false;
}

// The session's profiles keep saves over the user folder's storage; the first becomes the active one.
GameProfileSaves* MakeProfileSaves(GameProfile& profile)
{
    ProfileSaves* saves = new ProfileSaves(new SaveGameImpl(&profile));
    saves->SetProfile(&profile);
    // Later profiles get saves of their own but leave the active ones in place.
    if (ProfileSaves::GetActive() == nullptr)
        ProfileSaves::SetActive(saves);
    return saves;
}

// A match that ended with a result joins the history with the running game's statistics.
void KeepFinishedMatch()
{
    // Without active saves the match is not recorded.
    if (ProfileSaves* saves = ProfileSaves::GetActive())
        saves->GetHistory().Append(StatisticsStore::Get());
}
} // namespace

void ShowSignInMessage()
{
    // Purely informative: one button, no callback and no timeout, so closing it triggers nothing.
    ModalDialogs::Queue(SystemLineCodes::GetText(kLC_TitleSignIn), SystemLineCodes::GetText(kLC_ProfileRestart), 1,
                        nullptr, nullptr, -1.0f);
}

ProfileSaves::ProfileSaves() : ProfileSaves(new SaveGameImpl())
{
}

ProfileSaves::ProfileSaves(SaveGameIFace* storage)
    : m_frontEnd(new SaveFrontEnd(storage)), m_target(&GameOptionsTarget::Engine())
{
    // Must be listed before any dialog is queued with this object as its user data, or the answer
    // would be ignored.
    s_liveSaves.Add(this);
    GameOptions::RegisterTypes();
    const s32 language = GameOptions::GetConfiguredLanguage();
    // Both copies start from the same defaults, so the first apply sends only what a loaded file
    // changed. Brightness left at its default, for example, is not sent.
    GameOptions::SetDefaults(m_options, language);
    GameOptions::SetDefaults(m_applied, language);
}

ProfileSaves::~ProfileSaves()
{
    // Has to come before the delete, as it works through the front end.
    Drain();
    delete m_frontEnd;
    // The global pointer is cleared before the delete so that nobody is handed a deleted
    // leaderboard. Another active leaderboard is left alone.
    if (GameLeaderboard::GetActive() == m_leaderboard)
        GameLeaderboard::SetActive(nullptr);
    delete m_leaderboard;
    if (s_activeSaves == this)
        s_activeSaves = nullptr;
    // From here on, answers to dialogs still queued find this object gone and return. The
    // constructor adds it once, so the search stops at the first match.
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

// Takes no ownership; null leaves no saves active.
void ProfileSaves::SetActive(ProfileSaves* saves)
{
    s_activeSaves = saves;
}

// Hands three functions to GameProfile: the one that makes saves for a profile, the one that keeps
// a finished match and the one that shows the sign-in message.
void ProfileSaves::Register()
{
    GameProfile::SetSavesFactory(&MakeProfileSaves);
    GameProfile::SetRecentMatchHook(&KeepFinishedMatch);
    GameProfile::SetSignInPromptHook(&ShowSignInMessage);
}

void ProfileSaves::DropFrontEnd()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    delete m_frontEnd;
    // A null front end is what the other methods test for: from now on storage calls return false
    // and Update skips the device work. The flags are cleared with it, as they described files
    // that can no longer be reached.
    m_frontEnd = nullptr;
    m_hasAutoSave = false;
    m_hasPreferences = false;
    m_deviceReady = false;
}

// While this is true, ApplyOptions only notes the request. The front end's busy word is kept in
// step, 1 during the load and 0 after it.
void ProfileSaves::SetLoading(bool loading)
{
    m_loading = loading;
    if (m_frontEnd != nullptr)
        (void)m_frontEnd->ExchangeBusyWord(loading ? 1u : 0u);
}

// Saves without a profile count as signed in, and below as not a guest, so they may use storage.
bool ProfileSaves::IsSignedInLocally() const
{
    return m_profile == nullptr || m_profile->IsSignedInLocally();
}

bool ProfileSaves::IsGuest() const
{
    return m_profile != nullptr && m_profile->IsGuest();
}

// The quiet check, for writes and background work. It also proves m_frontEnd is not null, which
// callers rely on when they use it straight afterwards.
bool ProfileSaves::CanUseStorage() const
{
    return m_frontEnd != nullptr && IsSignedInLocally() && !IsGuest();
}

// The check for loading and clearing saves: a player who is not signed in gets the sign-in
// message, while a guest is refused without one. Each refused call queues another dialog.
bool ProfileSaves::CanUseStorageAsking()
{
    if (m_frontEnd == nullptr)
        return false;
    if (!IsSignedInLocally())
    {
        ShowSignInMessage();
        return false;
    }
    return !IsGuest();
}

// True also implies a front end, so callers may use m_frontEnd after it.
bool ProfileSaves::IsDeviceUsable()
{
    return m_frontEnd != nullptr && m_frontEnd->GetStorage().IsDeviceSelected() &&
           !m_frontEnd->GetStorage().IsDeviceRemoved();
}

// Differs from "not usable": when no device was ever selected, both this and IsDeviceUsable are
// false.
bool ProfileSaves::IsSaveDeviceRemoved()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_frontEnd != nullptr && m_frontEnd->GetStorage().IsDeviceSelected() &&
           m_frontEnd->GetStorage().IsDeviceRemoved();
}

void ProfileSaves::WriteSharedOptions(Stream& stream)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_options.SerializeCamera(stream);
}

void ProfileSaves::Update(float dt)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // What the first load on "Profile Init" would have pushed from there reaches the engine here, on the
    // main thread.
    if (m_applyPending && !m_loading)
    {
        // Cleared before the call because ApplyOptions sets it again if it finds a load under way;
        // clearing it afterwards would lose that request.
        m_applyPending = false;
        ApplyOptions(m_applyFlag);
    }
    if (m_antiAliasingChanged)
    {
        m_antiAliasingChanged = false;
        ApplyAntiAliasing();
    }
    // Requests come from the dialog answers. The device is selected here, and the check further
    // down runs in this same call, after the front end's own update.
    if (m_deviceCheckRequested)
    {
        if (CanUseStorage())
            m_frontEnd->GetStorage().SelectDevice(true, SaveGameIFace::kDeviceSize);
        m_deviceCheckPending = true;
        m_deviceCheckRequested = false;
    }
    if (m_frontEnd != nullptr)
    {
        m_frontEnd->Update(dt);
        // CheckSaveDevice uses the front end without testing it, so it must stay inside this
        // block. It leaves the flag set while the storage is still busy, and so runs again on the
        // next Update.
        if (m_deviceCheckPending)
            CheckSaveDevice();
    }
    if (m_leaderboard != nullptr)
        m_leaderboard->Update(dt);
}

// `profile` matters only on the first call; later calls return the existing leaderboard whatever
// is passed. The object belongs to this class, which deletes it in its destructor.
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
    // Both flags are read before LoadOptions, which may then correct m_hasPreferences, either
    // after a failed read or after writing a new file.
    m_hasPreferences = m_frontEnd != nullptr && m_frontEnd->PrefsExist();
    m_hasAutoSave = m_frontEnd != nullptr && m_frontEnd->AutoSaveExists();
    (void)LoadOptions();
    if (m_frontEnd != nullptr)
    {
        (void)m_frontEnd->GetStorage().RefreshContents();
        // Only a signed-in player who is not a guest starts the storage's refresh.
        if (IsSignedInLocally() && !IsGuest())
            m_frontEnd->GetStorage().BeginRefresh();
    }
    // Stored last: CheckSaveDevice reads it to decide whether a refresh is still needed.
    m_deviceReady = IsDeviceUsable();
}

// Passes `this` as the dialog's user data without keeping the object alive, so every `answer` must
// test IsLive before it touches the object.
void ProfileSaves::QueueDeviceWarning(s32 body, s32 buttonSet, void (*answer)(s32, void*))
{
    ModalDialogs::Queue(SystemLineCodes::GetText(kLC_TitleWarning), SystemLineCodes::GetText(body), buttonSet,
                        answer, this, -1.0f);
}

void ProfileSaves::SelectSaveDevice()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!CanUseStorage())
        return;
    m_frontEnd->GetStorage().SelectDevice(false, SaveGameIFace::kDeviceSize);
    // Looks at the state straight after the selection call, unlike CheckSaveDevice, which waits
    // until the query is no longer busy.
    if (!IsDeviceUsable())
        QueueDeviceWarning(kLC_WarningNoSaveDeviceSelected, 1, &NoDeviceAnswer);
}

void ProfileSaves::CheckSaveDevice()
{
    SaveGameIFace& storage = m_frontEnd->GetStorage();
    // The busy state becomes the pending flag: still busy means try again next time, finished
    // means go on and decide now.
    m_deviceCheckPending = storage.IsDeviceQueryBusy();
    if (m_deviceCheckPending)
        return;
    if (!storage.IsDeviceSelected())
    {
        QueueDeviceWarning(kLC_WarningNoSaveDeviceSelected, 3, &NoDeviceAnswer);
        return;
    }
    // The device chosen again holds the running game's autosave: the player is warned that it will be written
    // over, and the storage lets go of the device while the player answers.
    if (m_target->IsGameRunning() && m_frontEnd->AutoSaveExists())
    {
        // The token is kept in a member because the answer comes in a later call; OverwriteAnswer
        // gives it back unless the player chose button 2.
        m_overwriteToken = storage.TakeOverwriteToken();
        storage.ReleaseDeviceHold();
        QueueDeviceWarning(kLC_WarningOverwriteSave, 3, &OverwriteAnswer);
        return;
    }
    // Skips the reload when the device was already ready at the last refresh.
    if (!m_deviceReady)
        RefreshSaveState();
}

// Button 2 looks for a device again; any other answer goes on without saves.
void ProfileSaves::NoDeviceAnswer(s32 button, void* user)
{
    ProfileSaves* saves = static_cast<ProfileSaves*>(user);
    // Must come before the lock, which is itself a member of the object that may be gone.
    if (!IsLive(saves))
        return;
    std::lock_guard<std::recursive_mutex> guard(saves->m_lock);
    if (button == 2)
    {
        // Only raises the request; the selection itself happens in the next Update, not inside the
        // dialog's callback.
        saves->m_deviceCheckRequested = true;
        return;
    }
    saves->m_hasAutoSave = false;
    saves->m_hasPreferences = false;
    saves->m_chapters.Free();
}

// Any answer but 2 gives the token back; the check runs again for 2 or when the device did not survive.
void ProfileSaves::OverwriteAnswer(s32 button, void* user)
{
    ProfileSaves* saves = static_cast<ProfileSaves*>(user);
    if (!IsLive(saves))
        return;
    std::lock_guard<std::recursive_mutex> guard(saves->m_lock);
    // With the token returned and the device still valid, nothing is left to do. In every other
    // case control falls through to the new check.
    if (button != 2 && saves->m_frontEnd != nullptr)
    {
        SaveGameIFace& storage = saves->m_frontEnd->GetStorage();
        storage.ReturnOverwriteToken(saves->m_overwriteToken);
        if (storage.IsDeviceStillValid())
            return;
    }
    saves->m_deviceCheckRequested = true;
}

bool ProfileSaves::HasSave(bool refresh)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!IsDeviceUsable())
        return false;
    // Only a false flag is looked up again. Once true it is trusted until another method clears
    // it, so `refresh` does not notice a file that has vanished since.
    if (!m_hasAutoSave && refresh)
        m_hasAutoSave = m_frontEnd->AutoSaveExists();
    return m_hasAutoSave;
}

bool ProfileSaves::IsSaveDeviceReady()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return IsDeviceUsable();
}

bool ProfileSaves::IsSaveCorrupted()
{
    // The usable test comes first because it also guards against a null front end.
    return IsDeviceUsable() && m_frontEnd->GetStorage().IsSaveCorrupt();
}

bool ProfileSaves::IsSaveOwnedByOtherUser()
{
    return IsDeviceUsable() && m_frontEnd->GetStorage().IsSaveOwnedByOtherUser();
}

void ProfileSaves::DeleteCorruptSave()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_frontEnd != nullptr)
        m_frontEnd->GetStorage().DeleteCorruptSave();
}

void ProfileSaves::Drain()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_frontEnd != nullptr)
        (void)m_frontEnd->Drain();
}

bool ProfileSaves::LoadSaveGame(const char* fileName, String& text)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // The slot is always the current m_slot. The storage check comes first, so a refused player
    // gets the message and no read is tried.
    return CanUseStorageAsking() && m_frontEnd->ReadSlotFile(m_slot, text, fileName);
}

bool ProfileSaves::WriteSaveGame(const char* fileName, const String& text)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return CanUseStorage() && m_frontEnd->WriteSlotFile(m_slot, text, fileName);
}

bool ProfileSaves::WriteAutoSave(const String& text)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!CanUseStorage() || !m_frontEnd->WriteAutoSave(m_slot, text))
        return false;
    // Lets HasSave answer true from now on without asking the storage. A failed write leaves the
    // flag as it was.
    m_hasAutoSave = true;
    return true;
}

bool ProfileSaves::LoadAutoSave()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return CanUseStorageAsking() && m_frontEnd->ReadAutoSave();
}

// Reads the slot it is given, not the current m_slot.
bool ProfileSaves::GetSaveSlotText(String& text, s32 slot)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return CanUseStorage() && m_frontEnd->GetSlotText(slot, text);
}

bool ProfileSaves::DeleteSaveGame(const char* fileName)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return CanUseStorage() && m_frontEnd->DeleteFile(fileName);
}

void ProfileSaves::ClearSaveGames()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!CanUseStorageAsking())
        return;
    m_frontEnd->DeleteAllFiles();
    // Without this HasSave would go on reporting the deleted autosave.
    m_hasAutoSave = false;
}

void ProfileSaves::GetSaveFolder(String& folder) const
{
    if (m_profile != nullptr)
        m_profile->GetSaveFolder(folder);
    else
        folder.Assign("");
}

void ProfileSaves::SetOptionsTarget(GameOptionsTarget* target)
{
    // Null selects the engine's own target, so m_target is never null and is used without tests
    // elsewhere. The target is not owned.
    m_target = target != nullptr ? target : &GameOptionsTarget::Engine();
}

// Returns true only when a stored file was read and parsed in full. Every other path leaves
// defaults in m_options, and these are still applied.
bool ProfileSaves::LoadOptions()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    GameOptions::SetDefaults(m_options, GameOptions::GetConfiguredLanguage());
    bool read = false;
    if (CanUseStorage())
    {
        String body;
        if (m_frontEnd->PrefsExist())
        {
            read = m_frontEnd->ReadPrefs(body) && m_options.FromText(body, "prefs.sav");
            if (!read)
                GameOptions::SetDefaults(m_options, GameOptions::GetConfiguredLanguage()); // drop a partial read
        }
        m_hasPreferences = read;
        // Reached both when there is no file and when it could not be read. The defaults, adjusted
        // by the storage, are then written as the new preferences, so an unreadable file is
        // replaced too.
        if (!read)
        {
            (void)m_frontEnd->GetStorage().AdjustDefaultOptions(m_options);
            if (IsDeviceUsable())
                m_hasPreferences = m_frontEnd->WritePrefs(m_options.ToText());
        }
    }
    // Runs even without storage. During a load it only leaves a request for Update.
    ApplyOptions(false);
    return read;
}

bool ProfileSaves::SaveOptions()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const bool queued = CanUseStorage() && m_frontEnd->WritePrefs(m_options.ToText());
    // The options are applied below even if the write was refused; the result tells only about the
    // write.
    if (queued)
        m_hasPreferences = true;
    ApplyOptions(false);
    return queued;
}

void ProfileSaves::ApplyOptions(bool flag)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // The first load on "Profile Init" parses under the lock; the sound categories, control sets and render
    // targets belong to the main thread, which applies at its next Update.
    if (m_loading)
    {
        // Several requests during one load merge into one, and the last flag wins.
        m_applyPending = true;
        m_applyFlag = flag;
        return;
    }
    ApplyOptionChanges();
    // The profile and the camera hear of the options only while a game runs; the changes sent
    // above do not depend on that.
    if (m_target->IsGameRunning())
    {
        if (m_profile != nullptr)
            m_profile->OnOptionsApplied(flag);
        m_target->SendCameraOptions();
    }
    // Must follow ApplyOptionChanges: copied earlier, both sides would be equal and no change
    // would be found.
    m_applied = m_options;
}

// Compares the working options with the applied copy and sends only the fields that differ. It
// does not update the applied copy; ApplyOptions does that afterwards.
void ProfileSaves::ApplyOptionChanges()
{
    const GameOptions& now = m_options;
    const GameOptions& was = m_applied;
    if (now.Brightness != was.Brightness)
        m_target->SetBrightness(now.Brightness);
    // Pairs each option field with its render switch so that one loop serves all of them. With
    // Bloom now false and true before, only kBloom is set, to false. A new switch needs just
    // another row.
    const struct
    {
        bool GameOptions::*field;
        GameOptionsTarget::RenderSwitch which;
    } kSwitches[] = {
        {&GameOptions::Bloom, GameOptionsTarget::kBloom},
        {&GameOptions::SSAO, GameOptionsTarget::kAmbientOcclusion},
        {&GameOptions::ScreenSpaceReflections, GameOptionsTarget::kReflections},
        {&GameOptions::DoF, GameOptionsTarget::kDepthOfField},
        {&GameOptions::Shadows, GameOptionsTarget::kShadows},
    };
    for (const auto& s : kSwitches)
        if (now.*s.field != was.*s.field)
            m_target->SetRenderSwitch(s.which, now.*s.field);
    if (now.m_eAAQuality != was.m_eAAQuality)
        ApplyAntiAliasing();
    // One volume drives four sound categories, while music has its own.
    if (now.FXVolume != was.FXVolume)
        for (const char* category : {"FX", "UI", "Voice", "Ambience"})
            m_target->SetCategoryVolume(Name::Intern(category), now.FXVolume);
    if (now.MusicVolume != was.MusicVolume)
        m_target->SetCategoryVolume(Name::Intern("music"), now.MusicVolume);
    // The sense is inverted: Profanity true turns the filter off.
    if (now.Profanity != was.Profanity)
        m_target->SetProfanityFilter(!now.Profanity);

    // The control sets are installed at least once, whatever the applied copy holds. A set that
    // was never loaded (version -1: no resource and nothing in "prefs.sav") would unbind every
    // input, so the input layer keeps its own until one is known.
    const bool gamepad = m_target->IsGamepadActive();
    const bool keyboardKnown = now.CustomKeyboardControls.Version != -1;
    const bool gamepadKnown = now.CustomGamepadControls.Version != -1;
    // The installed flag forces the first install. Both copies start from the same defaults, so a
    // comparison alone could find nothing to do.
    if (keyboardKnown &&
        (!m_keyboardInstalled || !ControllerConfig::Equals(now.CustomKeyboardControls, was.CustomKeyboardControls)))
    {
        // The second argument is true for the device in use: with a gamepad active the keyboard
        // set gets false and the gamepad set below gets true.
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

// A language the string tables do not offer changes nothing there; the localised packs are chosen only for
// one of the six languages, whatever a damaged "prefs.sav" held. As at start-up, the language's packs are
// mounted before its lines are read, so that the text comes from the new language's string tables.
void ProfileSaves::ApplyLanguage()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // ApplyOptionChanges sends no language, so code that changes SelectedLanguage has to call this
    // as well.
    const s32 language = m_options.SelectedLanguage;
    if (language >= 0 && language < s32(LineCodeManager::kLanguageCount))
        m_target->SelectLanguagePacks(language);
    (void)m_target->SetVoiceLanguage(m_options.ForceEnglishVoice ? s32(Languages::kLANG_enUS) : language);
    (void)m_target->SetTextLanguage(language);
    // Told last, when packs, voice and text have already been switched.
    if (m_profile != nullptr)
        m_profile->OnLanguageApplied();
}

void ProfileSaves::ApplyAntiAliasing()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Sends the working value without a comparison and leaves the applied copy alone.
    m_target->SetAntiAliasing(m_options.m_eAAQuality);
}

void ProfileSaves::ResetOptions()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Changes only the working copy. The engine keeps its settings until the next ApplyOptions,
    // which sends whatever now differs.
    GameOptions::SetDefaults(m_options, GameOptions::GetConfiguredLanguage());
}

void ProfileSaves::ResetAllOptions()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Resets the applied copy too, so later comparisons start from the defaults. Nothing is sent
    // to the engine here.
    for (GameOptions* options : {&m_options, &m_applied})
    {
        GameOptions::SetDefaults(*options, GameOptions::GetConfiguredLanguage());
        if (m_frontEnd != nullptr)
            (void)m_frontEnd->GetStorage().AdjustDefaultOptions(*options);
    }
}

bool ProfileSaves::SaveUnlocks()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!CanUseStorage())
        return false;
    // Comes before WriteObject, so the types are registered when the progress is written as text.
    GameUnlocks::RegisterTypes();
    TextOutputDataStream out;
    out.Reset();
    DataStream::WriteObject(out, m_unlocks.progress);
    return m_frontEnd->WriteUnlocks(out.Finish());
}

void ProfileSaves::OnSignInChanged(bool signedOut)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Any change of sign-in, in or out, cancels the leaderboard's requests; only signing out goes
    // on to the steps below.
    if (m_leaderboard != nullptr)
    {
        m_leaderboard->CancelAll();
        m_leaderboard->SetIdle();
    }
    if (!signedOut)
        return;
    if (m_frontEnd != nullptr)
        m_frontEnd->GetStorage().ReleaseDeviceHold();
    // Empties the result screens' records, so the matches played before the sign-out are no longer
    // offered to scripts.
    m_history.Clear();
}
