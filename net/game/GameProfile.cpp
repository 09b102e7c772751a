#include "net/game/GameProfile.h"

#include "net/platform/NetProfile.h"

GameProfile::GameProfile(u32 userIndex) : m_netProfile(new NetProfile(userIndex)), m_userIndex(userIndex) {}

GameProfile::~GameProfile() { delete m_netProfile; }

void GameProfile::Initialize(u32 flags, bool /*fresh*/) { m_flags = flags; }

void GameProfile::Update(float /*dt*/) {}

bool GameProfile::IsHostTypeAllowed(u32 hostType) const
{
    return m_netProfile != nullptr && m_netProfile->IsHostTypeAvailable(hostType);
}
