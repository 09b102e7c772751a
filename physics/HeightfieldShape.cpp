/*
 * Makes a Bullet height field from one tile's unsigned samples, joins it to its neighbours, and
 * answers cell, height and slope queries on it. Heights come through GetRawSample, which adds a
 * stitch offset to one of the shape's own samples. Link writes those offsets when a neighbour is
 * set, so the samples of both shapes must be in place first. Bullet's triangle queries enter
 * through processAllTriangles, which asks GetGridRange for the cells to visit. GetCell supplies
 * the cell and fractions for GetHeightAndNormal, which splits a cell along the same diagonal as
 * the collision triangles.
 */
#include "physics/HeightfieldShape.h"

#include "core/MathUtil.h"
#include "core/Memory.h"
#include "physics/Heightfield.h"

#include <cmath>
#include <cstring>

btStitchedHeightfieldShape::btStitchedHeightfieldShape(int postsX, int postsZ, const u16* samples,
                                                       float heightScale, float minHeight, float maxHeight)
    : btHeightfieldTerrainShape(postsX, postsZ, reinterpret_cast<const short*>(samples), heightScale, minHeight,
                                maxHeight, 1, false)
{
    setUserIndex(0);
    // Bullet's constructor has already set m_width and m_length to posts minus one. The stick
    // counts now drop to the block's own size, because rows in memory are that long: 513 posts
    // give a stride of 512.
    m_heightStickWidth -= 1;
    m_heightStickLength -= 1;
    m_rawHeightScale = heightScale / 65535.0f;
    // Offset layout for width W and length L: [0] serves the own samples and is not written by
    // Link; [1 .. L] is the east column, [L + 1 .. L + W] the south row, [L + W + 1] the corner. A
    // 512 x 512 block has 1026 entries, with the corner at 1025.
    const u32 count = u32(m_heightStickLength + m_heightStickWidth + 2);
    m_afStitchOffsets = static_cast<float*>(Memory::AllocZeroed(count * sizeof(float), MemoryTag::TitleMisc));
    m_auStitchOffsets = static_cast<s32*>(Memory::AllocZeroed(count * sizeof(s32), MemoryTag::TitleMisc));
    m_localOrigin -= btVector3(0.5f, 0.0f, 0.5f);
}

// A neighbour is deleted here only if it was linked with own set, so a shape must not be owned
// from two sides.
btStitchedHeightfieldShape::~btStitchedHeightfieldShape()
{
    if ((m_uStitchState & kOwnsEast) != 0)
        delete m_pEastNeighbor;
    if ((m_uStitchState & kOwnsSouth) != 0)
        delete m_pSouthNeighbor;
    if ((m_uStitchState & kOwnsSouthEast) != 0)
        delete m_pSouthEastNeighbor;
    Memory::SafeFree(m_afStitchOffsets);
    Memory::SafeFree(m_auStitchOffsets);
}

void btStitchedHeightfieldShape::LoadStitch(const float* heightOffsets, const s32* rawOffsets, u32 state,
                                            float rawHeightScale)
{
    const size_t count = size_t(m_heightStickLength + m_heightStickWidth + 2);
    std::memcpy(m_afStitchOffsets, heightOffsets, count * sizeof(float));
    std::memcpy(m_auStitchOffsets, rawOffsets, count * sizeof(s32));
    m_uStitchState = state & ~u32(kOwnsEast | kOwnsSouth | kOwnsSouthEast);
    m_rawHeightScale = rawHeightScale;
}

u16 btStitchedHeightfieldShape::OwnSample(int x, int y) const
{
    const u16* samples = GetHeightData();
    return samples != nullptr ? samples[m_heightStickWidth * y + x] : u16(0);
}

// An edge post starts from the own sample on the opposite edge, since its offset was taken against
// that one. If own (0, y) is 100 and the east neighbour's is 130, the offset is 30 and post (W, y)
// reads 130. While the offset is 0, the post repeats the own 100.
s32 btStitchedHeightfieldShape::GetRawSample(int x, int y) const
{
    const int w = m_heightStickWidth;
    const int l = m_heightStickLength;
    if (x < w && y < l)
        return s32(OwnSample(x, y)) + m_auStitchOffsets[0];
    if (y < l)
        return s32(OwnSample(0, y)) + m_auStitchOffsets[1 + y];
    if (x < w)
        return s32(OwnSample(x, 0)) + m_auStitchOffsets[l + 1 + x];
    return s32(OwnSample(0, 0)) + m_auStitchOffsets[l + w + 1];
}

