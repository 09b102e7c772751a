/*
 * Checks the handle word and the hooks through which reflected references are read and written by
 * resource name. BlobHolder carries two references, and Read and Write pass it through the text
 * streams, where a reference is written as @ and a name. The fixture writes a pack with two
 * entries and starts the resource system over it, because names resolve through hooks that are
 * gone after Rs_Shutdown. Matching words in an array needs none of this and is tested without the
 * fixture.
 */
#include "resources/RsHandleWord.h"

#include "reflection/CoreAttributeValues.h"
#include "reflection/DataStream.h"
#include "reflection/RTTIObject.h"
#include "reflection/RsRef.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"
#include "reflection/TypedAttribute.h"
#include "resources/Blob.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/Rs_Init.h"
#include "resources/Rs_Mount.h"
#include "tests/resources/PackFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
class BlobHolder final : public RTTIObject
{
    QUILL_RTTI(BlobHolder)
public:
    RsRef<Blob> Data;
    RsRef<Blob> Spare;
    static void DeclareAttributes(AttributeArray& list)
    {
        list.Add(new ReferenceAttribute<RsRef<Blob>>("Data", false, QUILL_MEMBER_POSITION(BlobHolder, Data)));
        list.Add(new ReferenceAttribute<RsRef<Blob>>("Spare", false, QUILL_MEMBER_POSITION(BlobHolder, Spare)));
    }
};
QUILL_RTTI_DEFINE(BlobHolder, RTTIObject, MemoryTag::Object, RTTICreate<BlobHolder>, &BlobHolder::DeclareAttributes,
                  nullptr)

std::string Write(const RTTIObject& object)
{
    TextOutputDataStream out;
    DataStream::WriteObject(out, object);
    return out.Finish().CStr();
}

// Gives null when the text cannot be read or describes an object of another class. The caller
// deletes the holder it gets.
BlobHolder* Read(const std::string& text)
{
    TextInputDataStream in(text.c_str(), 0);
    RTTIObject* read = nullptr;
    if (!RTTIObject::CreateFromStream(in, read))
        return nullptr;
    return DynamicCast<BlobHolder>(read);
}

class RsHandleWordTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(BlobHolder::StaticType(), nullptr);
        PackWriter writer;
        // The two entries use different compression kinds, while the lookups go by name.
        writer.Add(MakeEntry("Data/First.bin", "Blob", "one", 1));
        writer.Add(MakeEntry("Data/Second.bin", "Blob", "two", 2));
        PutPack(m_root, "Win/Packs/Base.~p", writer);
        File::SetRoot(File::kDataRoot, m_root.Path().c_str());
        Rs_RegisterBuiltinTypes();
        // Reset first, because one test turns discardAssetNames on and the settings outlive it.
        // The changes that follow must be made before Rs_Init.
        Rs_GetSettings() = Rs_Settings{};
        Rs_GetSettings().usePackfiles = true;
        Rs_GetSettings().discardAssetNames = false; // the written name is the one the pack lists
        Rs_Init();
    }

    void TearDown() override
    {
        Rs_Shutdown();
        File::SetRoot(File::kDataRoot, "");
    }

    TempFolder m_root;
};

// Has its own suite name because GoogleTest does not allow TEST and TEST_F to share one.
TEST(RsHandleWordArrayTest, FindInArrayMatchesKindBitAndRow)
{
    // The bits between the kind bit and the row do not take part.
    const u32 handles[] = {RsHandleWord::FromRow(3), RsHandleWord::FromRow(7), RsHandleWord::FromRow(7) | 0x6,
                           RsHandleWord::kNull};
    // The entries at 1 and 2 both stand for row 7; the first match wins.
    EXPECT_EQ(RsHandleWord::FindInArray(handles, 4, RsHandleWord::FromRow(7)), 1);
    // Bit 3 is ignored in the word searched for, just as bits 1 and 2 are in the array.
    EXPECT_EQ(RsHandleWord::FindInArray(handles, 4, RsHandleWord::FromRow(7) | 0x8), 1);
    EXPECT_EQ(RsHandleWord::FindInArray(handles, 4, RsHandleWord::FromRow(7) & ~1u), -1); // no kind bit
    // Null is looked for like any other word and is found at its own place, so a caller can use
    // this to find a free slot.
    EXPECT_EQ(RsHandleWord::FindInArray(handles, 4, RsHandleWord::kNull), 3);
    EXPECT_EQ(RsHandleWord::FindInArray(handles, 4, RsHandleWord::FromRow(4)), -1);
    // A count of 0 allows a null array.
    EXPECT_EQ(RsHandleWord::FindInArray(nullptr, 0, RsHandleWord::FromRow(3)), -1);
}

