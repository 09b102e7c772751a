/*
 * Publishes a controller configuration as a table from names to physical ids. Input::Remap walks
 * the logical buttons, the analog input and the sticks, writes each under its enumerator name and
 * then under its aliases, and ends with the physical inputs under their own names. It all goes
 * through InputBindings::Set, which replaces the list of an existing entry, so the last write to a
 * name wins.
 */
#include "input/config/InputBindings.h"

#include "core/Enum.h"
#include "input/Input.h"
#include "input/config/InputAliases.h"

#include <typeinfo>

InputBindings& InputBindings::Get()
{
    static InputBindings s_bindings;
    return s_bindings;
}

bool InputBindings::Set(const char* name, const s32* ids, u32 count)
{
    if (name == nullptr)
        return false; // an enumeration whose names were never registered binds nothing

    // The ids are copied into a list of the table's own, so Remap can pass the address of a local.
    Array<s32> list(MemoryTag::Container);
    list.AppendRange(ids, count);
    if (Array<s32>* existing = m_table.Find(name))
    {
        *existing = static_cast<Array<s32>&&>(list);
        return false;
    }
    return m_table.Set(name, list);
}

namespace
{
// Binds the alias of every record of the list that names the input, in list order.
template <class Alias>
void BindAliases(InputBindings& bindings, const Array<Alias>* list, s32 input, const s32* ids, u32 count)
{
    if (list == nullptr)
        return;
    for (const Alias& alias : *list)
        if (s32(alias.Input) == input && !alias.Alias.IsEmpty())
            bindings.Set(alias.Alias.Text(), ids, count);
}
} // namespace

void Input::Remap(InputBindings& bindings, const ControllerConfig& config, const InputAliases* aliases)
{
    for (s32 b = 0; b < kBI_Num; ++b)
    {
        const s32 id = config.ButtonInputs[b];
        bindings.Set(Enum::GetName(typeid(ButtonInputs), b), &id, 1);
        // An unbound button (id 0) still publishes {0} under its own name but leaves its aliases
        // alone, so an alias shared with a bound button is not overwritten by 0.
        if (id != 0)
            BindAliases(bindings, aliases ? &aliases->ButtonInputAliases : nullptr, b, &id, 1);
    }
    const s32 analog = config.AnalogInputs[0];
    bindings.Set(Enum::GetName(typeid(AnalogInputs), kAI_Dummy), &analog, 1);
    if (analog != 0)
        BindAliases(bindings, aliases ? &aliases->AnalogInputAliases : nullptr, kAI_Dummy, &analog, 1);
    for (s32 s = 0; s < kSI_Num; ++s)
    {
        const AxisInputs& stick = config.StickInputs[s];
        s32 ids[4] = {stick.Up, stick.Left, stick.Down, stick.Right};
        u32 count = 4;
        // A stick whose four directions all hold the same whole-stick id is published as that
        // single id: four times kINPUT_MouseMove gives the list {kINPUT_MouseMove}. Other sticks
        // keep four ids in the order up, left, down, right, even when some repeat.
        for (s32 whole : {s32(kINPUT_MouseMove), s32(kINPUT_GamepadLeftStick), s32(kINPUT_GamepadRightStick)})
            if (stick.AllEqual(whole))
                count = 1;
        bindings.Set(Enum::GetName(typeid(StickInputs), s), ids, count);
        BindAliases(bindings, aliases ? &aliases->StickInputAliases : nullptr, s, ids, count);
    }
    // Physical names bind to their own id, so a reader can look up a physical and a logical name
    // in the same way. Ids without an enumerator name are skipped.
    for (s32 id = 0; id <= kINPUT_DPadUpLeft; ++id)
        if (const char* name = Enum::GetName(typeid(PhysicalInputIds), id))
            bindings.Set(name, &id, 1);
}

void Input::RemapActiveDevice()
{
    // Without an active slot, slot 0 stands in; when that slot does not exist either, the default
    // keyboard configuration is used.
    const s32 active = m_activeSlot >= 0 ? m_activeSlot : 0;
    const ControllerConfig& config =
        u32(active) < m_slots.Count() ? m_slots[u32(active)].Config : m_defaultKeyboard;
    Remap(InputBindings::Get(), config, m_aliases);
}

bool Input::IsButtonInputId(s32 id)
{
    return (id >= 1 && id <= kINPUT_KeyLast) || (id >= kINPUT_MouseButton0 && id <= kINPUT_MouseWheelDown) ||
           (id >= kINPUT_GamepadButton1 && id <= 310);
}

bool Input::IsStickInputId(s32 id, s32 direction)
{
    // A single direction takes a button id; kAXIS_DIR_Num asks about the stick as a whole, which
    // takes just the three ids that Remap folds into one.
    if (direction >= kAXIS_DIR_Up && direction <= kAXIS_DIR_Right)
        return IsButtonInputId(id);
    if (direction == kAXIS_DIR_Num)
        return id == kINPUT_MouseMove || id == kINPUT_GamepadLeftStick || id == kINPUT_GamepadRightStick;
    return false;
}
