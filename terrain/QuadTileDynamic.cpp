/*
 * Keeps one terrain tile's patches matched to the viewer's distance and collects those to draw.
 * SetUpAt places the patches, Gather then runs each frame to request resources, cull, and rebuild
 * patches through UpdatePatch, and Unload hands the buffers back. Patches find their neighbours,
 * also those in other tiles, through the LODs the level set records by patch centre, so keys must
 * not change while a patch holds a buffer. A tile therefore has to be unloaded before it is set up
 * over another cell.
 */
#include "terrain/QuadTileDynamic.h"

#include "core/Frustum.h"
#include "core/MathUtil.h"
#include "core/Memory.h"
#include "render/RenderDevice.h"
#include "render/RenderResourceCache.h"
#include "render/SceneFrame.h"
#include "render/records/VertexBuffer.h"
#include "resources/RsHandleWord.h"
#include "terrain/PatchVertices.h"
#include "terrain/QuadLevelSet.h"
#include "terrain/QuadPatchBuffer.h"
#include "terrain/QuadTerrainSource.h"
#include "terrain/QuadTileSnapshotRules.h"
#include "terrain/RndTileData.h"
#include "terrain/TerrainMaterial.h"

#include <bit>
#include <new>

QuadTileDynamic::QuadTileDynamic(QuadLevelSet* terrain, s32 b, s32 c, s32 levelIndex)
    : m_terrain(terrain), m_levelIndex(levelIndex), m_b(b), m_c(c)
{
    // The number of 64-unit patches along one side: b + c = 9 gives 1 << 3 = 8, so 64 patches.
    // Below 6 the tile has none.
    const s32 perSide = b + c >= 6 ? 1 << (b + c - 6) : 0;
    const u32 count = u32(perSide * perSide);
    if (count == 0)
        return;
    void* block = Memory::AllocAligned(sizeof(QuadPatch) * count, 16, MemoryTag::Terrain);
    if (block == nullptr)
        return;
    m_patches = static_cast<QuadPatch*>(block);
    for (u32 i = 0; i < count; ++i)
        new (&m_patches[i]) QuadPatch();
    // Set only once the patches are constructed. After a failed allocation the count stays zero,
    // and the loops over patches do nothing.
    m_patchCount = count;
}

QuadTileDynamic::~QuadTileDynamic()
{
    ReleaseMaterialTextures();
    for (u32 i = 0; i < m_patchCount; ++i)
        QuadPatchBuffer::Destroy(m_patches[i].buffer);
    Memory::SafeFree(m_patches);
}

void QuadTileDynamic::SetUpAt(s32 cx, s32 cy)
{
    m_cellX = cx;
    m_cellY = cy;
    const s32 shift = m_b + m_c;
    const float size = float(1 << shift);
    const float cornerX = float(cx) * size + m_terrain->OriginX();
    const float cornerZ = float(cy) * size + m_terrain->OriginZ();
    const float inverse = 1.0f / float(m_terrain->Size());
    m_transform = mat4();
    // Maps world x and z to (x - cornerX) / Size() and (z - cornerZ) / Size(), leaving y as it is.
    m_transform.m[0][0] = inverse;
    m_transform.m[2][2] = inverse;
    m_transform.m[3][0] = -cornerX * inverse;
    m_transform.m[3][2] = -cornerZ * inverse;
    // The real heights are not known yet, so 0 to 1000 stands in. Patches start with this range
    // and narrow it when they are built, while the tile keeps it.
    m_bounds = Box3(vec3(cornerX, 0.0f, cornerZ), vec3(cornerX + size, 1000.0f, cornerZ + size));
    u32 next = 0;
    LayOut(cornerX, cornerZ, size, 0, 0, cornerX, cornerZ, next);
    m_materialsHeld = false;
    m_active = true;
}

