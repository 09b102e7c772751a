#pragma once

#include "core/Types.h"
#include "net/platform/NetProfileCallbacks.h"

class NetProfile;

// The profile of the signed-in player as the session manager keeps it: it owns the player's platform profile and
// decides which host types the player may use. It owns the platform profile's notifications and passes its
// sign-in changes to the hook the game layer registers.
class GameProfile : public NetProfileCallbacks
{
public:
    explicit GameProfile(u32 userIndex);
    ~GameProfile() override;
    GameProfile(const GameProfile&) = delete;
    GameProfile& operator=(const GameProfile&) = delete;

    void Initialize(u32 flags, bool fresh);
    virtual void Update(float dt);
    bool IsHostTypeAllowed(u32 hostType) const;
    // The sign-in prompt a refused host type shows; counted for the menus to show it.
    void ShowSignInPrompt() { ++m_signInPrompts; }
    u32 GetSignInPrompts() const { return m_signInPrompts; }

    NetProfile* GetNetProfile() const { return m_netProfile; }

    // Hears of sign-in changes that are not ignored (null: nobody).
    using SignInHook = void (*)(bool signedOut);
    static void SetSignInHook(SignInHook hook);
    void OnSignInChanged(bool ignored, bool signedOut, bool flag) override;
    u32 GetUserIndex() const { return m_userIndex; }

private:
    NetProfile* m_netProfile;
    u32 m_userIndex;
    u32 m_flags = 0;
    u32 m_signInPrompts = 0;
};
