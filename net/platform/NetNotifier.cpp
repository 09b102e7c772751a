#include "net/platform/NetNotifier.h"

#include "platform/service/PlatformService.h"

void NetNotifier::Update()
{
    if (m_pendingLobby != 0 && !m_reported && m_callbacks != nullptr)
    {
        m_reported = true;
        m_callbacks->OnJoinRequested(0);
    }
    PlatformService::RunCallbacks();
}
