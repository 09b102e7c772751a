#pragma once

#include "core/Vector.h"

class ISimLevel;

// The world layer's part of the simulation's hooks: the engine's domains, the deletion of removed
// domains at the step's safe point, and the level object.
class WorldSimPart final
{
public:
    bool InitDomains();
    void ShutdownDomains();
    void KillFixedDomainEntities();
    void DeleteQueuedDomains();
    // levelData points at the RsRef<LevelData> of the level to load; null makes no level.
    ISimLevel* CreateLevel(const void* levelData, const vec3* start);
};

// The world layer's types: level and tile data, object data and the level object with its entity
// look-up. Before the resource system starts.
void World_RegisterTypes();
