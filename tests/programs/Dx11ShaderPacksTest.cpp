// Quill_DX11 in process: its shader packs are binary resources of the data, each read once when the
// graphics manager starts. A pack the data lacks fails its load with its name in the log, once,
// and the other eleven load with their techniques; the program still starts and draws.

#include "render/device_d3d11/Dx11GraphicsManager.h"
#include "render/device_d3d11/Dx11ShaderRegistry.h"
#include "render/records/ShaderCache.h"
#include "tests/programs/InProcessGame.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace
{
size_t Occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

TEST(Dx11ShaderPacksTest, AMissingPackIsNamedAndTheOthersLoad)
{
    InProcessGame game("");
    ASSERT_TRUE(std::filesystem::remove(game.DataFolder() + "/DX11/Shaders/sky.fxo"));
    ASSERT_TRUE(game.Start()) << game.GetLog();
    const std::string log = game.GetLog();
    EXPECT_EQ(Occurrences(log, "Shader pack \"DX11/Shaders/sky.fxo\""), 1u) << log;
    EXPECT_EQ(Occurrences(log, "Shader pack "), 1u) << log;

    const Dx11GraphicsManager* manager = Dx11GraphicsManager::Get();
    ASSERT_NE(manager, nullptr);
    const Dx11ShaderRegistry& packs = manager->Device().shaderPacks;
    ASSERT_EQ(packs.PackCount(), 11u);
    for (u32 i = 0, name = 0; i < packs.PackCount(); ++i, ++name)
    {
        if (std::string(Dx11ShaderRegistry::kPackNames[name]) == "sky.fxo")
            ++name;
        EXPECT_EQ(std::string(packs.PathAt(i).Data()),
                  std::string("DX11/Shaders/") + Dx11ShaderRegistry::kPackNames[name]);
    }
    // The image pack's techniques are there for the screen passes.
    const ShaderId* copy = ShaderCache::Find("ImageCopy");
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(packs.FindTechnique(copy->id), nullptr);
    for (int frame = 0; frame < 10; ++frame)
        game.Frame(1.0f / 30.0f, true);
}
} // namespace