// Splits the square into quarters down to patch size, appending two bits to the index at each
// depth. In a 512-unit tile the choices 1, 2, 0 give index ((1 * 4) + 2) * 4 + 0 = 24 at depth 3,
// with column offset 256 and row offset 128.
void QuadTileDynamic::LayOut(float x0, float z0, float size, s32 depth, s32 index, float cornerX, float cornerZ,
                             u32& next)
{
    if (size > float(kPatchSpan))
    {
        const float half = size * 0.5f;
        for (s32 k = 0; k < 4; ++k)
            LayOut(x0 + ((k & 1) ? half : 0.0f), z0 + ((k & 2) ? half : 0.0f), half, depth + 1, index * 4 + k,
                   cornerX, cornerZ, next);
        return;
    }
    if (next >= m_patchCount)
        return;
    QuadPatch& patch = m_patches[next++];
    patch.tile = this;
    patch.bounds = Box3(vec3(x0, m_bounds.min.y, z0), vec3(x0 + size, m_bounds.max.y, z0 + size));
    // Centres are taken relative to the set's origin, so adjacent patches lie exactly 64 apart,
    // also across tile borders. The neighbour lookups depend on this spacing.
    patch.keyX = RoundToInt(x0 + size * 0.5f - m_terrain->OriginX());
    patch.keyY = RoundToInt(z0 + size * 0.5f - m_terrain->OriginZ());
    patch.edgeFlags = 0;
    patch.rowOffset = s16(RoundToInt(z0 - cornerZ));
    patch.columnOffset = s16(RoundToInt(x0 - cornerX));
    patch.depth = depth;
    patch.index = index;
}

void QuadTileDynamic::Unload()
{
    for (u32 i = 0; i < m_patchCount; ++i)
    {
        QuadPatch& patch = m_patches[i];
        if (patch.buffer == nullptr)
            continue;
        // The recorded LOD goes together with the buffer, or neighbours would go on clamping and
        // stitching to a patch that is no longer there.
        m_terrain->RemovePatchLod(patch.keyX, patch.keyY);
        m_terrain->RecycleTileData(patch.buffer);
        patch.buffer = nullptr;
    }
    ReleaseMaterialTextures();
    m_active = false;
}

void QuadTileDynamic::ReleaseMaterialTextures()
{
    if (!m_materialTextures.IsEmpty())
        RenderResourceCache::Release(m_materialTextures.Data(), m_materialTextures.Count());
    m_materialTextures.Resize(0);
    m_materialsHeld = false;
}

void QuadTileDynamic::PrepareResources(const RndTileData& render)
{
    QuadTerrainSource* source = m_terrain->Source();
    if (source == nullptr)
        return;
    for (u32 map : {render.CombinedBlend, render.Occlusion, render.Macro})
        if (RsHandleWord::IsValid(map))
            source->Prefetch(map, 1);
    if (m_materialsHeld)
        return;
    // Entries before this index were referenced by an earlier, incomplete pass. Only those added
    // from here on get a reference below, so each texture holds one and the release of the whole
    // list balances.
    const u32 first = m_materialTextures.Count();
    bool complete = true;
    for (u32 i = 0; i < render.BlendCount; ++i)
    {
        const u32 handle = render.Blends[i].Material2.GetWord();
        if (!RsHandleWord::IsValid(handle))
            continue;
        const TerrainMaterial* material = source->LoadedMaterial(handle);
        if (material == nullptr)
        {
            // Asked for at priority 100; the tile tries again at its next gather.
            source->Prefetch(handle, 1);
            complete = false;
            continue;
        }
        // Layers may share a texture, and the search keeps it to a single entry.
        for (u32 texture : {material->DiffuseTexture.GetWord(), material->NormalTexture.GetWord()})
            if (RsHandleWord::IsValid(texture) && m_materialTextures.Find(texture) < 0)
                m_materialTextures.Add(texture);
    }
    if (m_materialTextures.Count() > first)
        RenderResourceCache::AddRef(m_materialTextures.Data() + first, m_materialTextures.Count() - first);
    // Stays false while a material is missing, which makes the next gather walk the layers again.
    m_materialsHeld = complete;
}

