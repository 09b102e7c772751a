/*
 * Exercises the managers that turn stored text into reflected objects, and the signatures that
 * tell whether a type's attributes have changed. Small reflected classes serve as subjects;
 * RegisterTypes connects two of them to descriptors and to the read and write functions the
 * managers rely on. Objects go out through Write and return through Load and Destroy, with block
 * counts of the managers' memory tag showing whether anything stays behind. The signature tests
 * compare attribute lists directly, then check that ComputeSignatures stores the same value in the
 * descriptor. Tests that load or bind types call RegisterTypes first.
 */
#include "resources/RsObjectManager.h"

#include "core/Array.h"
#include "core/String.h"
#include "core/Enum.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "resources/MemFile.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_DescriptorRegistry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
class Lantern : public RTTIObject
{
    QUILL_RTTI(Lantern)
public:
    s32 Wick = 0;
    float Glow = 0.0f;
    String Label;
    static void DeclareAttributes(AttributeArray& list)
    {
        list.Add(new ReferenceAttribute<s32>("Wick", false, QUILL_MEMBER_POSITION(Lantern, Wick)));
        list.Add(new ReferenceAttribute<float>("Glow", false, QUILL_MEMBER_POSITION(Lantern, Glow)));
        list.Add(new ReferenceAttribute<String>("Label", false, QUILL_MEMBER_POSITION(Lantern, Label)));
    }
};
// RTTICreate gives the type a factory, so an instance can be made from its name alone.
QUILL_RTTI_DEFINE(Lantern, RTTIObject, MemoryTag::Object, RTTICreate<Lantern>, &Lantern::DeclareAttributes, nullptr)

// The same attributes declared in another order.
class Lamp : public RTTIObject
{
    QUILL_RTTI(Lamp)
public:
    s32 Wick = 0;
    float Glow = 0.0f;
    String Label;
    static void DeclareAttributes(AttributeArray& list)
    {
        list.Add(new ReferenceAttribute<String>("Label", false, QUILL_MEMBER_POSITION(Lamp, Label)));
        list.Add(new ReferenceAttribute<s32>("Wick", false, QUILL_MEMBER_POSITION(Lamp, Wick)));
        list.Add(new ReferenceAttribute<float>("Glow", false, QUILL_MEMBER_POSITION(Lamp, Glow)));
    }
};
QUILL_RTTI_DEFINE(Lamp, RTTIObject, MemoryTag::Object, RTTICreate<Lamp>, &Lamp::DeclareAttributes, nullptr)

// One attribute of another value type.
class Torch : public RTTIObject
{
    QUILL_RTTI(Torch)
public:
    // Unsigned here and signed in Lantern. Name and size are equal, so a changed signature must
    // come from the value type's name.
    u32 Wick = 0;
    float Glow = 0.0f;
    String Label;
    static void DeclareAttributes(AttributeArray& list)
    {
        list.Add(new ReferenceAttribute<u32>("Wick", false, QUILL_MEMBER_POSITION(Torch, Wick)));
        list.Add(new ReferenceAttribute<float>("Glow", false, QUILL_MEMBER_POSITION(Torch, Glow)));
        list.Add(new ReferenceAttribute<String>("Label", false, QUILL_MEMBER_POSITION(Torch, Label)));
    }
};
QUILL_RTTI_DEFINE(Torch, RTTIObject, MemoryTag::Object, RTTICreate<Torch>, &Torch::DeclareAttributes, nullptr)

// An abstract base whose reader makes the kind the text names.
class Signal : public RTTIObject
{
    QUILL_RTTI(Signal)
public:
    s32 Code = 0;
    static void DeclareAttributes(AttributeArray& list)
    {
        list.Add(new ReferenceAttribute<s32>("Code", false, QUILL_MEMBER_POSITION(Signal, Code)));
    }
};
// The null in place of a factory is what makes this type abstract to the reflection system; the
// C++ class has no pure virtual functions.
QUILL_RTTI_DEFINE(Signal, RTTIObject, MemoryTag::Object, nullptr, &Signal::DeclareAttributes, nullptr)

