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

void MatchHistory::Append(const GameStatistics::Table& statistics)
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

const GameStatistics::Table* MatchHistory::FromNewest(u32 back) const
{
    return back < m_records.Count() ? &m_records[m_records.Count() - 1 - back] : nullptr;
}

const GameStatistics::Table* MatchHistory::Select(s32 index) const
{
    if (IsGameRunning())
        return &GameStatistics::GetRunning();
    return index >= 0 ? FromNewest(u32(index)) : nullptr;
}

s32 MatchHistory::FindPlayer(const GameStatistics::Table& record, s32 team, s32 k)
{
    static const Name s_playerTeam = Name::Intern("PlayerTeam");
    const u32 rows = record.GetPlayerRowCount(0);
    s32 seen = 0;
    for (u32 row = 0; row < rows; ++row)
    {
        const GameStatistics::Value* value = record.FindPlayer(0, row, s_playerTeam);
        if (value == nullptr || value->kind != GameStatistics::Kind::TeamValue || s32(u32(value->number)) != team)
            continue;
        if (seen++ == k)
            return s32(row);
    }
    return -1;
}
