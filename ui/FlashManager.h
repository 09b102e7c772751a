#pragma once

#include "core/Types.h"

struct lua_State;

// The Flash layer's manager: the movies it advances each frame at the simulation rate and at
// the frame rate. No movie exists yet; it counts what it was asked to advance.
class FlashManager final
{
public:
    // Creates the one manager for the Lua state (which may be null while there is none).
    static FlashManager* Create(lua_State* state);
    static FlashManager* Get() { return s_instance; }
    static void Shutdown();

    void AdvanceMovies(float dt, bool ticked);
    u32 GetAdvanceCount() const { return m_advances; }
    lua_State* GetLuaState() const { return m_state; }

private:
    explicit FlashManager(lua_State* state) : m_state(state) {}

    static FlashManager* s_instance;
    lua_State* m_state;
    u32 m_advances = 0;
};

// Registers the Flash layer with the application frame.
void RegisterFlashLayer();
