/*
 * Streams the tiles around a moving focus: a square window of active tiles around a centre tile,
 * and a partial ring of loaded but inactive tiles beyond it. m_cache owns the records by column
 * and row, while m_grid only points at those in the window, so a record released on its own is
 * also taken out of the grid. SetFocus drives the work, either recentring the window or following
 * the focus from one side of the centre to the other. SetPendingFocus and SetStartFocus only store
 * a request for the next SetFocus. Loading, activation and origin shifts are left to the
 * ITileSource.
 */
#include "world/TileManager.h"

#include "core/Log.h"
#include "platform/PlatformTime.h"

#include <cmath>

namespace
{
// Compared in double: at a few hundred units a float step is larger than the tolerance, which
// would then vanish and leave a focus exactly a tenth of a tile past the border short of it.
constexpr double kBorderTolerance = 0.00001;

s64 TileAbs(s64 v)
{
    return v < 0 ? -v : v;
}

// The tile of a coordinate already shifted by 1000 tiles: a value no tile index can hold (a focus
// gone to infinity or NaN, a tile extent of 0) is held at the ends of the range, NaN at tile 0.
s32 ShiftedTileIndex(float shifted)
{
    // The limit leaves room in an s32 for the subtraction of 1000 below. NaN has to be caught
    // first, since it fails both comparisons of the clamp and would reach the integer conversion,
    // which is undefined for it.
    constexpr float kLimit = 2.0e9f;
    if (shifted != shifted)
        shifted = 1000.0f;
    shifted = shifted < -kLimit ? -kLimit : (shifted > kLimit ? kLimit : shifted);
    // The cast drops the fraction towards zero, which rounds down only for positive values; the
    // shift gives that down to tile -1000. So 999.9 becomes tile -1, where an unshifted -0.1 would
    // have become tile 0.
    return s32(shifted) - 1000;
}

void (*s_worldSwitchHook)() = nullptr;
u32 (*s_killScopesHook)() = nullptr;
void (*s_remakeScopesHook)() = nullptr;
} // namespace

void TileManager::SetScopeReloadHooks(u32 (*kill)(), void (*remake)())
{
    s_killScopesHook = kill;
    s_remakeScopesHook = remake;
}

u32 TileManager::KillTriggerScopes()
{
    return s_killScopesHook != nullptr ? s_killScopesHook() : 0u;
}

void TileManager::RemakeTriggerScopes()
{
    if (s_remakeScopesHook != nullptr)
        s_remakeScopesHook();
}

void TileManager::SetWorldSwitchHook(void (*hook)())
{
    s_worldSwitchHook = hook;
}

void TileManager::NotifyWorldSwitched()
{
    if (s_worldSwitchHook != nullptr)
        s_worldSwitchHook();
}

TileManager::TileManager(ITileSource* source, const vec3& extent, const vec3& tileOrigin, u32 mode, s32 activeRadius,
                         s32 outerRadius)
    : m_source(source), m_extent(extent), m_tileOrigin(tileOrigin), m_mode(mode), m_pendingMode(mode)
{
    // The outer radius is held at or above the active one, and the window has at least its centre
    // tile. Radius 2 gives a side of 5 and a grid of 25 cells.
    m_activeRadius = activeRadius > 0 ? activeRadius : 0;
    m_outerRadius = outerRadius > m_activeRadius ? outerRadius : m_activeRadius;
    m_side = 2 * m_activeRadius + 1;
    m_grid.Resize(u32(m_side * m_side), true);
}

TileManager::~TileManager()
{
    for (const auto& entry : m_cache)
    {
        TileRecord* record = entry.value;
        DeactivateTile(*record);
        m_source->ReleaseTile(*record);
        delete record;
    }
    m_cache.Clear();
}

bool TileManager::IsTileIndexValid(s32 column, s32 row)
{
    return column >= kMinTileIndex && column <= kMaxTileIndex && row >= kMinTileIndex && row <= kMaxTileIndex;
}

