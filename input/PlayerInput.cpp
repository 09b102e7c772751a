/*
 * Derives presses, releases, hold times and stick pushes from the raw state. The raw state is
 * written first, then Update compares it with what the last update left in Down, AnalogDown and
 * PrevSticks.
 */
#include "input/PlayerInput.h"

#include <cmath>

namespace
{
constexpr float kRest = 0.00001f;

bool SameSign(float a, float b)
{
    return (a > kRest && b > kRest) || (a < -kRest && b < -kRest);
}

// Counts the time a value has kept its sign: at rest it is 0, and a start or a change of sign
// begins again at dt, not 0.
float AdvanceHold(float hold, float value, float previous, float dt)
{
    if (std::fabs(value) <= kRest)
        return 0.0f;
    return SameSign(value, previous) ? hold + dt : dt;
}
} // namespace

void InputState::MergeFrom(const InputState& other)
{
    for (s32 b = 0; b < kBI_Num; ++b)
        if (other.Buttons[b] > Buttons[b])
            Buttons[b] = other.Buttons[b];
    if (other.Analog > Analog)
        Analog = other.Analog;
    for (s32 s = 0; s < kSI_Num; ++s)
    {
        // Each axis is chosen by itself, and the first usable value wins even if smaller: 0.05
        // takes the other's 0.8, but 0.3 stays.
        if (std::fabs(Sticks[s].x) < 0.1f)
            Sticks[s].x = other.Sticks[s].x;
        if (std::fabs(Sticks[s].y) < 0.1f)
            Sticks[s].y = other.Sticks[s].y;
    }
}

void PlayerInput::Reset()
{
    State.Clear();
    UpdateCount = 0;
    for (s32 b = 0; b < kBI_Num; ++b)
    {
        // A button still held after a reset therefore counts as newly pressed at the next update.
        Down[b] = 0;
        HoldTime[b] = 0.0f;
    }
    AnalogValue = 0.0f;
    AnalogDown = AnalogPressed = AnalogReleased = 0;
    for (s32 s = 0; s < kSI_Num; ++s)
    {
        for (float& hold : StickHoldTimes[s])
            hold = 0.0f;
        StickPushed[s] = 0;
        PrevSticks[s] = vec2();
    }
}

void PlayerInput::Update(float dt)
{
    ++UpdateCount;
    FrameTime = dt;
    for (s32 s = 0; s < kSI_Num; ++s)
    {
        const float x = State.Sticks[s].x, y = State.Sticks[s].y;
        const float px = PrevSticks[s].x, py = PrevSticks[s].y;
        float* hold = StickHoldTimes[s];
        hold[0] = AdvanceHold(hold[0], x, px, dt);
        hold[1] = AdvanceHold(hold[1], y, py, dt);
        // The diagonals: a stick at (0.5, 0.5) gives y - x = 0 and x + y = 1, so only the last
        // timer runs.
        hold[2] = AdvanceHold(hold[2], y - x, py - px, dt);
        hold[3] = AdvanceHold(hold[3], x + y, px + py, dt);
        const float before = std::fmax(std::fabs(px), std::fabs(py));
        const float now = std::fmax(std::fabs(x), std::fabs(y));
        StickPushed[s] = before < kRest && now >= kRest ? 1 : 0;
        PrevSticks[s] = State.Sticks[s];
    }
    for (s32 b = 0; b < kBI_Num; ++b)
    {
        const u8 v = State.Buttons[b];
        Value[b] = float(v) / 255.0f;
        // Both edges need the old Down, so it is overwritten only afterwards.
        Pressed[b] = Down[b] == 0 && v != 0;
        Released[b] = Down[b] == 1 && v == 0;
        if (Pressed[b] || Released[b])
            HoldTime[b] = 0.0f;
        Down[b] = v != 0;
        // Time in the current state, up or down: with dt 0.016 the press frame reads 0.016, the
        // next 0.032, and the release frame 0.016 again.
        HoldTime[b] += dt;
    }
    const u8 analog = State.Analog;
    AnalogValue = float(analog) / 255.0f;
    AnalogPressed = AnalogDown == 0 && analog != 0;
    if (AnalogDown == 1 && analog == 0)
    {
        AnalogDown = 0;
        AnalogReleased = 1;
    }
    else
    {
        AnalogDown = analog != 0;
        AnalogReleased = 0;
    }
}

bool PlayerInput::AnyPressed() const
{
    for (u8 pressed : Pressed)
        if (pressed)
            return true;
    return false;
}

bool PlayerInput::AnyDown() const
{
    for (u8 down : Down)
        if (down)
            return true;
    return false;
}