btScalar btStitchedHeightfieldShape::getRawHeightFieldValue(int x, int y) const
{
    return float(GetRawSample(x, y)) * m_rawHeightScale;
}

void btStitchedHeightfieldShape::SetHeightData(const u16* samples)
{
    m_heightfieldDataShort = reinterpret_cast<const short*>(samples);
    m_heightDataType = PHY_SHORT;
}

// Stores the neighbour and fills count offsets from index first, walking from (postX, postY) by
// (stepX, stepY) on both shapes. A locked side, or the neighbour already set, returns early, and
// then the ownership bit stays as it was too. Null clears the slot and the ownership bit but keeps
// the offsets, so the edge keeps its last heights.
void btStitchedHeightfieldShape::Link(btStitchedHeightfieldShape*& slot, btStitchedHeightfieldShape* neighbour,
                                      u32 lock, u32 owns, bool own, int first, int count, int postX, int postY,
                                      int stepX, int stepY)
{
    if ((m_uStitchState & lock) != 0 || slot == neighbour)
        return;
    slot = neighbour;
    if (neighbour != nullptr)
    {
        for (int i = 0; i < count; ++i)
        {
            const int x = postX + stepX * i;
            const int y = postY + stepY * i;
            const double height = double(neighbour->getRawHeightFieldValue(x, y)) - double(getRawHeightFieldValue(x, y));
            m_afStitchOffsets[first + i] = float(height);
            m_auStitchOffsets[first + i] = neighbour->GetRawSample(x, y) - GetRawSample(x, y);
        }
    }
    if (neighbour != nullptr && own)
        m_uStitchState |= owns;
    else
        m_uStitchState &= ~owns;
}

void btStitchedHeightfieldShape::SetEastNeighbor(btStitchedHeightfieldShape* neighbour, bool own)
{
    Link(m_pEastNeighbor, neighbour, kEastLocked, kOwnsEast, own, 1, m_heightStickLength, 0, 0, 0, 1);
}

void btStitchedHeightfieldShape::SetSouthNeighbor(btStitchedHeightfieldShape* neighbour, bool own)
{
    Link(m_pSouthNeighbor, neighbour, kSouthLocked, kOwnsSouth, own, m_heightStickLength + 1, m_heightStickWidth, 0,
         0, 1, 0);
}

void btStitchedHeightfieldShape::SetSouthEastNeighbor(btStitchedHeightfieldShape* neighbour, bool own)
{
    Link(m_pSouthEastNeighbor, neighbour, kSouthEastLocked, kOwnsSouthEast, own,
         m_heightStickLength + m_heightStickWidth + 1, 1, 0, 0, 0, 0);
}

bool btStitchedHeightfieldShape::GetGridRange(const btVector3& localMin, const btVector3& localMax, int& startX,
                                              int& endX, int& startZ, int& endZ) const
{
    // Grid coordinates of getVertex's frame: post x sits at (x - width / 2) * scaling.
    const btVector3 inverse(1.0f / m_localScaling.x(), 1.0f / m_localScaling.y(), 1.0f / m_localScaling.z());
    const btVector3 low = localMin * inverse;
    const btVector3 high = localMax * inverse;
    const float minX = low.x() + m_width * 0.5f;
    const float maxX = high.x() + m_width * 0.5f;
    const float minZ = low.z() + m_length * 0.5f;
    const float maxZ = high.z() + m_length * 0.5f;
    // Vertices sit at their height minus m_localOrigin.y(), so the limits are shifted alike:
    // heights 0 to 100 about an origin of 50 give -50 to 50.
    const float bottom = m_localAabbMin.y() - m_localOrigin.y();
    const float top = m_localAabbMax.y() - m_localOrigin.y();
    if (maxX < 0.0f || minX > m_width || maxZ < 0.0f || minZ > m_length || high.y() < bottom || low.y() > top)
        return false;
    // Below 0 (and NaN) clamps to 0; past it truncation is the floor, taken only inside the limit.
    auto clamp = [](float value, int limit) {
        if (!(value > 0.0f))
            return 0;
        return value >= float(limit) ? limit : int(value);
    };
    // The cells whose squares meet the box, widened by a hundredth of a cell against rounding; the
    // end is exclusive. A vertical ray meets one cell (two triangles).
    constexpr float kRounding = 0.01f;
    // At 10.5 the range is 10 to 11, one cell. At 10.0, on a post, it is 9 to 11, so the cells on
    // both sides are tried.
    startX = clamp(minX - kRounding, m_heightStickWidth);
    endX = clamp(maxX + kRounding + 1.0f, m_heightStickWidth);
    startZ = clamp(minZ - kRounding, m_heightStickLength);
    endZ = clamp(maxZ + kRounding + 1.0f, m_heightStickLength);
    return true;
}

