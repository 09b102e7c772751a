// The renderer never feeds back into the simulation: Quill and Quill_DX11, each playing the demo
// session with the same scripted input on the demo data, log the same simulation checksums at the
// same ticks, and each quits by itself once the demo's scripts ask it to.

#include "ProgramChild.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <unistd.h>

namespace
{
TEST(SameSimulationTest, BothExecutablesLogTheSameChecksumsForTheSameInput)
{
    const std::string base = std::string(::testing::TempDir()) + "same_simulation_" + std::to_string(getpid());
    const char* const programs[2] = {QUILL_EXE, QUILL_DX11_EXE};
    std::string logs[2];
    ProgramChild children[2];
    // Both run at once, each with a user folder of its own: the two runs see the same input at the
    // same ticks whatever their frame rates.
    for (int i = 0; i < 2; ++i)
    {
        logs[i] = base + "_" + std::to_string(i) + ".txt";
        ASSERT_GT(children[i].Start(logs[i],
                                    {{"XDG_DATA_HOME", base + "_home" + std::to_string(i)},
                                     {"QUILL_INPUT_SCRIPT", "Data/Config/DemoPlays.input"}},
                                    {"-cfg", "demoSession = \"Data/Config/DemoPlays.lua\" test.logSimChecksums = true"},
                                    programs[i]),
                  0);
    }
    std::string outputs[2];
    for (int i = 0; i < 2; ++i)
    {
        const bool quitCleanly = children[i].WaitForExit(160);
        outputs[i] = ReadWholeFile(logs[i]);
        EXPECT_TRUE(quitCleanly) << programs[i] << "\n" << outputs[i];
        EXPECT_NE(outputs[i].find("exit requested: the application quits"), std::string::npos) << outputs[i];
    }
    if (HasFailure())
        return;

    const std::map<int, std::string> quill = ReadChecksums(outputs[0]);
    const std::map<int, std::string> dx11 = ReadChecksums(outputs[1]);
    EXPECT_GE(ExpectSameChecksums(quill, dx11), 20u) << outputs[0];
    // The demo's battle draws from the gameplay generator, so the checksums change along the run.
    std::set<std::string> distinct;
    for (const auto& entry : quill)
        distinct.insert(entry.second);
    EXPECT_GE(distinct.size(), 2u) << outputs[0];

    std::error_code ignored;
    for (int i = 0; i < 2; ++i)
        std::filesystem::remove_all(base + "_home" + std::to_string(i), ignored);
    if (!HasFailure())
        for (const std::string& log : logs)
            std::remove(log.c_str());
}
} // namespace
