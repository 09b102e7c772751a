#pragma once

#include "input/InputIds.h"

// The four physical inputs that drive one logical stick's directions.
struct AxisInputs
{
    s32 Up = 0;
    s32 Down = 0;
    s32 Left = 0;
    s32 Right = 0;

    s32 Get(s32 direction) const { return (&Up)[direction]; }
    s32& Get(s32 direction) { return (&Up)[direction]; }
    bool AllEqual(s32 id) const { return Up == id && Down == id && Left == id && Right == id; }
    bool operator==(const AxisInputs&) const = default;
};

// The binding of a player's 52 logical buttons, one analog input and four sticks to physical
// input ids.
struct ControllerConfig
{
    s32 Version = -1;
    s32 AnalogInputs[kAI_Num] = {};
    s32 ButtonInputs[kBI_Num] = {};
    AxisInputs StickInputs[kSI_Num];

    // Version -1, every id 0.
    void Reset() { *this = ControllerConfig(); }
    static bool Equals(const ControllerConfig& a, const ControllerConfig& b);
};
