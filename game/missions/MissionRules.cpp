/*
 * Finds the current rules through a registered getter, asked anew on each call.
 */
#include "game/missions/MissionRules.h"

namespace
{
MissionRules* (*s_getter)() = nullptr;
} // namespace

MissionRules* MissionRules::GetCurrent()
{
    return s_getter != nullptr ? s_getter() : nullptr;
}

void MissionRules::SetCurrentGetter(MissionRules* (*getter)())
{
    s_getter = getter;
}
