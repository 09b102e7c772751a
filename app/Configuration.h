#pragma once

#include "app/AppSettings.h"

struct lua_State;

// The Lua configuration: "Data/Config/Default.cfg", then "Data/Config/User.cfg" when it exists,
// then each "-cfg" chunk of the command line, run in a fresh Lua state that lives only while
// they are read. A file or chunk that fails to load or run is logged and skipped; the keys keep
// what the earlier ones set.
namespace Configuration
{
// Runs the files (from the data root) and the chunks and reads the keys into settings.
// nativeWidth and nativeHeight are the desktop's display mode, published to the files.
void Load(AppSettings& settings, const Array<String>& chunks, s32 nativeWidth, s32 nativeHeight);

// Sets the globals the files may test: PLATFORM, DEBUG, RENDERER, HARDWARE, the native screen
// size, and the record-mode, network-mode and faction enumerations.
void SetGlobals(lua_State* state, s32 nativeWidth, s32 nativeHeight);

// Reads the keys from the state's globals into settings. Absent keys keep their defaults.
void Read(lua_State* state, AppSettings& settings);
} // namespace Configuration
