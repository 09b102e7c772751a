#pragma once

#include "core/String.h"
#include "game/hud/GameUnlocks.h"
#include "game/profile/CheckpointData.h"
#include "game/profile/GameOptions.h"
#include "game/profile/MatchHistory.h"
#include "game/profile/SaveFrontEnd.h"
#include "net/game/GameProfile.h"

#include <atomic>
#include <mutex>

class GameLeaderboard;
class GameOptionsTarget;
class NetProfile;

// Asks the player to sign in and start again: a dialog of the sign-in title and the restart text, one
// button, no time-out. The session's profile shows it through its sign-in prompt (ProfileSaves::Register).
void ShowSignInMessage();

// The game's half of the player's profile: one front end over the file storage (none in demo
// mode), the current save slot, the player's options, the chapters, history and unlocks, and the
// profile's recursive lock around them. The session's profile (net/game/GameProfile) owns it,
// drives its first load, pumps it once a frame and drains it before it goes, so queued writes
// reach the disk before the program exits.
//
// The current options are what the player chose; the applied ones what the engine was last told,
// so that an apply pushes only what changed. Every save operation answers false without touching
// the storage when there is no front end, when the platform reports no local sign-in (some first
// queue the sign-in message) or when the player is a guest.
class ProfileSaves final : public GameProfileSaves
{
public:
    ProfileSaves();
    // Over the given storage (owned); the default is the user folder's.
    explicit ProfileSaves(SaveGameIFace* storage);
    ~ProfileSaves() override;
    ProfileSaves(const ProfileSaves&) = delete;
    ProfileSaves& operator=(const ProfileSaves&) = delete;

    // The active profile's saves, or null.
    static ProfileSaves* GetActive();
    static void SetActive(ProfileSaves* saves);
    // Makes the session's profiles keep saves of this kind and ask for sign-in with ShowSignInMessage (the
    // program's assembly calls it).
    static void Register();

    // The session's profile whose platform user these saves belong to (borrowed). Null stands for
    // this machine's user, who is signed in and no guest.
    void SetProfile(GameProfile* profile) { m_profile = profile; }
    GameProfile* GetProfile() const { return m_profile; }
    // Demo mode: the front end goes, and with it every read and write of a file.
    void DropFrontEnd() override;
    // While the first load runs on another thread: the front end's pump writes nothing, and what
    // an apply would push waits for the first Update after it.
    void SetLoading(bool loading) override;

    // Applies what a load on another thread left, an anti-aliasing quality the scripts changed, a
    // requested save-device check, then pumps the front end and the leaderboard.
    void Update(float dt) override;
    void Drain();

    // Whether "prefs.sav" and "auto.sav" exist, the options loaded, and the device state.
    void RefreshSaveState() override;
    // Has the storage choose a device; without one the player is warned and may look again (a
    // later frame checks again) or go on without saves.
    void SelectSaveDevice() override;
    // "auto.sav" exists; false in demo mode and without a device. With refresh, a false answer is
    // tested again.
    bool HasSave(bool refresh);
    bool IsSaveDeviceReady();
    bool IsSaveCorrupted();
    bool IsSaveOwnedByOtherUser();
    // Asks the storage to delete its corrupt save (the file storage has none).
    void DeleteCorruptSave();
    bool IsDeviceCheckPending() const { return m_deviceCheckPending; }
    // Front end, local sign-in and no guest: the storage may be used.
    bool CanUseStorage() const;

    // The current slot's text of a slot file; false when the file cannot be read.
    [[nodiscard]] bool LoadSaveGame(const char* fileName, String& text);
    // Stores the text as the current slot's and queues the slot file.
    [[nodiscard]] bool WriteSaveGame(const char* fileName, const String& text);
    [[nodiscard]] bool WriteAutoSave(const String& text);
    // "auto.sav" into the three slot texts.
    [[nodiscard]] bool LoadAutoSave();
    // A slot's text; false for a slot outside 0..2 or a text under three characters.
    [[nodiscard]] bool GetSaveSlotText(String& text, s32 slot);
    // Removes the slot file (and any write of it still queued); the storage refuses names that
    // are not plain file names.
    [[nodiscard]] bool DeleteSaveGame(const char* fileName);
    // Every save of the user's folder, queued writes included.
    void ClearSaveGames();
    // The folder under the user folder that holds this profile's files: the platform user's id
    // and "/", or empty.
    void GetSaveFolder(String& folder) const;

