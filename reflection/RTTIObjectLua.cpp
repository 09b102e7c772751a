#include "reflection/RTTIObject.h"

#include "core/HashTable.h"
#include "core/Log.h"

#include <lua.hpp>

// The script side of reflected objects. Lua raises errors with longjmp, which skips C++
// destructors: no function here raises a Lua error while an object with a destructor lives in
// its frame, and calls into scripts are protected.

namespace
{
constexpr const char* kGluePath = "Data/Script/Utils/RTTIObjectGlue.lua";
constexpr uptr kGlueTag = 0xDEAF0004;
constexpr u32 kMaxMethods = 256;

lua_State* s_state = nullptr;
int s_glueRef = RTTIObject::kNoLuaRef;
int s_errorHandlerRef = RTTIObject::kNoLuaRef;
RTTIObject::ChunkLoader s_loader = nullptr;
const RTTIType* s_classGlueBase = nullptr;
int s_classGlueRef = RTTIObject::kNoLuaRef;
// Keys are the addresses of script-visible objects; the value is the object's remembered script
// object table (null for none), so that its slot can be cleared. Made on the first mark and never
// destroyed, so objects destroyed at exit still find it.
using VisibleSet = HashTable<const void*, const void*>;
VisibleSet* s_visible = nullptr;

VisibleSet& VisibleObjects()
{
    if (s_visible == nullptr)
    {
        alignas(VisibleSet) static unsigned char s_storage[sizeof(VisibleSet)];
        s_visible = new (s_storage) VisibleSet(MemoryTag::Lua);
    }
    return *s_visible;
}

// The registry table of the glue state: a table is remembered only from that state.
const void* s_luaRegistry = nullptr;

// Copies the methods of the named type into plain storage; the Name and the Array (both with
// destructors) are gone before the caller touches the Lua state. Answers false for an unknown type.
bool CollectMethods(const char* text, size_t length, LuaMethod* out, u32& count)
{
    count = 0;
    const Name name = Name::Intern(text, u32(length), Name::LookUp);
    const RTTIType* type = name.IsEmpty() ? nullptr : RTTIType::FindByName(name);
    if (type == nullptr)
        return false;
    Array<LuaMethod> methods(MemoryTag::Container);
    type->GetLuaMethods(methods);
    if (methods.Count() > kMaxMethods)
        Log::Get().Printf(kLogLua, kLogWarning, "%s: %u script methods, only %u listed", type->GetNameText(),
                          methods.Count(), kMaxMethods);
    for (const LuaMethod& method : methods)
    {
        if (count == kMaxMethods)
            break;
        if (method.name != nullptr && method.function != nullptr)
            out[count++] = method;
    }
    return true;
}
} // namespace

// Every slot names a table still held by the registry reference of its live object: the slot is
// cleared before that reference goes.
RTTIObject::ScriptObjectSlot RTTIObject::s_scriptObjectSlots[RTTIObject::kScriptObjectSlots];

void RTTIObject::ForgetScriptObject(const void* table, const RTTIObject* object)
{
    if (table == nullptr)
        return;
    ScriptObjectSlot& slot = s_scriptObjectSlots[ScriptObjectSlotIndex(table)];
    if (slot.table == table && slot.object == object)
        slot = ScriptObjectSlot{};
}

void RTTIObject::ForgetAllScriptObjects()
{
    for (ScriptObjectSlot& slot : s_scriptObjectSlots)
        slot = ScriptObjectSlot{};
    if (s_visible != nullptr)
    {
        for (auto& entry : *s_visible)
            entry.value = nullptr;
    }
}

void RTTIObject::SetChunkLoader(ChunkLoader loader)
{
    s_loader = loader;
}

void RTTIObject::SetErrorHandlerRef(s32 reference)
{
    s_errorHandlerRef = reference;
}

lua_State* RTTIObject::GetLuaState()
{
    return s_state;
}

void RTTIObject::ShutdownLuaGlue()
{
    ForgetAllScriptObjects();
    s_luaRegistry = nullptr;
    s_state = nullptr;
    s_glueRef = kNoLuaRef;
    s_errorHandlerRef = kNoLuaRef;
    s_classGlueBase = nullptr;
    s_classGlueRef = kNoLuaRef;
}

s32 RTTIObject::LoadGlueScript(lua_State* state, const char* path, const uptr* tags, u32 tagCount)
{
    if (state == nullptr)
        return kNoLuaRef;
    const int top = lua_gettop(state);
    if (s_loader == nullptr)
    {
        Log::Get().Printf(kLogLua, kLogError, "cannot load %s: no script loader", path);
        return kNoLuaRef;
    }
    if (s_loader(path, state) != 0 || lua_pcall(state, 0, 1, 0) != 0)
    {
        Log::Get().Printf(kLogLua, kLogError, "%s", lua_isstring(state, -1) ? lua_tostring(state, -1) : path);
        lua_settop(state, top);
        return kNoLuaRef;
    }
    if (!lua_istable(state, -1))
    {
        lua_settop(state, top);
        return kNoLuaRef;
    }
    const s32 glueRef = luaL_ref(state, LUA_REGISTRYINDEX);

    lua_rawgeti(state, LUA_REGISTRYINDEX, glueRef);
    lua_pushstring(state, "static_init");
    lua_rawget(state, -2);
    for (u32 i = 0; i < tagCount; ++i)
        lua_pushlightuserdata(state, reinterpret_cast<void*>(tags[i]));
    if (lua_pcall(state, int(tagCount), 0, 0) != 0)
        Log::Get().Printf(kLogLua, kLogError, "%s", lua_isstring(state, -1) ? lua_tostring(state, -1) : "static_init");
    lua_settop(state, top);
    return glueRef;
}

