#pragma once

#include "core/Types.h"

#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>

struct Heightfield;

// A height field of one tile's W x L block of unsigned 16-bit samples whose collision grid has
// W + 1 x L + 1 posts: the last column, row and corner come from the east, south and south-east
// neighbours through per-post offsets (neighbour minus own), so the tiles join without a gap.
class btStitchedHeightfieldShape : public btHeightfieldTerrainShape
{
public:
    enum StitchState : u32
    {
        kBuilt = 0x1,
        kEastLocked = 0x2,
        kSouthEastLocked = 0x4,
        kSouthLocked = 0x8,
        kOwnsEast = 0x10,
        kOwnsSouthEast = 0x20,
        kOwnsSouth = 0x40,
    };

    // Post counts along x and z (one more than the block's side).
    btStitchedHeightfieldShape(int postsX, int postsZ, const u16* samples, float heightScale, float minHeight,
                               float maxHeight);
    ~btStitchedHeightfieldShape() override;

    const char* getName() const override { return "STITCHEDHEIGHTFIELD"; }
    btScalar getRawHeightFieldValue(int x, int y) const override;
    // Enumerates the cells up to the stitched edge posts.
    void processAllTriangles(btTriangleCallback* callback, const btVector3& aabbMin,
                             const btVector3& aabbMax) const override;

    // The raw sample at a post; the neighbour's on the edges.
    s32 GetRawSample(int x, int y) const;
    float GetRawHeightScale() const { return m_rawHeightScale; }
    void SetEastNeighbor(btStitchedHeightfieldShape* neighbour, bool own);
    void SetSouthNeighbor(btStitchedHeightfieldShape* neighbour, bool own);
    void SetSouthEastNeighbor(btStitchedHeightfieldShape* neighbour, bool own);
    void SetHeightData(const u16* samples);
    const u16* GetHeightData() const { return reinterpret_cast<const u16*>(m_heightfieldDataShort); }
    // The cell range a local box touches, clamped to the posts 0 .. W and 0 .. L; false when the
    // box misses the shape.
    bool GetGridRange(const btVector3& localMin, const btVector3& localMax, int& startX, int& endX, int& startZ,
                      int& endZ) const;

    float GetMinHeight() const { return m_minHeight; }
    float GetMaxHeight() const { return m_maxHeight; }
    int GetBlockWidth() const { return m_heightStickWidth; }
    int GetBlockLength() const { return m_heightStickLength; }
    u32 GetStitchState() const { return m_uStitchState; }
    void SetStitchState(u32 state) { m_uStitchState = state; }
    // Restores the offsets (width + length + 2 of each), state and raw scale of a stored shape. A
    // stored shape has no neighbours, so it owns none.
    void LoadStitch(const float* heightOffsets, const s32* rawOffsets, u32 state, float rawHeightScale);
    const float* GetHeightOffsets() const { return m_afStitchOffsets; }
    const s32* GetRawOffsets() const { return m_auStitchOffsets; }

private:
    u16 OwnSample(int x, int y) const;
    void Link(btStitchedHeightfieldShape*& slot, btStitchedHeightfieldShape* neighbour, u32 lock, u32 owns, bool own,
              int first, int count, int postX, int postY, int stepX, int stepY);

    float* m_afStitchOffsets = nullptr;
    s32* m_auStitchOffsets = nullptr;
    btStitchedHeightfieldShape* m_pEastNeighbor = nullptr;
    btStitchedHeightfieldShape* m_pSouthNeighbor = nullptr;
    btStitchedHeightfieldShape* m_pSouthEastNeighbor = nullptr;
    u32 m_uStitchState = kBuilt;
    float m_rawHeightScale = 0.0f;
};

// The stitched shape a terrain tile builds: it owns a copy of the samples, or borrows those of a
// height field; it answers the height, normal and slope queries of the tile and of navigation.
class LWSampledHeightFieldShape final : public btStitchedHeightfieldShape
{
public:
    // The shape owns `samples` (a Memory block) until a height field replaces them.
    LWSampledHeightFieldShape(int postsX, int postsZ, u16* samples, float heightScale, float minHeight,
                              float maxHeight);
    ~LWSampledHeightFieldShape() override;

    // Borrows the samples of the height field (which must outlive the shape or the next call).
    void SetHeightfield(const Heightfield* heightfield);
    const Heightfield* GetHeightfield() const { return m_heightfield; }

    // The cell under a position and the fractions inside it; positions outside clamp to the edge
    // cells. Never fails (false).
    bool GetCell(const btTransform& transform, const btVector3& position, int& column, int& row, float& fractionX,
                 float& fractionZ) const;
    float GetHeight(int row, int column, float fractionX, float fractionZ) const;
    float GetHeightAndNormal(int row, int column, float fractionX, float fractionZ, btVector3& normal) const;
    float GetCellAverageHeight(int column, int row) const;
    float GetCellSlopeCosine(int column, int row) const;

private:
    const Heightfield* m_heightfield = nullptr;
    u8 m_ownsSamples = 1;
};
