// Feeds arbitrary text to the text reader: objects of a class with one attribute of most kinds
// are read from it, compiled from it and applied, and its values are skipped. Whatever the
// text, reading must end, stay inside the text and leak nothing.

#include "reflection/CompiledAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/ObjectAttributeValue.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"
#include "tests/fuzz/FuzzSupport.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
enum class Shade : s32
{
    Light = 0,
    Dark = 1,
    Deep = 2,
};

struct Part : Object
{
    QUILL_RECORD(Part)
public:
    s32 Id = 0;
    String Label;
    static void DeclareAttributes(AttributeArray& list)
    {
        list.Add(new ReferenceAttribute<s32>("Id", false, QUILL_MEMBER_POSITION(Part, Id)));
        list.Add(new ReferenceAttribute<String>("Label", false, QUILL_MEMBER_POSITION(Part, Label)));
    }
};
QUILL_RECORD_DEFINE(Part, &Part::DeclareAttributes)

// Object pointer attributes do not own what they point to (an empty value or another object
// drops the pointer without destroying the object), so every Sample is tracked here and the
// harness destroys what is left after each input.
std::vector<RTTIObject*> s_live;

class Sample final : public RTTIObject
{
    QUILL_RTTI(Sample)
public:
    Sample() { s_live.push_back(this); }
    ~Sample() override
    {
        Memory::Delete(Held);
        std::erase(s_live, static_cast<RTTIObject*>(this));
    }

    u8 Small = 0;
    s16 Short = 0;
    s32 Int = 0;
    u64 Big = 0;
    bool Flag = false;
    float Real = 0.0f;
    double Precise = 0.0;
    Shade Tone = Shade::Light;
    vec3 Position;
    quat Rotation;
    Color Tint;
    Name Id;
    String Text;
    WString Wide;
    TimeOfDay Time;
    Array<s32> Ints;
    Array<Name> Names;
    Array<Part> Parts;
    float Fixed[3] = {};
    s32 Keyed[3] = {};
    HashTable<Name, s32> Table;
    Part Inner;
    Part* Held = nullptr; // a record embedded by pointer, owned here
    Sample* Next = nullptr;

    static void DeclareAttributes(AttributeArray& list)
    {
#define MEMBER(Type, Field) list.Add(new ReferenceAttribute<Type>(#Field, false, QUILL_MEMBER_POSITION(Sample, Field)))
        MEMBER(u8, Small);
        MEMBER(s16, Short);
        MEMBER(s32, Int);
        MEMBER(u64, Big);
        MEMBER(bool, Flag);
        MEMBER(float, Real);
        MEMBER(double, Precise);
        MEMBER(Shade, Tone);
        MEMBER(vec3, Position);
        MEMBER(quat, Rotation);
        MEMBER(Color, Tint);
        MEMBER(Name, Id);
        MEMBER(String, Text);
        MEMBER(WString, Wide);
        MEMBER(TimeOfDay, Time);
        MEMBER(Array<s32>, Ints);
        MEMBER(Array<Name>, Names);
        MEMBER(Array<Part>, Parts);
        MEMBER(Part, Inner);
        MEMBER(Part*, Held);
        MEMBER(Sample*, Next);
#undef MEMBER
        list.Add(new ReferenceAttribute<HashTable<Name, s32>>("Table", false, QUILL_MEMBER_POSITION(Sample, Table)));
        list.Add(new ArrayAttribute<float>("Fixed", false, QUILL_MEMBER_POSITION(Sample, Fixed), 3));
        list.Add(new ArrayAttribute<s32>("Keyed", false, QUILL_MEMBER_POSITION(Sample, Keyed), 3, &typeid(Shade)));
    }
};
QUILL_RTTI_DEFINE(Sample, RTTIObject, MemoryTag::Object, RTTICreate<Sample>, &Sample::DeclareAttributes, nullptr)

void RegisterOnce()
{
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    Enum::AddValue(typeid(Shade), "kSHADE_Light", 0);
    Enum::AddValue(typeid(Shade), "kSHADE_Dark", 1);
    Enum::AddValue(typeid(Shade), "kSHADE_Deep", 2);
    Sample::StaticType();
}

// Reads objects until the text is used up or reading stops making progress.
void ReadObjects(const char* text, int length)
{
    TextInputDataStream in(text, length);
    for (int i = 0; i < 64 && !in.AtEnd(); ++i)
    {
        const int before = in.GetPosition();
        RTTIObject* object = nullptr;
        (void)RTTIObject::CreateFromStream(in, object);
        if (object != nullptr)
        {
            TextOutputDataStream out;
            DataStream::WriteObject(out, *object);
        }
        if (in.GetPosition() == before)
            break;
    }
}

void CompileObjects(const char* text, int length)
{
    TextInputDataStream in(text, length);
    CompiledAttributes compiled;
    if (compiled.Compile(in, &typeid(Sample), Sample::StaticType()))
        (void)compiled.Apply(new Sample(), Sample::StaticType());
}

void SkipValues(const char* text, int length)
{
    TextInputDataStream in(text, length);
    for (int i = 0; i < 256 && !in.AtEnd(); ++i)
    {
        const int before = in.GetPosition();
        in.SkipValue();
        if (in.GetPosition() == before)
            break;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RegisterOnce();
    if (size == 0 || size > 1 << 16)
        return 0;
    // No terminator: every read must stay inside the given length.
    std::vector<char> text(data, data + size);
    const int length = int(size);
    ReadObjects(text.data(), length);
    CompileObjects(text.data(), length);
    SkipValues(text.data(), length);
    while (!s_live.empty())
        delete s_live.back();
    FuzzCollectNames();
    return 0;
}
