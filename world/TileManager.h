#pragma once

#include "core/Array.h"
#include "core/CriticalSection.h"
#include "core/EntityRef.h"
#include "core/HashTable.h"
#include "core/Name.h"
#include "core/Vector.h"

class ClumpRef;
class Domain;
class ObjectData;
struct PrototypePlacement;
struct TileData;

// One cached tile: its coordinate, its description, the two clumps that load and hold its
// resources and, while it is in the active window, its tile object. The tile source fills the
// description and the clumps; the manager owns the record and its flags.
struct TileRecord
{
    // The tile's objects have not been created yet.
    static constexpr u32 kObjectsPending = 0x10000;
    static constexpr u32 kFlaggedForReload = 0x20000;
    // Inside the active window: tile object made, stitched and linked.
    static constexpr u32 kActive = 0x40000;

    u32 flags = kObjectsPending;
    // The clumps were requested at the near priority (2).
    u8 visualRequested = 0;
    s32 column = 0;
    s32 row = 0;
    const TileData* description = nullptr; // none when the level does not describe the tile
    void* object = nullptr;                // the tile object while active; null without description
    ClumpRef* dataClump = nullptr;
    ClumpRef* objectsClump = nullptr;

    bool IsActive() const { return (flags & kActive) != 0; }
};

// What streaming asks of the level: load a tile's resources, make and drop its tile object,
// release it, and tell the renderer which tiles are near the focus.
class ITileSource
{
public:
    virtual ~ITileSource() = default;
    // A new record: its description in the current world (world: the empty name for the level's
    // own), its clumps made and requested at the clump level (1 prefetch, 2 near).
    virtual void CreateTile(TileRecord& record, const Name& world, u32 level) = 0;
    // Entering the active window: make the tile object (leave it null without a description),
    // raise the clumps to the near level once, stitch and link the tile.
    virtual void ActivateTile(TileRecord& record) = 0;
    // Leaving the active window: detach the tile's path data and drop the tile object; the
    // clumps stay.
    virtual void DeactivateTile(TileRecord& record) = 0;
    // Leaving the cache: drop everything and let go of the description's resources.
    virtual void ReleaseTile(TileRecord& record) = 0;
    // A recentre's bracket: before it finishes the pending tasks, applies pending physics
    // changes and holds the spatial index; after it the index is centred on the origin offset
    // with the window's side, what lies inside the physics bounds again resumes, and the index
    // catches up.
    virtual void BeginRecentre() {}
    virtual void RecentreSpatialIndex(const vec3& centre, s32 cells, float cellSize)
    {
        (void)centre;
        (void)cells;
        (void)cellSize;
    }
    virtual void EndRecentre() {}
    // The navigation lock around a batch of path-tile attaches or detaches; calls nest.
    virtual void LockNavigation(bool locked) { (void)locked; }
    // The stale-description sweep at the end of ReleaseTilesOutsideWindow.
    virtual void SweepStaleTileResources(bool force) { (void)force; }
    // The locked window starts to follow again: the cached tiles' objects are wanted back.
    virtual void RequestCachedTileObjects() {}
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
// moves only once the focus is a tenth of a tile past the centre tile's border. Records are kept
// for tiles -32768..32767 only: the packed key holds 16 bits of each coordinate. Main thread;
// the lock orders the cache against other users of it and is re-entrant.
class TileManager
{
public:
    static constexpr s32 kNoTile = 2147483647;
    static constexpr s32 kMinTileIndex = -32768;
    static constexpr s32 kMaxTileIndex = 32767;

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
    TileRecord* FindRecord(s32 column, s32 row);
    // The record in the active grid at offset (i, j) from the centre, -r..r each; null for none.
    TileRecord* GetGridRecord(s32 i, s32 j) const;
    const HashTable<u32, TileRecord*>& GetCache() const { return m_cache; }
    static bool IsTileIndexValid(s32 column, s32 row);

    // The streaming entry point: moves the window with the focus (mode 1) or serves a pending
    // request; force also prefetches at once.
    void SetFocus(const vec3& position, bool force);
    // The next SetFocus moves the window there and locks it (mode 0).
    void SetPendingFocus(const vec3& position);
    // The level load's start: the next SetFocus moves the window there in follow mode.
    void SetStartFocus(const vec3& position);
    // A teleport's target replaces a pending focus before its forced SetFocus.
    void ReplacePendingFocus(const vec3& position);
    // 1: the window follows the focus again (the cached tiles' objects are requested first when
    // it was locked); 0: it stays locked where it is. A focus still pending takes the mode too.
    void SetStreamingMode(u32 mode);

