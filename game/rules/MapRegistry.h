#pragma once

#include "core/Array.h"
#include "core/LineCode.h"
#include "core/String.h"

// One level as the setup names it: the id, its display name, the level data path and the root
// mission script (empty: the setup's mission table decides).
struct LevelInfo
{
    u32 LevelID = 0;
    LineCode Name;
    String ResourcePath;
    String LuaScript;
    bool DevOnly = false;
};

// One mission of the registry: the file names the root mission script.
struct MissionRecord
{
    s32 id = 0;
    String name;
    String file;
};

// The session layer's registry of maps and missions: the master list, the visible copy the set-up
// scripts read and the missions. One process-wide object, made and emptied by its owner.
class MapRegistry
{
public:
    static MapRegistry* Get();
    static void Create();
    static void Destroy();

    void AddMap(const LevelInfo& level);
    void AddMission(const MissionRecord& mission);
    // The visible map of that level id, or null.
    const LevelInfo* FindVisibleMap(u32 levelId) const;
    // The first mission of that id, or null.
    const MissionRecord* FindMission(s32 missionId) const;
    void Clear();

    const Array<LevelInfo>& GetVisibleMaps() const { return m_visible; }

private:
    Array<LevelInfo> m_maps{MemoryTag::Gameplay};
    Array<LevelInfo> m_visible{MemoryTag::Gameplay};
    Array<MissionRecord> m_missions{MemoryTag::Gameplay};
};
