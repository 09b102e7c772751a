#pragma once

#include "core/Array.h"
#include "core/LineCode.h"
#include "core/Name.h"
#include "input/InputIds.h"
#include "reflection/RTTIObject.h"

// Further names of logical inputs, chosen by the data: the input named, the alias, the line code
// that names it on screen and its place in the remapping list. One record per kind of input, so
// that each reads its input by that kind's enumerator names.
struct ButtonInputAlias : Object
{
    QUILL_RECORD(ButtonInputAlias)
public:
    ButtonInputs Input = kBI_UI_A;
    Name Alias;
    LineCode Text;
    s32 Order = 0;
    static void DeclareAttributes(AttributeArray& list);
};

struct AnalogInputAlias : Object
{
    QUILL_RECORD(AnalogInputAlias)
public:
    AnalogInputs Input = kAI_Dummy;
    Name Alias;
    LineCode Text;
    s32 Order = 0;
    static void DeclareAttributes(AttributeArray& list);
};

struct StickInputAlias : Object
{
    QUILL_RECORD(StickInputAlias)
public:
    StickInputs Input = kSI_Move;
    Name Alias;
    LineCode Text;
    s32 Order = 0;
    static void DeclareAttributes(AttributeArray& list);
};

// The data's names of the logical inputs, which the bindings publish beside the enumerator
// names and the scripts list as the remappable inputs. One instance serves the run: the resource
// "UI/Input/Aliases", loaded at the input start-up and kept.
struct InputAliases : Object
{
    QUILL_RECORD(InputAliases)
public:
    Array<ButtonInputAlias> ButtonInputAliases;
    Array<AnalogInputAlias> AnalogInputAliases;
    Array<StickInputAlias> StickInputAliases;

    static constexpr const char* kResourceName = "UI/Input/Aliases";
    static void RegisterResourceType();
    // The named aliases, loaded when needed; null when there are none.
    static const InputAliases* Load(const char* name);
    static void DeclareAttributes(AttributeArray& list);
};
