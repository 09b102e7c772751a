#include "render/records/ShaderCache.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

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

// Two threads asking for the same new names get one record each, while the table grows under
// readers that take no lock; every name keeps its record and no id is given twice.
TEST(ShaderCacheTest, ConcurrentGetsAgreeWhileTheTableGrows)
{
    ShaderCache::RegisterBuiltIns();
    constexpr u32 kNames = 600; // several doublings of the table
    std::vector<std::string> names;
    for (u32 i = 0; i < kNames; ++i)
        names.push_back("Concurrent" + std::to_string(i));
    std::vector<const ShaderId*> seen[2];
    std::vector<std::thread> threads;
    for (u32 t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            for (const std::string& name : names)
                seen[t].push_back(ShaderCache::Get(name.c_str()));
        });
    for (std::thread& thread : threads)
        thread.join();
    std::vector<bool> idUsed(ShaderCache::kBuiltInCount * 2 + kNames, false);
    for (u32 i = 0; i < kNames; ++i)
    {
        ASSERT_NE(seen[0][i], nullptr);
        EXPECT_EQ(seen[0][i], seen[1][i]);
        EXPECT_EQ(ShaderCache::Find(names[i].c_str()), seen[0][i]);
        ASSERT_LT(seen[0][i]->id, idUsed.size());
        EXPECT_FALSE(idUsed[seen[0][i]->id]);
        idUsed[seen[0][i]->id] = true;
    }
    EXPECT_EQ(ShaderCache::Find("RenderMesh")->id, 0u);
    ShaderCache::Shutdown();
}
} // namespace
