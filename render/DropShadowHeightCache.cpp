/*
 * Keeps one process-wide table from cell coordinates to ground height, together with the random
 * generator that thins it. Enter refuses at the limit, so room appears only after Trim or Reset
 * has run. Reset leaves the generator's state as it is.
 */
#include "render/DropShadowHeightCache.h"

#include "core/Array.h"
#include "core/HashTable.h"

namespace
{
struct HeightCell
{
    s32 x;
    s32 z;
    bool operator==(const HeightCell& other) const { return x == other.x && z == other.z; }
};

struct HeightCellHash
{
    // Mirrored cells such as (1, 2) and (2, 1) hash alike, so the equality test must compare both
    // coordinates.
    u32 operator()(const HeightCell& cell) const
    {
        const u32 h = (u32(cell.z) * 0x5bd1e995u) ^ (u32(cell.x) * 0x5bd1e995u);
        return (h >> 24) ^ h;
    }
};

using HeightTable = HashTable<HeightCell, float, HeightCellHash>;

struct HeightCache
{
    HeightTable table{MemoryTag::SceneGraph};
    u64 state = 1;

    u32 Draw()
    {
        // The modulus is prime and the state starts at 1, so the state never becomes 0 and sticks
        // there.
        state = (state * 16708u) % 2147483647u;
        const u32 lo = u32(state);
        return lo ^ (lo >> 16);
    }
};

HeightCache& HeightCacheTable()
{
    static HeightCache s_cache;
    return s_cache;
}
} // namespace

bool DropShadowHeightCache::Find(s32 x, s32 z, float& height)
{
    const float* found = HeightCacheTable().table.Find(HeightCell{x, z});
    if (!found)
        return false;
    height = *found;
    return true;
}

bool DropShadowHeightCache::Enter(s32 x, s32 z, float height)
{
    HeightTable& table = HeightCacheTable().table;
    // The limit is tested before the key, so a full table also refuses a new height for a cell it
    // already holds.
    if (table.Count() >= kMaxEntries)
        return false;
    (void)table.Set(HeightCell{x, z}, height);
    return true;
}

void DropShadowHeightCache::Trim()
{
    HeightCache& cache = HeightCacheTable();
    if (cache.table.Count() < kMaxEntries)
        return;
    // The occupied slots in slot order; removal moves entries within the block, so the run is
    // chosen first and removed afterwards.
    Array<HeightCell> cells(MemoryTag::SceneGraph);
    cells.Reserve(cache.table.Count());
    for (const HeightTable::Entry& entry : cache.table)
        cells.Add(entry.key);
    // The skip is 0 to 5459. From the starting state the first draw is 16708, giving 328 / 3 =
    // 109; the second gives a run of 2641, so cells 109 to 2749 go.
    const u32 skip = (cache.Draw() % 16380u) / 3u;
    // Advancing past the last entry gives no position; one more advance starts again at the first.
    const u32 period = cells.Count() + 1;
    const u32 start = skip % period;
    if (start == cells.Count())
        return;
    const u32 run = cache.Draw() % 2730u;
    for (u32 i = 0; i < run && start + i < cells.Count(); ++i)
        (void)cache.table.Remove(cells[start + i]);
}

void DropShadowHeightCache::Reset()
{
    HeightTable& table = HeightCacheTable().table;
    table.Clear();
    if (table.Size() < 4681)
        table.Resize(8192);
}

u32 DropShadowHeightCache::Count()
{
    return HeightCacheTable().table.Count();
}
