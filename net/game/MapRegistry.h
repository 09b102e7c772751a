#pragma once

#include "core/Array.h"
#include "core/String.h"
#include "net/game/LevelList.h"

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
    // Every level of the list, in order.
    void AddMaps(const LevelList& list);
    void AddMission(const MissionRecord& mission);
    // The visible map of that level id, or null.
    const LevelInfo* FindVisibleMap(u32 levelId) const;
    // The first mission of that id, or null.
    const MissionRecord* FindMission(s32 missionId) const;

    // Maps and missions named by file (compared without regard to ASCII case). A file the
    // registry does not know is added under 4096 plus the count of maps (or missions), or the
    // next id after it that nothing holds: a map as a development-only level shown by its file
    // name. The answer is the id found or added.
    static constexpr s32 kFirstFileId = 4096;
    u32 FindOrAddMap(const char* file);
    s32 FindOrAddMission(const char* file);
    bool HasMap(const char* file) const;
    bool HasMission(const char* file) const;
    // Empties the array and appends the id of every visible map in order.
    void ListMapIds(Array<s32>& ids) const;
    // The visible maps' ids for the log: "its ids are 1, 3", or "it holds none" (also without a registry).
    static String DescribeIds();
    void Clear();
    // Empties both map lists; the missions stay.
    void ClearMaps();
    // What lists the maps again once a session manager emptied them for a new session (the program's level lists;
    // null: nothing, the lists stay empty).
    using MapSource = void (*)(MapRegistry& registry);
    static void SetMapSource(MapSource source);
    static MapSource GetMapSource();

    const Array<LevelInfo>& GetVisibleMaps() const { return m_visible; }

private:
    const LevelInfo* FindVisibleMapByFile(const char* file) const;
    const MissionRecord* FindMissionByFile(const char* file) const;

    Array<LevelInfo> m_maps{MemoryTag::Gameplay};
    Array<LevelInfo> m_visible{MemoryTag::Gameplay};
    Array<MissionRecord> m_missions{MemoryTag::Gameplay};
};
