#pragma once

#include "core/String.h"
#include "game/hud/GameUnlocks.h"
#include "game/profile/CheckpointData.h"
#include "game/profile/GameOptions.h"
#include "game/profile/MatchHistory.h"
#include "game/profile/SaveFrontEnd.h"

#include <mutex>

class GameLeaderboard;
class GameOptionsTarget;
class NetProfile;

// The profile's save storage and the save wrappers the rules call: one front end over the file
// storage, the current save slot, the player's options and the profile's recursive lock around
// them. The current options are what the player chose; the applied ones what the engine was last
// told, so that an apply pushes only what changed. The session's
// profile pumps it once a frame and drains it before it goes, so queued writes reach the disk
// before the program exits.
class ProfileSaves
{
public:
    ProfileSaves();
    // Over the given storage (owned); the default is the user folder's.
    explicit ProfileSaves(SaveGameIFace* storage);
    ~ProfileSaves();
    ProfileSaves(const ProfileSaves&) = delete;
    ProfileSaves& operator=(const ProfileSaves&) = delete;

    // The active profile's saves, or null.
    static ProfileSaves* GetActive();
    static void SetActive(ProfileSaves* saves);

    // Applies an anti-aliasing quality the scripts changed, runs a requested save-device check,
    // then pumps the front end.
    void Update(float dt);
    void Drain();

    // Whether "prefs.sav" and "auto.sav" exist, the options loaded, and the device state.
    void RefreshSaveState();
    // Has the storage a device; without one the player is warned and may look again (a later
    // frame checks again) or go on without saves.
    void SelectSaveDevice();
    // "auto.sav" exists; false without a device. With refresh, a false answer is tested again.
    bool HasSave(bool refresh);
    bool IsSaveDeviceReady();
    bool IsDeviceCheckPending() const { return m_deviceCheckPending; }

    // The current slot's text of a slot file; false when the file cannot be read.
    [[nodiscard]] bool LoadSaveGame(const char* fileName, String& text);
    // Stores the text as the current slot's and queues the slot file.
    [[nodiscard]] bool WriteSaveGame(const char* fileName, const String& text);
    [[nodiscard]] bool WriteAutoSave(const String& text);
    // Removes the slot file (and any write of it still queued); the storage refuses names that
    // are not plain file names.
    [[nodiscard]] bool DeleteSaveGame(const char* fileName);
    // Every save of the device, queued writes included.
    void DeleteAllSaves();
    [[nodiscard]] bool SaveOptions(const String& body);

    // Reads "prefs.sav" into the current options and applies them. A missing or unreadable file
    // (logged) leaves the defaults, which are queued as the new "prefs.sav" when the storage has a
    // device. Answers whether the file was read.
    bool LoadOptions();
    // Queues the current options as "prefs.sav" and applies them; answers whether it was queued.
    bool SaveOptions();
    // Pushes what changed since the last apply, then remembers the current options as applied.
    void ApplyOptions(bool flag);
    // The text and voice languages (voice English when forced) and the language's packs.
    void ApplyLanguage();
    // The current options' anti-aliasing quality, to the renderer at once.
    void ApplyAntiAliasing();
    // The next Update applies the current anti-aliasing quality.
    void MarkAntiAliasingChanged() { m_antiAliasingChanged = true; }
    // The current options back to their defaults, applying nothing.
    void ResetOptions();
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
    bool SaveUnlocks();
    // The leaderboard, made on first use over the platform profile (borrowed) and then the active one;
    // updated with the saves and deleted with them.
    GameLeaderboard& GetOrCreateLeaderboard(NetProfile* profile);
    // The platform's sign-in changed: the leaderboard drops its requests and goes idle, and a sign-out
    // forgets the match history. The session's profile reports it for the active saves.
    void OnSignInChanged(bool signedOut);
    // The device state the last refresh found.
    bool IsDeviceReady() const { return m_deviceReady; }

    s32 GetSaveSlot() const { return m_slot; }
    void SetSaveSlot(s32 slot) { m_slot = slot; }
    SaveFrontEnd& GetFrontEnd() { return m_frontEnd; }
    std::recursive_mutex& GetLock() { return m_lock; }

private:
    void ApplyOptionChanges();
    void CheckSaveDevice();
    static void NoDeviceAnswer(s32 button, void* user);

    std::recursive_mutex m_lock;
    SaveFrontEnd m_frontEnd;
    s32 m_slot = 0;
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
};
