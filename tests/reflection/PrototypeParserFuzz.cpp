// Feeds arbitrary text to the prototype parser as a file, then instantiates every prototype it
// defined into a plain object. Whatever the text, parsing and applying must end, stay inside the
// text and leak nothing.

#include "reflection/CoreAttributeValues.h"
#include "reflection/PrototypeParser.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace
{
class FuzzPart final : public RTTIObject
{
    QUILL_RTTI(FuzzPart)
public:
    // Power and Tag are registered by member position, so a prototype's text can write straight
    // into these fields.
    s32 Power = 0;
    Name Tag;
    static void DeclareAttributes(AttributeArray& list)
    {
        list.Add(new ReferenceAttribute<s32>("Power", false, QUILL_MEMBER_POSITION(FuzzPart, Power)));
        list.Add(new ReferenceAttribute<Name>("Tag", false, QUILL_MEMBER_POSITION(FuzzPart, Tag)));
    }
};
QUILL_RTTI_DEFINE(FuzzPart, RTTIObject, MemoryTag::Object, RTTICreate<FuzzPart>, &FuzzPart::DeclareAttributes,
                  nullptr)

struct FuzzGear : Object
{
    QUILL_RECORD(FuzzGear)
public:
    s32 Teeth = 0;
    static void DeclareAttributes(AttributeArray& list)
    {
        list.Add(new ReferenceAttribute<s32>("Teeth", false, QUILL_MEMBER_POSITION(FuzzGear, Teeth)));
    }
};
QUILL_RECORD_DEFINE(FuzzGear, &FuzzGear::DeclareAttributes)

class FuzzMachine final : public RTTIObject
{
    QUILL_RTTI(FuzzMachine)
public:
    s32 Size = 0;
    String Label;
    FuzzGear Main;
    // Starts null so that the destructor can tell whether reading the attribute ever stored a
    // reference to give back.
    RTTIPrototype* Recipe = nullptr;
    ~FuzzMachine() override
    {
        if (Recipe != nullptr)
            Recipe->Release();
    }
    static void DeclareAttributes(AttributeArray& list)
    {
        list.Add(new ReferenceAttribute<s32>("Size", false, QUILL_MEMBER_POSITION(FuzzMachine, Size)));
        list.Add(new ReferenceAttribute<String>("Label", false, QUILL_MEMBER_POSITION(FuzzMachine, Label)));
        list.Add(new ReferenceAttribute<FuzzGear>("Main", false, QUILL_MEMBER_POSITION(FuzzMachine, Main)));
        list.Add(
            new ReferenceAttribute<RTTIPrototype*>("Recipe", false, QUILL_MEMBER_POSITION(FuzzMachine, Recipe)));
    }
};
QUILL_RTTI_DEFINE(FuzzMachine, RTTIObject, MemoryTag::Object, RTTICreate<FuzzMachine>,
                  &FuzzMachine::DeclareAttributes, nullptr)

// Destroys what the chain created once the application finished.
class FuzzPrototype final : public RTTIPrototype
{
    QUILL_RTTI(FuzzPrototype)
public:
    // FuzzMachine has no field that points at a created part, so destroying the parts at once
    // leaves nothing dangling in it.
    void FinishApply(RTTIObject*, ObjectList& created) override { DestroyInstance(nullptr, created); }
};
QUILL_RTTI_DEFINE(FuzzPrototype, RTTIPrototype, MemoryTag::Object, RTTICreate<FuzzPrototype>, nullptr, nullptr)
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The fuzzer calls this function once per input, while a function-local static runs its
    // initializer once per process, so types and hooks are set up a single time.
    static const bool s_ready = []()
    {
        FuzzPart::StaticType();
        FuzzMachine::StaticType();
        RTTIPrototype::SetDefaultClass(FuzzPrototype::StaticType());
        // Every Require succeeds without opening a file, so a run depends on the input bytes
        // alone.
        RTTIPrototype::SetRequireFunction([](const char*) { return true; });
        return true;
    }();
    (void)s_ready;

    // The text is copied so that reading past its end is caught.
    std::vector<char> text(data, data + size);
    // The parity of the size picks the redefinition mode, so both are exercised: 7 bytes gives 7 &
    // 1 = 1 and allows redefinition, 8 bytes gives 0 and refuses it.
    Array<RTTIPrototype*> defined(MemoryTag::Prototype);
    (void)RTTIPrototype::ParseText(u32(text.size()), defined, text.data(), (size & 1) != 0, "fuzz.proto");
    for (RTTIPrototype* prototype : defined)
    {
        // A fresh machine for each prototype keeps values from carrying over, and its destructor
        // gives back Recipe before the prototypes below are released.
        FuzzMachine machine;
        (void)prototype->InstantiateUnplaced(&machine);
    }
    // The array's references go first, then the registry's entries, so that nothing from this
    // input reaches the next one.
    for (RTTIPrototype* prototype : defined)
        prototype->Release();
    RTTIPrototype::UnregisterAll();
    FuzzCollectNames();
    return 0;
}
