#pragma once

// Registers the script functions over the resource log and the hard-disk installation into
// their libraries' tables. Runs once; later calls do nothing. Call before the game's Lua state
// is opened.
void App_RegisterResourceScriptFunctions();

// The "debug" functions of the tools over resource rows: LoadResource, SaveResource,
// ListAttributes, GetAttributeMetadata, PreloadAsset, PreloadAllAssets, WaitForAllPending,
// UnloadAssets, the clump references (LoadClump, PreloadClump, DeleteClump,
// Add/RemoveClumpReference) and the textures (LoadTexture, UnloadTexture, IsTextureLoaded). App_RegisterResourceScriptFunctions runs it.
void App_RegisterResourceDebugScriptFunctions();
