// Reads the input as a munge-parameter file: a folder's untyped or typed ".Munge" file or an
// asset's "~m" override, as the first byte picks (its value modulo 3: "f", "g" and "h" in order), beside a fixed outer folder file, through the
// lookup that a munge makes.

#include "core/Memory.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsMungeParams.h"
#include "tests/fuzz/FuzzDataRoot.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace
{
const char* const kPlaces[] = {"a/b/Texture.Munge", "a/b/Texture.Win.Munge", "a/b/Stone.Txtr~m"};

struct ParamsRoot
{
    FuzzDataRoot root;
    ParamsRoot()
    {
        Rs_RegisterBuiltinTypes();
        const char outer[] = "RsMungeParams{Compression=false;}";
        root.Write("a/Texture.Munge", outer, sizeof(outer) - 1);
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static ParamsRoot s_root;
    if (size == 0 || size > (1u << 20))
        return 0;
    const char* place = kPlaces[data[0] % 3];
    s_root.root.Write(place, data + 1, size - 1);

    RsMungeParams* params = nullptr;
    u64 time = 0;
    const std::string source = s_root.root.Path() + "/a/b/Stone.tga";
    RsMungeParams::Lookup(source.c_str(), &Rs_BuiltinType(RsBuiltinType::Texture), params, time);
    if (params)
    {
        params->~RsMungeParams();
        Memory::Free(params);
    }
    std::remove((s_root.root.Path() + "/" + place).c_str());
    // The program reads each folder's files once; here every input is a new file.
    Rs_MungeFolderCache::Clear();
    FuzzCollectNames();
    return 0;
}
