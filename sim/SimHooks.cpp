/*
 * Keeps the global pointers through which the simulation reaches its sessions and subsystems. The
 * setters only store the pointer, so a registered object must outlive its registration.
 */
#include "sim/SimHooks.h"

namespace
{
ISimSession* g_session = nullptr;
ISimSession* g_currentSession = nullptr;
ISimSystems g_defaultSystems;
ISimSystems* g_systems = &g_defaultSystems;
} // namespace

namespace SimHooks
{
ISimSession* GetSession()
{
    return g_session;
}

void SetSession(ISimSession* session)
{
    g_session = session;
}

ISimSession* GetCurrentSession()
{
    return g_currentSession;
}

void SetCurrentSession(ISimSession* session)
{
    g_currentSession = session;
}

ISimSystems& GetSystems()
{
    return *g_systems;
}

void SetSystems(ISimSystems* systems)
{
    // Null selects the defaults again, which keeps the dereference in GetSystems valid.
    g_systems = systems != nullptr ? systems : &g_defaultSystems;
}
} // namespace SimHooks
