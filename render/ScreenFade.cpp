/*
 * Moves a fade level between 0 and 1 towards a target, after an optional hold, and turns it into a
 * darkness. Step advances the state, while Predict applies the same rule without changing it.
 * Level and direction are relaxed atomics; target, speed and hold are plain, so their users must
 * share a thread.
 */
#include "render/ScreenFade.h"

#include <cmath>

namespace
{
// 0..1; a value that is no number reads as 0.
float ClampFade(float v)
{
    return v >= 0.0f ? (v <= 1.0f ? v : 1.0f) : 0.0f;
}
} // namespace

void ScreenFade::SetFadeout(bool on)
{
    m_fadingOut.store(on, std::memory_order_relaxed);
    m_target = on ? 1.0f : 0.0f;
    m_speed = on ? kFadeOutSpeed : kFadeBackSpeed;
    if (!on && Level() >= 0.999f)
        RaiseHold(kShortestBlackHold);
}

void ScreenFade::Start(float amount, float target, float rate, float holdSeconds)
{
    const float from = ClampFade(amount);
    m_level.store(from, std::memory_order_relaxed);
    m_target = ClampFade(target);
    m_fadingOut.store(m_target > from, std::memory_order_relaxed);
    // Only the size of rate counts, as the target sets the direction. An infinite or NaN rate
    // becomes 0, which leaves the level still.
    const float magnitude = std::isfinite(rate) ? std::fabs(rate) : 0.0f;
    m_speed = m_target < from ? -magnitude : magnitude;
    RaiseHold(holdSeconds);
}

void ScreenFade::Clear()
{
    m_level.store(0.0f, std::memory_order_relaxed);
    m_target = 0.0f;
    m_hold = 0.0f;
    m_speed = 0.0f;
    m_fadingOut.store(false, std::memory_order_relaxed);
}

void ScreenFade::SetLevel(float level)
{
    m_level.store(ClampFade(level), std::memory_order_relaxed);
}

void ScreenFade::RaiseHold(float seconds)
{
    if (seconds > m_hold)
        m_hold = seconds;
}

float ScreenFade::MoveTowardsTarget(float seconds) const
{
    const float level = Level();
    float moved = level + seconds * m_speed;
    // Stops at the target instead of passing it: from 0.9 at speed 2, 0.1 seconds gives 1.1, cut
    // to a target of 1.
    if (m_speed > 0.0f && level <= m_target)
        moved = moved < m_target ? moved : m_target;
    else if (m_speed < 0.0f && level >= m_target)
        moved = moved > m_target ? moved : m_target;
    return ClampFade(moved);
}

void ScreenFade::Step(float dt)
{
    m_hold -= dt;
    if (m_hold > 0.0f)
        return;
    m_hold = 0.0f;
    m_level.store(MoveTowardsTarget(dt), std::memory_order_relaxed);
}

float ScreenFade::Predict(float seconds) const
{
    return seconds < m_hold ? Level() : MoveTowardsTarget(seconds);
}

float ScreenFade::Darkness() const
{
    // At level 0.25 this gives 0.5 when fading out but about 0.165 when fading back.
    return std::pow(Level(), IsFadingOut() ? 0.5f : 1.3f);
}
