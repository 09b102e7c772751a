/*
 * Makes the alias tables for buttons, analog inputs and sticks readable as reflected records and
 * loadable as a named resource. The three alias kinds share one template for their fields, and the
 * table record holds an array of each kind, whose elements are read through those declarations.
 */
#include "input/config/InputAliases.h"

#include "input/config/RecordResource.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"

QUILL_RECORD_DEFINE(ButtonInputAlias, &ButtonInputAlias::DeclareAttributes)
QUILL_RECORD_DEFINE(AnalogInputAlias, &AnalogInputAlias::DeclareAttributes)
QUILL_RECORD_DEFINE(StickInputAlias, &StickInputAlias::DeclareAttributes)
QUILL_RECORD_DEFINE(InputAliases, &InputAliases::DeclareAttributes)

namespace
{
// The four fields every kind of alias shares, by the record's input enumeration.
template <class Record, class Enumeration>
void DeclareAliasFields(AttributeArray& list)
{
    // Record must have members with these four names, and Enumeration must be the type of its
    // Input. Positions are taken from each Record separately, so the kinds need not share a base
    // or a layout. A field added here has to exist in all three.
    list.Add(new ReferenceAttribute<Enumeration>("Input", false, QUILL_MEMBER_POSITION(Record, Input)));
    list.Add(new ReferenceAttribute<Name>("Alias", false, QUILL_MEMBER_POSITION(Record, Alias)));
    list.Add(new ReferenceAttribute<LineCode>("Text", false, QUILL_MEMBER_POSITION(Record, Text)));
    list.Add(new ReferenceAttribute<s32>("Order", false, QUILL_MEMBER_POSITION(Record, Order)));
}

RsObjectManager<InputAliases> s_inputAliasesManager(MemoryTag::Input);
} // namespace

void ButtonInputAlias::DeclareAttributes(AttributeArray& list)
{
    DeclareAliasFields<ButtonInputAlias, ButtonInputs>(list);
}

void AnalogInputAlias::DeclareAttributes(AttributeArray& list)
{
    DeclareAliasFields<AnalogInputAlias, AnalogInputs>(list);
}

void StickInputAlias::DeclareAttributes(AttributeArray& list)
{
    DeclareAliasFields<StickInputAlias, StickInputs>(list);
}

void InputAliases::DeclareAttributes(AttributeArray& list)
{
    // These are growable arrays rather than enumeration-sized ones, so the position in the array
    // does not say which input an alias belongs to; the element's own Input does.
    list.Add(new ReferenceAttribute<Array<ButtonInputAlias>>("ButtonInputAliases", false,
                                                             QUILL_MEMBER_POSITION(InputAliases, ButtonInputAliases)));
    list.Add(new ReferenceAttribute<Array<AnalogInputAlias>>("AnalogInputAliases", false,
                                                             QUILL_MEMBER_POSITION(InputAliases, AnalogInputAliases)));
    list.Add(new ReferenceAttribute<Array<StickInputAlias>>("StickInputAliases", false,
                                                            QUILL_MEMBER_POSITION(InputAliases, StickInputAliases)));
}

void InputAliases::RegisterResourceType()
{
    RecordResource<InputAliases>::Register(RsBuiltinType::InputAliases, s_inputAliasesManager);
}

const InputAliases* InputAliases::Load(const char* name)
{
    // The type given here has to match the one used in RegisterResourceType, since it selects the
    // kind of resource the name is looked up in.
    return RecordResource<InputAliases>::Load(RsBuiltinType::InputAliases, name);
}
