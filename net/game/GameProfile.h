#pragma once

#include "core/String.h"
#include "core/Types.h"
#include "net/platform/NetProfileCallbacks.h"

#include <atomic>
#include <mutex>

class NetProfile;
class NetStatPage;
class NetStatReader;
class Stream;
class Thread;

// What a player profile tells the session manager (numbered operations; the bodies do nothing).
class GameProfileCallbacks
{
public:
    virtual ~GameProfileCallbacks() = default;
    // The profile was reloaded (`changed`: for another user or sign-in) or has news for the other players.
    virtual void OnProfileChanged(bool /*changed*/) {}
    // The user's last input device went away.
    virtual void OnControllerLost() {}
    virtual void OnProfileNotice(s32 /*value*/) {}
    // The profile finished loading; also when its statistics are ready to travel.
    virtual void OnProfileReady() {}
    virtual void ViewInvites() {}
    virtual bool InvitePlayer() { return false; }
    virtual s32 QueryProfile() { return 0; }
};

// The game layer's half of a profile: its saves, options and chapters (game/profile's ProfileSaves). The game
// registers the factory that makes it; without one a profile keeps no saves. The profile takes the saves' lock
// around everything that two threads can touch.
class GameProfileSaves
{
public:
    virtual ~GameProfileSaves() = default;
    virtual std::recursive_mutex& GetLock() = 0;
    // Both option records back to their defaults, as the storage may adjust them.
    virtual void ResetAllOptions() = 0;
    // Demo mode: no front end, so no file is read or written.
    virtual void DropFrontEnd() = 0;
    // The front end's busy word while the first load runs on "Profile Init".
    virtual void SetLoading(bool loading) = 0;
    virtual void SelectSaveDevice() = 0;
    virtual void RefreshSaveState() = 0;
    // Once a frame on the main thread.
    virtual void Update(float dt) = 0;
    // The leaderboard goes idle; a sign-out releases the device and forgets the match history.
    virtual void OnSignInChanged(bool signedOut) = 0;
    // The storage has a device selected and reports it removed.
    virtual bool IsSaveDeviceRemoved() { return false; }
    // Queues the unlock progress; false when nothing was queued.
    virtual bool SaveUnlocks() { return false; }
    // The options the other players see, in their stream form; nothing when the saves keep no options.
    virtual void WriteSharedOptions(Stream& /*stream*/) {}
};

// The profile of the signed-in player as the session manager keeps it: it owns the player's platform profile,
// the statistics reader, the game's saves (through the registered factory) and the first load, which runs on
// the "Profile Init" thread at start-up; it decides which host types the player may use and holds the pending
// sign-in event the manager shows and the leaderboard page the other players see.
class GameProfile : public NetProfileCallbacks
{
public:
    // Pending events: none, the platform user logged off, logged on again, the profile signed out, the link
    // lost; kEventShown once its dialog is up.
    enum Event : s32
    {
        kEventNone = 0,
        kEventLoggedOff = 1,
        kEventLoggedOn = 2,
        kEventSignedOut = 3,
        kEventDisconnected = 4,
        kEventShown = 5,
    };
    // The first load: none, running on "Profile Init", finished and waiting to be joined.
    enum InitState : s32
    {
        kInitNone = 0,
        kInitRunning = 1,
        kInitFinished = 2,
    };
    // Bit 11 of the session set-up flags: no saves at all.
    static constexpr u32 kDemoModeFlag = 1u << 11;

    // The owner (borrowed, may be null) hears of the profile's changes.
    explicit GameProfile(u32 userIndex, GameProfileCallbacks* owner = nullptr);
    ~GameProfile() override;
    GameProfile(const GameProfile&) = delete;
    GameProfile& operator=(const GameProfile&) = delete;

