#pragma once

#include "core/Vector.h"
#include "input/InputIds.h"

// One frame's raw logical input of a player. Sticks are in [-1, 1], x right and y up.
struct InputState
{
    vec2 Sticks[kSI_Num];
    u8 Analog = 0;
    u8 Buttons[kBI_Num] = {};
    u8 StickFromMouse[kSI_Num] = {};

    void Clear() { *this = InputState(); }
    // Buttons and analog take the larger value; a combined stick component still below 0.1
    // takes the other's. StickFromMouse is not merged.
    void MergeFrom(const InputState& other);
};

// A player's logical input with press, release and hold times; copied whole by its readers.
struct PlayerInput
{
    InputState State;
    vec2 PrevSticks[kSI_Num];
    // Per stick: seconds for which x, y, (y - x) and (x + y) kept their sign.
    float StickHoldTimes[kSI_Num][4] = {};
    u8 StickPushed[kSI_Num] = {};
    float FrameTime = 0.0f;
    s32 UpdateCount = 0;
    u8 Pressed[kBI_Num] = {};
    u8 Released[kBI_Num] = {};
    u8 Down[kBI_Num] = {};
    float Value[kBI_Num] = {};
    float HoldTime[kBI_Num] = {};
    float AnalogValue = 0.0f;
    u8 AnalogDown = 0;
    u8 AnalogPressed = 0;
    u8 AnalogReleased = 0;

    // Clears the state, counts, downs, hold times and analog fields; Pressed, Released, Value and
    // FrameTime are rewritten by the next update.
    void Reset();
    // Advances the record after State was written.
    void Update(float dt);
    bool AnyPressed() const;
    // The button's pressed flag from the latest update: down now, up before. -1 (no button) and
    // values outside the buttons answer false.
    bool WasPressed(s32 button) const { return button >= 0 && button < s32(kBI_Num) && Pressed[button] != 0; }
    bool AnyDown() const;
};