// Tile (0,0) is centred on the tile origin, hence the added half. With an extent of 100, no bias
// and the origin at 0, x = 49 gives 1000.99 and column 0, while x = 51 gives 1001.01 and column 1.
void TileManager::GetTileCoord(const vec3& position, s32& outColumn, s32& outRow) const
{
    const float x = (position.x - m_tileOrigin.x - 0.5f * m_biasX) / m_extent.x + 1000.0f + 0.5f;
    const float z = (position.z - m_tileOrigin.z - 0.5f * m_biasZ) / m_extent.z + 1000.0f + 0.5f;
    outColumn = ShiftedTileIndex(x);
    outRow = ShiftedTileIndex(z);
}

const TileRecord* TileManager::FindRecord(s32 column, s32 row) const
{
    if (!IsTileIndexValid(column, row))
        return nullptr;
    TileRecord* const* found = m_cache.Find(Key(column, row));
    return found ? *found : nullptr;
}

TileRecord* TileManager::FindRecord(s32 column, s32 row)
{
    return const_cast<TileRecord*>(static_cast<const TileManager*>(this)->FindRecord(column, row));
}

TileRecord* TileManager::GetGridRecord(s32 i, s32 j) const
{
    if (TileAbs(i) > m_activeRadius || TileAbs(j) > m_activeRadius)
        return nullptr;
    return m_grid[u32((i + m_activeRadius) * m_side + (j + m_activeRadius))];
}

bool TileManager::IsInsideWindow(s32 column, s32 row) const
{
    return TileAbs(s64(column) - m_centreColumn) <= m_activeRadius && TileAbs(s64(row) - m_centreRow) <= m_activeRadius;
}

void* TileManager::GetTile(s32 column, s32 row) const
{
    const TileRecord* record;
    // Inside the window the grid alone answers, so a record that is cached but not yet placed
    // there counts as no tile.
    if (IsInsideWindow(column, row))
        record = GetGridRecord(column - m_centreColumn, row - m_centreRow);
    else
        record = FindRecord(column, row);
    return record ? record->object : nullptr;
}

u32 TileManager::ActiveCount() const
{
    u32 count = 0;
    for (const TileRecord* record : m_grid)
        count += record ? 1u : 0u;
    return count;
}

// Tells whether a focus now in tile (c,d) should pull the centre away from (a,b). A jump of more
// than one tile on an axis does so at once; a step to a neighbour needs the focus to be g of a
// tile past the shared border, which stops the window flipping back and forth along it. With an
// extent of 100, the origin at 0 and g = 0.1, going from column 0 to column 1 takes x = 60, not
// 50.
bool TileManager::HasFocusTileChanged(s32 a, s32 b, s32 c, s32 d, const vec3& focus, float g) const
{
    if (a == c && b == d)
        return false;
    if (TileAbs(s64(a) - c) > 1 || TileAbs(s64(b) - d) > 1)
        return true;
    if (a < c)
    {
        const float w = float(c) * m_extent.x - 0.5f * m_extent.x + m_tileOrigin.x + g * m_extent.x;
        if (double(focus.x) > double(w) - kBorderTolerance)
            return true;
    }
    else if (a > c)
    {
        const float w = float(a) * m_extent.x - 0.5f * m_extent.x + m_tileOrigin.x - g * m_extent.x;
        if (double(focus.x) < double(w) + kBorderTolerance)
            return true;
    }
    // A column step that has not cleared its margin still comes through here, so the row can
    // trigger the change by itself.
    if (b < d)
    {
        const float w = float(d) * m_extent.z - 0.5f * m_extent.z + m_tileOrigin.z + g * m_extent.z;
        return double(focus.z) > double(w) - kBorderTolerance;
    }
    if (b > d)
    {
        const float w = float(b) * m_extent.z - 0.5f * m_extent.z + m_tileOrigin.z - g * m_extent.z;
        return double(focus.z) < double(w) + kBorderTolerance;
    }
    return false;
}

