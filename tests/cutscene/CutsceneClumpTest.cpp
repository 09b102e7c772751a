#include "cutscene/CutsceneClump.h"

#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsTypeDescriptor.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
std::string Write(const CutsceneClump* clump)
{
    const RsTypeDescriptor& descriptor = Rs_BuiltinType(RsBuiltinType::CutsceneClump);
    TextOutputDataStream stream;
    descriptor.writer(clump, stream);
    return stream.Finish().CStr();
}

// The clump's reference through the type's registered text form, as resources and attributes use
// it: no clump is the empty value and reads back as none, creating nothing; a written clump reads
// back into an empty slot or in place into the clump already there.
TEST(CutsceneClumpReferenceTest, ANullReferenceWritesTheEmptyValueAndReadsBackAsNoClump)
{
    Rs_RegisterBuiltinTypes();
    CutsceneClump::RegisterResourceType();
    const RsTypeDescriptor& descriptor = Rs_BuiltinType(RsBuiltinType::CutsceneClump);
    ASSERT_NE(descriptor.writer, nullptr);
    ASSERT_NE(descriptor.reader, nullptr);

    const std::string empty = Write(nullptr);
    EXPECT_EQ(empty.find("CutsceneClump"), std::string::npos) << empty;

    CutsceneClump written;
    written.PreloadTime = 42;
    const std::string full = Write(&written);
    ASSERT_NE(full.find("CutsceneClump"), std::string::npos) << full;

    struct Case
    {
        const char* what;
        std::string text;
        bool existing;   // a clump is in the slot before the read
        bool expectClump; // the slot holds a clump afterwards
        u32 preload;      // its preload time then
    };
    const Case cases[] = {
        {"empty value, empty slot", empty, false, false, 0},
        {"no text at all, empty slot", "", false, false, 0},
        {"block, empty slot", full, false, true, 42},
        {"block, existing clump", full, true, true, 42},
    };
    for (const Case& c : cases)
    {
        CutsceneClump* existing = c.existing ? new CutsceneClump : nullptr;
        void* slot = existing;
        TextInputDataStream stream(c.text.c_str(), int(c.text.size()));
        const bool read = descriptor.reader(&slot, stream);
        EXPECT_EQ(read, c.expectClump) << c.what;
        EXPECT_FALSE(stream.HasErrors()) << c.what;
        CutsceneClump* clump = static_cast<CutsceneClump*>(slot);
        EXPECT_EQ(clump != nullptr, c.expectClump) << c.what;
        if (existing != nullptr)
        {
            EXPECT_EQ(clump, existing) << c.what << ": read in place";
        }
        if (clump != nullptr)
        {
            EXPECT_EQ(clump->PreloadTime, c.preload) << c.what;
        }
        delete clump;
    }
}
} // namespace
