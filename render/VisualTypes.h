#pragma once

#include "core/Types.h"
#include "core/Vector.h"
#include "reflection/RTTIObject.h"

#include <atomic>

struct SceneFrame;

// What kind of object a mesh instance is; selects its culling, fade and level-of-detail
// distances. Values 0-13 index the definition table, -1 means none.
enum VisualType : s32
{
    kVT_Invalid = -1,
    kVT_Default = 0,
    kVT_Character = 1,
    kVT_Vehicle = 2,
    kVT_Bird = 3,
    kVT_SetDressing = 4,
    kVT_Landmark = 5,
    kVT_ParticleSystem = 6,
    kVT_GameplayCritical = 7,
    kVT_Detail = 8,
    kVT_Vista = 9,
    kVT_Building = 10,
    kVT_GlimmCandle = 11,
    kVT_SetDressingHumanScale = 12,
    kVT_VehicleGib = 13,
};
constexpr u32 kVisualTypeCount = 14;

// The distances and projected sizes of one visual type. Sizes are fractions of the view (0..1),
// distances world units; the fixed-point copies (value x 16384) are derived after loading.
struct VisualTypeDefinition : Object
{
    QUILL_RECORD(VisualTypeDefinition)
public:
    vec2 DiagonalCullingRange{0.0f, 0.0f};
    vec2 DistanceCullingRange{10000.0f, 20000.0f};
    vec2 DiagonalShaderLODRange{0.0f, 0.0f};
    vec2 DistanceShaderLODRange{10000.0f, 20000.0f};
    float DiagonalLODThresholds[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    s64 diagonalFixed[4] = {};
    float DistanceLODThresholds[4] = {10000.0f, 10000.0f, 10000.0f, 10000.0f};
    s64 distanceFixed[4] = {};
    float DiagonalLODHysteresis[4] = {0.05f, 0.05f, 0.05f, 0.05f};
    s64 diagonalHysteresisFixed[4] = {};
    float DistanceLODHysteresis[4] = {0.05f, 0.05f, 0.05f, 0.05f};
    s64 distanceHysteresisFixed[4] = {};

    // Diagonal thresholds below 0.00001 become 1.0; hystereses are clamped to 0..0.95; the
    // fixed-point copies follow.
    void Convert();

    static void DeclareAttributes(AttributeArray& list);
};

// The resource "Renderer/VisualTypes.VsTyp": one definition per visual type.
class VisualTypeDefinitions final : public RTTIObject
{
    QUILL_RTTI(VisualTypeDefinitions)
public:
    VisualTypeDefinitions();

    // Every record converted after reading.
    void ReadExtra(InputDataStream& stream) override;

    VisualTypeDefinition VisualTypeDefs[kVisualTypeCount];

    static void DeclareAttributes(AttributeArray& list);
    // The enumeration's names, the classes and the resource type (start-up, before the
    // resource system starts).
    static void Register();

    // The loaded definitions, or a converted table of defaults while none are loaded. Inline:
    // the per-update classification of every render mesh asks for them.
    static const VisualTypeDefinitions& Current()
    {
        const VisualTypeDefinitions* loaded = s_loaded.load(std::memory_order_acquire);
        return loaded ? *loaded : Defaults();
    }
    static const VisualTypeDefinitions* Loaded();
    static void SetLoaded(const VisualTypeDefinitions* definitions);

private:
    static const VisualTypeDefinitions& Defaults();
    static std::atomic<const VisualTypeDefinitions*> s_loaded;
};

// Resolves "Renderer/VisualTypes.VsTyp" and makes its instance (loading it at priority 1000 when
// needed) the current definitions; null when it cannot be had, tried again before the next frame.
void LoadVisualTypes();
