/*
 * Checks the process-wide table of resource types: numbering, lookup by name, index and extension,
 * name hashes, the size limit and the joined extension list. The table is static and stores
 * pointers to descriptors, so types registered by one test stay for the next unless a
 * DescriptorScope removes them. For that reason the tests do not assume an empty table.
 */
#include "resources/Rs_DescriptorRegistry.h"

#include "core/Array.h"
#include "core/Log.h"
#include "core/String.h"
#include "resources/RsBuiltinTypes.h"
#include "tests/resources/DescriptorScope.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// Collects log lines through the context pointer given to AddSink, so the object has to stay alive
// until RemoveSink is called with the same pair.
struct CapturedLog
{
    std::vector<std::string> lines;
    static void Sink(void* context, u32, s32, const char* line)
    {
        static_cast<CapturedLog*>(context)->lines.push_back(line);
    }
};

TEST(Rs_DescriptorRegistryTest, BuiltinTypesAreNumberedInOrderAndFoundByName)
{
    Rs_RegisterBuiltinTypes();
    // Other tests may have added types by now, so the built-in ones are only a lower bound.
    ASSERT_GE(Rs_DescriptorRegistry::GetCount(), u32(RsBuiltinType::Count));
    for (u32 i = 0; i < u32(RsBuiltinType::Count); ++i)
    {
        RsTypeDescriptor& type = Rs_BuiltinType(RsBuiltinType(i));
        SCOPED_TRACE(type.typeName);
        EXPECT_EQ(type.typeIndex, i);
        EXPECT_EQ(Rs_DescriptorRegistry::GetByIndex(i), &type);
        EXPECT_EQ(Rs_DescriptorRegistry::FindByName(type.typeName), &type);
    }
    // Text types can serve requests at once; binary ones wait for their manager (the built-in
    // ones may have been made ready by an earlier test's resource start-up).
    {
        RsTypeDescriptor text = {"TestText", "tx", "", 4, 0, 0, 0, RsTypeKind::kText, nullptr};
        RsTypeDescriptor binary = {"TestBinary", "bn", "", 4, 0, 0, 0, RsTypeKind::kBinary, nullptr};
        // Declared after the two descriptors and so destroyed before them, which takes their
        // pointers out of the table in time.
        DescriptorScope scope;
        ASSERT_NE(Rs_DescriptorRegistry::Register(&text, nullptr, nullptr, nullptr), nullptr);
        ASSERT_NE(Rs_DescriptorRegistry::Register(&binary, nullptr, nullptr, nullptr), nullptr);
        EXPECT_EQ(text.ready, 1);
        EXPECT_EQ(binary.ready, 0);
    }
    EXPECT_EQ(Rs_DescriptorRegistry::FindByName("blob"), nullptr); // type names are case-sensitive
    EXPECT_EQ(Rs_DescriptorRegistry::GetByIndex(RsTypeDescriptor::kNoTypeIndex), nullptr);

    // A second registration by the owning subsystem keeps the number and takes its functions.
    RsTypeDescriptor& story = Rs_BuiltinType(RsBuiltinType::Story);
    const u32 count = Rs_DescriptorRegistry::GetCount();
    auto reader = [](void**, InputDataStream&) { return true; };
    EXPECT_EQ(Rs_DescriptorRegistry::Register(&story, nullptr, nullptr, reader), &story);
    EXPECT_EQ(Rs_DescriptorRegistry::GetCount(), count);
    EXPECT_EQ(story.typeIndex, u8(RsBuiltinType::Story));
    EXPECT_NE(story.reader, nullptr);
}

TEST(Rs_DescriptorRegistryTest, NameHashStartsFromTheInstanceSizeOnlyForTextTypes)
{
    struct HashCase
    {
        const char* name;
        u32 instanceSize;
        u32 kind;
        u32 expected;
    };
    // The values follow hash = hash * 31 + character in 32 bits. Rig is binary and starts from 0:
    // (82 * 31 + 105) * 31 + 103 = 82160. Story with size 200 starts from 200, which adds 200 *
    // 31^5 = 5725830200 to the 80218325 of size 0; modulo 2^32 that leaves 1511081229. An empty
    // text name keeps the size itself, 44.
    const HashCase cases[] = {
        {"Rig", 112, RsTypeKind::kBinary, 82160},
        {"Story", 200, RsTypeKind::kText, 1511081229},
        {"Story", 0, RsTypeKind::kText, 80218325},
        {"", 44, RsTypeKind::kText, 44},
    };
    for (const HashCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        RsTypeDescriptor type = {c.name, "x", "", c.instanceSize, 0, 0, 0, c.kind, nullptr};
        EXPECT_EQ(type.ComputeNameHash(), c.expected);
    }
    Rs_RegisterBuiltinTypes();
    EXPECT_EQ(Rs_BuiltinType(RsBuiltinType::Blob).nameHash, 2073533u);
}