// Flag 1 stands for the high x side of the centre, flag 2 for the high z side. Within 20 units a
// flag keeps its old value: around a centre of 100 it is set above 120 and cleared below 80, so a
// focus hovering near the middle does not keep swapping the prefetched side.
u32 TileManager::SideFlags(float centreX, float centreZ, const vec3& focus, u32 flags)
{
    if (focus.x < centreX - 20.0f)
        flags &= ~1u;
    else if (focus.x > centreX + 20.0f)
        flags |= 1u;
    if (focus.z < centreZ - 20.0f)
        flags &= ~2u;
    else if (focus.z > centreZ + 20.0f)
        flags |= 2u;
    return flags;
}

void TileManager::SetFocus(const vec3& position, bool force)
{
    // Outside mode 1 the position is ignored and the window stays, unless a request is pending;
    // that one is carried out in any mode.
    if (!m_pending && m_mode != 1)
    {
        UpdateNearTiles();
        return;
    }
    const vec3 focus = m_pending ? m_pendingFocus : position;
    s32 column = 0;
    s32 row = 0;
    GetTileCoord(focus, column, row);
    if (!m_pending && !HasFocusTileChanged(m_centreColumn, m_centreRow, column, row, focus, 0.1f))
    {
        const u32 flags = SideFlags(m_originOffset.x, m_originOffset.z, focus, m_sideFlags);
        if (flags != m_sideFlags)
        {
            m_sideFlags = flags;
            // The side the focus left is dropped before the new side is loaded. m_sideFlags is
            // already updated because RequestPrefetchRing reads it.
            ReleaseTilesOutsideWindow(flags, false, m_centreColumn, m_centreRow);
            RequestPrefetchRing();
        }
    }
    else
        Recentre(focus, force, column, row);

    if (m_pending)
    {
        // The requested mode takes over only now, so the recentre above, with its choice to shift
        // the origin or not, ran under the old one.
        if (m_pendingMode != m_mode)
        {
            if (m_mode == 0)
                m_source->RequestCachedTileObjects();
            m_mode = m_pendingMode;
        }
        // In mode 0 the keep window has no extra column or row, so this drops what the recentre
        // may have kept there.
        if (m_mode == 0)
            ReleaseTilesOutsideWindow(m_sideFlags, false, m_centreColumn, m_centreRow);
        m_pending = false;
    }
    UpdateNearTiles();
}

void TileManager::SetPendingFocus(const vec3& position)
{
    m_pendingFocus = position;
    m_pendingMode = 0;
    m_pending = true;
}

void TileManager::SetStartFocus(const vec3& position)
{
    m_pendingFocus = position;
    m_pendingMode = 1;
    m_pending = true;
}

vec3 TileManager::GetBubbleCentre() const
{
    // Until a request is carried out, the answer is where the window is going.
    if (m_pending || m_centreColumn == kNoTile)
        return m_pendingFocus;
    return vec3(m_tileOrigin.x + float(m_centreColumn) * m_extent.x, m_tileOrigin.y,
                m_tileOrigin.z + float(m_centreRow) * m_extent.z);
}

void TileManager::ReplacePendingFocus(const vec3& position)
{
    if (m_pending)
        m_pendingFocus = position;
}

void TileManager::SetStreamingMode(u32 mode)
{
    if (m_mode == 0 && mode != 0)
        m_source->RequestCachedTileObjects();
    m_mode = mode;
    // A waiting request takes the new mode too, or the next SetFocus would put back the mode
    // stored with it.
    if (m_pending)
        m_pendingMode = mode;
}

