#include "game/missions/Mission.h"

#include "core/Log.h"
#include "game/profile/LuaFormatCall.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/DataStream.h"
#include "reflection/ObjectAttributeValue.h"
#include "reflection/RTTIType.h"
#include "reflection/TypedAttribute.h"
#include "world/Domain.h"

#include <lua.hpp>

Mission::Mission() : m_children(MemoryTag::Gameplay)
{
}

Mission::~Mission()
{
    for (Mission* child : m_children)
        delete child;
    m_children.Free();
    ReleaseScript();
    if (m_domain != nullptr)
        m_domain->Destroy();
}

void Mission::AddChild(Mission* child)
{
    if (child == nullptr)
        return;
    child->m_parent = this;
    m_children.Add(child);
}

void Mission::RemoveChild(Mission* child)
{
    const s32 index = m_children.Find(child);
    if (index < 0)
        return;
    if (m_walking > 0)
    {
        // The walk holds indices into the list: leave a hole and delete once it is over.
        m_children[u32(index)] = nullptr;
        m_childRemoved = true;
        delete child;
        return;
    }
    m_children.RemoveAt(u32(index));
    delete child;
}

void Mission::DeleteRemovedChildren()
{
    if (!m_childRemoved)
        return;
    m_childRemoved = false;
    for (u32 i = m_children.Count(); i-- > 0;)
        if (m_children[i] == nullptr)
            m_children.RemoveAt(i);
}

Mission* Mission::Find(const Name& name)
{
    if (m_name == name)
        return this;
    for (Mission* child : m_children)
        if (Mission* found = child != nullptr ? child->Find(name) : nullptr)
            return found;
    return nullptr;
}

void Mission::Tick(float dt)
{
    ++m_walking;
    for (u32 i = 0; i < m_children.Count(); ++i)
        if (Mission* child = m_children[i])
            child->Tick(dt);
    --m_walking;
    if (m_walking == 0)
        DeleteRemovedChildren();
    if (HasScript())
        (void)LuaTableCall::CallNumberMethodByKey(m_scriptState, m_scriptRef, m_tickKeyRef, double(dt));
}

void Mission::SetDomain(Domain* domain)
{
    if (m_domain != nullptr && m_domain != domain)
        m_domain->Destroy();
    m_domain = domain;
}

String Mission::GetScriptClassPath() const
{
    String path = String::FromFormat("Missions.%s", m_name.Text());
    path.Replace("/", ".");
    return path;
}

bool Mission::BindScript(lua_State* state)
{
    ReleaseScript();
    if (state == nullptr)
        return false;
    const String path = GetScriptClassPath();
    s32 reference = Lua::kNoSelf;
    if (!Lua::CallGlobal(state, "Classlib_CreateInstanceOf", "s/R", path.CStr(), &reference) ||
        reference == Lua::kNoSelf)
    {
        Log::Get().Printf(kLogGame, kLogWarning, "mission \"%s\": no script class \"%s\"", m_name.Text(), path.CStr());
        return false;
    }
    RebindScript(state, reference);
    return HasScript();
}

void Mission::RebindScript(lua_State* state, s32 tableReference)
{
    ReleaseScript();
    m_scriptState = state;
    lua_rawgeti(state, LUA_REGISTRYINDEX, tableReference);
    if (!lua_istable(state, -1))
    {
        lua_pop(state, 1);
        luaL_unref(state, LUA_REGISTRYINDEX, tableReference);
        m_scriptState = nullptr;
        return;
    }
    lua_pushlightuserdata(state, this);
    lua_setfield(state, -2, "cpp");
    lua_pop(state, 1);
    m_scriptRef = tableReference;
    m_tickKeyRef = LuaTableCall::MakeKeyRef(state, "Tick");
}

void Mission::ReleaseScript()
{
    if (m_scriptState != nullptr && m_scriptRef >= 0)
    {
        lua_rawgeti(m_scriptState, LUA_REGISTRYINDEX, m_scriptRef);
        if (lua_istable(m_scriptState, -1))
        {
            lua_pushnil(m_scriptState);
            lua_setfield(m_scriptState, -2, "cpp");
        }
        lua_pop(m_scriptState, 1);
        luaL_unref(m_scriptState, LUA_REGISTRYINDEX, m_scriptRef);
        luaL_unref(m_scriptState, LUA_REGISTRYINDEX, m_tickKeyRef);
    }
    m_scriptState = nullptr;
    m_scriptRef = -1;
    m_tickKeyRef = -1;
}

void Mission::ReadExtra(InputDataStream& stream)
{
    (void)stream;
    // The children were read as the "Children" attribute: entries of other classes or that could
    // not be read are left empty; take the missions and give them their parent.
    for (u32 i = m_children.Count(); i-- > 0;)
    {
        if (m_children[i] == nullptr)
            m_children.RemoveAt(i);
        else
            m_children[i]->m_parent = this;
    }
}

void Mission::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<Name>("Name", false, QUILL_MEMBER_POSITION(Mission, m_name)));
    list.Add(new ReferenceAttribute<Array<Mission*>>("Children", false, QUILL_MEMBER_POSITION(Mission, m_children)));
}
QUILL_RTTI_DEFINE(Mission, RTTIObject, MemoryTag::Gameplay, RTTICreate<Mission>, &Mission::DeclareAttributes, nullptr)

void Mission::RegisterTypes()
{
    (void)StaticType();
}