TEST_F(RsHandleWordTest, ReflectedHandlesReadNamesAsTheirResourcesAndWriteThemBack)
{
    const RsTypeDescriptor* blob = &Rs_BuiltinType(RsBuiltinType::Blob);
    // Looked up by name directly, so the word read from the text can be compared with one that did
    // not pass through the stream.
    const u32 second = RsHandleWord::FromName("Data/Second.bin", blob);
    ASSERT_TRUE(RsHandleWord::IsValid(second));
    // Both the resource class and the reference to it lead to the same descriptor, so a reflected
    // member can be matched by either type.
    EXPECT_EQ(RsHandleWord::FindType(typeid(Blob)), blob);
    EXPECT_EQ(RsHandleWord::FindType(typeid(RsRef<Blob>)), blob);

    // The unknown name leaves only Spare without a resource; the object as a whole is still read.
    BlobHolder* holder = Read("BlobHolder{Data=@Data/Second.bin;Spare=@Data/Missing.bin;}");
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->Data.GetWord(), second);
    EXPECT_FALSE(holder->Spare.IsValid()); // an unknown name is no resource

    const std::string text = Write(*holder);
    EXPECT_NE(text.find("Data=@Data/Second.bin;"), std::string::npos) << text;
    BlobHolder* again = Read(text);
    ASSERT_NE(again, nullptr);
    // Compares the word rather than the text, which shows that the written name leads back to the
    // same row.
    EXPECT_EQ(again->Data.GetWord(), second);
    delete again;
    delete holder;
}

// Packs that dropped their entry names still write a reference back under the name it was read
// by, not under the pack's file name, which would resolve to nothing when read again.
TEST_F(RsHandleWordTest, ReferencesReadFromDiscardedNamesWriteBackTheirOwnName)
{
    // SetUp has already started the system with names kept, so it is restarted for the changed
    // setting to take effect. The types registered in SetUp are not registered again.
    Rs_Shutdown();
    Rs_GetSettings().discardAssetNames = true;
    Rs_Init();
    BlobHolder* holder = Read("BlobHolder{Data=@Data/Second.bin;}");
    ASSERT_NE(holder, nullptr);
    ASSERT_TRUE(holder->Data.IsValid());
    const std::string text = Write(*holder);
    EXPECT_NE(text.find("Data=@Data/Second.bin;"), std::string::npos) << text;
    BlobHolder* again = Read(text);
    ASSERT_NE(again, nullptr);
    // The written name has to resolve although the pack no longer lists it, and it must give the
    // same row.
    EXPECT_EQ(again->Data.GetWord(), holder->Data.GetWord());

    // An entry nobody looked up answers the pack's file name, as before.
    EXPECT_STREQ(RsHandle::GetHooks().getName(RsHandleWord::FromRow(holder->Data.GetRow() - 1)), "Base.~p");
    delete again;
    delete holder;
}

TEST_F(RsHandleWordTest, ShutDownRemovesTheHooks)
{
    EXPECT_NE(RsHandle::GetHooks().lookup, nullptr);
    // TearDown calls Rs_Shutdown once more after this test, so a second call has to do no harm.
    Rs_Shutdown();
    EXPECT_EQ(RsHandle::GetHooks().lookup, nullptr);
    EXPECT_EQ(RsHandle::GetHooks().getName, nullptr);
}
} // namespace