void btStitchedHeightfieldShape::processAllTriangles(btTriangleCallback* callback, const btVector3& aabbMin,
                                                     const btVector3& aabbMax) const
{
    int startX = 0;
    int endX = 0;
    int startZ = 0;
    int endZ = 0;
    if (!GetGridRange(aabbMin, aabbMax, startX, endX, startZ, endZ))
        return;
    // A box without width or depth is a vertical segment (a vertical ray's box): it can meet only
    // the triangles whose squares' halves hold its point, so a cell gives the triangle on the
    // point's side of the diagonal (x + z = 1 across the cell), both within rounding of it.
    const bool vertical = aabbMin.x() == aabbMax.x() && aabbMin.z() == aabbMax.z();
    const float pointX = aabbMin.x() / m_localScaling.x() + m_width * 0.5f;
    const float pointZ = aabbMin.z() / m_localScaling.z() + m_length * 0.5f;
    constexpr float kDiagonalRounding = 0.01f;
    // The posts as the library's getVertex places them (up axis y), without its two virtual calls
    // per post: the sampled shape keeps this class's raw height lookup.
    const float halfWidth = -m_width / 2.0f;
    const float halfLength = -m_length / 2.0f;
    const float originY = m_localOrigin.getY();
    auto post = [&](int x, int z) {
        return btVector3(halfWidth + float(x), btStitchedHeightfieldShape::getRawHeightFieldValue(x, z) - originY,
                         halfLength + float(z)) *
               m_localScaling;
    };
    for (int z = startZ; z < endZ; ++z)
    {
        btVector3 west = post(startX, z);
        btVector3 southWest = post(startX, z + 1);
        for (int x = startX; x < endX; ++x)
        {
            const btVector3 east = post(x + 1, z);
            const btVector3 southEast = post(x + 1, z + 1);
            // For a vertical ray at (10.3, 20.4) in cell (10, 20) this is 0.7, so only the first
            // triangle is sent. Other boxes get 1, which passes both tests.
            const float across = vertical ? pointX - float(x) + pointZ - float(z) : 1.0f;
            // Both triangles are wound so that their normals point up on flat ground with positive
            // scaling. The callback tells them apart by twice the column, plus 1 for the second,
            // together with the row.
            btVector3 vertices[3] = {west, southWest, east};
            if (across <= 1.0f + kDiagonalRounding)
                callback->processTriangle(vertices, 2 * x, z);
            vertices[0] = east;
            vertices[1] = southWest;
            vertices[2] = southEast;
            if (across >= 1.0f - kDiagonalRounding)
                callback->processTriangle(vertices, 2 * x + 1, z);
            west = east;
            southWest = southEast;
        }
    }
}

LWSampledHeightFieldShape::LWSampledHeightFieldShape(int postsX, int postsZ, u16* samples, float heightScale,
                                                     float minHeight, float maxHeight)
    : btStitchedHeightfieldShape(postsX, postsZ, samples, heightScale, minHeight, maxHeight)
{
}

LWSampledHeightFieldShape::~LWSampledHeightFieldShape()
{
    if (m_ownsSamples != 0)
        Memory::SafeFree(const_cast<u16*>(GetHeightData()));
}

void LWSampledHeightFieldShape::SetHeightfield(const Heightfield* heightfield)
{
    // Frees the samples only while they are the shape's own; a later call must not free those
    // borrowed from a height field. With null, own samples read as 0.
    if (m_ownsSamples != 0)
        Memory::SafeFree(const_cast<u16*>(GetHeightData()));
    m_heightfield = heightfield;
    SetHeightData(heightfield != nullptr ? heightfield->samples : nullptr);
    m_ownsSamples = 0;
}

