#pragma once

#include "nav/NavMeshGraph.h"
#include "nav/Navigation.h"
#include "nav/Patch.h"
#include "nav/PathTileNavData.h"
#include "world/BinaryCursor.h"

#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>

// Lays each of the placed tile's meshes over the terrain squares its bounds touch, as the tool
// that writes a tile with meshes records them.
inline void LayMeshesOverTerrain(PathTileNavData& tile)
{
    for (u32 m = 0; m < tile.GetMeshCount(); ++m)
    {
        float mesh[4];
        tile.GetMeshPatch(m)->Bounds2D(mesh);
        for (u32 t = 0; t < tile.GetTerrainCount(); ++t)
        {
            float square[4];
            tile.GetTerrainPatch(t)->Bounds2D(square);
            if (square[0] <= mesh[2] && mesh[0] <= square[2] && square[1] <= mesh[3] && mesh[1] <= square[3])
                tile.GetTerrainPatch(t)->Overlays().Add(tile.GetMeshPatch(m)->GetIdentity());
        }
    }
}

// One registered path tile of 64 x 64 open cells at the world origin (tile number 0, four
// terrain patches of 32 x 32, identities 0..3 as z * 2 + x), with the request queues started;
// `side` squares along each axis instead of two make a larger tile.
// `blocked` (global cell x, z) marks walls; `cellByte`, when given, gives every cell's byte instead;
// `meshes` join the tile as its mesh patches, in order, their local frames at the tile's corner;
// `ground`, when given, is the terrain's collision height field the tile connects with.
class NavTestLevel
{
public:
    explicit NavTestLevel(const std::function<bool(u32, u32)>& blocked = {},
                          const std::function<u8(u32, u32)>& cellByte = {},
                          std::initializer_list<const NavMeshGraph*> meshes = {}, u32 side = 2,
                          const LWSampledHeightFieldShape* ground = nullptr)
    {
        Array<u8> bytes;
        BinaryWriteCursor out(bytes, false);
        out.U32(side * side);
        for (u32 square = 0; square < side * side; ++square)
        {
            const u32 sx = square % side;
            const u32 sz = square / side;
            out.U32(sx);
            out.U32(sz);
            u8 cells[1024];
            for (u32 z = 0; z < 32; ++z)
                for (u32 x = 0; x < 32; ++x)
                    cells[z * 32 + x] = cellByte ? cellByte(sx * 32 + x, sz * 32 + z)
                                        : blocked && blocked(sx * 32 + x, sz * 32 + z) ? 31
                                                                                       : 29;
            out.Bytes(cells, sizeof(cells));
        }
        out.U32(u32(meshes.size()));
        for (const NavMeshGraph* mesh : meshes)
            mesh->Write(out);
        const float size = 32.0f * float(side);
        m_tile = std::make_unique<PathTileNavData>(0, 32 * side, 32 * side);
        BinaryReadCursor in(bytes.Data(), bytes.Count(), false);
        m_ok = m_tile->Read(in);
        m_tile->SetGround(ground);
        Navigation::SetGrid(vec3(), vec3(size, 0.0f, size), 0, 0, 0, 0);
        m_ok = m_ok && Navigation::AddPathTile(m_tile.get(), 0, 0, vec3());
        LayMeshesOverTerrain(*m_tile);
        Navigation::LevelStart();
    }
    ~NavTestLevel()
    {
        Navigation::LevelEnd();
        Navigation::ReleaseAll();
    }
    NavTestLevel(const NavTestLevel&) = delete;
    NavTestLevel& operator=(const NavTestLevel&) = delete;

    bool IsReady() const { return m_ok; }
    // A crossing between the patches under two neighbouring cells: a border node on each side,
    // linked to each other. Returns the first node's index in the tile.
    u32 AddCrossing(u32 cellX, u32 cellZ, u32 otherX, u32 otherZ)
    {
        Patch* a = PatchAt(float(cellX) + 0.5f, float(cellZ) + 0.5f);
        Patch* b = PatchAt(float(otherX) + 0.5f, float(otherZ) + 0.5f);
        const u32 i = m_tile->AddBorderNode(*a, (cellZ % 32) * 32 + cellX % 32);
        const u32 j = m_tile->AddBorderNode(*b, (otherZ % 32) * 32 + otherX % 32);
        m_tile->GetNode(i).linked = s32(m_tile->GetNode(j).identity);
        m_tile->GetNode(j).linked = s32(m_tile->GetNode(i).identity);
        return i;
    }
    // The patch's border cost table, packed: entry (a, b), a >= b, at a(a + 1) / 2 + b.
    static void SetCosts(Patch* patch, std::initializer_list<s32> costs)
    {
        patch->CostTable().Resize(0);
        for (s32 c : costs)
            patch->CostTable().Add(c);
    }
    PathTileNavData& Tile() { return *m_tile; }
    Patch* PatchAt(float x, float z) { return Navigation::FindPatchAt(vec3(x, 0.0f, z)); }
    // One tick of the main world's request processing.
    static void Tick()
    {
        Navigation::DeliverGraphResults();
        Navigation::UpdateRouteRequests();
        Navigation::DispatchGraphRequests();
        Navigation::DeliverRouteResults();
    }

private:
    std::unique_ptr<PathTileNavData> m_tile;
    bool m_ok = false;
};
