#include "net/game/GameProfile.h"

#include "net/platform/NetProfile.h"

namespace
{
GameProfile::SignInHook s_signInHook = nullptr;
} // namespace

GameProfile::GameProfile(u32 userIndex) : m_netProfile(new NetProfile(userIndex, this)), m_userIndex(userIndex) {}

void GameProfile::SetSignInHook(SignInHook hook) { s_signInHook = hook; }

void GameProfile::OnSignInChanged(bool ignored, bool signedOut, bool /*flag*/)
{
    if (!ignored && s_signInHook != nullptr)
        s_signInHook(signedOut);
}

GameProfile::~GameProfile() { delete m_netProfile; }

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