s32 RTTIObject::NewGlueWrapper(lua_State* state, s32 glueRef, void* address)
{
    if (state == nullptr || glueRef == kNoLuaRef)
        return kNoLuaRef;
    const int top = lua_gettop(state);
    int handler = 0;
    if (s_errorHandlerRef != kNoLuaRef)
    {
        lua_rawgeti(state, LUA_REGISTRYINDEX, s_errorHandlerRef);
        handler = top + 1;
    }
    lua_rawgeti(state, LUA_REGISTRYINDEX, glueRef);
    lua_pushstring(state, "new");
    lua_rawget(state, -2);
    lua_remove(state, -2);
    lua_pushlightuserdata(state, address);
    s32 reference = kNoLuaRef;
    if (lua_pcall(state, 1, 1, handler) == 0 && lua_istable(state, -1))
        reference = luaL_ref(state, LUA_REGISTRYINDEX);
    lua_settop(state, top);
    return reference;
}

void RTTIObject::InitLuaGlue(lua_State* state)
{
    ForgetAllScriptObjects();
    s_state = state;
    s_luaRegistry = state != nullptr ? lua_topointer(state, LUA_REGISTRYINDEX) : nullptr;
    const uptr tag = kGlueTag;
    s_glueRef = LoadGlueScript(state, kGluePath, &tag, 1);
}

void RTTIObject::SetClassGlue(const RTTIType* base, s32 glueRef)
{
    s_classGlueBase = base;
    s_classGlueRef = glueRef;
}

void RTTIObject::CreateLuaWrapper()
{
    const bool ofClass =
        s_classGlueBase != nullptr && s_classGlueRef != kNoLuaRef && RTTIType::IsKindOf(GetType(), s_classGlueBase);
    m_luaRef = NewGlueWrapper(s_state, ofClass ? s_classGlueRef : s_glueRef, this);
}

void RTTIObject::MarkScriptVisible(RTTIObject* object)
{
    if (object->m_scriptVisible)
        return;
    object->m_scriptVisible = true;
    VisibleObjects().Set(object, nullptr);
}

bool RTTIObject::IsScriptVisible(const void* address)
{
    return s_visible != nullptr && s_visible->Find(address) != nullptr;
}

void RTTIObject::RememberScriptObject(lua_State* state, int index, RTTIObject* object, uptr tag)
{
    if (s_luaRegistry == nullptr || object == nullptr || !object->m_scriptVisible || object->m_luaRef == kNoLuaRef ||
        lua_topointer(state, LUA_REGISTRYINDEX) != s_luaRegistry)
        return;
    if (index < 0 && index > LUA_REGISTRYINDEX)
        index = lua_gettop(state) + index + 1;
    lua_rawgeti(state, LUA_REGISTRYINDEX, object->m_luaRef);
    const bool own = lua_istable(state, -1) && lua_rawequal(state, -1, index);
    lua_pop(state, 1);
    if (!own)
        return;
    const void* table = lua_topointer(state, index);
    const void** remembered = VisibleObjects().Find(object);
    if (remembered == nullptr)
        return;
    ForgetScriptObject(*remembered, object);
    *remembered = table;
    s_scriptObjectSlots[ScriptObjectSlotIndex(table)] = ScriptObjectSlot{table, object, tag};
}

void RTTIObject::ForgetScriptVisible(RTTIObject* object)
{
    if (const void** remembered = VisibleObjects().Find(object))
        ForgetScriptObject(*remembered, object);
    VisibleObjects().Remove(object);
    object->m_scriptVisible = false;
}

void RTTIObject::ReleaseLuaRef(RTTIObject& object)
{
    if (object.m_luaRef == kNoLuaRef)
        return;
    // The table stops naming the object before the reference that holds it goes.
    if (object.m_scriptVisible)
    {
        if (const void** remembered = VisibleObjects().Find(&object))
        {
            ForgetScriptObject(*remembered, &object);
            *remembered = nullptr;
        }
    }
    lua_State* state = s_state;
    if (state != nullptr)
    {
        lua_rawgeti(state, LUA_REGISTRYINDEX, object.m_luaRef);
        if (lua_istable(state, -1))
        {
            lua_pushboolean(state, 0);
            lua_rawseti(state, -2, 2);
        }
        lua_pop(state, 1);
        luaL_unref(state, LUA_REGISTRYINDEX, object.m_luaRef);
    }
    object.m_luaRef = kNoLuaRef;
}

void Lua::PushRTTIObject(lua_State* state, RTTIObject* object)
{
    if (object == nullptr)
    {
        lua_pushnil(state);
        return;
    }
    if (object->GetLuaRef() == RTTIObject::kNoLuaRef)
    {
        object->CreateLuaWrapper();
        if (object->GetLuaRef() == RTTIObject::kNoLuaRef)
        {
            lua_pushnil(state);
            return;
        }
        RTTIObject::MarkScriptVisible(object);
    }
    lua_rawgeti(state, LUA_REGISTRYINDEX, object->GetLuaRef());
}

int RTTIObject::LuaGetLuaMethods(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    // A value that is not a string names no type (numbers are not converted).
    if (lua_type(state, 1) != LUA_TSTRING)
        return 0;
    size_t length = 0;
    const char* text = lua_tolstring(state, 1, &length);
    LuaMethod methods[kMaxMethods];
    u32 count = 0;
    if (!CollectMethods(text, length, methods, count))
        return 0;
    lua_createtable(state, 0, int(count));
    for (u32 i = 0; i < count; ++i)
    {
        lua_pushcfunction(state, methods[i].function);
        lua_setfield(state, -2, methods[i].name);
    }
    return 1;
}
