#include "net/game/GameProfile.h"

#include "net/platform/NetProfile.h"

GameProfile::GameProfile(u32 userIndex) : m_netProfile(new NetProfile(userIndex)), m_userIndex(userIndex) {}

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