void QuadTileDynamic::MarkDirty()
{
    // Dirty patches skip the early exits and the per-frame limit in UpdatePatch, so all those
    // gathered are rebuilt at once.
    for (u32 i = 0; i < m_patchCount; ++i)
        m_patches[i].dirty = true;
}

s32 QuadTileDynamic::PatchLod(s32 keyX, s32 keyY, s32 viewerX, s32 viewerY)
{
    // Unsigned arithmetic lets a negative difference wrap and still square correctly, as long as
    // the distance stays below 65536.
    const u32 dx = u32(keyX) - u32(viewerX), dy = u32(keyY) - u32(viewerY);
    const u32 r = IntSqrt(dx * dx + dy * dy);
    // Each doubling of the distance adds one LOD. Distances up to 126 give 0, 127 gives 1, 300
    // gives bit_width(301) - 7 = 2, and from 2047 on the result is 5.
    const s32 lod = s32(std::bit_width(r + 1)) - 7;
    return lod < 0 ? 0 : lod > 5 ? 5 : lod;
}

bool QuadTileDynamic::UpdatePatch(QuadPatch& patch, const TerrainTileInstances& instances)
{
    s32 lod = PatchLod(patch.keyX, patch.keyY, m_terrain->CentreX(), m_terrain->CentreZ());
    if (!patch.dirty && patch.buffer && patch.buffer->lod == lod)
        return true;
    // The clamp may lead back to the LOD the patch already has, hence the second test.
    lod = ClampToNeighbours(patch, lod);
    if (!patch.dirty && patch.buffer && patch.buffer->lod == lod)
        return true;
    const RndTileData* render = instances.render;
    // The builder reads up to the tile's last sample plus the border: a height field smaller than
    // the tile, or of another side than its border samples, cannot be built from.
    if (render == nullptr || instances.samples == nullptr || render->BorderSamples.block == nullptr ||
        render->BorderSamples.side != instances.side || s64(instances.side) < s64(m_terrain->Size()))
        return false;
    // Only a clean patch that already has a buffer counts against the limit, since it can go on
    // drawing its old LOD. First builds and dirty rebuilds have nothing valid to show and go
    // ahead.
    if (!patch.dirty && patch.buffer)
    {
        if (m_terrain->TilesBuiltThisFrame()++ >= kMaxLodChangesPerFrame)
            return true; // the old LOD draws until a later frame
    }
    QuadPatchBuffer* buffer = m_terrain->AcquireTileData(patch.buffer, lod, patch.keyX, patch.keyY);
    if (buffer == nullptr)
        return false;
    BuildPatch(patch, buffer, instances);
    return true;
}

s32 QuadTileDynamic::ClampToNeighbours(const QuadPatch& patch, s32 lod) const
{
    s32 lowest = 0, highest = 5;
    const s32 neighbours[4][2] = {{0, -64}, {0, 64}, {64, 0}, {-64, 0}};
    for (const auto& offset : neighbours)
    {
        // The default of -1 marks a neighbour without a recorded LOD, which puts no limit on this
        // patch.
        const s32 other = m_terrain->FindPatchLod(patch.keyX + offset[0], patch.keyY + offset[1], -1);
        if (other < 0)
            continue;
        lowest = other - 1 > lowest ? other - 1 : lowest;
        highest = other + 1 < highest ? other + 1 : highest;
    }
    // Neighbours at 2 and 4 leave just 3, but 1 and 4 ask for at least 3 and at most 2. With no
    // LOD that fits both, the patch keeps its current one, or takes the wanted one if it has no
    // buffer.
    if (lowest > highest)
        return patch.buffer ? patch.buffer->lod : lod;
    return lod < lowest ? lowest : lod > highest ? highest : lod;
}

