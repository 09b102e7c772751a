#pragma once

#include "core/Array.h"
#include "core/Vector.h"
#include "reflection/RTTIObject.h"
#include "reflection/RsRef.h"

class Material;
class MeshMunger;
class Texture;

// The source form of fur from which the asset pipeline builds fur simulation data: simulation,
// wind and shadow settings, the munge-time mesh that carries the fur, the fur-carrying subsets,
// the fur materials and the layers. Read, written and edited as reflected text only; the
// program makes none itself.
struct FurSetup : Object
{
    QUILL_RECORD(FurSetup)
public:
    // One fur layer: strand shape, forces, level-of-detail fades, material and density.
    struct Layer : Object
    {
        static constexpr const char* ClassName() { return "FurSetup::Layer"; }
        static const AttributeArray& GetAttributes();
        static void DeclareAttributes(AttributeArray& list);

        u32 unexposed0 = 0;
        s32 unexposed1 = 3;
        float BaseLength = 0.17f;
        float BaseOffset = 0.02f;
        float Rotation = 0.6f;
        vec3 ForceScale{6.5f, 6.5f, 0.31f};
        float CurvatureScale = 0.85f;
        vec2 CurvatureLimits{-1000.0f, 1000.0f};
        vec3 FurVelocityScale{6.0f, 6.0f, 0.31f};
        float BasePuff = 0.0f;
        float RandomPuff = 0.0f;
        u32 unexposed2[4] = {};
        vec2 LODFadeRange{50.0f, 15.0f};
        vec2 LODStrandRate{30.0f, 10.0f};
        bool DoubleSided = false;
        RsRef<Material> Material_;
        RsRef<Texture> DensityTexture;
        float Density = 10.0f;
        vec3 PrimaryDirection{0.0f, 0.0f, 1.0f};
        vec3 SecondaryDirection{0.0f, 1.0f, 0.0f};
        u32 RandomSeed = 1;
        float BaseWidth = 0.03f;
        float DepthScale = 2.5f;
        float RandomScale = 0.5f;
    };

    Array<u32> Subsets{MemoryTag::Container};
    Array<RsRef<Material>> FurMaterials{MemoryTag::Container};
    u32 GridSize = 0;
    float DtScale = 0.0f;
    float Viscosity = 0.0f;
    float Diffusion = 0.0f;
    float WindScale = 0.0f;
    float WindStrength = 0.0f;
    float ShadowScale = 0.0f;
    float ShadowLimit = 0.0f;
    bool DebugNormals = false;
    RsRef<MeshMunger> Mesh;
    Array<Layer> Layers{MemoryTag::Container};

    // "Subset": reads as 2147483647; setting v makes Subsets the one-element list v.
    static constexpr u32 kNoSubset = 2147483647u;
    u32 GetSubset() const { return kNoSubset; }
    void SetSubset(const u32& subset);

    static void DeclareAttributes(AttributeArray& list);
    // Builds both attribute lists and lets text name the munge-time mesh type; run at start-up.
    static void Register();
};
