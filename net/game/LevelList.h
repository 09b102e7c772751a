#pragma once

#include "core/Array.h"
#include "core/LineCode.h"
#include "core/String.h"
#include "reflection/RTTIObject.h"
#include "reflection/RsRef.h"

class Texture;

// One level as the setup names it: the id, its name and description line codes, its pictures,
// the level data path, the fly-through path and the root mission script (empty: the setup's
// mission table decides). The display name is no attribute: it holds the file name of a map the
// registry added by file.
struct LevelInfo : Object
{
    QUILL_RECORD(LevelInfo)
public:
    u32 LevelID = 0;
    LineCode Name;
    LineCode Description;
    RsRef<Texture> Thumbnail;
    RsRef<Texture> LoadingTexture;
    String DisplayName;
    String ResourcePath;
    String FlyThroughPath;
    String LuaScript;
    bool DevOnly = false;

    static void DeclareAttributes(AttributeArray& list);
};

// The game's list of levels ("Lvls" resources, text "LevelList{Levels=[LevelInfo{...}...];}").
class LevelList final : public RTTIObject
{
    QUILL_RTTI(LevelList)
public:
    Array<LevelInfo> Levels{MemoryTag::Gameplay};

    static void DeclareAttributes(AttributeArray& list);
    // The types and the "LevelList" resource type's manager and text functions; once.
    static void RegisterTypes();
};