class Beacon final : public Signal
{
    QUILL_RTTI(Beacon)
public:
    // Declares just its own attribute; Code comes from Signal, and stored text for a Beacon may
    // set both.
    s32 Range = 0;
    static void DeclareAttributes(AttributeArray& list)
    {
        list.Add(new ReferenceAttribute<s32>("Range", false, QUILL_MEMBER_POSITION(Beacon, Range)));
    }
};
QUILL_RTTI_DEFINE(Beacon, Signal, MemoryTag::Object, RTTICreate<Beacon>, &Beacon::DeclareAttributes, nullptr)

RsObjectManager<Lantern> s_lanternManager(MemoryTag::GameRsrc);
RsAbstractObjectManager<Signal> s_signalManager(MemoryTag::GameRsrc);

// Not const, because ComputeSignatures writes the signature into it. Its name, TestLantern,
// differs from the class name on purpose: stored text names the class, while handle signatures
// name the descriptor.
RsTypeDescriptor s_lanternType = {"TestLantern", "Lntn", "test lantern", u32(sizeof(Lantern)), 0x2, 0, 1, 0,
                                  &s_lanternManager};
RsTypeDescriptor s_signalType = {"TestSignal", "Sgnl", "test signal", u32(sizeof(Signal)), 0x2, 0x800, 1, 0,
                                 &s_signalManager};

// Several tests call this in one process, handing over the same static descriptors again. A failed
// ASSERT in here leaves this function but not the test that called it. Torch is not listed, as it
// is used through its attribute list alone.
void RegisterTypes()
{
    // Reflected types enter the type table when first asked for.
    for (const RTTIType* type : {Lantern::StaticType(), Lamp::StaticType(), Signal::StaticType(), Beacon::StaticType()})
        ASSERT_NE(type, nullptr);
    Rs_DescriptorRegistry::Register(&s_lanternType, &Lantern::GetAttributes, &RsWriteObject<Lantern>,
                                    &RsReadObject<Lantern>);
    Rs_DescriptorRegistry::Register(&s_signalType, &Signal::GetAttributes, &RsWriteObject<Signal>,
                                    &RsReadObject<Signal>);
}

// Loads stored text through the manager, as a data file over a read buffer would hand it over.
void* LoadText(RsManager& manager, const RsTypeDescriptor& type, const std::string& text, u32 storedLength)
{
    MemFile* data = MemFile::CreateView(text.data(), u32(text.size()), "test");
    RsEntryHeader header{{0, storedLength, 0, 0}};
    void* instance = manager.Load(nullptr, &type, header, nullptr, data, nullptr);
    delete data;
    return instance;
}

TEST(RsObjectManagerTest, WrittenTextLoadsBackIntoAnEqualObject)
{
    RegisterTypes();
    Lantern original;
    original.Wick = 7;
    // Exactly representable in binary, so the value read back from text can be compared without a
    // tolerance.
    original.Glow = 2.5f;
    original.Label.Assign("porch");

    MemFile* main = MemFile::CreateGrowable("main");
    MemFile* tail = MemFile::CreateGrowable("tail");
    // Both words start at 99 so that the checks below prove Write sets them, the unused one to
    // zero as well.
    RsEntryHeader header{{99, 99, 0, 0}};
    s_lanternManager.Write(nullptr, &s_lanternType, nullptr, &original, header, tail, main);
    EXPECT_EQ(tail->GetSize(), 0);
    ASSERT_EQ(s64(header.words[1]), main->GetSize());
    EXPECT_EQ(header.words[0], 0u); // the text stream's word
    // Copied with an explicit size to keep the closing zero, and before the stream that owns the
    // bytes is deleted.
    const std::string stored(reinterpret_cast<const char*>(main->GetData()), size_t(main->GetSize()));
    EXPECT_EQ(stored.back(), '\0'); // the stored text ends with its zero
    delete main;
    delete tail;

    // Taken after the write and before the load, so the difference below is due to the load alone.
    const MemoryTagStats before = Memory::GetTagStats(MemoryTag::GameRsrc);
    auto* loaded = static_cast<Lantern*>(LoadText(s_lanternManager, s_lanternType, stored, header.words[1]));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->Wick, 7);
    EXPECT_EQ(loaded->Glow, 2.5f);
    EXPECT_STREQ(loaded->Label.CStr(), "porch");
    EXPECT_EQ(s_lanternManager.GetInstanceSize(&s_lanternType, loaded), u32(sizeof(Lantern)));
    // Exactly one block: whatever else the load allocates must be released or counted under
    // another tag.
    EXPECT_EQ(Memory::GetTagStats(MemoryTag::GameRsrc).blocks, before.blocks + 1); // the instance tag
    s_lanternManager.Destroy(&s_lanternType, loaded);
    EXPECT_EQ(Memory::GetTagStats(MemoryTag::GameRsrc).blocks, before.blocks);
}

