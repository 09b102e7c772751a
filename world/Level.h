#pragma once

#include "core/Array.h"
#include "core/EntityRef.h"
#include "core/Name.h"
#include "core/Vector.h"
#include "reflection/RTTIObject.h"
#include "reflection/RsRef.h"
#include "sim/SimHooks.h"

class ClumpRef;
class Domain;
class Entity;
class LevelData;
class LevelTileManager;
class ObjectData;
class SimulationManager;
struct OccluderPlacement;
struct PrototypePlacement;

// The running level: made over a loaded level data resource by the simulation manager, it sizes
// the physics bounds and has the worlds created, streams the level's tiles around the player's
// start, creates the level's global objects in their own domain and finds where the player
// starts. The placed-entity routines also serve missions, tile scopes and battle arenas. Main
// thread only; one current level at a time.
class Level final : public RTTIObject, public ISimLevel
{
    QUILL_RTTI(Level)
public:
    // The start used when nothing in the level names one.
    static constexpr float kDefaultStart[3] = {1.1f, 0.0f, 1.1f};

    Level();
    // The level the simulation manager loads: the level data and the caller's start position
    // (copied; none when null).
    Level(RsRef<LevelData> handle, const vec3* start);
    ~Level() override;

    // ISimLevel: loads the level given at construction.
    [[nodiscard]] bool Load(SimulationManager& manager) override;
    void Unload() override;

    // False, leaving the level empty, for no handle or level data that cannot be acquired.
    [[nodiscard]] bool Load(RsRef<LevelData> handle, const vec3* start);

    // One entity per placement that has a prototype and whose name does not begin with "NAV_",
    // in the domain and the world of that index, at offset + position; the handles of the
    // entities made are appended to `created` when given. A "NAV_" entity is made only when
    // another entity of the same batch refers to it by name while it is being made.
    static void CreatePlacedEntities(const Array<PrototypePlacement*>& placements, const vec3& offset, Domain* domain,
                                     s32 worldIndex, Array<EntityRef>* created);
    // One occluder entity per placement; answers how many.
    static s32 CreateOccluders(s32 worldIndex, const Array<OccluderPlacement>& placements, const vec3& offset,
                               Domain* domain, Array<EntityRef>* created);
    // The look-up of entity references by name: false for the empty name; otherwise true, with
    // the entity of the batch being made (made now when it is still waiting) or the first live
    // entity of that name in any world (null for none).
    static bool ResolveEntityName(const Name& name, Entity*& out);
    // The configuration's "bDisablePathFinding": tiles then enter no path tile into navigation.
    // The program sets it from its settings at start-up.
    static void SetPathFindingDisabled(bool disabled);
    static bool IsPathFindingDisabled();
    // Installs ResolveEntityName as the data streams' entity look-up.
    static void RegisterTypes();

    RsRef<LevelData> GetHandle() const { return m_handle; }
    const LevelData* GetData() const { return m_data; }
    const Name& GetGameState() const { return m_gameState; }
    // Stores the world state and switches the main world's tiles to it; nothing for the state in
    // effect.
    void SetGameState(const Name& state);
    // Minimum x, minimum z, maximum x, maximum z.
    const float* GetWorldRect() const { return m_worldRect; }
    Domain* GetGlobalDomain() const { return m_globalDomain; }
    const ClumpRef* GetGlobalClump() const { return m_globalClump; }
    const ObjectData* GetGlobalObjects() const { return m_globalObjects; }
    // World 0's tile streaming, or null.
    LevelTileManager* GetTileManager() const;
    const vec3& GetStartPosition() const { return m_startPosition; }
    // Whether a PlayerStart placement or component gave the start.
    bool IsStartFound() const { return m_startFound; }

    // The current level of the simulation manager, or null.
    static Level* GetCurrent();

private:
    void FindStartPosition(const vec3* start);
    void CreateContactPlayerStart();

    RsRef<LevelData> m_handle;
    LevelData* m_data = nullptr;
    Name m_gameState;
    float m_worldRect[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // The global objects, acquired for as long as the level lives (null without them), and the
    // clump reference that keeps their resources (null when they are not in a clump).
    const ObjectData* m_globalObjects = nullptr;
    ClumpRef* m_globalClump = nullptr;
    Domain* m_globalDomain = nullptr;

    RsRef<LevelData> m_pendingHandle;
    vec3 m_pendingStart;
    bool m_hasPendingStart = false;
    vec3 m_startPosition{kDefaultStart[0], kDefaultStart[1], kDefaultStart[2]};
    bool m_startFound = false;
    bool m_startContact = false;
    bool m_loaded = false;
};
