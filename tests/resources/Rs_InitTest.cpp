/*
 * Runs start-up and shutdown twice in one process and checks that the second run reads munge
 * parameters and source extensions anew. A lookup for a .tga file picks up the Texture.Munge file
 * in the same folder, whose text is changed between the runs so that stale values would show.
 */
#include "resources/Rs_Init.h"

#include "resources/File.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsMungeParams.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "resources/Rs_Mount.h"
#include "tests/resources/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
TEST(Rs_InitTest, ShutDownForgetsMungeParametersAndSourceExtensions)
{
    TempFolder data;
    data.Put("Art/Texture.Munge", "RsMungeParams{Compression=false;}");
    File::SetRoot(File::kDataRoot, data.Path().c_str());
    static RsTypeDescriptor scroll = {"TestScroll", "Scrl", "", 8, 0x2, 0, 0, 0, nullptr};
    auto reader = [](void**, InputDataStream&) { return true; };
    Rs_RegisterBuiltinTypes();
    ASSERT_NE(Rs_DescriptorRegistry::Register(&scroll, nullptr, nullptr, reader), nullptr);
    Rs_GetSettings() = Rs_Settings{};
    Rs_Init();

    ASSERT_NE(scroll.sourceExtensions, nullptr);
    RsTypeDescriptor* texture = &Rs_BuiltinType(RsBuiltinType::Texture);
    RsMungeParams* params = nullptr;
    u64 time = 0;
    RsMungeParams::Lookup((data / "Art/Stone.tga").c_str(), texture, params, time);
    ASSERT_NE(params, nullptr);
    // Lookup hands the object over to the caller, who ends it by hand because its memory goes back
    // through Memory::Free rather than delete.
    params->~RsMungeParams();
    Memory::Free(params);
    ASSERT_EQ(Rs_MungeFolderCache::GetFilesRead(), 1u);

    Rs_Shutdown();
    EXPECT_EQ(Rs_MungeFolderCache::GetFilesRead(), 0u);
    EXPECT_EQ(scroll.sourceExtensions, nullptr);

    // A new start registers the types again and reads the parameters afresh.
    data.Put("Art/Texture.Munge", "RsMungeParams{Compression=true;}");
    // Registered before Rs_Init, as in the first run, so that the extension list exists once
    // start-up is done.
    ASSERT_NE(Rs_DescriptorRegistry::Register(&scroll, nullptr, nullptr, reader), nullptr);
    Rs_Init();
    EXPECT_NE(scroll.sourceExtensions, nullptr);
    params = nullptr;
    RsMungeParams::Lookup((data / "Art/Stone.tga").c_str(), texture, params, time);
    ASSERT_NE(params, nullptr);
    EXPECT_TRUE(params->Compression);
    params->~RsMungeParams();
    Memory::Free(params);
    Rs_Shutdown();
    // The root would otherwise still name this test's folder in later tests.
    File::SetRoot(File::kDataRoot, "");
}
} // namespace
