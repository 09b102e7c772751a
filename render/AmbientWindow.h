#pragma once

#include "core/Array.h"
#include "core/Shapes.h"
#include "core/Types.h"
#include "core/Vector.h"

class SceneDrawContext;
struct SceneFrame;
struct TerrainTileEntry;
struct VertexBufferDesc;

// What the window reads of a tile and of its ambient data. The terrain layer owns both formats
// and fills these hooks at start-up; without them tiles carry no ambient data.
struct AmbientTileInfo
{
    vec3 origin{0.0f, 0.0f, 0.0f}; // x and z are the tile's centre
    vec3 extent{0.0f, 0.0f, 0.0f};
    u32 words[2] = {};
    u32 dataHandle = 0xFFFFFFF0u;
};

struct AmbientCellInfo
{
    const void* entry = nullptr; // the cell's entry in the ambient data
    u32 kindCount = 0;
    float minY = 0.0f;
    float maxY = 0.0f;
};

// One mesh of a kind in a cell: its run of instances in the cell's instance buffer (runs follow
// each other kind by kind, mesh by mesh), its wind byte and its two terrain-influence values.
struct AmbientSubMesh
{
    u32 mesh = 0xFFFFFFF0u;
    u32 instances = 0;
    bool wind = false;
    float terrainInfluence[2] = {};
};

struct AmbientKindInfo
{
    static constexpr u32 kMaxSubMeshes = 3;

    bool enabled = false;
    float drawDistance = 0.0f;
    float fadeRange = 0.0f;
    float scaleMin = 0.0f;
    float scaleMax = 0.0f;
    u32 subMeshCount = 0;
    AmbientSubMesh subMeshes[kMaxSubMeshes];
};

struct AmbientDataHooks
{
    // The tile's place, extent and ambient data handle from its render description.
    bool (*describe)(const vec3& position, const u8* description, AmbientTileInfo& out) = nullptr;
    // Keeps the data and its meshes resident (hold) or lets go of them.
    void (*hold)(u32 handle, bool on) = nullptr;
    // The loaded data with its meshes' resources, or null while any of them loads (asking for it).
    const void* (*resolve)(u32 handle) = nullptr;
    // The cell entry at (column, row); false when the cell has none.
    bool (*findCell)(const void* data, u32 column, u32 row, AmbientCellInfo& out) = nullptr;
    // Kind k of a cell entry; not enabled when the entry cannot be drawn.
    AmbientKindInfo (*kind)(const void* data, const void* entry, u32 k) = nullptr;
    // The instance buffer of a cell entry; null when it has none.
    const VertexBufferDesc* (*instances)(const void* data, const void* entry) = nullptr;
};

// The 11 x 11 window of 32-unit ambient cells around the camera over the level's terrain tiles.
// It scrolls with the camera, keeping the cells that stay inside, and decides per frame and per
// mesh kind whether a cell is in range, fading or near. Render thread (tiles change only through
// the scene-change pass there).
class AmbientWindow
{
public:
    static constexpr u32 kSide = 11;
    static constexpr u32 kCells = kSide * kSide;
    static constexpr u32 kCentre = 5;
    static constexpr float kCellSize = 32.0f;
    static constexpr s32 kMaxScroll = 352;

    enum KindFlags : u8
    {
        kInRange = 0x1,
        kFading = 0x2,
        kNear = 0x4,
    };

    struct Tile
    {
        u32 id[2] = {};
        vec3 origin{0.0f, 0.0f, 0.0f};
        vec3 extent{0.0f, 0.0f, 0.0f};
        u32 words[2] = {};
        u32 dataHandle = 0xFFFFFFF0u;
    };

    struct Cell
    {
        u32 dataHandle = 0xFFFFFFF0u;
        const void* cellData = nullptr;
        Tile tile;
        u32 column = 0;
        u32 row = 0;
        Box3 box;
        vec3 size{0.0f, 0.0f, 0.0f};
        bool resolved = false;
        bool hasKinds = false;
        vec3 centre{0.0f, 0.0f, 0.0f};
        bool anyInRange = false;
        bool fullyInRange = false;
        bool playerInside = false;
        Array<u8> kindFlags{MemoryTag::AmbMesh};
    };

    static void SetDataHooks(const AmbientDataHooks& hooks);
    static const AmbientDataHooks& DataHooks();
    // The scene graph's tile hooks forward to the current scene graph's window.
    static void InstallTileHooks();

    AmbientWindow();
    ~AmbientWindow();

    // A tile enters (once per id pair); its ambient data is held while it is in.
    void AddTile(const vec3& position, const u8* description, const TerrainTileEntry* entry);
    // The tile leaves; its cells are looked up again when the window next fills them.
    void RemoveTile(const u32 id[2]);
    // Every cell cleared and the order made the identity; the window fills again at the next update.
    void Reset();
    // Follows the camera: nothing while it stays in its cell, a scroll when it moved a few cells
    // and its cell is resolved, a refill otherwise.
    void Update(const vec3& camera);
    // The per-kind flags of the resolved cells with data against the camera and the player; with
    // planes, a cell whose box is outside them is in range for no kind.
    void ComputeRanges(const vec3& camera, const vec3& player, const Plane* planes = nullptr);
    // The frame's wind phase (its simulation time x 0.006), the ranges against its cull view and
    // player, and a snapshot in its decal-and-ambient and ambient pass lists for each cell in range.
    void Gather(SceneDrawContext& context, SceneFrame& frame);

    const Cell& CellAt(u32 row, u32 column) const { return m_cells[m_order[row * kSide + column]]; }
    const Array<Tile>& Tiles() const { return m_tiles; }
    bool IsSetUp() const { return m_setUp; }

    // The kind flags of a cell at the given x-z distances (nearest point, farthest corner) for a
    // kind's draw distance and fade range; `fully` is set when the whole cell is in range.
    static u8 KindFlagsFor(float nearest, float far, float drawDistance, float fadeRange, bool& fully);
    // Instances a sub-mesh of n draws at the density: max(floor(density x n), 1).
    static u32 DrawnInstances(u32 n, float density);
    // x-z distance from a point to the box, and the box corner farthest from it (the maximum on a tie).
    static float DistanceXZ(const vec3& p, const Box3& box);
    static vec3 FarCornerXZ(const vec3& p, const Box3& box);

private:
    void Fill(u32 row, u32 column, const vec3& camera);
    void Scroll(s32 dx, s32 dz, const vec3& camera);
    void ClearCell(Cell& cell);
    void LookUp(Cell& cell);
    void ComputeCellRanges(Cell& cell, const vec3& camera, const vec3& player, const Plane* planes);

    Array<Tile> m_tiles{MemoryTag::AmbMesh};
    Cell m_cells[kCells];
    u8 m_order[kCells];
    bool m_setUp = false;
};
