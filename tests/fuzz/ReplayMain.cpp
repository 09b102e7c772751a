// Runs a fuzz target's entry function over every file of its seed corpus, so the
// ordinary test build exercises each target without libFuzzer.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv)
{
    int replayed = 0;
    for (int i = 1; i < argc; ++i)
    {
        std::error_code error;
        std::vector<std::filesystem::path> inputs;
        // Called with an error code, a path that does not exist gives false rather than throwing
        // and is treated as a file. It then opens as an empty input, which still runs and counts.
        if (std::filesystem::is_directory(argv[i], error))
        {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[i], error))
                if (entry.is_regular_file())
                    inputs.push_back(entry.path());
        }
        else
        {
            inputs.emplace_back(argv[i]);
        }
        // Directory order is unspecified; sorting makes each run replay the inputs of an argument
        // in the same order.
        std::sort(inputs.begin(), inputs.end());
        for (const auto& path : inputs)
        {
            std::ifstream in(path, std::ios::binary);
            std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
            ++replayed;
        }
    }
    std::printf("replayed %d inputs\n", replayed);
    // Replaying nothing is a failure, so an empty corpus folder cannot pass.
    return replayed > 0 ? 0 : 1;
}