void QuadTileDynamic::BuildPatch(QuadPatch& patch, QuadPatchBuffer* buffer, const TerrainTileInstances& instances)
{
    VertexBufferDesc* desc = buffer->vertexBuffer;
    patch.buffer = buffer;
    desc->first = 0;
    RenderDevice& device = RenderDevice::Get();
    void* vertices = device.LockVertices(*desc, VertexBuffer::kLockDiscard, 0, desc->count);
    if (vertices == nullptr)
    {
        patch.dirty = true; // built again at the next gather
        return;
    }
    // Starts as an inverted range, so that any height can replace either end.
    u16 lowest = 65535, highest = 0;
    BuildPatchVertices(instances.side, u32(buffer->lod), patch.columnOffset, patch.rowOffset, instances.samples,
                       instances.side, instances.render->BorderSamples, m_terrain->HeightScale(),
                       static_cast<u8*>(vertices), false, lowest, highest);
    device.UnlockVertices(*desc);
    desc->first = desc->count;
    // Scales 16-bit samples to world heights: with a height scale of 1000, a lowest sample of
    // 13107 becomes 200.
    const float k = m_terrain->HeightScale() / 65535.0f;
    patch.minHeight = k * float(lowest);
    patch.maxHeight = k * float(highest);
    patch.bounds.min.y = patch.minHeight;
    patch.bounds.max.y = patch.maxHeight;
    buffer->bounds = patch.bounds;
    patch.dirty = false;
}

// Reads the neighbours' current LODs, so it belongs after the updates of all patches, as a later
// LOD change would leave the flags stale.
void QuadTileDynamic::SetEdgeFlags(QuadPatch& patch) const
{
    if (patch.buffer == nullptr)
        return;
    const s32 lod = patch.buffer->lod;
    // A neighbour without a record reads as lod + 1 and so counts as coarser. At LOD 1, a
    // neighbour of LOD 2 at y - 64 and none recorded at x + 64 give 1 | 4 = 5.
    auto coarser = [&](s32 x, s32 y) { return u8(m_terrain->FindPatchLod(x, y, lod + 1)) > u8(lod); };
    patch.edgeFlags = (coarser(patch.keyX, patch.keyY - 64) ? 1 : 0) | (coarser(patch.keyX, patch.keyY + 64) ? 2 : 0) |
                      (coarser(patch.keyX + 64, patch.keyY) ? 4 : 0) | (coarser(patch.keyX - 64, patch.keyY) ? 8 : 0);
}

void QuadTileDynamic::Gather(const TerrainTileInstances& instances, const Frustum* frustum, Array<QuadPatch*>& drawn,
                             const SceneFrame* frame)
{
    if (!m_active || instances.render == nullptr)
        return;
    // Comes before the culling, so a tile out of view still gets its maps and materials loading.
    PrepareResources(*instances.render);
    if ((frustum && !Frustum::TestBox3(m_bounds, frustum->planes)) ||
        (frame && !QuadTileSnapshotRules::InRegionBoxes(frame->visibilityBoxes, m_bounds)))
        return;
    for (u32 i = 0; i < m_patchCount; ++i)
    {
        QuadPatch& patch = m_patches[i];
        if (frustum && !Frustum::TestBox3(patch.bounds, frustum->planes))
            continue;
        if (frame && (!QuadTileSnapshotRules::InRegionBoxes(frame->visibilityBoxes, patch.bounds) ||
                      QuadTileSnapshotRules::Occluded(frame->occluders[0], patch.bounds)))
            continue;
        if (!UpdatePatch(patch, instances))
            continue;
        // A tree too shallow for the tile's patches names no layers for them: nothing to draw.
        if (instances.render->FindNode(u32(patch.depth), u32(patch.index)) == nullptr)
            continue;
        // The list points into the tile's own patch array, so its entries last no longer than the
        // tile.
        drawn.Add(&patch);
    }
}
