#include "game/rules/GameStatistics.h"

namespace
{
struct StatisticValue
{
    Name name;
    u32 value;
};

Array<StatisticValue>& GlobalStatistics()
{
    static Array<StatisticValue> s_values(MemoryTag::Gameplay);
    return s_values;
}
} // namespace

void GameStatistics::SetGlobal(const Name& name, u32 value)
{
    for (StatisticValue& entry : GlobalStatistics())
        if (entry.name == name)
        {
            entry.value = value;
            return;
        }
    GlobalStatistics().Add(StatisticValue{name, value});
}

bool GameStatistics::GetGlobal(const Name& name, u32& value)
{
    for (const StatisticValue& entry : GlobalStatistics())
        if (entry.name == name)
        {
            value = entry.value;
            return true;
        }
    return false;
}

void GameStatistics::ClearAll()
{
    GlobalStatistics().Free();
}
