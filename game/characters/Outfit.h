#pragma once

#include "anim/data/AnimMap.h"
#include "core/Array.h"
#include "core/Name.h"
#include "core/Vector.h"
#include "game/characters/Costume.h"
#include "reflection/RTTIObject.h"
#include "reflection/RsRef.h"

// One entity an outfit puts on its wearer: made from Prototype next to the wearer, its skeleton
// (when it has one) shares the wearer's pose, and with an AttachmentGroup it hangs from the free
// point of that group nearest to Position (in the wearer's space).
struct AccessoryInfo : Object
{
    QUILL_RECORD(AccessoryInfo)
public:
    static void DeclareAttributes(AttributeArray& list);

    PrototypeRef Prototype;
    Name AttachmentGroup;
    vec3 Position;
    // For an accessory whose skeleton has a rig of its own: the clips it plays in place of the
    // wearer's (none plays the wearer's own clips).
    RsRef<AnimMap> FollowMap;
};

// One candidate replacement of a material of the wearer's meshes; among the candidates of one
// material the weights give the odds.
struct OutfitMaterialOverride : Object
{
    QUILL_RECORD(OutfitMaterialOverride)
public:
    static void DeclareAttributes(AttributeArray& list);

    Name Material;
    Name Replacement;
    float Weight = 1.0f;
};

// What a character wears: material overrides, accessories and the footstep sound layer. A data
// resource read from text.
class Outfit final : public RTTIObject
{
    QUILL_RTTI(Outfit)
public:
    Array<OutfitMaterialOverride> MaterialOverrides;
    Array<AccessoryInfo> Accessories;
    Name FootstepLayer;

    // The loaded outfit of a handle, requested and waited for when not resident; null for no
    // handle or a failed load.
    static Outfit* Get(RsRef<Outfit> handle);
    // Where handles resolve; the resource system by default (null restores it).
    static void SetResolver(Outfit* (*resolver)(RsRef<Outfit> handle));
    // The resource type's manager; once.
    static void RegisterResourceType();
    static void DeclareAttributes(AttributeArray& list);
};
