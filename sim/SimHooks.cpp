#include "sim/SimHooks.h"

namespace
{
ISimSession* g_session = nullptr;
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

ISimSystems& GetSystems()
{
    return *g_systems;
}

void SetSystems(ISimSystems* systems)
{
    g_systems = systems != nullptr ? systems : &g_defaultSystems;
}
} // namespace SimHooks
