#pragma once

#include "input/InputIds.h"
#include "reflection/RTTIObject.h"

struct BindingWords;

// The four physical inputs that drive one logical stick's directions.
struct AxisInputs : Object
{
    QUILL_RECORD(AxisInputs)
public:
    PhysicalInputIds Up = kINPUT_None;
    PhysicalInputIds Down = kINPUT_None;
    PhysicalInputIds Left = kINPUT_None;
    PhysicalInputIds Right = kINPUT_None;

    AxisInputs() = default;
    AxisInputs(s32 up, s32 down, s32 left, s32 right)
        : Up(PhysicalInputIds(up)), Down(PhysicalInputIds(down)), Left(PhysicalInputIds(left)),
          Right(PhysicalInputIds(right))
    {
    }
    s32 Get(s32 direction) const { return (&Up)[direction]; }
    void Set(s32 direction, s32 id) { (&Up)[direction] = PhysicalInputIds(id); }
    bool AllEqual(s32 id) const { return Up == id && Down == id && Left == id && Right == id; }
    bool operator==(const AxisInputs& o) const
    {
        return Up == o.Up && Down == o.Down && Left == o.Left && Right == o.Right;
    }
    static void DeclareAttributes(AttributeArray& list);
};

// The binding of a player's 52 logical buttons, one analog input and four sticks to physical
// input ids. A value: copied whole, owns nothing. Its text form is a block of its attributes; the
// three arrays read as a list (surplus values land in the last element) or keyed by enumerator.
struct ControllerConfig : Object
{
    QUILL_RECORD(ControllerConfig)
public:
    s32 Version = -1;
    PhysicalInputIds AnalogInputs[kAI_Num] = {};
    PhysicalInputIds ButtonInputs[kBI_Num] = {};
    AxisInputs StickInputs[kSI_Num];

    // Version -1, every id 0.
    void Reset() { *this = ControllerConfig(); }
    static bool Equals(const ControllerConfig& a, const ControllerConfig& b);
    // The bindings as the application's 70 words, and back; word 0 is left as it is.
    void ToWords(BindingWords& out) const;
    void FromWords(const BindingWords& words);

    // Configurations are also resources of reflected text ("Gameplay/Controls/DefaultKeyboard").
    static void RegisterResourceType();
    // The named configuration resource, loaded when needed; null when there is none.
    static const ControllerConfig* Load(const char* name);
    static void DeclareAttributes(AttributeArray& list);
};
