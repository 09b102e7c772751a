#pragma once

#include "core/Array.h"
#include "core/Types.h"

class BinaryOutputStream;
class btCollisionShape;
class btHeightfieldTerrainShape;

// Collision shapes inside resource bundles. A shape is stored as a record per class level (a layout
// signature, the level's fixed fields at their stored offsets, then whatever its arrays, meshes and
// child shapes append); shapes are reached through the bundle's pointer table, so a shape shared by
// several owners is stored once. The main stream takes the storage reserved for each object and the
// contents of arrays and meshes, the secondary stream the records themselves.
//
// Loading builds Bullet's own objects through their constructors from the decoded fields; each
// shape is entered in the loaded block's release list, so releasing the block deletes every shape
// of the bundle once. Every count, length, cursor advance, index and signature is checked against
// the bytes left; a damaged bundle is refused whole.
struct ShapeBundleWriter
{
    BinaryOutputStream& main;
    BinaryOutputStream& secondary;
};

struct ShapeBundleReader
{
    enum class Kind : u8
    {
        Shape,
        Mesh,
        Points,
        Tree,
    };
    struct Known
    {
        const void* address;
        u32 length;
        Kind kind;
    };

    ShapeBundleReader(u8* mainData, u32 mainSize, const u8* secondaryData, u32 secondarySize, const char* name);

    u8* mainStart;
    u8* main;
    u8* mainEnd;
    const u8* secondaryStart;
    const u8* secondary;
    const u8* secondaryEnd;
    const char* name; // for the log line of a refusal
    // Shape records being read inside one another; a compound nested deeper is refused.
    static constexpr u32 kLargestDepth = 64;
    u32 depth = 0;
    // Objects this pass entered in the pointer table, so a shared index resolves only to its kind.
    Array<Known> known{MemoryTag::Container};
};

namespace ShapeBundle
{
constexpr u32 kBoxType = 0xb7000017;
constexpr u32 kSphereType = 0xb7000016;
constexpr u32 kCapsuleType = 0xb7000010;
constexpr u32 kCylinderType = 0xb7000013;
constexpr u32 kConvexHullType = 0xb7000075;
constexpr u32 kPointCloudType = 0xb7000076;
constexpr u32 kTriangleMeshType = 0xb7000044;
constexpr u32 kHeightfieldType = 0xb7000040;
constexpr u32 kStitchedHeightfieldType = 0xb7000047;
constexpr u32 kSampledHeightfieldType = 0xb7000048;
constexpr u32 kCompoundType = 0xb70000ff;

// Enters the eleven stored shape types; called once at start-up before any bundle is read.
void RegisterShapeTypes();

// The stored type of a shape, or 0 for a class that cannot be stored.
u32 GetSerialTypeId(const btCollisionShape* shape);

// The layout signature of a class level: its record end, then every field offset in order.
u32 LayoutSignature(u32 recordEnd, const u32* offsets, u32 count);
// The signature of a named class level ("btConcaveShape", ...), 0 for an unknown name.
u32 LevelSignature(const char* level);

// Writes the pointer-table index of the shape into the 4-byte slot (0 for null) and, for a shape
// not written yet, its record. False, with a log line, for a shape that cannot be stored (an
// unknown type, a mesh part whose stride exceeds one byte or whose data types are not stored).
[[nodiscard]] bool WriteShapePointer(const btCollisionShape* shape, u8* slot, ShapeBundleWriter& writer);
// Reads the shape of a slot written by WriteShapePointer (null for index 0). False, with a log
// line, when the data is damaged; shapes built before the damage stay in the block's release list.
[[nodiscard]] bool ReadShapePointer(const u8* slot, btCollisionShape*& shape, ShapeBundleReader& reader);

// Loaded height fields carry no samples: their owner attaches them (stitched shapes through
// SetHeightData).
void AttachHeightData(btHeightfieldTerrainShape* shape, const void* samples);
} // namespace ShapeBundle