    // Makes the game's saves (dropping their front end in demo mode) and, outside demo mode and with local
    // sign-in, runs the first load: on "Profile Init" when asynchronous, else at once.
    void Initialize(u32 setupFlags, bool asynchronous);
    // Once a frame: joins a finished first load, runs the once-a-second hook, then advances the platform
    // profile, the saves and the statistics.
    virtual void Update(float dt);
    // True from an asynchronous Initialize until the Update that joins "Profile Init".
    bool GetAsyncInit() const { return m_initState.load() != kInitNone; }
    bool IsDemoMode() const { return m_demoMode; }
    bool IsHostTypeAllowed(u32 hostType) const;
    // Asks the player to sign in with the game's sign-in dialog (the registered hook; nothing without one).
    // A refused host type, a save operation without local sign-in and the scripts ask with it.
    static void ShowSignInPrompt();
    // The profile follows another local user.
    void SwitchUser(u32 userIndex);
    // The finished match joins the recent matches (the game keeps the last five) and, under the saves' lock, the
    // unlock progress is saved when the storage may be used (saves, local sign-in, no guest); then the statistics
    // are asked for again.
    void AddRecentMatch();
    // Whether the saves' storage reports its device removed; false without saves.
    bool IsSaveDeviceRemoved();
    // The saves read their device's state again (which files exist, the options, whether it is ready).
    void RefreshSaveDevice();
    // The options the other players see (two 32-bit values, two bytes); nothing without saves.
    void WriteSharedOptions(Stream& stream);

    // The platform's view of the player, for the saves' guards.
    virtual bool IsSignedInLocally() const;
    virtual bool IsGuest() const;
    bool IsSignedInOnline() const;
    // The platform user's id and "/", or empty without a platform user.
    void GetSaveFolder(String& folder) const;

    // The statistics reader exists while the player is signed in online (and not in demo mode); answers
    // whether a request is pending.
    bool EnsureStatistics();
    // After a match: the reader made when missing and a request started; never deletes it.
    bool RequestStatistics();
    NetStatReader* GetStatReader() const { return m_statReader; }
    bool IsStatisticsPending() const { return m_statisticsPending; }

    s32 GetPendingEvent() const { return m_pendingEvent; }
    void SetPendingEvent(s32 event) { m_pendingEvent = event; }
    NetProfile* GetNetProfile() const { return m_netProfile; }
    GameProfileSaves* GetSaves() const { return m_saves; }
    // The player's leaderboard page, sent to the other players with its information; never null.
    NetStatPage* GetStatPage() const { return m_statPage; }
    u32 GetUserIndex() const { return m_userIndex; }

    // Makes the game's saves of a profile (null: none).
    using SavesFactory = GameProfileSaves* (*)(GameProfile& profile);
    static void SetSavesFactory(SavesFactory factory);
    // Keeps a finished match in the game's history (null: not kept).
    using RecentMatchHook = void (*)();
    static void SetRecentMatchHook(RecentMatchHook hook);
    // Shows the game's sign-in dialog (null: nothing is shown).
    using SignInPromptHook = void (*)();
    static void SetSignInPromptHook(SignInPromptHook hook);

    // The places where a platform's profile adds work; nothing here.
    virtual void OnInitialized() {}
    virtual void OnUpdated() {}
    virtual void OnOptionsApplied(bool /*flag*/) {}
    virtual void OnLanguageApplied() {}
    virtual void OnSecondElapsed() {}
    virtual bool StartStatisticsRequest() { return true; }
    virtual bool RefreshStatistics() { return true; }
    virtual void OnStatisticsReady() {}

    // NetProfileCallbacks
    void OnSignInChanged(bool ignored, bool signedOut, bool flag) override;
    void OnInputDevicesLost() override;
    void OnInputDevicesRegained() override;
    int ForwardQuery() override;
    void OnIdleTimeout(bool localSide) override;

private:
    std::recursive_mutex& Lock() { return m_saves != nullptr ? m_saves->GetLock() : m_lock; }
    void StartFirstLoad();
    void JoinFirstLoad();
    u32 RunFirstLoad(Thread* thread);
    // Device, save state, statistics, then OnInitialized.
    void FirstLoad();
    void UpdateStatistics(float dt);

    GameProfileCallbacks* m_owner;
    NetProfile* m_netProfile;
    NetStatPage* m_statPage;
    NetStatReader* m_statReader = nullptr;
    GameProfileSaves* m_saves = nullptr;
    Thread* m_initThread = nullptr;
    std::atomic<s32> m_initState{kInitNone};
    u32 m_userIndex;
    float m_secondTimer = 0.0f;
    s32 m_pendingEvent = kEventNone;
    bool m_demoMode = false;
    bool m_statisticsPending = false;
    // Guards the statistics while the profile has no saves whose lock it takes.
    std::recursive_mutex m_lock;
};