    // A record for the tile with its clumps requested (near inside the active window, else
    // prefetch), activated at once inside the window unless noActivate; null, logged, for a
    // coordinate outside the key's range.
    TileRecord* CreateTileRecord(s32 column, s32 row, bool noActivate);
    // Nothing for an active record; the flags gain active and objects-pending.
    void ActivateTile(TileRecord& record);
    // An active record drops its tile object and every flag; the clumps stay.
    void DeactivateTile(TileRecord& record);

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
    const vec3& GetExtent() const { return m_extent; }
    const vec3& GetTileOrigin() const { return m_tileOrigin; }
    s32 GetActiveRadius() const { return m_activeRadius; }
    s32 GetOuterRadius() const { return m_outerRadius; }
    u32 CachedCount() const { return m_cache.Count(); }
    u32 ActiveCount() const;
    u32 GetRecentreCount() const { return m_recentres; }
    // The time-stamp counter at the end of the last recentre (0 before the first).
    u64 GetLastRecentreTime() const { return m_lastRecentreTime; }
    bool IsCacheFrozen() const { return m_frozen; }
    CriticalSection& GetLock() { return m_lock; }

    // The world state whose tile descriptions are in use (the empty name: the level's own) and
    // the domain of its global objects (null while none is named). SetWorld changes them.
    const Name& GetWorldName() const { return m_worldName; }
    void SetWorldName(const Name& name) { m_worldName = name; }
    Domain* GetWorldStateDomain() const { return m_worldStateDomain; }
    void SetWorldStateDomain(Domain* domain) { m_worldStateDomain = domain; }

    // Drops every cached tile and freezes the cache (debug), or thaws and refills it.
    void EmptyTileCache();
    void RefillTileCache();
    // The debug LoadTile: a record, not activated, for the tile under the position unless the
    // cache has one; false when it had one or the tile is outside the key's range.
    bool LoadTile(const vec3& position);

    // What a switch to another streamed world asks of the game once the tiles follow the new
    // world: the scope triggers of the main world re-evaluate what they stream. The game's world
    // registration fills it; null forgets it.
    static void SetWorldSwitchHook(void (*hook)());
    // The switch's step after the tiles' path data is linked again: runs the hook, if any.
    static void NotifyWorldSwitched();
    // What a reload of the flagged tiles asks of the game: the scope triggers of the main world
    // kill the entities of their loaded scopes (answering how many scopes) and, once the removed
    // domains are gone, make them again in new domains. The game's world registration fills them;
    // null forgets them.
    static void SetScopeReloadHooks(u32 (*kill)(), void (*remake)());
    static u32 KillTriggerScopes();
    static void RemakeTriggerScopes();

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
    bool IsInsideWindow(s32 column, s32 row) const;
    void Recentre(const vec3& focus, bool force, s32 column, s32 row);
    void DeactivateTilesLeavingWindow(s32 column, s32 row);
    void KeepWindow(u32 flags, s32 column, s32 row, s32 out[4]) const;
    u32 ReleaseTilesOutsideWindow(u32 flags, bool force, s32 column, s32 row);
    void ReleaseTileRecord(TileRecord* record);
    // A new record for a key the cache does not hold, inside the key's range.
    TileRecord* AddTileRecord(s32 column, s32 row, bool noActivate);
    // The active grid's cell that holds the record, if any, is emptied.
    void ForgetGridCell(const TileRecord* record);
    void PopulateActiveGrid();
    void RequestPrefetchRing();
    void UpdateNearTiles();
    void ClearActiveGrid();
    TileRecord*& GridCell(s32 i, s32 j) { return m_grid[u32((i + m_activeRadius) * m_side + (j + m_activeRadius))]; }

    ITileSource* m_source;
    vec3 m_extent;
    Name m_worldName;
    Domain* m_worldStateDomain = nullptr;
    u64 m_lastRecentreTime = 0;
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
    CriticalSection m_lock;
};
