#pragma once

struct lua_State;

// Stopping a running script on a close request (SIGINT, SIGTERM). A script that never returns
// would otherwise never reach the code that polls for the request. The signal path sets a debug
// hook on every watched state; the hook raises a script error in the running script for as long
// as the request is pending, and takes itself off once the request has been handled.
namespace Lua
{
// Watches the state; when a request is pending already, its next script step stops at once.
void WatchForCloseRequest(lua_State* state);
// Forgets the state and takes the hook off it; before the state is closed.
void StopWatchingForCloseRequest(lua_State* state);
} // namespace Lua
