#pragma once

#include "core/Types.h"

// Registers the script functions over the resource log and the hard-disk installation into
// their libraries' tables. Runs once; later calls do nothing. Call before the game's Lua state
// is opened.
void App_RegisterResourceScriptFunctions();

// The "debug" functions of the tools over resource rows: LoadResource, SaveResource,
// ListAttributes, GetAttributeMetadata, PreloadAsset, PreloadAllAssets, WaitForAllPending,
// UnloadAssets, the clump references (LoadClump, PreloadClump, DeleteClump,
// Add/RemoveClumpReference) and the textures (LoadTexture, UnloadTexture, IsTextureLoaded). App_RegisterResourceScriptFunctions runs it.
void App_RegisterResourceDebugScriptFunctions();

struct RsTypeDescriptor;
// Counts the rows of the type that no reference holds and, with unload, unloads them (with
// onlyIfUnloadable, as the resource system's unload rule allows). Nothing without a resource system.
u32 App_UnloadUnreferencedRows(const RsTypeDescriptor& type, bool unload, bool onlyIfUnloadable);
