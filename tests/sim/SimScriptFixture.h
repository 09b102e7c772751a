#pragma once

#include "app/script/LuaGlue.h"
#include "app/script/ScriptGlue.h"
#include "app/script/ScriptLibraries.h"
#include "app/script/ScriptRegistration.h"
#include "sim/SimScript.h"

#include <lua.hpp>

#include <string>

// The game's Lua state with the entity glue started from the source data folder, for tests that
// hand entities to scripts. Open after the world exists; Close before it goes.
class SimScriptState
{
public:
    void Open()
    {
        Script_RegisterFunctions();
        Sim_RegisterScriptFunctions();
        m_state = Lua::NewState();
        Lua::RunOpeners(m_state, Lua::GetGameOpeners());
        Lua::SetGameState(m_state);
        Lua::StartGlueScripts(m_state, &LoadGlueSource);
    }
    void Close()
    {
        Lua::StopGlueScripts();
        Lua::SetGameState(nullptr);
        lua_close(m_state);
        m_state = nullptr;
    }
    // The chunk's last result as text ("" when it is not a string or number), or "error: ...".
    std::string Run(const char* chunk)
    {
        if (luaL_dostring(m_state, chunk) != 0)
        {
            std::string error = lua_tostring(m_state, -1);
            lua_settop(m_state, 0);
            return "error: " + error;
        }
        std::string result = lua_isstring(m_state, -1) ? lua_tostring(m_state, -1) : "";
        lua_settop(m_state, 0);
        return result;
    }
    // Sets the global to the object's script object.
    void SetGlobal(const char* name, RTTIObject* object)
    {
        Lua::PushRTTIObject(m_state, object);
        lua_setglobal(m_state, name);
    }
    lua_State* Get() const { return m_state; }

private:
    static int LoadGlueSource(const char* path, lua_State* state)
    {
        const std::string file = std::string(QUILL_SOURCE_DATA_DIR) + "/" + path;
        return luaL_loadfile(state, file.c_str());
    }

    lua_State* m_state = nullptr;
};
