/*
 * Chooses the LAN or the platform lobby for a host type and answers whether a lobby already made
 * can serve another type.
 */
#include "net/lobby/NetLobby.h"

#include "net/lobby/NetINetLobby.h"
#include "net/lobby/NetLANLobby.h"

NetLobby* NetLobby::Create(u32 hostType, NetLobbyCallbacks* callbacks)
{
    if (hostType <= 1)
        return new NetLANLobby(hostType, callbacks);
    if (hostType <= 6)
        return new NetINetLobby(hostType, callbacks);
    return nullptr;
}

bool NetLobby::ServesHostType(u32 type) const
{
    if (type <= 1)
        return m_hostType == 1;
    if (type <= 6)
        return m_hostType != 0 && m_hostType != 1;
    return false;
}
