#pragma once

#include "net/game/StatList.h"

// The statistics of the last finished matches, oldest first, never more than five, for the result
// screens. The "history" script library reads a record by how far back it lies, or the running
// game's statistics while a game runs. Main thread only.
class MatchHistory
{
public:
    static constexpr u32 kDepth = 5;

    // Keeps a copy of a finished match's statistics; the oldest record goes past the depth.
    void Append(const StatisticsStore& statistics);
    void Clear();
    u32 Count() const { return m_records.Count(); }
    // The record `back` places before the newest (0 the newest); null at or past the count.
    const StatisticsStore* FromNewest(u32 back) const;

    // The record the script functions read: the running game's statistics while a game runs,
    // whatever the index; else FromNewest (a negative index selects none).
    const StatisticsStore* Select(s32 index) const;

    // The index in the record's player tables of the k-th player (0 based, in list order) whose
    // "PlayerTeam", counted from 1, is `team`; -1 when there is none.
    static s32 FindPlayer(const StatisticsStore& record, s32 team, s32 k);

    // A whole number read from a record's list (its newest value): an integer or the scripts'
    // float, truncated; false for a missing list, a value of another kind or a float beyond the
    // integers.
    static bool GetInteger(const StatTable& table, const Name& name, s32& out);

    // The "history" library's functions over the active profile's history.
    static void RegisterScriptFunctions();

private:
    Array<StatisticsStore> m_records{MemoryTag::Stats};
};
