/*
 * Describes controller bindings to the reflection system, compares them, loads them as named
 * resources and converts them to and from a flat array of words. The attribute declarations give
 * the text form its keys, which the resource loader relies on. The two word conversions mirror
 * each other and share one set of offsets, so a change of layout has to be made in both.
 */
#include "input/config/ControllerConfig.h"

#include "app/ControlRemapping.h"

#include "input/config/RecordResource.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/DataStream.h"
#include "reflection/TypedAttribute.h"

QUILL_RECORD_DEFINE(AxisInputs, &AxisInputs::DeclareAttributes)
QUILL_RECORD_DEFINE(ControllerConfig, &ControllerConfig::DeclareAttributes)

void AxisInputs::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<PhysicalInputIds>("Up", false, QUILL_MEMBER_POSITION(AxisInputs, Up)));
    list.Add(new ReferenceAttribute<PhysicalInputIds>("Down", false, QUILL_MEMBER_POSITION(AxisInputs, Down)));
    list.Add(new ReferenceAttribute<PhysicalInputIds>("Left", false, QUILL_MEMBER_POSITION(AxisInputs, Left)));
    list.Add(new ReferenceAttribute<PhysicalInputIds>("Right", false, QUILL_MEMBER_POSITION(AxisInputs, Right)));
}

void ControllerConfig::DeclareAttributes(AttributeArray& list)
{
    // The enumeration types are written with a leading :: because inside this struct the plain
    // names mean the member arrays. The enumerations let the text form key elements by enumerator.
    list.Add(new ArrayAttribute<PhysicalInputIds>("AnalogInputs", false,
                                                  QUILL_MEMBER_POSITION(ControllerConfig, AnalogInputs), kAI_Num,
                                                  &typeid(::AnalogInputs)));
    list.Add(new ArrayAttribute<PhysicalInputIds>("ButtonInputs", false,
                                                  QUILL_MEMBER_POSITION(ControllerConfig, ButtonInputs), kBI_Num,
                                                  &typeid(::ButtonInputs)));
    list.Add(new ArrayAttribute<AxisInputs>("StickInputs", false,
                                            QUILL_MEMBER_POSITION(ControllerConfig, StickInputs), kSI_Num,
                                            &typeid(::StickInputs)));
    list.Add(new ReferenceAttribute<s32>("Version", false, QUILL_MEMBER_POSITION(ControllerConfig, Version)));
}

bool ControllerConfig::Equals(const ControllerConfig& a, const ControllerConfig& b)
{
    // Version takes part in equality, so two configurations with identical bindings still differ
    // if their versions do. Testing element 0 covers the analog inputs, as there is exactly one.
    if (a.Version != b.Version || a.AnalogInputs[0] != b.AnalogInputs[0])
        return false;
    for (s32 i = 0; i < kBI_Num; ++i)
        if (a.ButtonInputs[i] != b.ButtonInputs[i])
            return false;
    for (s32 i = 0; i < kSI_Num; ++i)
        if (!(a.StickInputs[i] == b.StickInputs[i]))
            return false;
    return true;
}

namespace
{
RsObjectManager<ControllerConfig> s_controllerConfigManager(MemoryTag::Input);
} // namespace

void ControllerConfig::RegisterResourceType()
{
    RecordResource<ControllerConfig>::Register(RsBuiltinType::ControllerConfig, s_controllerConfigManager);
}

const ControllerConfig* ControllerConfig::Load(const char* name)
{
    return RecordResource<ControllerConfig>::Load(RsBuiltinType::ControllerConfig, name);
}

// The conversions below loop over the BindingWords counts but index arrays sized by the
// enumerations. If the two drifted apart, a loop would run past an array or leave inputs out.
static_assert(kAI_Num == 1 && kBI_Num == s32(BindingWords::kButtonCount) && kSI_Num == s32(BindingWords::kStickCount),
              "the binding words hold every logical input");

void ControllerConfig::ToWords(BindingWords& out) const
{
    out.words[BindingWords::kAnalogWord] = AnalogInputs[0];
    for (u32 i = 0; i < BindingWords::kButtonCount; ++i)
        out.words[BindingWords::kButtonWord + i] = ButtonInputs[i];
    // Each stick takes four consecutive words in the order Up, Down, Left, Right. Stick 2,
    // direction 3 lands at kStickWord + 11.
    for (u32 stick = 0; stick < BindingWords::kStickCount; ++stick)
        for (s32 direction = 0; direction < 4; ++direction)
            out.words[BindingWords::kStickWord + 4 * stick + u32(direction)] = StickInputs[stick].Get(direction);
}

// Version has no word, so it keeps the value it had before the call; a caller that needs another
// one sets it separately.
void ControllerConfig::FromWords(const BindingWords& words)
{
    AnalogInputs[0] = PhysicalInputIds(words.words[BindingWords::kAnalogWord]);
    for (u32 i = 0; i < BindingWords::kButtonCount; ++i)
        ButtonInputs[i] = PhysicalInputIds(words.words[BindingWords::kButtonWord + i]);
    for (u32 stick = 0; stick < BindingWords::kStickCount; ++stick)
        for (s32 direction = 0; direction < 4; ++direction)
            StickInputs[stick].Set(direction, words.words[BindingWords::kStickWord + 4 * stick + u32(direction)]);
}
