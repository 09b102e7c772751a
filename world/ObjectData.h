#pragma once

#include "core/Array.h"
#include "core/Name.h"
#include "core/String.h"
#include "core/Types.h"
#include "reflection/RsRef.h"

class BinaryReadCursor;
class BinaryWriteCursor;

// The first 40 bytes of every placed-object record; positions are relative to the origin of the
// scope that places the objects, the rotation a quaternion x, y, z, w.
struct PlacementHeader
{
    static constexpr u32 kShadowCaster = 1;
    static constexpr u32 kPersistent = 2;
    static constexpr u32 kTerrainOccluder = 4;
    static constexpr u32 kObjectOccluder = 8;
    static constexpr u32 kShadowOccluder = 16;

    float position[3] = {0.0f, 0.0f, 0.0f};
    float rotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float scale = 1.0f;
    u32 placementId = 0;
    u32 flags = 0;
};

struct PrototypePlacement
{
    PlacementHeader header{{0, 0, 0}, {0, 0, 0, 1}, 1.0f, 0, PlacementHeader::kPersistent};
    Name entityName;
    // The prototype reference in its text form; ";" (or empty) for none.
    String prototype;

    bool HasPrototype() const;
};

struct MeshPlacement
{
    PlacementHeader header;
    RsHandle mesh;
    float value = 1.0f; // kept with the record, not interpreted
};

struct FoliagePlacement
{
    PlacementHeader header;
    RsHandle mesh;
    float value = 1.0f;
    float wind[17] = {};
};

struct OccluderPlacement
{
    PlacementHeader header;
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float halfExtents[3] = {0.0f, 0.0f, 0.0f};
};

struct EffectPlacement
{
    PlacementHeader header;
    RsHandle effect;
    s32 visualType = -1; // -1 keeps the effect's own
};

struct LightPlacement
{
    PlacementHeader header;
    RsHandle texture; // set: a projected light; none: a point light
    float position[3] = {0.0f, 0.0f, 0.0f};
    float color[3] = {1.0f, 1.0f, 1.0f};
    float state[3] = {1.0f, 1.0f, 1.0f}; // not stored
    float brightness = 1.0f;
    float beamBrightness = 0.0f;
    float flickerRate = 0.0f;
    float flickerScale = 0.0f;
    float shadowAttenuation = 1.0f;
    float lodScale = 1.0f;
    u8 allowSubtractiveBlend = 0;
    u8 affectStaticOnly = 0;
    u8 shadowCast = 0;
    float innerColor[3] = {1.0f, 1.0f, 1.0f};
    float innerBrightness = 1.0f;
    float innerRadius = 0.0f;
    float outerRadius = 1.0f;
    float fresnel = 0.0f; // not stored
    float projectionVector[3] = {0.0f, -1.0f, 0.0f};
    float upVector[3] = {0.0f, 0.0f, -1.0f};
    float diameter = 1.0f;
    float farDistance = 1000.0f;
    float nearDistance = 1000.0f;
    float fadeInDistance = 1.0f; // not stored
    float fieldOfView = 0.0f;
};

struct SoundPlacement
{
    PlacementHeader header;
    Name cue;
};

struct NavMeshPlacement
{
    PlacementHeader header;
    RsHandle navMesh;
};

// Which manager a resource name inside the stream is resolved by.
enum class ObjectDataRef : u32
{
    MeshSet,
    Effect,
    Texture,
    NavMeshData,
    CollisionShape,
    BatchedMeshes,
};

// Everything a tile, a level's global set or a mission places apart from terrain: static meshes
// and foliage by visual type, occluders, effects, lights, sounds, navigation-mesh placements,
// entity placements and the collision bundle of these objects. Read-only once loaded.
class ObjectData final
{
public:
    static constexpr u32 kVisualTypeCount = 14;
    static constexpr u32 kVersion = 0;

    // Resource names inside the stream become handles through this function, installed by the
    // resource layer; without one every name reads as no resource.
    using Resolver = u32 (*)(ObjectDataRef kind, const char* name);
    static void SetResolver(Resolver resolver);

    ObjectData() = default;
    ~ObjectData();
    ObjectData(const ObjectData&) = delete;
    ObjectData& operator=(const ObjectData&) = delete;

    // Reads a little-endian stream. Null, with one line naming the file, for a version other than
    // 0, a section tag that does not match, a count the bytes left cannot hold, a record cut
    // short or a wrong end tag; nothing read so far is kept.
    static ObjectData* Load(const u8* data, size_t size, const char* fileName);
    // The stream for a target; swapped for big-endian targets.
    void Write(Array<u8>& out, bool swap) const;
    // The little-endian stream (what the resource loader reads).
    void WriteStream(Array<u8>& out) const { Write(out, false); }
    // Bytes held by the object and its records.
    u32 MemorySize() const;

    float anchor[3] = {0.0f, 0.0f, 0.0f};
    Array<PrototypePlacement*> prototypes{MemoryTag::Level};
    Array<MeshPlacement> meshes[kVisualTypeCount];
    Array<FoliagePlacement> foliage[kVisualTypeCount];
    float groupBounds[kVisualTypeCount][6] = {};
    Array<EffectPlacement> effects{MemoryTag::Level};
    Array<LightPlacement> lights{MemoryTag::Level};
    Array<SoundPlacement> sounds{MemoryTag::Level};
    Array<OccluderPlacement> occluders{MemoryTag::Level};
    Array<NavMeshPlacement> navMeshes{MemoryTag::Level};
    RsHandle collision;
    // The stored batched set of the placed rocks and the like (a blob in the batched mesh form);
    // none for most object data.
    RsHandle batchedMeshes;

private:
    bool ReadBody(BinaryReadCursor& in);
};