// Moves the window in a fixed order. Leaving tiles are found through the old grid and centre, so
// they go before ClearActiveGrid and before the centre members change. Staying tiles remain active
// in the cache, and PopulateActiveGrid puts them back in the grid.
void TileManager::Recentre(const vec3& focus, bool force, s32 column, s32 row)
{
    m_source->BeginRecentre();
    const float centreX = m_tileOrigin.x + float(column) * m_extent.x;
    const float centreZ = m_tileOrigin.z + float(row) * m_extent.z;
    const u32 flags = SideFlags(centreX, centreZ, focus, m_sideFlags);
    // The tiles leaving, going and coming change navigation's tile set once, as one batch.
    m_source->LockNavigation(true);
    {
        ScopedLock hold(m_lock);
        DeactivateTilesLeavingWindow(column, row);
        ReleaseTilesOutsideWindow(flags, false, column, row);
    }
    ClearActiveGrid();
    // The origin follows the centre tile only while the window follows the focus.
    if (m_mode == 1)
    {
        // The offset changes by what ShiftOrigin returns, not by what was asked for. With the
        // offset at 0 and the new centre at 100 the wanted x is -100; if all of it is returned,
        // the offset becomes 100, the centre SetFocus later passes to SideFlags.
        const vec3 wanted(m_originOffset.x - centreX, m_originOffset.y, m_originOffset.z - centreZ);
        m_originOffset -= m_source->ShiftOrigin(wanted);
    }
    m_centreColumn = column;
    m_centreRow = row;
    m_sideFlags = flags;
    m_source->RecentreSpatialIndex(m_originOffset, m_activeRadius, m_extent.x);
    // While frozen the centre still moves but the grid stays empty, until RefillTileCache fills it
    // around the latest centre.
    if (!m_frozen)
        PopulateActiveGrid();
    m_source->LockNavigation(false);
    m_source->UpdateFarTile(column, row);
    m_source->EndRecentre();
    if (force && !m_frozen)
        RequestPrefetchRing();
    m_lastRecentreTime = Platform::ReadTimeStampCounter();
    ++m_recentres;
}

void TileManager::DeactivateTilesLeavingWindow(s32 column, s32 row)
{
    if (m_centreColumn == kNoTile)
        return;
    for (s32 i = -m_activeRadius; i <= m_activeRadius; ++i)
    {
        for (s32 j = -m_activeRadius; j <= m_activeRadius; ++j)
        {
            TileRecord* record = GridCell(i, j);
            if (record != nullptr && (TileAbs(s64(record->column) - column) > m_activeRadius ||
                                      TileAbs(s64(record->row) - row) > m_activeRadius))
                DeactivateTile(*record);
        }
    }
}

// Writes inclusive bounds: first column, first row, last column, last row. Outside mode 0 the
// window grows by one towards the focus's side on each axis: with radius 1, centre (5,5) and flags
// 1, the columns are 4 to 7 and the rows 3 to 6.
void TileManager::KeepWindow(u32 flags, s32 column, s32 row, s32 out[4]) const
{
    out[0] = column - m_activeRadius;
    out[1] = row - m_activeRadius;
    out[2] = column + m_activeRadius;
    out[3] = row + m_activeRadius;
    if (m_mode != 0)
    {
        ((flags & 1u) ? out[2] : out[0]) += (flags & 1u) ? 1 : -1;
        ((flags & 2u) ? out[3] : out[1]) += (flags & 2u) ? 1 : -1;
    }
}

