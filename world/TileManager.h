#pragma once

#include "core/Array.h"
#include "core/EntityRef.h"
#include "core/HashTable.h"
#include "core/Vector.h"

class Domain;
class ObjectData;
struct PrototypePlacement;

// One cached tile: its coordinate and whether it is in the active window. Clumps and the tile
// object belong to the level's tile source.
struct TileRecord
{
    s32 column = 0;
    s32 row = 0;
    bool active = false;
    void* object = nullptr; // the tile object while active; null when the tile has no description
};

// What streaming asks of the level: load a tile's resources, make and drop its tile object,
// release it, and tell the renderer which tiles are near the focus.
class ITileSource
{
public:
    virtual ~ITileSource() = default;
    // A new record: request the tile's clumps.
    virtual void CreateTile(TileRecord& record) = 0;
    // Entering the active window: make the tile object (leave it null without a description).
    virtual void ActivateTile(TileRecord& record) = 0;
    // Leaving the active window: drop the tile object; the clumps stay.
    virtual void DeactivateTile(TileRecord& record) = 0;
    // Leaving the cache: drop everything.
    virtual void ReleaseTile(TileRecord& record) = 0;
    // Moves the physics world's local frame by `wanted` (added to every body's position) and
    // answers the shift it applied; the whole shift unless the physics world bounds it.
    virtual vec3 ShiftOrigin(const vec3& wanted) { return wanted; }
    // The centre tile became (column, row) at a recentre: the far-view objects follow it.
    virtual void UpdateFarTile(s32 column, s32 row)
    {
        (void)column;
        (void)row;
    }
    virtual void NearTileChanged(s32 column, s32 row, bool added)
    {
        (void)column;
        (void)row;
        (void)added;
    }
};

// Keeps a window of tiles around one focus alive: 2r + 1 tiles a side active, the next column and
// row on the focus's side prefetched, everything behind the keep window released. The window
// moves only once the focus is a tenth of a tile past the centre tile's border. Main thread only.
class TileManager
{
public:
    static constexpr s32 kNoTile = 2147483647;

    // extent: tile size along x, vertical scale, tile size along z; tileOrigin: the centre of
    // tile (0, 0). A negative radius counts as 0; the outer radius is at least the active one.
    TileManager(ITileSource* source, const vec3& extent, const vec3& tileOrigin, u32 mode, s32 activeRadius,
                s32 outerRadius);
    virtual ~TileManager();
    TileManager(const TileManager&) = delete;
    TileManager& operator=(const TileManager&) = delete;

    // The tile under a world position (round half up, for positions above -1000 tiles).
    void GetTileCoord(const vec3& position, s32& outColumn, s32& outRow) const;
    // The active tile object, else the cached one; null for none.
    void* GetTile(s32 column, s32 row) const;
    const TileRecord* FindRecord(s32 column, s32 row) const;

    // The streaming entry point: moves the window with the focus (mode 1) or serves a pending
    // request; force also prefetches at once.
    void SetFocus(const vec3& position, bool force);
    // The next SetFocus moves the window there and locks it (mode 0).
    void SetPendingFocus(const vec3& position);
    // The level load's start: the next SetFocus moves the window there in follow mode.
    void SetStartFocus(const vec3& position);
    // 1: the window follows the focus again; 0: it stays locked where it is. A focus still
    // pending takes the mode too.
    void SetStreamingMode(u32 mode);

    // The local frame's origin sits at the centre tile's centre while the window follows.
    vec3 WorldToLocal(const vec3& world) const { return world - m_originOffset; }
    vec3 LocalToWorld(const vec3& local) const { return local + m_originOffset; }

    u32 GetMode() const { return m_mode; }
    // The mode in effect once a pending focus is served.
    u32 GetEffectiveMode() const { return m_pending ? m_pendingMode : m_mode; }
    // Where the bubble is centred: the pending focus while one waits, else the centre tile's centre.
    vec3 GetBubbleCentre() const;
    s32 GetCentreColumn() const { return m_centreColumn; }
    s32 GetCentreRow() const { return m_centreRow; }
    const vec3& GetOriginOffset() const { return m_originOffset; }
    s32 GetActiveRadius() const { return m_activeRadius; }
    s32 GetOuterRadius() const { return m_outerRadius; }
    u32 CachedCount() const { return m_cache.Count(); }
    u32 ActiveCount() const;
    u32 GetRecentreCount() const { return m_recentres; }