TEST(Rs_DescriptorRegistryTest, TheTwoHundredFiftySixthTypeIsRefusedWithALogLine)
{
    Log::Init();
    CapturedLog log;
    ASSERT_TRUE(Log::Get().AddSink(&CapturedLog::Sink, &log));

    // 256 descriptors overfill the table however many types it already holds. The vector does not
    // grow afterwards, so the registered pointers stay valid.
    std::vector<RsTypeDescriptor> extra(256, RsTypeDescriptor{"Extra", "ext", "", 0, 0, 0, 0, 0, nullptr});
    DescriptorScope scope; // forgets the types below before they go
    const u32 before = Rs_DescriptorRegistry::GetCount();
    u32 accepted = 0;
    RsTypeDescriptor* refused = nullptr;
    for (RsTypeDescriptor& type : extra)
    {
        if (Rs_DescriptorRegistry::Register(&type, nullptr, nullptr, nullptr) == nullptr)
        {
            refused = &type;
            break;
        }
        ++accepted;
    }
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(Rs_DescriptorRegistry::GetCount(), Rs_DescriptorRegistry::kMaxTypes);
    EXPECT_EQ(refused->typeIndex, RsTypeDescriptor::kNoTypeIndex);
    // The refused type took no number: what was there before plus the accepted ones fill the table
    // exactly.
    EXPECT_EQ(accepted + before, Rs_DescriptorRegistry::kMaxTypes);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("\"Extra\" refused"), std::string::npos);
    // The sink points at a local object and has to go before it does.
    Log::Get().RemoveSink(&log, &CapturedLog::Sink);
}

TEST(Rs_DescriptorRegistryTest, SourceExtensionsListTheExtensionsThenTheTypeNameInReverse)
{
    Rs_RegisterBuiltinTypes();
    // Static because no DescriptorScope covers this test and the table keeps the pointers after it
    // returns.
    static RsTypeDescriptor scroll = {"TestScroll", ".Scrl,Roll", "", 8, 0x2, 0, 0, 0, nullptr};
    static RsTypeDescriptor seal = {"TestSeal", "Seal", "", 8, 0x2, 0x40, 0, 0, nullptr}; // no source extensions
    static RsTypeDescriptor wax = {"TestWax", "Wax", "", 8, 0x2, 0, 0, 0, nullptr};       // no reader
    auto reader = [](void**, InputDataStream&) { return true; };
    ASSERT_NE(Rs_DescriptorRegistry::Register(&scroll, nullptr, nullptr, reader), nullptr);
    ASSERT_NE(Rs_DescriptorRegistry::Register(&seal, nullptr, nullptr, reader), nullptr);
    ASSERT_NE(Rs_DescriptorRegistry::Register(&wax, nullptr, nullptr, nullptr), nullptr);

    String joined;
    Rs_DescriptorRegistry::JoinExtensions(&scroll, joined);
    // The leading dot is dropped. Scrl and Roll come first and the type name last, and joining
    // walks the list backwards.
    EXPECT_STREQ(joined.CStr(), "TestScroll,Roll,Scrl");
    // A second registration rebuilds the list rather than adding to it.
    ASSERT_NE(Rs_DescriptorRegistry::Register(&scroll, nullptr, nullptr, reader), nullptr);
    Rs_DescriptorRegistry::JoinExtensions(&scroll, joined);
    EXPECT_STREQ(joined.CStr(), "TestScroll,Roll,Scrl");

    struct FindCase
    {
        const char* extension;
        const RsTypeDescriptor* expected;
    };
    // The search ignores case but wants no dot, so .Scrl finds nothing. The type name counts as an
    // extension too.
    const FindCase cases[] = {{"roll", &scroll}, {"SCRL", &scroll}, {"testscroll", &scroll},
                              {"Seal", nullptr}, {"Wax", nullptr},  {".Scrl", nullptr}};
    for (const FindCase& c : cases)
    {
        SCOPED_TRACE(c.extension);
        Array<RsTypeDescriptor*> types;
        Rs_DescriptorRegistry::FindByExtension(types, c.extension);
        if (c.expected)
        {
            ASSERT_EQ(types.Count(), 1u);
            EXPECT_EQ(types[0], c.expected);
        }
        else
            EXPECT_EQ(types.Count(), 0u);
    }

    Rs_DescriptorRegistry::FreeSourceExtensions();
    // The pointer is cleared along with the list, so the descriptor is not left pointing at freed
    // memory.
    EXPECT_EQ(scroll.sourceExtensions, nullptr);
}
} // namespace
