#include "input/camera/CameraShake.h"

#include "input/config/PlayerInputTable.h"

#include <algorithm>

namespace
{
RumbleData::PlayFunction s_playRumble = nullptr;
} // namespace

void RumbleData::SetPlayFunction(PlayFunction function)
{
    s_playRumble = function;
}

void RumbleData::Play(Entity* player, const RumbleData& rumble)
{
    if (!player || rumble.Duration <= 0.0f)
        return;
    if (rumble.LowFrequencyStrength <= 0.0f && rumble.HighFrequencyStrength <= 0.0f)
        return;
    if (s_playRumble)
        s_playRumble(player, rumble.LowFrequencyStrength, rumble.HighFrequencyStrength, rumble.Duration,
                     rumble.Priority);
    else if (PlayerInputTable* table = PlayerInputTable::GetCurrent())
        table->RumbleForEntity(player, rumble.LowFrequencyStrength, rumble.HighFrequencyStrength, rumble.Duration,
                               rumble.Priority);
}

float CameraShakeData::GetRangeFactor(float d) const
{
    if (RangeMin < d && RangeMax > 0.0f)
        return 1.0f - (d - RangeMin) / (RangeMax - RangeMin);
    return 1.0f;
}

float CameraShakeData::GetEnvelope(float t) const
{
    const float s = Strength, total = Duration, in = FadeInTime, out = FadeOutTime;
    if (t >= total)
        return 0.0f;
    if (t >= total - out)
        return std::max(s * (1.0f - (t - (total - out)) / out), 0.0f);
    if (t < in)
        return std::min(s * t / in, s);
    return s;
}