    // Drops every cached tile and freezes the cache (debug), or thaws and refills it.
    void EmptyTileCache();
    void RefillTileCache();

    // What a switch to another streamed world asks of the game once the tiles follow the new
    // world: the scope triggers of the main world re-evaluate what they stream. The game's world
    // registration fills it; null forgets it.
    static void SetWorldSwitchHook(void (*hook)());
    // The switch's last step: runs the hook, if any.
    static void NotifyWorldSwitched();

    // The entity placements that change when a domain's entities come from other object data.
    // toCreate gets every new placement whose id no old list holds (all of them without old
    // lists), in list and entry order; toDestroy gets a counted handle of each live entity whose
    // placement id only the old lists hold (nothing without old lists). Handles of the live list
    // whose entity is gone are reset to -1.
    static void DiffPlacementSets(Array<PrototypePlacement*>& toCreate, const Array<const ObjectData*>& oldLists,
                                  const Array<const ObjectData*>& newLists, Array<EntityRef>& toDestroy,
                                  Array<EntityRef>& live);
    // The same between two single lists, either of which may be null (no list).
    static void DiffPlacements(const ObjectData* oldList, const ObjectData* newList, Array<EntityRef>& toDestroy,
                               Array<PrototypePlacement*>& toCreate, Array<EntityRef>& live);
    // Takes each live entity of toDestroy out of its domain (the domain's list is left as it is)
    // and queues it for destruction, then flushes simulation world 0 and makes the entities of
    // toCreate there, in the domain, at offset + their positions. Inside world 0's tick the
    // destructions wait for the tick's own flush and the entities are made right after it; the
    // placements must live until then.
    static void ApplyPlacementDiff(Array<EntityRef>& toDestroy, const Array<PrototypePlacement*>& toCreate,
                                   Domain* domain, const vec3& offset);
    // A domain's destructor: creations still waiting for the end of a tick in it are dropped.
    static void ForgetDomain(Domain* domain);

private:
    static u32 Key(s32 column, s32 row) { return (u32(column) << 16) | (u32(row) & 0xFFFFu); }
    bool HasFocusTileChanged(s32 a, s32 b, s32 c, s32 d, const vec3& focus, float g) const;
    static u32 SideFlags(float centreX, float centreZ, const vec3& focus, u32 flags);
    void Recentre(const vec3& focus, bool force, s32 column, s32 row);
    void DeactivateTilesLeavingWindow(s32 column, s32 row);
    void KeepWindow(u32 flags, s32 column, s32 row, s32 out[4]) const;
    u32 ReleaseTilesOutsideWindow(u32 flags, bool force, s32 column, s32 row);
    void PopulateActiveGrid();
    void RequestPrefetchRing();
    void UpdateNearTiles();
    void ClearActiveGrid();
    TileRecord* CreateRecord(s32 column, s32 row);
    TileRecord*& GridCell(s32 i, s32 j) { return m_grid[u32((i + m_activeRadius) * m_side + (j + m_activeRadius))]; }

    ITileSource* m_source;
    vec3 m_extent;
    vec3 m_tileOrigin;
    float m_biasX = 1.0f;
    float m_biasZ = 1.0f;
    Array<TileRecord*> m_grid{MemoryTag::Level};
    s32 m_side;
    s32 m_centreColumn = kNoTile;
    s32 m_centreRow = kNoTile;
    vec3 m_originOffset;
    u32 m_sideFlags = 0;
    u32 m_nearSideFlags = 0;
    s32 m_near[4][2] = {{-1000, -1000}, {-1000, -1000}, {-1000, -1000}, {-1000, -1000}};
    u32 m_mode;
    vec3 m_pendingFocus;
    u32 m_pendingMode;
    bool m_pending = true;
    s32 m_activeRadius;
    s32 m_outerRadius;
    HashTable<u32, TileRecord*> m_cache{MemoryTag::Level};
    bool m_frozen = false;
    u32 m_recentres = 0;
};
