#include "world/DomainManager.h"

#include "app/script/LuaArgs.h"
#include "app/script/ScriptFunctionTable.h"
#include "core/Memory.h"
#include "sim/Entity.h"
#include "world/Domain.h"

#include <lua.hpp>

// The "domain" library and the domain functions of "game" and "debug". Every object reader runs
// before a Name exists in the frame: a reader's argument error unwinds past destructors.

namespace
{
Domain* DomainArg(lua_State* state, int index)
{
    return static_cast<Domain*>(Lua::GetRTTIObjectArg(state, index, Domain::StaticType(), false));
}

int PushDomain(lua_State* state, Domain* domain)
{
    Lua::PushRTTIObject(state, domain);
    return 1;
}

// The registered domain named by the text at index, looked up without interning a new Name.
Domain* FindDomainNamed(lua_State* state, int index)
{
    if (!lua_isstring(state, index))
        return nullptr;
    size_t length = 0;
    const char* text = lua_tolstring(state, index, &length);
    const Name name = Name::Intern(text, u32(length), Name::LookUp);
    return name.IsEmpty() ? nullptr : DomainManager::FindDomain(name);
}

// The registered domain of that name, else a new root domain under it (the Entity tag).
Domain* FindOrCreateDomain(lua_State* state, int index)
{
    if (Domain* existing = FindDomainNamed(state, index))
        return existing;
    Name name;
    Lua::GetNameArg(state, index, name);
    return Memory::New<Domain>(MemoryTag::Entity, name);
}

int ScriptFind(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    return PushDomain(state, DomainArg(state, 1));
}

int ScriptGetDomainFromEntity(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    auto* entity = static_cast<Entity*>(Lua::GetRTTIObjectArg(state, 1, Entity::StaticType(), true));
    if (entity == nullptr)
        return 0;
    return PushDomain(state, entity->GetDomain());
}

// Indices outside the table answer nil, like its empty mission entry.
int ScriptGetKnownDomain(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    const lua_Number index = lua_tonumber(state, 1);
    const bool inRange = index > -1.0 && index < lua_Number(kKD_Count);
    return PushDomain(state, inRange ? DomainManager::GetKnownDomain(KnownDomain(u32(index))) : nullptr);
}

int ScriptGetName(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    Domain* domain = DomainArg(state, 1);
    if (domain == nullptr)
        return 0;
    lua_pushstring(state, domain->GetName().Text());
    return 1;
}

int ScriptGetDomainName(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    Domain* domain = DomainArg(state, 1);
    lua_pushstring(state, domain != nullptr ? domain->GetName().Text() : "No domain");
    return 1;
}

int ScriptGetParent(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    Domain* domain = DomainArg(state, 1);
    if (domain == nullptr)
        return 0;
    return PushDomain(state, domain->GetParent());
}

int ScriptGetChild(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    Domain* domain = DomainArg(state, 1);
    if (domain == nullptr)
        return 0;
    const lua_Number index = lua_tonumber(state, 2);
    const Array<Domain*>& children = domain->GetChildren();
    if (!(index > -1.0 && index < lua_Number(children.Count())))
        return 0;
    return PushDomain(state, children[u32(index)]);
}

int ScriptCreate(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    return PushDomain(state, FindOrCreateDomain(state, 1));
}

// The parent is only required to be present: the new domain is not linked under it.
int ScriptCreateSubDomain(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    if (DomainArg(state, 1) == nullptr)
        return 0;
    return PushDomain(state, FindOrCreateDomain(state, 2));
}

int ScriptDestroy(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    if (Domain* domain = DomainArg(state, 1))
        domain->Destroy();
    return 0;
}

int ScriptDestroyByName(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    if (Domain* domain = FindDomainNamed(state, 1))
        domain->Destroy();
    return 0;
}

int ScriptCleanupDeletedDomains(lua_State*)
{
    DomainManager::FlushDeletedDomains();
    return 0;
}

int ScriptFindDomain(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    Domain* domain = FindDomainNamed(state, 1);
    if (domain == nullptr)
        return 0;
    return PushDomain(state, domain);
}

// Deletes at once. A domain already waiting for the flush leaves its list in the destructor,
// so it is deleted exactly once.
int ScriptDeleteDomain(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    delete DomainArg(state, 1);
    return 0;
}

const ScriptFunctionEntry kDomainEntries[] = {
    {"Find", &ScriptFind},
    {"GetDomainFromEntity", &ScriptGetDomainFromEntity},
    {"GetKnownDomain", &ScriptGetKnownDomain},
    {"GetName", &ScriptGetName},
    {"GetParent", &ScriptGetParent},
    {"GetChild", &ScriptGetChild},
    {"Create", &ScriptCreate},
    {"CreateSubDomain", &ScriptCreateSubDomain},
    {"Destroy", &ScriptDestroy},
    {"DestroyByName", &ScriptDestroyByName},
    {"CleanupDeletedDomains", &ScriptCleanupDeletedDomains},
};

const ScriptFunctionEntry kDomainGameEntries[] = {
    {"GetKnownDomain", &ScriptGetKnownDomain},
    {"GetDomain", &ScriptGetDomainFromEntity},
};

const ScriptFunctionEntry kDomainDebugEntries[] = {
    {"GetDomainName", &ScriptGetDomainName},
    {"FindDomain", &ScriptFindDomain},
    {"DeleteDomain", &ScriptDeleteDomain},
    {"GetKnownDomain", &ScriptGetKnownDomain},
};
} // namespace

void DomainManager::RegisterScriptFunctions()
{
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    AppendScriptFunctions(ScriptLibrary::Domain, kDomainEntries);
    AppendScriptFunctions(ScriptLibrary::Game, kDomainGameEntries);
    AppendScriptFunctions(ScriptLibrary::Debug, kDomainDebugEntries);
}
