#pragma once

#include "physics/ImpactEffectsData.h"
#include "physics/PhysicalMaterial.h"
#include "reflection/RTTIObject.h"
#include "reflection/RsRef.h"
#include "reflection/SoundCue.h"

class Effect;

// One effect per physical material type ("EffectTable" resource), so that one kind of event (a
// footstep, an impact) can look different on grass, metal or snow. Entries are empty by default.
struct EffectTable : Object
{
    QUILL_RECORD(EffectTable)
public:
    RsRef<Effect> MaterialMap[kPMT_Num];

    // The table of a handle: null for an empty handle; the loaded table, or the result of a
    // request at priority 1000 (null while it is not available).
    static const EffectTable* Get(const RsRef<EffectTable>& handle);
    // The step effect for a material: a type past the last one, or one other than kPMT_None
    // whose entry is empty, takes the dirt entry; the empty handle when the chosen entry is empty.
    RsRef<Effect> ForMaterial(u32 material) const;

    // The resource types "EffectTable" and "WaterEffectTable" and the impact record, once.
    static void RegisterTypes();
};

// The effects of an entity entering, leaving, resting in and moving through water of one
// material type. Speeds are world units per second.
class WaterEffectData final : public RTTIObject
{
    QUILL_RTTI(WaterEffectData)
public:
    RsRef<Effect> EntranceEffect;
    RsRef<Effect> ExitEffect;
    RsRef<Effect> IdleEffect;
    RsRef<Effect> MotionEffect;
    float MotionEffectMinSpeed = 0.1f;
    float EntranceEffectMinSpeed = 1.0f;
    float ExitEffectMinSpeed = 1.0f;

    static void DeclareAttributes(AttributeArray& list);
};

// The water effects per material type ("WaterEffectTable" resource).
class WaterEffectTable final : public RTTIObject
{
    QUILL_RTTI(WaterEffectTable)
public:
    WaterEffectData MaterialMap[kPMT_Num];

    static void DeclareAttributes(AttributeArray& list);
};

