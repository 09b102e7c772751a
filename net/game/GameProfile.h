#pragma once

#include "core/Types.h"
#include "net/platform/NetProfileCallbacks.h"

class NetProfile;
class NetStatPage;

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
    // The profile finished loading.
    virtual void OnProfileReady() {}
    virtual void ViewInvites() {}
    virtual bool InvitePlayer() { return false; }
    virtual s32 QueryProfile() { return 0; }
};

// The profile of the signed-in player as the session manager keeps it: it owns the player's platform profile,
// decides which host types the player may use, holds the pending sign-in event the manager shows and the
// leaderboard page the other players see, and passes its sign-in changes to the hook the game layer registers.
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

    // The owner (borrowed, may be null) hears of the profile's changes.
    explicit GameProfile(u32 userIndex, GameProfileCallbacks* owner = nullptr);
    ~GameProfile() override;
    GameProfile(const GameProfile&) = delete;
    GameProfile& operator=(const GameProfile&) = delete;

    void Initialize(u32 flags, bool fresh);
    virtual void Update(float dt);
    bool IsHostTypeAllowed(u32 hostType) const;
    // Asks the player to sign in (a host type was refused): a dialog.
    void ShowSignInPrompt();
    // The profile follows another local user.
    void SwitchUser(u32 userIndex);
    // The finished match joins the recent matches (the game keeps the last five).
    void AddRecentMatch();

    s32 GetPendingEvent() const { return m_pendingEvent; }
    void SetPendingEvent(s32 event) { m_pendingEvent = event; }
    NetProfile* GetNetProfile() const { return m_netProfile; }
    // The player's leaderboard page, sent to the other players with its information; never null.
    NetStatPage* GetStatPage() const { return m_statPage; }

    // Hears of sign-in changes that are not ignored (null: nobody).
    using SignInHook = void (*)(bool signedOut);
    static void SetSignInHook(SignInHook hook);
    // Keeps a finished match in the game's history (null: not kept).
    using RecentMatchHook = void (*)();
    static void SetRecentMatchHook(RecentMatchHook hook);

    // NetProfileCallbacks
    void OnSignInChanged(bool ignored, bool signedOut, bool flag) override;
    void OnDeviceLost() override;
    u32 GetUserIndex() const { return m_userIndex; }

private:
    GameProfileCallbacks* m_owner;
    NetProfile* m_netProfile;
    NetStatPage* m_statPage;
    u32 m_userIndex;
    u32 m_flags = 0;
    s32 m_pendingEvent = kEventNone;
};
