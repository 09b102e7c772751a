#pragma once

#include "core/Array.h"
#include "core/HashTable.h"
#include "core/Name.h"
#include "core/Vector.h"
#include "game/missions/MissionTypes.h"
#include "reflection/RTTIObject.h"
#include "reflection/RsRef.h"

class ObjectData;

// The world side of a mission, a resource found by the mission's name: the name of the domain it
// creates, the entity that focuses a fixed mission's streaming, the objects it spawns, and the
// object sets it switches in and out by phase.
class MissionData : public RTTIObject
{
    QUILL_RTTI(MissionData)
public:
    MissionData();

    Name MissionName;
    Name MissionFocusName;
    RsRef<ObjectData> MissionObjects;
    ::MissionType MissionType = kMT_Roving;
    // A set without an entry is placed at the zero vector.
    HashTable<Name, vec3> ObjectOffsets;
    HashTable<Name, RsRef<ObjectData>> ObjectSets;
    // For each phase name, the object sets loaded in that phase.
    HashTable<Name, Array<Name>> PhaseAliases;

    static void DeclareAttributes(AttributeArray& list);
    // The type, its enumerations and the built-in resource type's manager and text functions; once.
    static void RegisterTypes();
};
