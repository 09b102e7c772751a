#pragma once

#include "render/records/VertexBuffer.h"
#include "resources/MemFile.h"
#include "terrain/PatchIndices.h"
#include "terrain/QuadPatchBuffer.h"
#include "terrain/QuadTileDynamic.h"
#include "terrain/RndTileData.h"
#include "terrain/TerrainStream.h"
#include "tools/TerrainDataWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

// Tile (tx, tz) of a world of side x side-sample tiles from a height function: its samples (row
// pitch side) and its render data with a quadtree of `levels` levels and `blendCount` layers,
// read back from the stored form the writer makes.
struct GeneratedTile
{
    GeneratedTile(u32 levels, u32 side, u32 tx, u32 tz, const std::function<u16(s64, s64)>& height,
                  u32 blendCount = 1)
        : samples(size_t(side) * side)
    {
        for (u32 r = 0; r < side; ++r)
            for (u32 c = 0; c < side; ++c)
                samples[size_t(r) * side + c] = height(s64(tx) * side + c, s64(tz) * side + r);
        class NoNames final : public TerrainRefNames
        {
        public:
            u32 Resolve(RsBuiltinType, const char*) override { return 0xFFFFFFF0u; }
            const char* NameOf(u32) override { return nullptr; }
        } names;
        const std::vector<u8> bytes =
            TerrainDataWriter::Write(TerrainDataWriter::MakeTileRenderData(levels, blendCount, side, tx, tz, height), false);
        std::unique_ptr<File> file(MemFile::CreateView(bytes.data(), u32(bytes.size()), "tile"));
        const char* why = nullptr;
        render = RndTileData::Read(file.get(), names, why);
        EXPECT_NE(render, nullptr) << why;
    }
    ~GeneratedTile() { RndTileData::Destroy(render); }
    GeneratedTile(const GeneratedTile&) = delete;
    GeneratedTile& operator=(const GeneratedTile&) = delete;

    std::vector<u16> samples;
    RndTileData* render = nullptr;
};

// World position and raw height of every vertex a drawn patch's index list uses on each edge:
// first row (lower z), last row, last column (higher x), first column; packed and sorted.
using PatchEdges = std::array<std::vector<u64>, 4>;

// The vertices a stitched list uses on each edge, per LOD and flags.
inline const std::array<std::vector<u16>, 4>& StitchedEdgeIndices(s32 lod, s32 flags)
{
    static std::map<std::pair<s32, s32>, std::array<std::vector<u16>, 4>> s_edges;
    auto found = s_edges.find({lod, flags});
    if (found != s_edges.end())
        return found->second;
    const s32 n = 64 >> lod, w = n + 1;
    std::vector<u16> list(size_t(6 * n * n));
    u16* cursor = list.data();
    BuildPatchIndices(cursor, 0, 0, n, w, u32(flags));
    std::array<std::set<u16>, 4> used;
    for (u16* i = list.data(); i < cursor; ++i)
    {
        const s32 col = *i % w, row = *i / w;
        if (row == 0)
            used[0].insert(*i);
        if (row == n)
            used[1].insert(*i);
        if (col == n)
            used[2].insert(*i);
        if (col == 0)
            used[3].insert(*i);
    }
    std::array<std::vector<u16>, 4> out;
    for (int e = 0; e < 4; ++e)
        out[size_t(e)].assign(used[size_t(e)].begin(), used[size_t(e)].end());
    return s_edges.emplace(std::pair{lod, flags}, out).first->second;
}

inline PatchEdges UsedEdgePoints(const QuadPatch& patch)
{
    const s32 lod = patch.buffer->lod, w = (64 >> lod) + 1;
    VertexBuffer* vb = patch.buffer->vertexBuffer->bufferObject;
    const u8* bytes = static_cast<const u8*>(vb->LockRange(VertexBuffer::kLockReadOnly, 0, u32(w * w)));
    PatchEdges out;
    const auto& indices = StitchedEdgeIndices(lod, patch.edgeFlags);
    for (int e = 0; e < 4; ++e)
    {
        for (u16 i : indices[size_t(e)])
        {
            const u8* v = bytes + size_t(i) * 16;
            const u64 x = u64(s64(patch.bounds.min.x) + (i % w) * (1 << lod)) & 0xFFFFFF;
            const u64 z = u64(s64(patch.bounds.min.z) + (i / w) * (1 << lod)) & 0xFFFFFF;
            out[size_t(e)].push_back(x << 40 | z << 16 | u64(v[2] << 8 | v[3]));
        }
        std::sort(out[size_t(e)].begin(), out[size_t(e)].end());
    }
    vb->Unlock();
    return out;
}


// Adjacent drawn patches of one frame: LODs at most one apart, and along each shared edge both
// index lists use the same vertices (position and raw height). Equal LODs inside one tile need
// only unstitched shared edges; every other pair (a LOD step, a tile border) is compared vertex by
// vertex. A patch's buffer holds the same vertices until it is rebuilt or its tile moves, so
// edges are cached by both.
class SharedEdgeChecker
{
public:
    void Check(const std::vector<QuadPatch*>& drawn)
    {
        std::map<std::pair<s32, s32>, const QuadPatch*> byKey;
        for (const QuadPatch* patch : drawn)
            byKey[{patch->keyX, patch->keyY}] = patch;
        for (const auto& [key, patch] : byKey)
            for (int axis = 0; axis < 2; ++axis)
            {
                auto other = byKey.find({key.first + (axis == 0 ? 64 : 0), key.second + (axis == 1 ? 64 : 0)});
                if (other == byKey.end())
                    continue;
                const QuadPatch* next = other->second;
                const s32 mineEdge = axis == 0 ? 2 : 1, theirEdge = axis == 0 ? 3 : 0;
                ASSERT_LE(std::abs(patch->buffer->lod - next->buffer->lod), 1);
                if (patch->buffer->lod == next->buffer->lod && patch->tile == next->tile)
                {
                    EXPECT_EQ(patch->edgeFlags & (1 << mineEdge), 0);
                    EXPECT_EQ(next->edgeFlags & (1 << theirEdge), 0);
                    continue;
                }
                ASSERT_EQ(EdgesOf(patch)[size_t(mineEdge)], EdgesOf(next)[size_t(theirEdge)])
                    << "patch " << key.first << "," << key.second << " LOD " << patch->buffer->lod << " and "
                    << next->buffer->lod;
            }
    }

private:
    const PatchEdges& EdgesOf(const QuadPatch* p)
    {
        const auto key = std::tuple{p, p->buffer, p->buffer->lod, p->edgeFlags, p->keyX, p->keyY};
        auto found = m_edges.find(key);
        return found != m_edges.end() ? found->second : m_edges.emplace(key, UsedEdgePoints(*p)).first->second;
    }

    std::map<std::tuple<const QuadPatch*, const QuadPatchBuffer*, s32, s32, s32, s32>, PatchEdges> m_edges;
};
