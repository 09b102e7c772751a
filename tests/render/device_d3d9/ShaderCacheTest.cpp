/*
 * Follows the shader name registry through one life: built-in names take the first ids, new names
 * get the next free one, and a reset forgets the new names and numbers again from the end of the
 * built-ins. The state lives between calls, so RegisterBuiltIns comes first and Shutdown last.
 */
#include "render/device_d3d9/ShaderCache.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
TEST(ShaderCacheTest, BuiltInsNewNamesAndTheCountAfterARelease)
{
    ShaderCache::RegisterBuiltIns();
    const ShaderId* mesh = ShaderCache::Get("RenderMesh");
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->id, 0u);
    EXPECT_EQ(ShaderCache::Find("RenderTestTriangleDB")->id, 147u);
    EXPECT_EQ(ShaderCache::Get(""), nullptr);
    EXPECT_EQ(ShaderCache::Get(nullptr), nullptr);
    EXPECT_EQ(ShaderCache::Find("NotYetAsked"), nullptr);

    std::string name = "MyNewEffect";
    const ShaderId* made = ShaderCache::Get(name.c_str());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->id, 296u);
    name.assign("Overwritten"); // the registry copied the text
    EXPECT_STREQ(made->name, "MyNewEffect");
    EXPECT_EQ(ShaderCache::Get("MyNewEffect"), made);
    // Names are compared with their case, so this spelling is a new name and takes the next id.
    const ShaderId* otherCase = ShaderCache::Get("mynewEffect");
    EXPECT_NE(otherCase, made);
    EXPECT_EQ(otherCase->id, 297u);

    ShaderCache::ResetToBuiltIns(); // the effect library was released
    EXPECT_EQ(made->id, 296u);     // earlier records stay
    EXPECT_EQ(ShaderCache::Find("MyNewEffect"), nullptr);
    EXPECT_EQ(ShaderCache::Get("AnotherEffect")->id, 296u);
    EXPECT_EQ(ShaderCache::Get("RenderMesh"), mesh);
    ShaderCache::Shutdown();
}
} // namespace
