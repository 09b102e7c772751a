/*
 * Keeps a bounded list of statistics records, newest at the end, and reads whole numbers out of
 * them. Append drops the oldest record beyond kDepth. Select lends a pointer, to the live store
 * while a game runs and otherwise into the list, so it should not be kept across an Append or
 * Clear.
 */
#include "game/profile/MatchHistory.h"

#include "net/game/SessionManager.h"

namespace
{
bool IsGameRunning()
{
    const SessionManager* manager = SessionManager::Get();
    const GameSession* session = manager != nullptr ? manager->GetCurrentGameSession() : nullptr;
    return session != nullptr && session->GetRules() != nullptr;
}
} // namespace

void MatchHistory::Append(const StatisticsStore& statistics)
{
    m_records.Add(statistics);
    if (m_records.Count() > kDepth)
    {
        m_records.RemoveAt(0);
        m_records.Compact();
    }
}

void MatchHistory::Clear()
{
    m_records.Free();
}

const StatisticsStore* MatchHistory::FromNewest(u32 back) const
{
    // With five records, back 0 gives index 4 and back 4 gives index 0; back 5 gives null, as does
    // an empty list.
    return back < m_records.Count() ? &m_records[m_records.Count() - 1 - back] : nullptr;
}

const StatisticsStore* MatchHistory::Select(s32 index) const
{
    // A running game overrides the index, even a negative one.
    if (IsGameRunning())
        return &StatisticsStore::Get();
    return index >= 0 ? FromNewest(u32(index)) : nullptr;
}

bool MatchHistory::GetInteger(const StatTable& table, const Name& name, s32& out)
{
    // The float bounds keep the cast defined and also reject NaN; 2.9 becomes 2. A u32 of
    // 4294967295 comes out as -1.
    if (const s32* value = StatList::GetAs<s32>(table, name, -1))
        out = *value;
    else if (const u32* unsignedValue = StatList::GetAs<u32>(table, name, -1))
        out = s32(*unsignedValue);
    else if (const float* number = StatList::GetAs<float>(table, name, -1);
             number != nullptr && *number > -2147483648.0f && *number < 2147483648.0f)
        out = s32(*number);
    else
        return false;
    return true;
}

s32 MatchHistory::FindPlayer(const StatisticsStore& record, s32 team, s32 k)
{
    static const Name s_playerTeam = Name::Intern("PlayerTeam");
    const Array<StatTable*>& players = record.GetPlayerTables();
    s32 seen = 0;
    for (u32 row = 0; row < players.Count(); ++row)
    {
        s32 playerTeam = 0;
        // Rows without a readable team are passed over uncounted. With teams 1, 2, 1, 1, asking
        // for team 1 and k 1 gives row 2.
        if (!GetInteger(*players[row], s_playerTeam, playerTeam) || playerTeam != team)
            continue;
        if (seen++ == k)
            return s32(row);
    }
    return -1;
}