    // Reads "prefs.sav" into the current options and applies them. A missing or unreadable file
    // (logged) leaves the defaults, which are queued as the new "prefs.sav" when the storage has a
    // device. Answers whether the file was read.
    bool LoadOptions();
    // Queues the current options as "prefs.sav" and applies them; answers whether it was queued.
    bool SaveOptions();
    // Pushes what changed since the last apply, then remembers the current options as applied;
    // during a game the other players hear of the camera options.
    void ApplyOptions(bool flag);
    // The text and voice languages (voice English when forced) and the language's packs.
    void ApplyLanguage();
    // The current options' anti-aliasing quality, to the renderer at once.
    void ApplyAntiAliasing();
    // The next Update applies the current anti-aliasing quality.
    void MarkAntiAliasingChanged() { m_antiAliasingChanged = true; }
    // The current options back to their defaults, applying nothing.
    void ResetOptions();
    // Both records back to the defaults the storage adjusts, applying nothing.
    void ResetAllOptions() override;
    GameOptions& GetOptions() { return m_options; }
    const GameOptions& GetAppliedOptions() const { return m_applied; }
    bool HasPreferences() const { return m_hasPreferences; }
    // Where applies go (borrowed; null restores the engine).
    void SetOptionsTarget(GameOptionsTarget* target);
    GameOptionsTarget& GetOptionsTarget() { return *m_target; }

    // The saved chapters the front end lists; emptied when the player goes on without saves.
    const Array<CheckpointData>& GetChapters() const { return m_chapters; }
    Array<CheckpointData>& GetChapters() { return m_chapters; }
    MatchHistory& GetHistory() { return m_history; }
    ProfileUnlocks& GetUnlocks() { return m_unlocks; }
    // Queues the unlock progress as "unlocks.sav"; answers whether it was queued.
    bool SaveUnlocks() override;
    // A selected device that the storage reports removed.
    bool IsSaveDeviceRemoved() override;
    // The current options' camera part, which the other players hear of.
    void WriteSharedOptions(Stream& stream) override;
    // The leaderboard, made on first use over the platform profile (borrowed) and then the active one;
    // updated with the saves and deleted with them.
    GameLeaderboard& GetOrCreateLeaderboard(NetProfile* profile);
    // The platform's sign-in changed: the leaderboard drops its requests and goes idle, and a sign-out
    // releases the device and forgets the match history.
    void OnSignInChanged(bool signedOut) override;
    // The device state the last refresh found.
    bool IsDeviceReady() const { return m_deviceReady; }

    s32 GetSaveSlot() const { return m_slot; }
    void SetSaveSlot(s32 slot) { m_slot = slot; }
    // Null in demo mode.
    SaveFrontEnd* GetFrontEnd() { return m_frontEnd; }
    // The saving indicator's state.
    bool IsSaving() const { return m_frontEnd != nullptr && m_frontEnd->IsSaving(); }
    std::recursive_mutex& GetLock() override { return m_lock; }

private:
    bool IsSignedInLocally() const;
    bool IsGuest() const;
    // The storage guard, and for the reads the player is asked to sign in first.
    bool CanUseStorageAsking();
    bool IsDeviceUsable();
    void ApplyOptionChanges();
    void CheckSaveDevice();
    void QueueDeviceWarning(s32 body, s32 buttonSet, void (*answer)(s32, void*));
    static void NoDeviceAnswer(s32 button, void* user);
    static void OverwriteAnswer(s32 button, void* user);

    std::recursive_mutex m_lock;
    SaveFrontEnd* m_frontEnd;
    GameProfile* m_profile = nullptr;
    s32 m_slot = 0;
    s32 m_overwriteToken = -1;
    GameOptions m_options;
    GameOptions m_applied;
    GameOptionsTarget* m_target;
    Array<CheckpointData> m_chapters{MemoryTag::Container};
    MatchHistory m_history;
    ProfileUnlocks m_unlocks;
    GameLeaderboard* m_leaderboard = nullptr;
    bool m_antiAliasingChanged = false;
    bool m_hasPreferences = false;
    bool m_hasAutoSave = false;
    bool m_deviceReady = false;
    bool m_deviceCheckRequested = false;
    bool m_deviceCheckPending = false;
    bool m_keyboardInstalled = false;
    bool m_gamepadInstalled = false;
    std::atomic<bool> m_loading{false};
    bool m_applyPending = false;
    bool m_applyFlag = false;
};