bool LWSampledHeightFieldShape::GetCell(const btTransform& transform, const btVector3& position, int& column,
                                        int& row, float& fractionX, float& fractionZ) const
{
    auto locate = [](float value, float extent, int cells, int& cell, float& fraction) {
        if (!(value >= 0.0f))
            value = 0.0f;
        if (value > extent)
            value = extent;
        // The far edge belongs to the last cell: with 512 cells, 512.0 gives cell 511 and fraction
        // 1, and 600 has already been brought back to 512.
        cell = int(value);
        if (cell > cells - 1)
            cell = cells - 1;
        fraction = value - float(cell);
    };
    // Only the transform's translation is used, not its rotation.
    const float x = (position.x() - transform.getOrigin().x()) * (1.0f / m_localScaling.x()) + m_width * 0.5f;
    const float z = (position.z() - transform.getOrigin().z()) * (1.0f / m_localScaling.z()) + m_length * 0.5f;
    locate(x, m_width, m_heightStickWidth, column, fractionX);
    locate(z, m_length, m_heightStickLength, row, fractionZ);
    return false;
}

float LWSampledHeightFieldShape::GetHeight(int r, int c, float fx, float fz) const
{
    btVector3 normal;
    return GetHeightAndNormal(r, c, fx, fz, normal);
}

// Uses the plane of the triangle that holds the point; a and b are its slopes along x and z, so
// (-a, 1, -b) is perpendicular to it. For h00 = 2, h10 = 4, h01 = 3 and fractions 0.5 and 0.25 the
// height is 2 + 1 + 0.25 = 3.25. m_localScaling is applied to neither result. Row comes before
// column here, the reverse of GetCell and GetRawSample.
float LWSampledHeightFieldShape::GetHeightAndNormal(int r, int c, float fx, float fz, btVector3& normal) const
{
    const float h00 = getRawHeightFieldValue(c, r);
    const float h10 = getRawHeightFieldValue(c + 1, r);
    const float h01 = getRawHeightFieldValue(c, r + 1);
    const float h11 = getRawHeightFieldValue(c + 1, r + 1);
    float a;
    float b;
    float height;
    if (fx + fz > 1.0f)
    {
        a = h11 - h01;
        b = h11 - h10;
        // At fractions (0, 1) this gives h01 and at (1, 0) h10, so both triangles agree along
        // their shared diagonal.
        height = h10 + (h11 - h01) * (fx - 1.0f) + fz * (h11 - h10);
    }
    else
    {
        a = h10 - h00;
        b = h01 - h00;
        height = h00 + fx * (h10 - h00) + fz * (h01 - h00);
    }
    normal = btVector3(-a, 1.0f, -b).normalized();
    return height;
}

float LWSampledHeightFieldShape::GetCellAverageHeight(int c, int r) const
{
    // The sum is divided in whole numbers: 10, 11, 12 and 12 make 45, which gives 11.
    const s32 sum = GetRawSample(c, r) + GetRawSample(c + 1, r) + GetRawSample(c, r + 1) + GetRawSample(c + 1, r + 1);
    return float(u32(sum) >> 2) * m_localScaling.y() * GetRawHeightScale();
}

float LWSampledHeightFieldShape::GetCellSlopeCosine(int c, int r) const
{
    const s64 s00 = GetRawSample(c, r);
    const s64 s10 = GetRawSample(c + 1, r);
    const s64 s01 = GetRawSample(c, r + 1);
    const s64 s11 = GetRawSample(c + 1, r + 1);
    // Each sum is the squared slope of one triangle, and the steeper one decides. A single squared
    // difference can reach 65535 x 65535 = 4294836225, beyond s32, hence the 64-bit samples.
    const s64 a = (s00 - s10) * (s00 - s10) + (s00 - s01) * (s00 - s01);
    const s64 b = (s01 - s11) * (s01 - s11) + (s10 - s11) * (s10 - s11);
    const float k = GetRawHeightScale() * m_localScaling.y();
    // The rise is taken over a run of one unit: a rise of 0 gives 1, a rise of 1 about 0.707.
    return 1.0f / std::sqrt(k * k * float(a > b ? a : b) + 1.0f);
}
