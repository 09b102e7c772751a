#pragma once

#include "core/Types.h"

#include <cstring>
#include <random>
#include <vector>

// Resource-like data: 8-byte words drawn from a small vocabulary with a rising counter and some
// noise, which zlib packs to about a third. The same seed gives the same bytes.
inline std::vector<u8> CompressibleBytes(size_t size, u32 seed)
{
    std::vector<u8> out(size);
    std::mt19937 random(seed);
    u8 vocabulary[64][8];
    for (auto& word : vocabulary)
        for (u8& b : word)
            b = u8(random());
    for (size_t i = 0; i + 8 <= out.size(); i += 8)
    {
        std::memcpy(&out[i], vocabulary[random() % 64], 8);
        if (i % 64 == 0)
            std::memcpy(&out[i], &i, 4);
        if (random() % 8 == 0)
            out[i + random() % 8] = u8(random());
    }
    return out;
}