TEST(RsObjectManagerTest, FailedOrShortReadsLeaveNothingBehind)
{
    RegisterTypes();
    // The zero is appended as a character, because one inside the literal would end the string
    // there. Text and zero make 17 bytes.
    const std::string good = std::string("Lantern{Wick=3;}") + '\0';
    struct LoadCase
    {
        const char* what;
        std::string text;
        u32 storedLength;
    };
    // Candle is not a known type, while Lamp is known but is not a Lantern. In both the length is
    // right, 15 + 1 and 13 + 1 bytes, so the name alone causes the refusal. The other two keep
    // good text and give the wrong length: 18 for 17 bytes, and 0.
    const LoadCase cases[] = {
        {"unknown type", std::string("Candle{Wick=3;}") + '\0', 16},
        {"another kind than the type's", std::string("Lamp{Wick=3;}") + '\0', 14},
        {"length past the data", good, u32(good.size()) + 1},
        {"zero length", good, 0},
    };
    const MemoryTagStats before = Memory::GetTagStats(MemoryTag::GameRsrc);
    for (const LoadCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LoadText(s_lanternManager, s_lanternType, c.text, c.storedLength), nullptr);
        EXPECT_EQ(Memory::GetTagStats(MemoryTag::GameRsrc).blocks, before.blocks);
    }
    // The same text with its true length loads, so the length cases above failed because of their
    // lengths.
    void* ok = LoadText(s_lanternManager, s_lanternType, good, u32(good.size()));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(static_cast<Lantern*>(ok)->Wick, 3);
    s_lanternManager.Destroy(&s_lanternType, ok);
}

TEST(RsObjectManagerTest, AbstractTypesAreMadeByTheReader)
{
    RegisterTypes();
    // Without a factory the manager has nothing to make. Load still works, because the text names
    // a concrete kind.
    EXPECT_EQ(s_signalManager.Create(&s_signalType), nullptr);
    const std::string text = std::string("Beacon{Code=4;Range=900;}") + '\0';
    auto* signal = static_cast<Signal*>(LoadText(s_signalManager, s_signalType, text, u32(text.size())));
    ASSERT_NE(signal, nullptr);
    // Must stop the test on failure, since the cast to Beacon below relies on it.
    ASSERT_EQ(signal->GetType(), Beacon::StaticType());
    EXPECT_EQ(signal->Code, 4);
    EXPECT_EQ(static_cast<Beacon*>(signal)->Range, 900);
    // The type's size, whatever kind the reader made.
    EXPECT_EQ(s_signalManager.GetInstanceSize(&s_signalType, signal), u32(sizeof(Signal)));
    s_signalManager.Destroy(&s_signalType, signal); // through the virtual destructor
}

