#include "net/game/GameProfile.h"

#include "net/game/SessionDialogs.h"
#include "net/platform/NetProfile.h"
#include "net/platform/NetStatPage.h"
#include "ui/localization/SystemLineCodes.h"

namespace
{
GameProfile::SignInHook s_signInHook = nullptr;
GameProfile::RecentMatchHook s_recentMatchHook = nullptr;
} // namespace

GameProfile::GameProfile(u32 userIndex, GameProfileCallbacks* owner)
    : m_owner(owner), m_netProfile(new NetProfile(userIndex, this)), m_statPage(new NetStatPage),
      m_userIndex(userIndex)
{
}

GameProfile::~GameProfile()
{
    delete m_statPage;
    delete m_netProfile;
}

void GameProfile::SetSignInHook(SignInHook hook) { s_signInHook = hook; }
void GameProfile::SetRecentMatchHook(RecentMatchHook hook) { s_recentMatchHook = hook; }

void GameProfile::Initialize(u32 flags, bool /*fresh*/) { m_flags = flags; }

// The platform profile follows the platform and the input devices, and stores the achievements set since the
// last frame.
void GameProfile::Update(float dt)
{
    if (m_netProfile != nullptr)
        m_netProfile->Update(dt);
}

bool GameProfile::IsHostTypeAllowed(u32 hostType) const
{
    return m_netProfile != nullptr && m_netProfile->IsHostTypeAvailable(hostType);
}

void GameProfile::ShowSignInPrompt() { SessionDialogs::Show(kLC_TitleSignIn, kLC_ErrorSignInPC); }

void GameProfile::SwitchUser(u32 userIndex)
{
    m_userIndex = userIndex;
    if (m_netProfile != nullptr)
        m_netProfile->SetUserIndex(userIndex);
}

void GameProfile::AddRecentMatch()
{
    if (s_recentMatchHook != nullptr)
        s_recentMatchHook();
}

// The platform profile reports a change of the logged-on state: the event the manager shows next says which way
// it went.
void GameProfile::OnSignInChanged(bool ignored, bool signedOut, bool /*flag*/)
{
    if (ignored)
        return;
    const bool loggedOn = m_netProfile != nullptr && m_netProfile->IsHostTypeAvailable(2);
    m_pendingEvent = loggedOn ? kEventLoggedOn : kEventLoggedOff;
    if (s_signInHook != nullptr)
        s_signInHook(signedOut);
    if (m_owner != nullptr)
        m_owner->OnProfileChanged(false);
}

void GameProfile::OnDeviceLost()
{
    if (m_owner != nullptr)
        m_owner->OnControllerLost();
}
