#include "input/config/InputBindings.h"

#include "core/Enum.h"
#include "input/Input.h"

#include <typeinfo>

InputBindings& InputBindings::Get()
{
    static InputBindings s_bindings;
    return s_bindings;
}

bool InputBindings::Set(const char* name, const s32* ids, u32 count)
{
    Array<s32> list(MemoryTag::Container);
    list.AppendRange(ids, count);
    if (Array<s32>* existing = m_table.Find(name))
    {
        *existing = static_cast<Array<s32>&&>(list);
        return false;
    }
    return m_table.Set(name, list);
}

void Input::Remap(InputBindings& bindings, const ControllerConfig& config, const InputAliases* aliases)
{
    auto bindAliases = [&bindings](const Array<InputAlias>* list, s32 input, const s32* ids, u32 count) {
        if (!list)
            return;
        for (const InputAlias& alias : *list)
            if (alias.input == input && !alias.alias.IsEmpty())
                bindings.Set(alias.alias.Text(), ids, count);
    };
    for (s32 b = 0; b < kBI_Num; ++b)
    {
        const s32 id = config.ButtonInputs[b];
        bindings.Set(Enum::GetName(typeid(ButtonInputs), b), &id, 1);
        if (id != 0)
            bindAliases(aliases ? &aliases->ButtonInputAliases : nullptr, b, &id, 1);
    }
    const s32 analog = config.AnalogInputs[0];
    bindings.Set(Enum::GetName(typeid(AnalogInputs), kAI_Dummy), &analog, 1);
    if (analog != 0)
        bindAliases(aliases ? &aliases->AnalogInputAliases : nullptr, kAI_Dummy, &analog, 1);
    for (s32 s = 0; s < kSI_Num; ++s)
    {
        const AxisInputs& stick = config.StickInputs[s];
        s32 ids[4] = {stick.Up, stick.Left, stick.Down, stick.Right};
        u32 count = 4;
        for (s32 whole : {s32(kINPUT_MouseMove), s32(kINPUT_GamepadLeftStick), s32(kINPUT_GamepadRightStick)})
            if (stick.AllEqual(whole))
                count = 1;
        bindings.Set(Enum::GetName(typeid(StickInputs), s), ids, count);
        bindAliases(aliases ? &aliases->StickInputAliases : nullptr, s, ids, count);
    }
    for (s32 id = 0; id <= kINPUT_DPadUpLeft; ++id)
        if (const char* name = Enum::GetName(typeid(PhysicalInputIds), id))
            bindings.Set(name, &id, 1);
}

bool Input::IsButtonInputId(s32 id)
{
    return (id >= 1 && id <= kINPUT_KeyLast) || (id >= kINPUT_MouseButton0 && id <= kINPUT_MouseWheelDown) ||
           (id >= kINPUT_GamepadButton1 && id <= 310);
}

bool Input::IsStickInputId(s32 id, s32 direction)
{
    if (direction >= kAXIS_DIR_Up && direction <= kAXIS_DIR_Right)
        return IsButtonInputId(id);
    if (direction == kAXIS_DIR_Num)
        return id == kINPUT_MouseMove || id == kINPUT_GamepadLeftStick || id == kINPUT_GamepadRightStick;
    return false;
}