TEST(RsObjectManagerTest, SignatureIgnoresDeclarationOrderButNotNamesOrValueTypes)
{
    const u32 lantern = Rs_DescriptorRegistry::ComputeSignature(Lantern::GetAttributes());
    EXPECT_NE(lantern, 0u);
    // Lamp lists Label first and Lantern lists it last, yet the result must be equal. Reordering
    // declarations therefore does not put munged files out of date.
    EXPECT_EQ(Rs_DescriptorRegistry::ComputeSignature(Lamp::GetAttributes()), lantern);
    EXPECT_NE(Rs_DescriptorRegistry::ComputeSignature(Torch::GetAttributes()), lantern);
    EXPECT_NE(Rs_DescriptorRegistry::ComputeSignature(Beacon::GetAttributes()), lantern);

    // The fold by hand for a one-attribute list: the value type's name, then the attribute's.
    u32 expected = 0;
    // No separator is folded in between the texts. From zero, "s32" gives 115, then 115 * 31 + 51
    // = 3616, then 3616 * 31 + 50 = 112146, and "Code" carries on from there. Overflow simply
    // wraps, as the value is unsigned.
    for (const char* text : {"s32", "Code"})
        for (const char* c = text; *c; ++c)
            expected = expected * 31 + u8(*c);
    EXPECT_EQ(Rs_DescriptorRegistry::ComputeSignature(Signal::GetAttributes()), expected);

    RegisterTypes();
    Rs_DescriptorRegistry::ComputeSignatures();
    EXPECT_EQ(s_lanternType.attributeSignature, lantern);
    EXPECT_EQ(s_lanternType.signatureDone, 1);
}

enum class SignedShade : s32
{
    kShadeDim,
    kShadeBright,
};
enum class SignedSize : s32
{
    kSizeSmall,
};

// Handles, containers, pointers and enumerations are named by what they hold, so that an
// attribute changing between two of them makes the munged files of the type out of date.
TEST(RsObjectManagerTest, SignatureNamesTheTypesContainersAndHandlesHold)
{
    // An enumeration is named after its first value, so the values have to be added before a
    // signature is asked for.
    Enum::AddValue(typeid(SignedShade), "kShadeDim", 0);
    Enum::AddValue(typeid(SignedShade), "kShadeBright", 1);
    Enum::AddValue(typeid(SignedSize), "kSizeSmall", 0);
    RegisterTypes();
    // Ties the C++ handle type to its descriptor, which is how RsRef<Lantern> comes to be named
    // RsRef<TestLantern>.
    RsHandleWord::BindHandleTypes<Lantern>(&s_lanternType);
    RsHandleWord::BindHandleTypes<Signal>(&s_signalType);
    // Checks the value type's name, then returns the signature of a list holding just this
    // attribute. The attribute's position of 0 is harmless here because no object is read through
    // it. The trailing underscore is needed, as the plain word is a C++ keyword.
    auto signed_ = [](Attribute* attribute, const char* name)
    {
        String text;
        Rs_DescriptorRegistry::ValueTypeName(*attribute, text);
        EXPECT_STREQ(text.CStr(), name);
        Array<Attribute*> list(MemoryTag::Attribute);
        list.Add(attribute);
        return Rs_DescriptorRegistry::ComputeSignature(list);
    };
    // All attributes are called "Held", so any difference comes from the value type. Both
    // enumerations are stored as s32 and must still differ from it and from each other.
    const u32 signatures[] = {
        signed_(new ReferenceAttribute<Array<s32>>("Held", false, 0), "Array<s32>"),
        signed_(new ReferenceAttribute<Array<float>>("Held", false, 0), "Array<float>"),
        signed_(new ReferenceAttribute<Array<Array<Name>>>("Held", false, 0), "Array<Array<Name>>"),
        signed_(new ReferenceAttribute<RsRef<Lantern>>("Held", false, 0), "RsRef<TestLantern>"),
        signed_(new ReferenceAttribute<RsRef<Signal>>("Held", false, 0), "RsRef<TestSignal>"),
        signed_(new ReferenceAttribute<Array<RsRef<Lantern>>>("Held", false, 0), "Array<RsRef<TestLantern>>"),
        signed_(new ReferenceAttribute<SignedShade>("Held", false, 0), "enum kShadeDim"),
        signed_(new ReferenceAttribute<SignedSize>("Held", false, 0), "enum kSizeSmall"),
        signed_(new ReferenceAttribute<s32>("Held", false, 0), "s32"),
    };
    // Compares each pair once: nine signatures make 36 comparisons.
    for (size_t i = 0; i < sizeof(signatures) / sizeof(signatures[0]); ++i)
        for (size_t j = i + 1; j < sizeof(signatures) / sizeof(signatures[0]); ++j)
            EXPECT_NE(signatures[i], signatures[j]) << i << " and " << j;
}
} // namespace