u32 TileManager::ReleaseTilesOutsideWindow(u32 flags, bool force, s32 column, s32 row)
{
    ScopedLock hold(m_lock);
    s32 keep[4];
    KeepWindow(flags, column, row, keep);
    // A recentre's window releases at most the records of a keep window and its prefetch ring.
    TileRecord* doomedRoom[64];
    Array<TileRecord*> doomed(doomedRoom, 64, MemoryTag::Level, false);
    // The records are gathered first because removing them here would change the map during its
    // own iteration.
    for (const auto& entry : m_cache)
    {
        TileRecord* record = entry.value;
        if (force || record->column < keep[0] || record->row < keep[1] || record->column > keep[2] ||
            record->row > keep[3])
            doomed.Add(record);
    }
    if (!doomed.IsEmpty())
    {
        m_source->LockNavigation(true);
        for (TileRecord* record : doomed)
        {
            m_cache.Remove(Key(record->column, record->row));
            // This must come before the delete, and it relies on the centre members still being
            // those the grid was filled around.
            ForgetGridCell(record);
            ReleaseTileRecord(record);
        }
        m_source->LockNavigation(false);
    }
    if (force)
        ClearActiveGrid();
    m_source->SweepStaleTileResources(force);
    return doomed.Count();
}

void TileManager::ReleaseTileRecord(TileRecord* record)
{
    m_source->ReleaseTile(*record);
    record->flags = 0;
    record->object = nullptr;
    delete record;
}

TileRecord* TileManager::CreateTileRecord(s32 column, s32 row, bool noActivate)
{
    if (!IsTileIndexValid(column, row))
    {
        Log::Get().Printf(kLogTile, kLogError, "tile (%d,%d): outside the tiles a record can key, not loaded", column,
                          row);
        return nullptr;
    }
    // A record of the same key goes first: its clumps and tile object would be lost with it.
    if (TileRecord* old = FindRecord(column, row))
    {
        m_cache.Remove(Key(column, row));
        ForgetGridCell(old);
        ReleaseTileRecord(old);
    }
    return AddTileRecord(column, row, noActivate);
}

TileRecord* TileManager::AddTileRecord(s32 column, s32 row, bool noActivate)
{
    const bool inside = IsInsideWindow(column, row);
    TileRecord* record = new TileRecord;
    record->column = column;
    record->row = row;
    record->visualRequested = inside ? 1 : 0;
    // The record is cached before the source is called, so a lookup made during CreateTile finds
    // it.
    m_cache.Set(Key(column, row), record);
    m_source->CreateTile(*record, m_worldName, inside ? 2u : 1u);
    if (inside && !noActivate)
        ActivateTile(*record);
    return record;
}

void TileManager::ForgetGridCell(const TileRecord* record)
{
    // The grid holds a record only at its own place around the current centre.
    if (!IsInsideWindow(record->column, record->row))
        return;
    TileRecord*& cell = GridCell(record->column - m_centreColumn, record->row - m_centreRow);
    if (cell == record)
        cell = nullptr;
}

void TileManager::ActivateTile(TileRecord& record)
{
    // Tiles that stay through a recentre come here again while still active and must not be
    // activated twice.
    if (record.IsActive())
        return;
    m_source->ActivateTile(record);
    record.flags |= TileRecord::kActive | TileRecord::kObjectsPending;
}

void TileManager::DeactivateTile(TileRecord& record)
{
    if (!record.IsActive())
        return;
    m_source->DeactivateTile(record);
    record.object = nullptr;
    record.flags = 0;
}

void TileManager::PopulateActiveGrid()
{
    m_source->LockNavigation(true);
    for (s32 i = -m_activeRadius; i <= m_activeRadius; ++i)
    {
        for (s32 j = -m_activeRadius; j <= m_activeRadius; ++j)
        {
            const s32 column = m_centreColumn + i;
            const s32 row = m_centreRow + j;
            TileRecord* record = FindRecord(column, row);
            if (record == nullptr && IsTileIndexValid(column, row))
                record = AddTileRecord(column, row, true);
            GridCell(i, j) = record;
        }
    }
    // Activation waits for this second pass, so the whole grid is filled before the first new tile
    // becomes active. Cells beyond the index range stay null.
    for (TileRecord* record : m_grid)
        if (record != nullptr)
            ActivateTile(*record);
    m_source->LockNavigation(false);
}

