/*
 * Keeps maps and missions behind one process-wide pointer, null before Create and after Destroy.
 * Lookups walk an array in insertion order and return a pointer into it, so a later add or Clear
 * can leave that pointer dangling.
 */
#include "game/rules/MapRegistry.h"

namespace
{
MapRegistry* s_mapRegistry = nullptr;
} // namespace

MapRegistry* MapRegistry::Get()
{
    return s_mapRegistry;
}

void MapRegistry::Create()
{
    // A second Create empties the existing object, so pointers from Get stay valid.
    if (s_mapRegistry == nullptr)
        s_mapRegistry = new MapRegistry();
    else
        s_mapRegistry->Clear();
}

void MapRegistry::Destroy()
{
    delete s_mapRegistry;
    s_mapRegistry = nullptr;
}

void MapRegistry::AddMap(const LevelInfo& level)
{
    m_maps.Add(level);
    m_visible.Add(level);
}

void MapRegistry::AddMission(const MissionRecord& mission)
{
    m_missions.Add(mission);
}

const LevelInfo* MapRegistry::FindVisibleMap(u32 levelId) const
{
    for (const LevelInfo& level : m_visible)
        if (level.LevelID == levelId)
            return &level;
    return nullptr;
}

const MissionRecord* MapRegistry::FindMission(s32 missionId) const
{
    for (const MissionRecord& mission : m_missions)
        if (mission.id == missionId)
            return &mission;
    return nullptr;
}

void MapRegistry::Clear()
{
    m_maps.Free();
    m_visible.Free();
    m_missions.Free();
}
