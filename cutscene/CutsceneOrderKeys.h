#pragma once

#include "core/Types.h"

// The order key of every command class: among commands of equal start time the lower key
// starts first. Keys up to 0x24FF are the set-up commands that start before a cutscene's one
// blocking preload. The display name and actor type are the editor's meta texts.
struct CutsceneOrderKey
{
    const char* className;
    u32 key;
    const char* commandName;
    const char* actorType;
};

constexpr u32 kLastSetupOrderKey = 0x24FF;

// The whole table, in key order; `count` receives its length.
const CutsceneOrderKey* GetCutsceneOrderKeys(u32& count);
// The entry of a class, or null.
const CutsceneOrderKey* FindCutsceneOrderKey(const char* className);