// Loads, without activating, the tiles that lie outside the window but within both the outer
// radius and the keep window. With radius 1, outer radius 2, centre (0,0), mode 1 and flags 0, the
// keep window is -2 to 1 on both axes: 16 tiles less the 9 of the window leaves 7. In mode 0 the
// keep window equals the active one, so nothing is loaded.
void TileManager::RequestPrefetchRing()
{
    s32 keep[4];
    KeepWindow(m_sideFlags, m_centreColumn, m_centreRow, keep);
    for (s32 i = -m_outerRadius; i <= m_outerRadius; ++i)
    {
        for (s32 j = -m_outerRadius; j <= m_outerRadius; ++j)
        {
            if (TileAbs(i) <= m_activeRadius && TileAbs(j) <= m_activeRadius)
                continue;
            const s32 column = m_centreColumn + i;
            const s32 row = m_centreRow + j;
            if (column < keep[0] || row < keep[1] || column > keep[2] || row > keep[3] || FindRecord(column, row))
                continue;
            if (IsTileIndexValid(column, row))
                (void)AddTileRecord(column, row, true);
            else
                (void)CreateTileRecord(column, row, true); // refused, with its log line
        }
    }
}

// Keeps the source informed of the four tiles nearest the focus: the centre, its neighbour on each
// flagged side and the diagonal between them. Only differences are reported: at centre (5,5),
// flags going from 0 to 1 take out (4,5) and (4,4) and bring in (6,5) and (6,4).
void TileManager::UpdateNearTiles()
{
    if (m_centreColumn == kNoTile)
        return;
    if (m_sideFlags == m_nearSideFlags && m_near[0][0] == m_centreColumn && m_near[0][1] == m_centreRow)
        return;
    const s32 sx = (m_sideFlags & 1u) ? 1 : -1;
    const s32 sz = (m_sideFlags & 2u) ? 1 : -1;
    const s32 next[4][2] = {{m_centreColumn, m_centreRow},
                            {m_centreColumn + sx, m_centreRow},
                            {m_centreColumn, m_centreRow + sz},
                            {m_centreColumn + sx, m_centreRow + sz}};
    auto contains = [](const s32(&set)[4][2], const s32* tile)
    {
        for (const auto& t : set)
            if (t[0] == tile[0] && t[1] == tile[1])
                return true;
        return false;
    };
    // Departures are reported before arrivals, and a slot whose column is -1000 is skipped as
    // empty.
    for (const auto& old : m_near)
        if (old[0] != -1000 && !contains(next, old))
            m_source->NearTileChanged(old[0], old[1], false);
    for (const auto& tile : next)
        if (!contains(m_near, tile))
            m_source->NearTileChanged(tile[0], tile[1], true);
    for (u32 k = 0; k < 4; ++k)
    {
        m_near[k][0] = next[k][0];
        m_near[k][1] = next[k][1];
    }
    m_nearSideFlags = m_sideFlags;
}

void TileManager::ClearActiveGrid()
{
    for (TileRecord*& cell : m_grid)
        cell = nullptr;
}

// The freeze is set first and lasts until RefillTileCache, so a recentre in between does not fill
// the window again.
void TileManager::EmptyTileCache()
{
    m_frozen = true;
    ReleaseTilesOutsideWindow(m_sideFlags, true, m_centreColumn, m_centreRow);
}

void TileManager::RefillTileCache()
{
    m_frozen = false;
    if (m_centreColumn != kNoTile)
        PopulateActiveGrid();
}

// False means either that the tile is already cached or that its index was refused; a refused
// index goes on to CreateTileRecord for its log line. The new record stays inactive in the cache
// until PopulateActiveGrid finds it inside the window.
bool TileManager::LoadTile(const vec3& position)
{
    s32 column = 0;
    s32 row = 0;
    GetTileCoord(position, column, row);
    if (IsTileIndexValid(column, row) && FindRecord(column, row) != nullptr)
        return false;
    return CreateTileRecord(column, row, true) != nullptr;
}
