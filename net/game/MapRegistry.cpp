/*
 * Holds the maps and missions the game can choose from, in one registry shared by the whole
 * program. Maps are kept in a full list and a visible list, and lookups and id listings read the
 * visible one. Looking up an unknown file through the FindOrAdd methods creates an entry with a
 * fresh id. Lookups return pointers into the arrays, so adding or clearing entries can leave them
 * dangling.
 */
#include "net/game/MapRegistry.h"

#include <cstdio>

#include <strings.h>

namespace
{
MapRegistry* s_mapRegistry = nullptr;
MapRegistry::MapSource s_mapSource = nullptr;
} // namespace

MapRegistry* MapRegistry::Get()
{
    return s_mapRegistry;
}

void MapRegistry::Create()
{
    // An existing registry is emptied in place, so pointers obtained from Get stay valid across a
    // second Create.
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

// Duplicate ids are not rejected; lookups return the earliest entry.
void MapRegistry::AddMap(const LevelInfo& level)
{
    m_maps.Add(level);
    m_visible.Add(level);
}

void MapRegistry::AddMaps(const LevelList& list)
{
    for (const LevelInfo& level : list.Levels)
        AddMap(level);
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

// The source is kept outside the registry object, so Create, Clear and Destroy leave it set.
void MapRegistry::SetMapSource(MapSource source) { s_mapSource = source; }

MapRegistry::MapSource MapRegistry::GetMapSource() { return s_mapSource; }

// Missions stay. File ids are counted from the number of maps, so an id handed out before may
// later name another file.
void MapRegistry::ClearMaps()
{
    m_maps.Free();
    m_visible.Free();
}

// Ignores case but otherwise compares the whole path. The file must not be null, as strcasecmp
// reads it; the callers in this class substitute an empty string first.
const LevelInfo* MapRegistry::FindVisibleMapByFile(const char* file) const
{
    for (const LevelInfo& level : m_visible)
        if (strcasecmp(level.ResourcePath.CStr(), file) == 0)
            return &level;
    return nullptr;
}

const MissionRecord* MapRegistry::FindMissionByFile(const char* file) const
{
    for (const MissionRecord& mission : m_missions)
        if (strcasecmp(mission.file.CStr(), file) == 0)
            return &mission;
    return nullptr;
}

u32 MapRegistry::FindOrAddMap(const char* file)
{
    if (file == nullptr)
        file = "";
    if (const LevelInfo* known = FindVisibleMapByFile(file))
        return known->LevelID;
    // The id a map already holds would select that other map: the next free one is taken.
    u32 id = u32(kFirstFileId) + m_maps.Count();
    // With three maps held the search starts at kFirstFileId + 3 and steps up past ids in use.
    while (FindVisibleMap(id) != nullptr)
        ++id;
    LevelInfo level;
    level.LevelID = id;
    level.DisplayName.Assign(file);
    level.ResourcePath.Assign(file);
    level.DevOnly = true;
    m_maps.Add(level);
    // Replaces the whole visible list, so earlier pointers from FindVisibleMap must not be used
    // after this.
    m_visible = m_maps;
    return id;
}

s32 MapRegistry::FindOrAddMission(const char* file)
{
    if (file == nullptr)
        file = "";
    if (const MissionRecord* known = FindMissionByFile(file))
        return known->id;
    s32 id = kFirstFileId + s32(m_missions.Count());
    while (FindMission(id) != nullptr)
        ++id;
    MissionRecord mission;
    mission.id = id;
    mission.name.Assign(file);
    mission.file.Assign(file);
    m_missions.Add(mission);
    return id;
}

bool MapRegistry::HasMap(const char* file) const
{
    return FindVisibleMapByFile(file != nullptr ? file : "") != nullptr;
}

bool MapRegistry::HasMission(const char* file) const
{
    return FindMissionByFile(file != nullptr ? file : "") != nullptr;
}

String MapRegistry::DescribeIds()
{
    Array<s32> ids(MemoryTag::Gameplay);
    if (const MapRegistry* registry = Get())
        registry->ListMapIds(ids);
    String text(ids.IsEmpty() ? "it holds none" : "its ids are ");
    for (u32 i = 0; i < ids.Count(); ++i)
    {
        char id[16];
        // The longest piece, ", -2147483648", takes 14 bytes with its terminator and fits. Ids 3
        // and 7 give "its ids are 3, 7".
        std::snprintf(id, sizeof(id), i == 0 ? "%d" : ", %d", ids[i]);
        text.Append(id);
    }
    return text;
}

void MapRegistry::ListMapIds(Array<s32>& ids) const
{
    // Earlier contents of the caller's array are dropped, not appended to.
    ids.Resize(0);
    for (const LevelInfo& level : m_visible)
        ids.Add(s32(level.LevelID));
}
